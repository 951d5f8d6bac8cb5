// Configuration messages: the persistent settings of the fixture (user settings,
// calibration offsets, adjustment values, name, serial number and type). Each is
// written to the configuration file in its text form and reset by a factory reset.
#pragma once

#include <cstdint>
#include <cstring>

#include "framework/bus/MessageDefinition.h"
#include "framework/bus/MessageFamilies.h"
#include "framework/sequencer/SystemMsgs.h"

// One calibration offset of an effect axis.
struct AxisOffset {
    float offset;
};

// The fixture name text: 30 bytes, zero-filled, "Name undefined" after construction.
struct FixtureNameText {
    char name[30];
};

// The fixture serial number: a text of at most 19 characters in 20 bytes.
struct SerialNrText {
    static constexpr size_t Room = 20;
    // The stored form "(dd)dddddddddd", and the placeholder that stands for no serial.
    static constexpr size_t Length = 14;
    static constexpr const char* None = "(00)0000000000";

    char nr[Room];

    // True when the text starts with "(", two digits, ")" and ten digits.
    static bool WellFormed(const char* text, size_t length)
    {
        if (length < Length || text[0] != '(' || text[3] != ')') return false;
        for (size_t i = 1; i < Length; ++i) {
            if (i != 3 && (text[i] < '0' || text[i] > '9')) return false;
        }
        return true;
    }

    // At most Room - 1 characters of the text; the rest of the room is zero.
    void set(const char* text)
    {
        std::memset(nr, 0, Room);
        std::memcpy(nr, text, strnlen(text, Room - 1));
    }
    void copy(const SerialNrText& other) { set(other.nr); }
    // Copies at most Room - 1 characters and a terminator into the caller's buffer.
    void get(char (&out)[Room]) const
    {
        const size_t length = strnlen(nr, Room - 1);
        std::memcpy(out, nr, length);
        out[length] = '\0';
    }
};

// Calibration offsets of the animation axis and wheel.
class AnimationCalConfMsg : public Message<AnimationCalConfMsg, ConfMsg> {
public:
    AxisOffset animationAxis;
    AxisOffset animationWheel;

    MESSAGE_FIELDS(AnimationCalConfMsg,
        FIELD(animationAxis.offset, Float, 0.0),
        FIELD(animationWheel.offset, Float, 0.0))
};
REGISTER_MESSAGE(AnimationCalConfMsg)

// Stored adjustment values of barndoor 1 and 2.
class BarndoorAdjustConfMsg : public Message<BarndoorAdjustConfMsg, ConfMsg> {
public:
    uint32_t barndoor1;
    uint32_t barndoor2;

    MESSAGE_FIELDS(BarndoorAdjustConfMsg,
        FIELD(barndoor1, UnsignedInt, 0),
        FIELD(barndoor2, UnsignedInt, 0))
};
REGISTER_MESSAGE(BarndoorAdjustConfMsg)

// Calibration offsets of the barndoor 1 and 2 positions.
class BarndoorPositionCalConfMsg : public Message<BarndoorPositionCalConfMsg, ConfMsg> {
public:
    AxisOffset barndoor1;
    AxisOffset barndoor2;

    MESSAGE_FIELDS(BarndoorPositionCalConfMsg,
        FIELD(barndoor1.offset, Float, 0.0),
        FIELD(barndoor2.offset, Float, 0.0))
};
REGISTER_MESSAGE(BarndoorPositionCalConfMsg)

// Calibration offset of the barndoor rotation.
class BarndoorRotationCalConfMsg : public Message<BarndoorRotationCalConfMsg, ConfMsg> {
public:
    AxisOffset rotation;

    MESSAGE_FIELDS(BarndoorRotationCalConfMsg,
        FIELD(rotation.offset, Float, 0.0))
};
REGISTER_MESSAGE(BarndoorRotationCalConfMsg)

// Calibration offsets of the beam shape and the beam-shape axis.
class BeamShapeCalConfMsg : public Message<BeamShapeCalConfMsg, ConfMsg> {
public:
    AxisOffset beamShape;
    AxisOffset beamShapeAxis;

    MESSAGE_FIELDS(BeamShapeCalConfMsg,
        FIELD(beamShape.offset, Float, 0.0),
        FIELD(beamShapeAxis.offset, Float, 0.0))
};
REGISTER_MESSAGE(BeamShapeCalConfMsg)

// Calibration offsets of cyan, magenta, yellow and colour-temperature correction.
class CmyCalConfMsg : public Message<CmyCalConfMsg, ConfMsg> {
public:
    AxisOffset cyan;
    AxisOffset magenta;
    AxisOffset yellow;
    AxisOffset ctc;

    MESSAGE_FIELDS(CmyCalConfMsg,
        FIELD(cyan.offset, Float, 0.0),
        FIELD(magenta.offset, Float, 0.0),
        FIELD(yellow.offset, Float, 0.0),
        FIELD(ctc.offset, Float, 0.0))
};
REGISTER_MESSAGE(CmyCalConfMsg)

// DMX settings: the personality (m_mode) and four-ray option, which set the DMX
// footprint; start address; fixture id; automatic lamp on; lamp off and reset over DMX;
// DMX and RDM options; line termination; gobo crossfade.
class ComDmxConfMsg : public Message<ComDmxConfMsg, ConfMsg> {
public:
    int32_t m_mode;
    uint32_t m_dmxAddress;
    uint32_t m_fixtureID;
    int32_t m_autoLampOn;
    uint32_t m_dmxLampOff;
    uint32_t m_dmxReset;
    int32_t m_dmxFourRay;
    int32_t m_dmxChan;
    int32_t m_rdmChan;
    int32_t m_dmxTerminate;
    int32_t m_goboXfade;

    MESSAGE_FIELDS(ComDmxConfMsg,
        FIELD(m_mode, Enum, 1, Alternate(0)),
        FIELD(m_dmxAddress, UnsignedInt, 1),
        FIELD(m_fixtureID, UnsignedInt, 0),
        FIELD(m_autoLampOn, Enum, 0),
        FIELD(m_dmxLampOff, UnsignedInt, 1, Alternate(1)),
        FIELD(m_dmxReset, UnsignedInt, 1),
        FIELD(m_dmxFourRay, Enum, 0),
        FIELD(m_dmxChan, Enum, 1),
        FIELD(m_rdmChan, Enum, 1),
        FIELD(m_dmxTerminate, Enum, 0),
        FIELD(m_goboXfade, Enum, 0))

    // Personality 1 with the given four-ray option; the caller posts the message.
    void setFourRay(uint32_t value);
};
REGISTER_MESSAGE(ComDmxConfMsg)

// Date and time offset.
class DateTimeOffsetConfMsg : public Message<DateTimeOffsetConfMsg, ConfMsg> {
public:
    int32_t m_DateTimeOffset;

    MESSAGE_FIELDS(DateTimeOffsetConfMsg,
        FIELD(m_DateTimeOffset, SignedInt, 0))
};
REGISTER_MESSAGE(DateTimeOffsetConfMsg)

// Stored adjustment values of the dimmer.
class DimmerAdjustConfMsg : public Message<DimmerAdjustConfMsg, ConfMsg> {
public:
    double dimmer1;
    double dimmer2;

    MESSAGE_FIELDS(DimmerAdjustConfMsg,
        FIELD(dimmer1, Double, 0.0),
        FIELD(dimmer2, Double, 0.0))
};
REGISTER_MESSAGE(DimmerAdjustConfMsg)

// Calibration offset of the dimmer.
class DimmerCalConfMsg : public Message<DimmerCalConfMsg, ConfMsg> {
public:
    AxisOffset dimmer;

    MESSAGE_FIELDS(DimmerCalConfMsg,
        FIELD(dimmer.offset, Float, 0.0))
};
REGISTER_MESSAGE(DimmerCalConfMsg)

// The dimmer curve.
class DimmerCurveConfMsg : public Message<DimmerCurveConfMsg, ConfMsg> {
public:
    int32_t m_dimmercurve;

    MESSAGE_FIELDS(DimmerCurveConfMsg,
        FIELD(m_dimmercurve, Enum, 1, Alternate(0)))
};
REGISTER_MESSAGE(DimmerCurveConfMsg)

// Display mode, intensity, contrast and rotation.
class DisplayConfMsg : public Message<DisplayConfMsg, ConfMsg> {
public:
    int32_t m_displayMode;
    uint32_t m_displayIntensity;
    uint32_t m_displayContrast;
    int32_t m_displayRotation;

    MESSAGE_FIELDS(DisplayConfMsg,
        FIELD(m_displayMode, Enum, 1),
        FIELD(m_displayIntensity, UnsignedInt, 100),
        FIELD(m_displayContrast, UnsignedInt, 100),
        FIELD(m_displayRotation, Enum, 0))
};
REGISTER_MESSAGE(DisplayConfMsg)

// Effect speed setting.
class EffectsConfMsg : public Message<EffectsConfMsg, ConfMsg> {
public:
    int32_t m_EFFSpeed;

    MESSAGE_FIELDS(EffectsConfMsg,
        FIELD(m_EFFSpeed, Enum, 0))
};
REGISTER_MESSAGE(EffectsConfMsg)

// Error mode.
class ErrorModeConfMsg : public Message<ErrorModeConfMsg, ConfMsg> {
public:
    int32_t m_errorMode;

    MESSAGE_FIELDS(ErrorModeConfMsg,
        FIELD(m_errorMode, Enum, 0))
};
REGISTER_MESSAGE(ErrorModeConfMsg)

// Fan mode.
class FansConfMsg : public Message<FansConfMsg, ConfMsg> {
public:
    int32_t m_fansmode;

    MESSAGE_FIELDS(FansConfMsg,
        FIELD(m_fansmode, Enum, 0))
};
REGISTER_MESSAGE(FansConfMsg)

// Calibration offset of the fixed-colour wheel.
class FixedColorCalConfMsg : public Message<FixedColorCalConfMsg, ConfMsg> {
public:
    AxisOffset colorFlag;

    MESSAGE_FIELDS(FixedColorCalConfMsg,
        FIELD(colorFlag.offset, Float, 0.0))
};
REGISTER_MESSAGE(FixedColorCalConfMsg)

// The name is set by the constructor only: a factory reset keeps the current name.
class FixtureNameConfMsg : public Message<FixtureNameConfMsg, ConfMsg> {
public:
    FixtureNameText fixtureName;

    MESSAGE_FIELDS(FixtureNameConfMsg,
        FIELD(fixtureName.name, Chars, "Name undefined", ConstructionOnly))
};
REGISTER_MESSAGE(FixtureNameConfMsg)

// The fixture serial number, set by the constructor only (a factory reset keeps it);
// checkFixtureSerialNr enforces its form.
class FixtureSerialNrConfMsg : public Message<FixtureSerialNrConfMsg, ConfMsg> {
public:
    SerialNrText serialNr;

    MESSAGE_FIELDS(FixtureSerialNrConfMsg,
        FIELD(serialNr.nr, Chars, "0", ConstructionOnly))
};
REGISTER_MESSAGE(FixtureSerialNrConfMsg)

// Follow-spot mode and the pan and tilt locks.
class FollowSpotConfMsg : public Message<FollowSpotConfMsg, ConfMsg> {
public:
    uint32_t m_FollowSpotMode;
    uint32_t m_PanLock;
    uint32_t m_TiltLock;

    MESSAGE_FIELDS(FollowSpotConfMsg,
        FIELD(m_FollowSpotMode, UnsignedInt, 0),
        FIELD(m_PanLock, UnsignedInt, 0),
        FIELD(m_TiltLock, UnsignedInt, 0))
};
REGISTER_MESSAGE(FollowSpotConfMsg)

// Calibration offsets of the four rays.
class FourRayCalConfMsg : public Message<FourRayCalConfMsg, ConfMsg> {
public:
    AxisOffset Ray1;
    AxisOffset Ray2;
    AxisOffset Ray3;
    AxisOffset Ray4;

    MESSAGE_FIELDS(FourRayCalConfMsg,
        FIELD(Ray1.offset, Float, 0.0),
        FIELD(Ray2.offset, Float, 0.0),
        FIELD(Ray3.offset, Float, 0.0),
        FIELD(Ray4.offset, Float, 0.0))
};
REGISTER_MESSAGE(FourRayCalConfMsg)

// Stored adjustment value of the frost.
class FrostAdjustConfMsg : public Message<FrostAdjustConfMsg, ConfMsg> {
public:
    double frost;

    MESSAGE_FIELDS(FrostAdjustConfMsg,
        FIELD(frost, Double, 0.0))
};
REGISTER_MESSAGE(FrostAdjustConfMsg)

// Calibration offset of the frost.
class FrostCalConfMsg : public Message<FrostCalConfMsg, ConfMsg> {
public:
    AxisOffset frost;

    MESSAGE_FIELDS(FrostCalConfMsg,
        FIELD(frost.offset, Float, 0.0))
};
REGISTER_MESSAGE(FrostCalConfMsg)

// Calibration offsets of the gobo wheel and the gobo of gobo 1.
class Gobo1CalConfMsg : public Message<Gobo1CalConfMsg, ConfMsg> {
public:
    AxisOffset goboWheel;
    AxisOffset gobo;

    MESSAGE_FIELDS(Gobo1CalConfMsg,
        FIELD(goboWheel.offset, Float, 0.0),
        FIELD(gobo.offset, Float, 0.0))
};
REGISTER_MESSAGE(Gobo1CalConfMsg)

// Calibration offsets of the gobo wheel and the gobo of gobo 2.
class Gobo2CalConfMsg : public Message<Gobo2CalConfMsg, ConfMsg> {
public:
    AxisOffset goboWheel;
    AxisOffset gobo;

    MESSAGE_FIELDS(Gobo2CalConfMsg,
        FIELD(goboWheel.offset, Float, 0.0),
        FIELD(gobo.offset, Float, 0.0))
};
REGISTER_MESSAGE(Gobo2CalConfMsg)

// First and last slot of gobo 3 slots.
class Gobo3SlotsConfMsg : public Message<Gobo3SlotsConfMsg, ConfMsg> {
public:
    int32_t m_Start;
    int32_t m_End;

    MESSAGE_FIELDS(Gobo3SlotsConfMsg,
        FIELD(m_Start, Enum, 5),
        FIELD(m_End, Enum, 9))
};
REGISTER_MESSAGE(Gobo3SlotsConfMsg)

// Calibration offset of the iris.
class IrisCalConfMsg : public Message<IrisCalConfMsg, ConfMsg> {
public:
    AxisOffset iris;

    MESSAGE_FIELDS(IrisCalConfMsg,
        FIELD(iris.offset, Float, 0.0))
};
REGISTER_MESSAGE(IrisCalConfMsg)

// Lamp cooling mode.
class LampCoolingConfMsg : public Message<LampCoolingConfMsg, ConfMsg> {
public:
    int32_t m_lampCooling;

    MESSAGE_FIELDS(LampCoolingConfMsg,
        FIELD(m_lampCooling, Enum, 1))
};
REGISTER_MESSAGE(LampCoolingConfMsg)

// Link type of zoom and focus.
class LinkedZoomFocusConfMsg : public Message<LinkedZoomFocusConfMsg, ConfMsg> {
public:
    int32_t m_LinkType;

    MESSAGE_FIELDS(LinkedZoomFocusConfMsg,
        FIELD(m_LinkType, Enum, 2, Alternate(0)))
};
REGISTER_MESSAGE(LinkedZoomFocusConfMsg)

// Absolute-encoder offsets and PWM adjustment offsets of pan and tilt.
class PanTiltAbsEncoderConfMsg : public Message<PanTiltAbsEncoderConfMsg, ConfMsg> {
public:
    uint32_t m_PanAbsoluteEncoderOffset;
    uint32_t m_TiltAbsoluteEncoderOffset;
    uint32_t m_PanPWMadjustOffset;
    uint32_t m_TiltPWMadjustOffset;

    MESSAGE_FIELDS(PanTiltAbsEncoderConfMsg,
        FIELD(m_PanAbsoluteEncoderOffset, UnsignedInt, 0),
        FIELD(m_TiltAbsoluteEncoderOffset, UnsignedInt, 0),
        FIELD(m_PanPWMadjustOffset, UnsignedInt, 0),
        FIELD(m_TiltPWMadjustOffset, UnsignedInt, 0))
};
REGISTER_MESSAGE(PanTiltAbsEncoderConfMsg)

// Calibration offsets of pan and tilt.
class PanTiltCalConfMsg : public Message<PanTiltCalConfMsg, ConfMsg> {
public:
    AxisOffset pan;
    AxisOffset tilt;

    MESSAGE_FIELDS(PanTiltCalConfMsg,
        FIELD(pan.offset, Float, 0.0),
        FIELD(tilt.offset, Float, 0.0))
};
REGISTER_MESSAGE(PanTiltCalConfMsg)

// Pan and tilt limits and the limit area.
class PanTiltLimitConfMsg : public Message<PanTiltLimitConfMsg, ConfMsg> {
public:
    float m_panLimitMin;
    float m_panLimitMax;
    float m_tiltLimitMin;
    float m_tiltLimitMax;
    int32_t m_ptLimitArea;

    MESSAGE_FIELDS(PanTiltLimitConfMsg,
        FIELD(m_panLimitMin, Float, 0.0),
        FIELD(m_panLimitMax, Float, 360.0),
        FIELD(m_tiltLimitMin, Float, -134.0),
        FIELD(m_tiltLimitMax, Float, 134.0),
        FIELD(m_ptLimitArea, Enum, 0))
};
REGISTER_MESSAGE(PanTiltLimitConfMsg)

// Swap pan and tilt, invert pan, invert tilt, limits on, pan/tilt speed mode.
class PanTiltSettingConfMsg : public Message<PanTiltSettingConfMsg, ConfMsg> {
public:
    uint32_t m_SwapPanTilt;
    uint32_t m_PanInvert;
    uint32_t m_TiltInvert;
    uint32_t m_PTLimitOn;
    int32_t m_PTSpeed;

    MESSAGE_FIELDS(PanTiltSettingConfMsg,
        FIELD(m_SwapPanTilt, UnsignedInt, 0),
        FIELD(m_PanInvert, UnsignedInt, 0),
        FIELD(m_TiltInvert, UnsignedInt, 0),
        FIELD(m_PTLimitOn, UnsignedInt, 0),
        FIELD(m_PTSpeed, Enum, 0))
};
REGISTER_MESSAGE(PanTiltSettingConfMsg)

// Parameter shortcuts on or off.
class ParameterShortcutsConfMsg : public Message<ParameterShortcutsConfMsg, ConfMsg> {
public:
    uint32_t m_ParameterShortcuts;

    MESSAGE_FIELDS(ParameterShortcutsConfMsg,
        FIELD(m_ParameterShortcuts, UnsignedInt, 1))
};
REGISTER_MESSAGE(ParameterShortcutsConfMsg)

// Shutter black-out for parameter changes on or off.
class ParameterShutterBlackoutConfMsg : public Message<ParameterShutterBlackoutConfMsg, ConfMsg> {
public:
    uint32_t m_ParameterShutterBlackout;

    MESSAGE_FIELDS(ParameterShutterBlackoutConfMsg,
        FIELD(m_ParameterShutterBlackout, UnsignedInt, 0))
};
REGISTER_MESSAGE(ParameterShutterBlackoutConfMsg)

// Performance mode.
class PerformanceConfMsg : public Message<PerformanceConfMsg, ConfMsg> {
public:
    int32_t m_performancemode;

    MESSAGE_FIELDS(PerformanceConfMsg,
        FIELD(m_performancemode, Enum, 0))
};
REGISTER_MESSAGE(PerformanceConfMsg)

// Calibration offsets of the prism and the prism axis.
class PrismCalConfMsg : public Message<PrismCalConfMsg, ConfMsg> {
public:
    AxisOffset prism;
    AxisOffset prismAxis;

    MESSAGE_FIELDS(PrismCalConfMsg,
        FIELD(prism.offset, Float, 0.0),
        FIELD(prismAxis.offset, Float, 0.0))
};
REGISTER_MESSAGE(PrismCalConfMsg)

// Move on reset.
class ResetSettingsConfMsg : public Message<ResetSettingsConfMsg, ConfMsg> {
public:
    uint32_t m_MoveOnReset;

    MESSAGE_FIELDS(ResetSettingsConfMsg,
        FIELD(m_MoveOnReset, UnsignedInt, 1))
};
REGISTER_MESSAGE(ResetSettingsConfMsg)

// Stored adjustment value of the shutter.
class ShutterAdjustConfMsg : public Message<ShutterAdjustConfMsg, ConfMsg> {
public:
    double shutter;

    MESSAGE_FIELDS(ShutterAdjustConfMsg,
        FIELD(shutter, Double, 0.0))
};
REGISTER_MESSAGE(ShutterAdjustConfMsg)

// Calibration offset of the shutter.
class ShutterCalConfMsg : public Message<ShutterCalConfMsg, ConfMsg> {
public:
    AxisOffset shutter;

    MESSAGE_FIELDS(ShutterCalConfMsg,
        FIELD(shutter.offset, Float, 0.0))
};
REGISTER_MESSAGE(ShutterCalConfMsg)

// Calibration offsets of zoom and focus.
class ZoomFocusCalConfMsg : public Message<ZoomFocusCalConfMsg, ConfMsg> {
public:
    AxisOffset zoom;
    AxisOffset focus;

    MESSAGE_FIELDS(ZoomFocusCalConfMsg,
        FIELD(zoom.offset, Float, 0.0),
        FIELD(focus.offset, Float, 0.0))
};
REGISTER_MESSAGE(ZoomFocusCalConfMsg)
