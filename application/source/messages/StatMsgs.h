// Status messages: what the components measure or decide.
#pragma once

#include <cstdint>

#include "framework/bus/MessageDefinition.h"
#include "framework/bus/MessageFamilies.h"
#include "framework/sequencer/SystemMsgs.h"

// Hardware revision of the ballast.
class BallastHwRevisionStatMsg : public Message<BallastHwRevisionStatMsg, StatMsg> {
public:
    uint16_t m_HwRevision;

    MESSAGE_FIELDS(BallastHwRevisionStatMsg,
        FIELD(m_HwRevision, UnsignedShort, 0))
};
REGISTER_MESSAGE(BallastHwRevisionStatMsg)

// A status message whose name ends in CtrlMsg.
class BallastUpdateHwRevisionCtrlMsg : public Message<BallastUpdateHwRevisionCtrlMsg, StatMsg> {
public:
    uint16_t m_HwRevision;

    MESSAGE_FIELDS(BallastUpdateHwRevisionCtrlMsg,
        FIELD(m_HwRevision, UnsignedShort, 0))
    EXPLICIT_FAMILY
};
REGISTER_MESSAGE(BallastUpdateHwRevisionCtrlMsg)

// Charger state.
class ChargerInfoStatMsg : public Message<ChargerInfoStatMsg, StatMsg> {
public:
    int32_t m_chargerState;

    MESSAGE_FIELDS(ChargerInfoStatMsg,
        FIELD(m_chargerState, Enum, 0))
};
REGISTER_MESSAGE(ChargerInfoStatMsg)

// Whether the settings equal the factory defaults.
class CurrentPersonalityStatMsg : public Message<CurrentPersonalityStatMsg, StatMsg> {
public:
    uint8_t m_isFactoryDefault;

    MESSAGE_FIELDS(CurrentPersonalityStatMsg,
        FIELD(m_isFactoryDefault, UnsignedChar, 0))
};
REGISTER_MESSAGE(CurrentPersonalityStatMsg)

// Two debug texts and two numbers: array elements are fields of their own.
class DebugStatMsg : public Message<DebugStatMsg, StatMsg> {
public:
    char m_Text[2][21];
    int32_t m_Number[2];

    MESSAGE_FIELDS(DebugStatMsg,
        FIELD(m_Text[0], Chars, "-"),
        FIELD(m_Text[1], Chars, "-"),
        FIELD(m_Number[0], SignedInt, 0),
        FIELD(m_Number[1], SignedInt, 0))
};
REGISTER_MESSAGE(DebugStatMsg)

// The live slot values of the fixture's DMX window; the text form carries none, and
// neither the constructor (beyond zeroing) nor setDefault sets them.
class DmxLiveStatMsg : public Message<DmxLiveStatMsg, StatMsg> {
public:
    static constexpr uint32_t SlotCount = 50;

    uint8_t m_values[SlotCount];

    MESSAGE_FIELDS(DmxLiveStatMsg, HIDDEN(m_values))

    // Copies count slot values (at most 50); does not post.
    void setData(const uint8_t* values, uint32_t count);
    // The slot value at the index; 0 for an index above 49.
    uint8_t getValue(uint32_t index) const;
};
REGISTER_MESSAGE(DmxLiveStatMsg)

// DMX frame rate, frame size, quality, start code and activity.
class DmxQualityStatMsg : public Message<DmxQualityStatMsg, StatMsg> {
public:
    uint32_t m_frameRate;
    uint32_t m_frameSize;
    float m_quality;
    uint8_t m_startCode;
    uint8_t m_dmxActivity;

    MESSAGE_FIELDS(DmxQualityStatMsg,
        FIELD(m_frameRate, UnsignedInt, 0),
        FIELD(m_frameSize, UnsignedInt, 0),
        FIELD(m_quality, Float, 0.0),
        FIELD(m_startCode, UnsignedChar, 0),
        FIELD(m_dmxActivity, UnsignedChar, 0))
};
REGISTER_MESSAGE(DmxQualityStatMsg)

// Identity of the board: RDM manufacturer and device id, PCB serial, part number and
// revision, production date and time; the production-data reader fills it.
class HardwareIdStatMsg : public Message<HardwareIdStatMsg, StatMsg> {
public:
    uint16_t m_rdmManufacturerUid;
    uint32_t m_rdmDeviceUid;
    char m_pcbSerial[11];
    char m_partNumber[11];
    uint8_t m_partRevision;
    char m_productionDatetime[21];

    MESSAGE_FIELDS(HardwareIdStatMsg,
        FIELD(m_rdmManufacturerUid, UnsignedShort, 0x6B51),
        FIELD(m_rdmDeviceUid, UnsignedInt, 0x1000),
        FIELD(m_pcbSerial, Chars, ""),
        FIELD(m_partNumber, Chars, ""),
        FIELD(m_partRevision, UnsignedChar, 0x20),
        FIELD(m_productionDatetime, Chars, ""))
};
REGISTER_MESSAGE(HardwareIdStatMsg)

// Lamp ballast state: intensity, lamp, igniter and lamp type states, strikes and hours
// since reset and in total.
class LampBalastStatMsg : public Message<LampBalastStatMsg, StatMsg> {
public:
    uint16_t intensity;
    uint16_t lampState;
    uint16_t igniterState;
    uint16_t lampType;
    uint32_t lampStrikes;
    uint32_t lampStrikesTotal;
    uint32_t lampHours;
    uint32_t lampHoursTotal;

    MESSAGE_FIELDS(LampBalastStatMsg,
        FIELD(intensity, UnsignedShort, 0),
        FIELD(lampState, UnsignedShort, 0),
        FIELD(igniterState, UnsignedShort, 0),
        FIELD(lampType, UnsignedShort, 0),
        FIELD(lampStrikes, UnsignedInt, 0),
        FIELD(lampStrikesTotal, UnsignedInt, 0),
        FIELD(lampHours, UnsignedInt, 0),
        FIELD(lampHoursTotal, UnsignedInt, 0))
};
REGISTER_MESSAGE(LampBalastStatMsg)

// State of the lamp light sensor.
class LampLightSensorStatMsg : public Message<LampLightSensorStatMsg, StatMsg> {
public:
    int32_t m_sensorState;

    MESSAGE_FIELDS(LampLightSensorStatMsg,
        FIELD(m_sensorState, Enum, 2))
};
REGISTER_MESSAGE(LampLightSensorStatMsg)

// Progress of a fixture reset: status and type. The status comes first in the object, the
// type first in the text form.
class OrbQuorvResetStatMsg : public Message<OrbQuorvResetStatMsg, StatMsg> {
public:
    int32_t m_status;
    int32_t m_type;

    MESSAGE_FIELDS(OrbQuorvResetStatMsg,
        FIELD(m_type, Enum, 5),
        FIELD(m_status, Enum, 0))
};
REGISTER_MESSAGE(OrbQuorvResetStatMsg)

// Scope of the pan/tilt limits and the pan/tilt position range.
class PanTiltLimitScopeStatMsg : public Message<PanTiltLimitScopeStatMsg, StatMsg> {
public:
    float m_PanMinScope;
    float m_PanMaxScope;
    float m_TiltMinScope;
    float m_TiltMaxScope;
    float m_PanMinPosition;
    float m_PanMaxPosition;
    float m_TiltMinPosition;
    float m_TiltMaxPosition;

    MESSAGE_FIELDS(PanTiltLimitScopeStatMsg,
        FIELD(m_PanMinScope, Float, 0.0),
        FIELD(m_PanMaxScope, Float, 360.0),
        FIELD(m_TiltMinScope, Float, -134.0),
        FIELD(m_TiltMaxScope, Float, 134.0),
        FIELD(m_PanMinPosition, Float, 0.0),
        FIELD(m_PanMaxPosition, Float, 540.0),
        FIELD(m_TiltMinPosition, Float, -134.0),
        FIELD(m_TiltMaxPosition, Float, 134.0))
};
REGISTER_MESSAGE(PanTiltLimitScopeStatMsg)

// Production information: part number, test person, PCB serial number, revision, order
// number, production date.
class ProductionInfoStatMsg : public Message<ProductionInfoStatMsg, StatMsg> {
public:
    uint32_t m_partNumber;
    uint32_t m_testPersonId;
    uint32_t m_pcbSerialNr;
    uint8_t m_revision;
    char m_orderNr[12];
    char m_productionDate[5];

    MESSAGE_FIELDS(ProductionInfoStatMsg,
        FIELD(m_partNumber, UnsignedInt, 0),
        FIELD(m_testPersonId, UnsignedInt, 0),
        FIELD(m_pcbSerialNr, UnsignedInt, 0),
        FIELD(m_revision, UnsignedChar, 0),
        FIELD(m_orderNr, Chars, ""),
        FIELD(m_productionDate, Chars, ""))
};
REGISTER_MESSAGE(ProductionInfoStatMsg)

// An RDM SET that the responder accepted: its parameter entry (91 none).
class RdmEventStatMsg : public Message<RdmEventStatMsg, StatMsg> {
public:
    uint32_t m_paramId;

    MESSAGE_FIELDS(RdmEventStatMsg,
        FIELD(m_paramId, UnsignedInt, 91))
};
REGISTER_MESSAGE(RdmEventStatMsg)

// Progress of a motor reset: status and type. The status comes first in the object, the
// type first in the text form.
class ResetMotorsStatMsg : public Message<ResetMotorsStatMsg, StatMsg> {
public:
    int32_t m_status;
    int32_t m_type;

    MESSAGE_FIELDS(ResetMotorsStatMsg,
        FIELD(m_type, Enum, 5),
        FIELD(m_status, Enum, 0))
};
REGISTER_MESSAGE(ResetMotorsStatMsg)

// The saving state of a module component.
class SavingInfoStatMsg : public Message<SavingInfoStatMsg, StatMsg> {
public:
    int32_t m_savingState;

    MESSAGE_FIELDS(SavingInfoStatMsg,
        FIELD(m_savingState, Enum, 0))
};
REGISTER_MESSAGE(SavingInfoStatMsg)

// State of the sequence player; m_PlayStatus 1 is stopped.
class SequenceStatMsg : public Message<SequenceStatMsg, StatMsg> {
public:
    int32_t m_PlayStatus;
    uint32_t m_SceneNo;
    uint32_t m_NoOfScenes;
    uint32_t m_DurationMsec;
    uint32_t m_Elapsed;
    uint8_t m_NoOfChannels;
    int32_t m_DmxMode;
    char m_Text[16];

    MESSAGE_FIELDS(SequenceStatMsg,
        FIELD(m_PlayStatus, Enum, 1),
        FIELD(m_SceneNo, UnsignedInt, 0),
        FIELD(m_NoOfScenes, UnsignedInt, 0),
        FIELD(m_DurationMsec, UnsignedInt, 0),
        FIELD(m_Elapsed, UnsignedInt, 0),
        FIELD(m_NoOfChannels, UnsignedChar, 0),
        FIELD(m_DmxMode, Enum, 0),
        FIELD(m_Text, Chars, "No text..."))
};
REGISTER_MESSAGE(SequenceStatMsg)

// A user-interface event.
class UiEventStatMsg : public Message<UiEventStatMsg, StatMsg> {
public:
    int32_t event;

    MESSAGE_FIELDS(UiEventStatMsg,
        FIELD(event, Enum, 0))
};
REGISTER_MESSAGE(UiEventStatMsg)

// Interrupt line of the display board.
class UiInterruptStatMsg : public Message<UiInterruptStatMsg, StatMsg> {
public:
    int32_t m_interrupt;

    MESSAGE_FIELDS(UiInterruptStatMsg,
        FIELD(m_interrupt, Enum, 0))
};
REGISTER_MESSAGE(UiInterruptStatMsg)

// Three directions X, Y and Z of the user interface.
class UiXYZStatMsg : public Message<UiXYZStatMsg, StatMsg> {
public:
    uint32_t dirX;
    uint32_t dirY;
    uint32_t dirZ;

    MESSAGE_FIELDS(UiXYZStatMsg,
        FIELD(dirX, UnsignedInt, 0),
        FIELD(dirY, UnsignedInt, 0),
        FIELD(dirZ, UnsignedInt, 0))
};
REGISTER_MESSAGE(UiXYZStatMsg)

// A USB stick event.
class UsbStatMsg : public Message<UsbStatMsg, StatMsg> {
public:
    int32_t m_event;

    MESSAGE_FIELDS(UsbStatMsg,
        FIELD(m_event, Enum, 0))
};
REGISTER_MESSAGE(UsbStatMsg)

// One fan: the nine fan classes have no constructor of their own.
class FanStatMsg : public Message<FanStatMsg, StatMsg> {
public:
    float fanSpeed;

    MESSAGE_FIELDS(FanStatMsg,
        FIELD(fanSpeed, Float, 0.0))
};

class BaseFan1StatMsg : public Message<BaseFan1StatMsg, FanStatMsg> {
    MESSAGE_OF(BaseFan1StatMsg)
};
REGISTER_MESSAGE(BaseFan1StatMsg)

class BaseFan2StatMsg : public Message<BaseFan2StatMsg, FanStatMsg> {
    MESSAGE_OF(BaseFan2StatMsg)
};
REGISTER_MESSAGE(BaseFan2StatMsg)

class BaseFan3StatMsg : public Message<BaseFan3StatMsg, FanStatMsg> {
    MESSAGE_OF(BaseFan3StatMsg)
};
REGISTER_MESSAGE(BaseFan3StatMsg)

class BaseFan4StatMsg : public Message<BaseFan4StatMsg, FanStatMsg> {
    MESSAGE_OF(BaseFan4StatMsg)
};
REGISTER_MESSAGE(BaseFan4StatMsg)

class HeadFanLeftStatMsg : public Message<HeadFanLeftStatMsg, FanStatMsg> {
    MESSAGE_OF(HeadFanLeftStatMsg)
};
REGISTER_MESSAGE(HeadFanLeftStatMsg)

class HeadFanMidStatMsg : public Message<HeadFanMidStatMsg, FanStatMsg> {
    MESSAGE_OF(HeadFanMidStatMsg)
};
REGISTER_MESSAGE(HeadFanMidStatMsg)

class HeadFanRightStatMsg : public Message<HeadFanRightStatMsg, FanStatMsg> {
    MESSAGE_OF(HeadFanRightStatMsg)
};
REGISTER_MESSAGE(HeadFanRightStatMsg)

class LampFanLeftStatMsg : public Message<LampFanLeftStatMsg, FanStatMsg> {
    MESSAGE_OF(LampFanLeftStatMsg)
};
REGISTER_MESSAGE(LampFanLeftStatMsg)

class LampFanRightStatMsg : public Message<LampFanRightStatMsg, FanStatMsg> {
    MESSAGE_OF(LampFanRightStatMsg)
};
REGISTER_MESSAGE(LampFanRightStatMsg)

// One board temperature sensor. The range bounds are set by the constructor only and
// not carried; the default temperature is 0.0 limited to the range.
struct TempSensor {
    uint32_t valid;
    uint32_t id;
    float temperature;
    float rangeLow;
    float rangeHigh;
};

class TempStatMsg : public Message<TempStatMsg, StatMsg> {
public:
    TempSensor sensor;

    MESSAGE_FIELDS(TempStatMsg,
        FIELD(sensor.valid, UnsignedInt, 0),
        FIELD(sensor.id, UnsignedInt, 0),
        FIELD(sensor.temperature, Float, 0.0),
        HIDDEN(sensor.rangeLow, -50.0, ConstructionOnly),
        HIDDEN(sensor.rangeHigh, 150.0, ConstructionOnly))

    void afterDefault();
};

class BallastPcbTempStatMsg : public Message<BallastPcbTempStatMsg, TempStatMsg> {
    MESSAGE_FIELDS(BallastPcbTempStatMsg)
};
REGISTER_MESSAGE(BallastPcbTempStatMsg)

class BasePcbTempStatMsg : public Message<BasePcbTempStatMsg, TempStatMsg> {
    MESSAGE_FIELDS(BasePcbTempStatMsg)
};
REGISTER_MESSAGE(BasePcbTempStatMsg)

class CmycPcbTempStatMsg : public Message<CmycPcbTempStatMsg, TempStatMsg> {
    MESSAGE_FIELDS(CmycPcbTempStatMsg)
};
REGISTER_MESSAGE(CmycPcbTempStatMsg)

class PanTiltPcbTempStatMsg : public Message<PanTiltPcbTempStatMsg, TempStatMsg> {
    MESSAGE_FIELDS(PanTiltPcbTempStatMsg)
};
REGISTER_MESSAGE(PanTiltPcbTempStatMsg)

class ProjectionPcbTempStatMsg : public Message<ProjectionPcbTempStatMsg, TempStatMsg> {
    MESSAGE_FIELDS(ProjectionPcbTempStatMsg)
};
REGISTER_MESSAGE(ProjectionPcbTempStatMsg)

class PsuPcbTempStatMsg : public Message<PsuPcbTempStatMsg, TempStatMsg> {
    MESSAGE_FIELDS(PsuPcbTempStatMsg)
};
REGISTER_MESSAGE(PsuPcbTempStatMsg)

class ZoomFocusPcbTempStatMsg : public Message<ZoomFocusPcbTempStatMsg, TempStatMsg> {
    MESSAGE_FIELDS(ZoomFocusPcbTempStatMsg)
};
REGISTER_MESSAGE(ZoomFocusPcbTempStatMsg)
