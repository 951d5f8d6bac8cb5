// Storage messages: usage counters, factory calibrations, production data and the
// RDM identity.
#pragma once

#include <cstdint>

#include "framework/MessageDefinition.h"
#include "framework/MessageFamilies.h"
#include "framework/MessageRecords.h"

// A usage counter; all three counts start at 0 unless the class says otherwise.
class GeneralCounterStorMsg : public Message<GeneralCounterStorMsg, StorMsg> {
public:
    uint32_t m_totalCounter;
    uint32_t m_resetCounter;
    uint32_t m_timedCounter;

    MESSAGE_FIELDS(GeneralCounterStorMsg,
        FIELD(m_totalCounter, UnsignedInt, 0),
        FIELD(m_resetCounter, UnsignedInt, 0),
        FIELD(m_timedCounter, UnsignedInt, 0))
};

class LampOnCounterStorMsg : public Message<LampOnCounterStorMsg, GeneralCounterStorMsg> {
    MESSAGE_FIELDS(LampOnCounterStorMsg,
        DEFAULT(m_totalCounter, 240),
        DEFAULT(m_resetCounter, 240))
};
REGISTER_MESSAGE(LampOnCounterStorMsg)

// One factory calibration value: 0.0 after construction, never reset. Its classes
// have no constructor of their own.
class GeneralCalibrationStorMsg : public Message<GeneralCalibrationStorMsg, StorMsg> {
public:
    float value;

    MESSAGE_FIELDS(GeneralCalibrationStorMsg,
        FIELD(value, Float, 0.0, ConstructionOnly))
};

class ShutterCalibrationStorMsg : public Message<ShutterCalibrationStorMsg, GeneralCalibrationStorMsg> {
    MESSAGE_OF(ShutterCalibrationStorMsg)
};
REGISTER_MESSAGE(ShutterCalibrationStorMsg)

// Production data of one module or board; every number 0 and the text empty by default.
class PcbInfoBaseStorMsg : public Message<PcbInfoBaseStorMsg, StorMsg> {
public:
    uint16_t m_ModuleType;
    uint32_t m_PartNo;
    uint8_t m_Revision;
    uint64_t m_SerialNo;
    uint32_t m_TestPersonId;
    char m_OrderNo[16];
    CalendarTime m_ProdDate;

    MESSAGE_FIELDS(PcbInfoBaseStorMsg,
        FIELD(m_ModuleType, UnsignedShort, 0),
        FIELD(m_PartNo, UnsignedInt, 0),
        FIELD(m_Revision, UnsignedChar, 0),
        FIELD(m_SerialNo, UnsignedLongLong, 0),
        FIELD(m_TestPersonId, UnsignedInt, 0),
        FIELD(m_OrderNo, Chars, ""),
        FIELD(m_ProdDate.tm_sec, SignedInt, 0),
        FIELD(m_ProdDate.tm_min, SignedInt, 0),
        FIELD(m_ProdDate.tm_hour, SignedInt, 0),
        FIELD(m_ProdDate.tm_mday, SignedInt, 0),
        FIELD(m_ProdDate.tm_mon, SignedInt, 0),
        FIELD(m_ProdDate.tm_year, SignedInt, 0),
        FIELD(m_ProdDate.tm_wday, SignedInt, 0),
        FIELD(m_ProdDate.tm_yday, SignedInt, 0),
        FIELD(m_ProdDate.tm_isdst, SignedInt, 0))
};

class ModuleDataCmyStorMsg : public Message<ModuleDataCmyStorMsg, PcbInfoBaseStorMsg> {
    MESSAGE_OF(ModuleDataCmyStorMsg)
};
REGISTER_MESSAGE(ModuleDataCmyStorMsg)
