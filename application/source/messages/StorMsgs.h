// Storage messages: usage counters, factory calibrations, production data and the
// RDM identity.
#pragma once

#include <cstdint>

#include "framework/bus/MessageDefinition.h"
#include "framework/bus/MessageFamilies.h"
#include "framework/bus/MessageRecords.h"
#include "messages/ConfMsgs.h"

// A usage counter; all three counts start at 0 unless the class says otherwise.
class GeneralCounterStorMsg : public Message<GeneralCounterStorMsg, StorMsg> {
public:
    // Part of a counter reset like the other two: resetCounters calls setDefault on the whole
    // message, so this count also goes back to its start value.
    uint32_t m_totalCounter;
    uint32_t m_resetCounter;
    // No counter class below gives this one a start value of its own, so it begins at 0 even where
    // the other two do not.
    uint32_t m_timedCounter;

    // No field is marked ConstructionOnly, so setDefault writes all three. A derived counter
    // inherits this list and names only the defaults it replaces.
    MESSAGE_FIELDS(GeneralCounterStorMsg,
        FIELD(m_totalCounter, UnsignedInt, 0),
        FIELD(m_resetCounter, UnsignedInt, 0),
        FIELD(m_timedCounter, UnsignedInt, 0))
};

// Starts at 0, 0, 0. It is in the ResetCounters list, so a reset brings it back to these zeros.
class AirFilterCounterStorMsg : public Message<AirFilterCounterStorMsg, GeneralCounterStorMsg> {
    MESSAGE_FIELDS(AirFilterCounterStorMsg)
};
REGISTER_MESSAGE(AirFilterCounterStorMsg)

class LampOnCounterStorMsg : public Message<LampOnCounterStorMsg, GeneralCounterStorMsg> {
    // The total and reset counts start at 240, and m_timedCounter keeps the inherited 0. A reset
    // therefore gives 240, 240, 0 and not three zeros, so code that looks for a fresh counter must
    // not test for 0.
    MESSAGE_FIELDS(LampOnCounterStorMsg,
        DEFAULT(m_totalCounter, 240),
        DEFAULT(m_resetCounter, 240))
};
REGISTER_MESSAGE(LampOnCounterStorMsg)

class LampStrikesCounterStorMsg : public Message<LampStrikesCounterStorMsg, GeneralCounterStorMsg> {
    // Starts at 3, 3, 0, after construction and again after resetCounters. Both entries carry the
    // same number, so the total and reset counts begin level.
    MESSAGE_FIELDS(LampStrikesCounterStorMsg,
        DEFAULT(m_totalCounter, 3),
        DEFAULT(m_resetCounter, 3))
};
REGISTER_MESSAGE(LampStrikesCounterStorMsg)

// Not reset by resetCounters.
class PowerCycleCounterStorMsg : public Message<PowerCycleCounterStorMsg, GeneralCounterStorMsg> {
    // Its defaults are the inherited zeros, but calling setDefault is left to others: the class is
    // missing from the ResetCounters list, and adding it there would make a user reset clear the
    // count.
    MESSAGE_FIELDS(PowerCycleCounterStorMsg)
};
REGISTER_MESSAGE(PowerCycleCounterStorMsg)

class PowerOnCounterStorMsg : public Message<PowerOnCounterStorMsg, GeneralCounterStorMsg> {
    // Starts at 300, 300, 0. This is a separate count from PowerCycleCounterStorMsg, and unlike
    // that one it is in the ResetCounters list.
    MESSAGE_FIELDS(PowerOnCounterStorMsg,
        DEFAULT(m_totalCounter, 300),
        DEFAULT(m_resetCounter, 300))
};
REGISTER_MESSAGE(PowerOnCounterStorMsg)

// One factory calibration value: 0.0 after construction, never reset. Its classes
// have no constructor of their own.
class GeneralCalibrationStorMsg : public Message<GeneralCalibrationStorMsg, StorMsg> {
public:
    // The whole payload of a calibration message. What the number applies to follows from the
    // class that carries it, not from a field.
    float value;

    // ConstructionOnly keeps setDefault away from the value: a calibration of 1.5 is still 1.5
    // after the call. Without it, restoring defaults on such a message would wipe the factory
    // adjustment.
    MESSAGE_FIELDS(GeneralCalibrationStorMsg,
        FIELD(value, Float, 0.0, ConstructionOnly))
};

// The calibration classes from here on add no data. They are separate types because latest and
// post work by message class, so each one keeps a value of its own and a new calibration needs a
// new class.
class ShutterCalibrationStorMsg : public Message<ShutterCalibrationStorMsg, GeneralCalibrationStorMsg> {
    MESSAGE_OF(ShutterCalibrationStorMsg)
};
REGISTER_MESSAGE(ShutterCalibrationStorMsg)

class DimmerCalibrationStorMsg : public Message<DimmerCalibrationStorMsg, GeneralCalibrationStorMsg> {
    MESSAGE_OF(DimmerCalibrationStorMsg)
};
REGISTER_MESSAGE(DimmerCalibrationStorMsg)

class CyanCalibrationStorMsg : public Message<CyanCalibrationStorMsg, GeneralCalibrationStorMsg> {
    MESSAGE_OF(CyanCalibrationStorMsg)
};
REGISTER_MESSAGE(CyanCalibrationStorMsg)

class MagentaCalibrationStorMsg : public Message<MagentaCalibrationStorMsg, GeneralCalibrationStorMsg> {
    MESSAGE_OF(MagentaCalibrationStorMsg)
};
REGISTER_MESSAGE(MagentaCalibrationStorMsg)

class YellowCalibrationStorMsg : public Message<YellowCalibrationStorMsg, GeneralCalibrationStorMsg> {
    MESSAGE_OF(YellowCalibrationStorMsg)
};
REGISTER_MESSAGE(YellowCalibrationStorMsg)

class CtcCalibrationStorMsg : public Message<CtcCalibrationStorMsg, GeneralCalibrationStorMsg> {
    MESSAGE_OF(CtcCalibrationStorMsg)
};
REGISTER_MESSAGE(CtcCalibrationStorMsg)

class ColorCalibrationStorMsg : public Message<ColorCalibrationStorMsg, GeneralCalibrationStorMsg> {
    MESSAGE_OF(ColorCalibrationStorMsg)
};
REGISTER_MESSAGE(ColorCalibrationStorMsg)

class GoboWheel1CalibrationStorMsg : public Message<GoboWheel1CalibrationStorMsg, GeneralCalibrationStorMsg> {
    // Holds a value apart from Gobo1CalibrationStorMsg below. The names are close and the layouts
    // equal, so the compiler does not notice when a caller asks for the wrong one.
    MESSAGE_OF(GoboWheel1CalibrationStorMsg)
};
REGISTER_MESSAGE(GoboWheel1CalibrationStorMsg)

class Gobo1CalibrationStorMsg : public Message<Gobo1CalibrationStorMsg, GeneralCalibrationStorMsg> {
    MESSAGE_OF(Gobo1CalibrationStorMsg)
};
REGISTER_MESSAGE(Gobo1CalibrationStorMsg)

class AnimationIndexCalibrationStorMsg : public Message<AnimationIndexCalibrationStorMsg, GeneralCalibrationStorMsg> {
    MESSAGE_OF(AnimationIndexCalibrationStorMsg)
};
REGISTER_MESSAGE(AnimationIndexCalibrationStorMsg)

class AnimationWheelCalibrationStorMsg : public Message<AnimationWheelCalibrationStorMsg, GeneralCalibrationStorMsg> {
    MESSAGE_OF(AnimationWheelCalibrationStorMsg)
};
REGISTER_MESSAGE(AnimationWheelCalibrationStorMsg)

class BeamShapeIndexCalibrationStorMsg : public Message<BeamShapeIndexCalibrationStorMsg, GeneralCalibrationStorMsg> {
    MESSAGE_OF(BeamShapeIndexCalibrationStorMsg)
};
REGISTER_MESSAGE(BeamShapeIndexCalibrationStorMsg)

class BeamShapeWheelCalibrationStorMsg : public Message<BeamShapeWheelCalibrationStorMsg, GeneralCalibrationStorMsg> {
    MESSAGE_OF(BeamShapeWheelCalibrationStorMsg)
};
REGISTER_MESSAGE(BeamShapeWheelCalibrationStorMsg)

class IrisCalibrationStorMsg : public Message<IrisCalibrationStorMsg, GeneralCalibrationStorMsg> {
    MESSAGE_OF(IrisCalibrationStorMsg)
};
REGISTER_MESSAGE(IrisCalibrationStorMsg)

class ZoomCalibrationStorMsg : public Message<ZoomCalibrationStorMsg, GeneralCalibrationStorMsg> {
    MESSAGE_OF(ZoomCalibrationStorMsg)
};
REGISTER_MESSAGE(ZoomCalibrationStorMsg)

class FocusCalibrationStorMsg : public Message<FocusCalibrationStorMsg, GeneralCalibrationStorMsg> {
    MESSAGE_OF(FocusCalibrationStorMsg)
};
REGISTER_MESSAGE(FocusCalibrationStorMsg)

class PanCalibrationStorMsg : public Message<PanCalibrationStorMsg, GeneralCalibrationStorMsg> {
    MESSAGE_OF(PanCalibrationStorMsg)
};
REGISTER_MESSAGE(PanCalibrationStorMsg)

class TiltCalibrationStorMsg : public Message<TiltCalibrationStorMsg, GeneralCalibrationStorMsg> {
    MESSAGE_OF(TiltCalibrationStorMsg)
};
REGISTER_MESSAGE(TiltCalibrationStorMsg)

class Ray1CalibrationStorMsg : public Message<Ray1CalibrationStorMsg, GeneralCalibrationStorMsg> {
    MESSAGE_OF(Ray1CalibrationStorMsg)
};
REGISTER_MESSAGE(Ray1CalibrationStorMsg)

class Ray2CalibrationStorMsg : public Message<Ray2CalibrationStorMsg, GeneralCalibrationStorMsg> {
    MESSAGE_OF(Ray2CalibrationStorMsg)
};
REGISTER_MESSAGE(Ray2CalibrationStorMsg)

class Ray3CalibrationStorMsg : public Message<Ray3CalibrationStorMsg, GeneralCalibrationStorMsg> {
    MESSAGE_OF(Ray3CalibrationStorMsg)
};
REGISTER_MESSAGE(Ray3CalibrationStorMsg)

class Ray4CalibrationStorMsg : public Message<Ray4CalibrationStorMsg, GeneralCalibrationStorMsg> {
    MESSAGE_OF(Ray4CalibrationStorMsg)
};
REGISTER_MESSAGE(Ray4CalibrationStorMsg)

class BarndoorRotationCalibrationStorMsg : public Message<BarndoorRotationCalibrationStorMsg, GeneralCalibrationStorMsg> {
    // There is one rotation value, while the positions of barndoor 1 and barndoor 2 each have a
    // class of their own.
    MESSAGE_OF(BarndoorRotationCalibrationStorMsg)
};
REGISTER_MESSAGE(BarndoorRotationCalibrationStorMsg)

class Barndoor1PositionCalibrationStorMsg : public Message<Barndoor1PositionCalibrationStorMsg, GeneralCalibrationStorMsg> {
    MESSAGE_OF(Barndoor1PositionCalibrationStorMsg)
};
REGISTER_MESSAGE(Barndoor1PositionCalibrationStorMsg)

class Barndoor2PositionCalibrationStorMsg : public Message<Barndoor2PositionCalibrationStorMsg, GeneralCalibrationStorMsg> {
    MESSAGE_OF(Barndoor2PositionCalibrationStorMsg)
};
REGISTER_MESSAGE(Barndoor2PositionCalibrationStorMsg)

// Production data of one module or board; every number 0 and the text empty by default.
class PcbInfoBaseStorMsg : public Message<PcbInfoBaseStorMsg, StorMsg> {
public:
    uint16_t m_ModuleType;
    uint32_t m_PartNo;
    uint8_t m_Revision;
    // 64 bits wide, so a ten-digit number such as 9999999999 fits; 32 bits end at 4294967295.
    // ProductionInfoStatMsg has only 32 bits for its PCB serial number, so a copy from here to
    // there can lose the upper part.
    uint64_t m_SerialNo;
    uint32_t m_TestPersonId;
    // Room for 15 characters and a terminator. The order number in ProductionInfoStatMsg has room
    // for 11, so a longer one must be cut when it is passed on.
    char m_OrderNo[16];
    // The members carry the names of the C struct tm, where tm_mon counts from 0, tm_year from
    // 1900 and tm_mday from 1. By that convention the all-zero default is not a real date, since
    // its day of the month is 0.
    CalendarTime m_ProdDate;

    // The date is listed member by member, because a field entry describes a single value of a
    // basic type. Nothing here is ConstructionOnly, so setDefault on such a message clears the
    // production data, unlike the calibrations above and the serial number below.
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

// One per effect module.
class ModuleDataCmyStorMsg : public Message<ModuleDataCmyStorMsg, PcbInfoBaseStorMsg> {
    // Same layout as the base, under its own class. A module and its board are recorded apart:
    // this is the CMY module, PcbDataCmyStorMsg the CMY board.
    MESSAGE_OF(ModuleDataCmyStorMsg)
};
REGISTER_MESSAGE(ModuleDataCmyStorMsg)

class ModuleDataEffectStorMsg : public Message<ModuleDataEffectStorMsg, PcbInfoBaseStorMsg> {
    // One record for the effect module, whose name is shared by two board records,
    // PcbDataEffect1StorMsg and PcbDataEffect2StorMsg.
    MESSAGE_OF(ModuleDataEffectStorMsg)
};
REGISTER_MESSAGE(ModuleDataEffectStorMsg)

class ModuleDataPanTiltStorMsg : public Message<ModuleDataPanTiltStorMsg, PcbInfoBaseStorMsg> {
    MESSAGE_OF(ModuleDataPanTiltStorMsg)
};
REGISTER_MESSAGE(ModuleDataPanTiltStorMsg)

class ModuleDataZoomFocusStorMsg : public Message<ModuleDataZoomFocusStorMsg, PcbInfoBaseStorMsg> {
    MESSAGE_OF(ModuleDataZoomFocusStorMsg)
};
REGISTER_MESSAGE(ModuleDataZoomFocusStorMsg)

// One per board.
class PcbDataBallastStorMsg : public Message<PcbDataBallastStorMsg, PcbInfoBaseStorMsg> {
    // The ballast, like the charger, the cooling and the UI board, has a board record only; there
    // is no module class to match it.
    MESSAGE_OF(PcbDataBallastStorMsg)
};
REGISTER_MESSAGE(PcbDataBallastStorMsg)

class PcbDataChargerStorMsg : public Message<PcbDataChargerStorMsg, PcbInfoBaseStorMsg> {
    MESSAGE_OF(PcbDataChargerStorMsg)
};
REGISTER_MESSAGE(PcbDataChargerStorMsg)

class PcbDataCmyStorMsg : public Message<PcbDataCmyStorMsg, PcbInfoBaseStorMsg> {
    MESSAGE_OF(PcbDataCmyStorMsg)
};
REGISTER_MESSAGE(PcbDataCmyStorMsg)

class PcbDataCoolingStorMsg : public Message<PcbDataCoolingStorMsg, PcbInfoBaseStorMsg> {
    MESSAGE_OF(PcbDataCoolingStorMsg)
};
REGISTER_MESSAGE(PcbDataCoolingStorMsg)

class PcbDataEffect1StorMsg : public Message<PcbDataEffect1StorMsg, PcbInfoBaseStorMsg> {
    MESSAGE_OF(PcbDataEffect1StorMsg)
};
REGISTER_MESSAGE(PcbDataEffect1StorMsg)

class PcbDataEffect2StorMsg : public Message<PcbDataEffect2StorMsg, PcbInfoBaseStorMsg> {
    MESSAGE_OF(PcbDataEffect2StorMsg)
};
REGISTER_MESSAGE(PcbDataEffect2StorMsg)

class PcbDataPanTiltStorMsg : public Message<PcbDataPanTiltStorMsg, PcbInfoBaseStorMsg> {
    MESSAGE_OF(PcbDataPanTiltStorMsg)
};
REGISTER_MESSAGE(PcbDataPanTiltStorMsg)

class PcbDataUiStorMsg : public Message<PcbDataUiStorMsg, PcbInfoBaseStorMsg> {
    MESSAGE_OF(PcbDataUiStorMsg)
};
REGISTER_MESSAGE(PcbDataUiStorMsg)

class PcbDataZoomFocusStorMsg : public Message<PcbDataZoomFocusStorMsg, PcbInfoBaseStorMsg> {
    MESSAGE_OF(PcbDataZoomFocusStorMsg)
};
REGISTER_MESSAGE(PcbDataZoomFocusStorMsg)

// The fixture serial number as stored with the production data.
class FixtureSerialNrStorMsg : public Message<FixtureSerialNrStorMsg, StorMsg> {
public:
    // The same text type that checkFixtureSerialNr uses, but that routine reads and repairs
    // FixtureSerialNrConfMsg and leaves this message alone.
    SerialNrText fixture;

    // The entry names the text inside the wrapper directly. The default "0" is not of the form
    // "(dd)dddddddddd", so a reader must expect a text that is not well formed until a number is
    // stored. ConstructionOnly makes setDefault keep the number.
    MESSAGE_FIELDS(FixtureSerialNrStorMsg,
        FIELD(fixture.nr, Chars, "0", ConstructionOnly))
};
REGISTER_MESSAGE(FixtureSerialNrStorMsg)

// The RDM device label: text from any RDM controller on the line, kept in the storage
// file. It holds the 32 characters that RDM allows and a terminator. Setting it turns
// control characters into blanks, so that a line feed or carriage return cannot
// break the line structure of the storage file.
class RdmDeviceLabelStorMsg : public Message<RdmDeviceLabelStorMsg, StorMsg> {
public:
    // Counts characters without the terminator, so buffers are declared with LabelLength + 1.
    static constexpr size_t LabelLength = 32;

    // A label of 32 characters fills all but the last byte. setLabel zeroes the whole array first,
    // which leaves that byte as the terminator and no remains of a longer earlier label.
    char label[LabelLength + 1];

    // ConstructionOnly lets a label given over RDM survive setDefault; only a newly constructed
    // message has the empty one.
    MESSAGE_FIELDS(RdmDeviceLabelStorMsg,
        FIELD(label, Chars, "", ConstructionOnly))

    // Copies the label and a terminator into the caller's buffer.
    void getLabel(char (&buffer)[LabelLength + 1]) const;
    // Clears the label, then takes at most LabelLength characters of the text (which
    // need not be terminated after them), control characters as blanks.
    void setLabel(const char* text);
};
REGISTER_MESSAGE(RdmDeviceLabelStorMsg)

// The RDM UID of the fixture as 12 upper-case hexadecimal digits (6 bytes, most
// significant first; the first four digits are the manufacturer id), and whether it
// was set. None of the operations posts.
class RdmUidStorMsg : public Message<RdmUidStorMsg, StorMsg> {
public:
    static constexpr size_t UidBytes = 6;

    // Independent of the text: setUid does not touch it, so whoever stores a UID must also call
    // setInitialized and then post the message.
    uint32_t Initialized;
    // The 12 digits take indexes 0 to 11 and the terminator index 12; the last three bytes are
    // spare.
    char RdmUid[16];

    // The default text is a complete UID, bytes 6B 51 00 01 00 00, so the getters return
    // manufacturer 0x6B51 and device 0x00010000 even when none was set. Only Initialized tells the
    // two cases apart. ConstructionOnly keeps both fields through setDefault.
    MESSAGE_FIELDS(RdmUidStorMsg,
        FIELD(Initialized, UnsignedInt, 0, ConstructionOnly),
        FIELD(RdmUid, Chars, "6B5100010000", ConstructionOnly))

    void setUid(const uint8_t (&uid)[UidBytes]);
    // A pair of digits that does not parse gives 0.
    void getUid(uint8_t (&uid)[UidBytes]) const;
    // Decodes the text at each call and joins the first two bytes, the higher one first.
    uint16_t getManufacturerId() const;
    // The last four bytes, most significant first: 00 01 00 00 gives 0x00010000, which is 65536.
    uint32_t getDeviceId() const;
    // Stores the number as given; any value other than 0 counts as set in isInitialized.
    void setInitialized(uint32_t value) { Initialized = value; }
    bool isInitialized() const { return Initialized != 0; }
};
REGISTER_MESSAGE(RdmUidStorMsg)
