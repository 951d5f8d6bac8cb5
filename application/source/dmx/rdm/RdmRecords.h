// The records the responder keeps besides its parameter entries: status messages,
// queued messages, sensor definitions and readings, parameter descriptions.
#pragma once

#include <cstdint>

// One status message; 9 bytes on the wire.
struct RdmStatusMessage {
    uint16_t subDevice = 0;
    uint8_t statusType = 0;
    uint16_t id = 0;
    int16_t dataValue1 = 0;
    int16_t dataValue2 = 0;
};

// An answer or a parameter change waiting for QUEUED_MESSAGE. The command class of the
// response travels with it, so that a late SET answer comes back as a SET answer.
struct RdmQueuedMessage {
    static constexpr uint32_t DataCapacity = 255;
    uint16_t pid = 0;
    uint8_t responseType = 0;
    uint8_t commandClass = 0;
    uint8_t length = 0;
    uint8_t data[DataCapacity] = {};
};

constexpr uint32_t RdmTextCapacity = 32;

struct RdmSensorDefinition {
    uint8_t number = 0;
    uint8_t type = 0;
    uint8_t unit = 0;
    uint8_t prefix = 0;
    int16_t rangeMinimum = 0;
    int16_t rangeMaximum = 0;
    int16_t normalMinimum = 0;
    int16_t normalMaximum = 0;
    uint8_t recordedValueSupport = 0;
    char description[RdmTextCapacity] = {};
    uint8_t descriptionLength = 0;
};

// Readings of one sensor; 0x8000 (present, lowest) and 0x7FFF (highest) mean not yet
// measured.
struct RdmSensorValue {
    static constexpr int16_t NotMeasuredLow = INT16_MIN;
    static constexpr int16_t NotMeasuredHigh = INT16_MAX;
    int16_t present = NotMeasuredLow;
    int16_t lowest = NotMeasuredLow;
    int16_t highest = NotMeasuredHigh;
    int16_t recorded = NotMeasuredLow;
};

struct RdmParameterDescription {
    uint16_t pid = 0;
    uint8_t pdlSize = 0;
    uint8_t dataType = 0;
    uint8_t commandClass = 0;
    uint8_t type = 0;
    uint8_t unit = 0;
    uint8_t prefix = 0;
    uint32_t minimum = 0;
    uint32_t maximum = 0;
    uint32_t defaultValue = 0;
    char description[RdmTextCapacity] = {};
    uint8_t descriptionLength = 0;
};
