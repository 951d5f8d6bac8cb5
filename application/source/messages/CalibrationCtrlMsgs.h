// Calibration and adjustment commands, posted while the operator calibrates an effect
// or adjusts a value on the display and applied at once by the module drivers; the
// stored results are configuration messages.
#pragma once

#include <cstdint>

#include "framework/bus/MessageDefinition.h"
#include "framework/bus/MessageFamilies.h"
#include "messages/ConfMsgs.h"

// Calibration commands: while the operator calibrates, each carries the offsets of its
// stored twin, the configuration message of the same name ending in CalConfMsg.

// The text form carries neither offset; both are 0 after construction and setDefault.
class AnimationCalCtrlMsg : public Message<AnimationCalCtrlMsg, CtrlMsg> {
public:
    // The field list below names the inner float of each record, animationAxis.offset, and not the
    // AxisOffset record itself.
    AxisOffset animationAxis;
    AxisOffset animationWheel;

    // The stored twin AnimationCalConfMsg lists the same two offsets with FIELD and a Float tag,
    // so its text form does carry them.
    MESSAGE_FIELDS(AnimationCalCtrlMsg,
        HIDDEN(animationAxis.offset, 0.0),
        HIDDEN(animationWheel.offset, 0.0))
};
REGISTER_MESSAGE(AnimationCalCtrlMsg)

class BarndoorPositionCalCtrlMsg : public Message<BarndoorPositionCalCtrlMsg, CtrlMsg> {
public:
    // Float offsets here; BarndoorAdjustCtrlMsg has members of the same names that are plain
    // uint32_t values.
    AxisOffset barndoor1;
    AxisOffset barndoor2;

    // Members and their order match BarndoorPositionCalConfMsg; a field added to one belongs in
    // the other too, or the pair no longer carries the same offsets.
    MESSAGE_FIELDS(BarndoorPositionCalCtrlMsg,
        FIELD(barndoor1.offset, Float, 0.0),
        FIELD(barndoor2.offset, Float, 0.0))
};
REGISTER_MESSAGE(BarndoorPositionCalCtrlMsg)

class BarndoorRotationCalCtrlMsg : public Message<BarndoorRotationCalCtrlMsg, CtrlMsg> {
public:
    // Rotation has a message of its own, so its offset can be posted without restating the two
    // barndoor positions.
    AxisOffset rotation;

    MESSAGE_FIELDS(BarndoorRotationCalCtrlMsg,
        FIELD(rotation.offset, Float, 0.0))
};
REGISTER_MESSAGE(BarndoorRotationCalCtrlMsg)

class BeamShapeCalCtrlMsg : public Message<BeamShapeCalCtrlMsg, CtrlMsg> {
public:
    AxisOffset beamShape;
    AxisOffset beamShapeAxis;

    // The message has no mark for an offset left unset: with only beamShape.offset set to 1.5 it
    // still carries 0.0 for beamShapeAxis, so a sender has to fill both.
    MESSAGE_FIELDS(BeamShapeCalCtrlMsg,
        FIELD(beamShape.offset, Float, 0.0),
        FIELD(beamShapeAxis.offset, Float, 0.0))
};
REGISTER_MESSAGE(BeamShapeCalCtrlMsg)

class CmyCalCtrlMsg : public Message<CmyCalCtrlMsg, CtrlMsg> {
public:
    AxisOffset cyan;
    AxisOffset magenta;
    AxisOffset yellow;
    // The effect commands use one message per colour and one for ctc; the calibration offsets of
    // all four travel together.
    AxisOffset ctc;

    MESSAGE_FIELDS(CmyCalCtrlMsg,
        FIELD(cyan.offset, Float, 0.0),
        FIELD(magenta.offset, Float, 0.0),
        FIELD(yellow.offset, Float, 0.0),
        FIELD(ctc.offset, Float, 0.0))
};
REGISTER_MESSAGE(CmyCalCtrlMsg)

class DimmerCalCtrlMsg : public Message<DimmerCalCtrlMsg, CtrlMsg> {
public:
    // One offset serves the dimmer here, while DimmerAdjustCtrlMsg carries two values, dimmer1 and
    // dimmer2.
    AxisOffset dimmer;

    MESSAGE_FIELDS(DimmerCalCtrlMsg,
        FIELD(dimmer.offset, Float, 0.0))
};
REGISTER_MESSAGE(DimmerCalCtrlMsg)

class FixedColorCalCtrlMsg : public Message<FixedColorCalCtrlMsg, CtrlMsg> {
public:
    // Named like the axis in FixedColorCtrlMsg, the command for the fixed-colour wheel.
    AxisOffset colorFlag;

    MESSAGE_FIELDS(FixedColorCalCtrlMsg,
        FIELD(colorFlag.offset, Float, 0.0))
};
REGISTER_MESSAGE(FixedColorCalCtrlMsg)

class FourRayCalCtrlMsg : public Message<FourRayCalCtrlMsg, CtrlMsg> {
public:
    // One message holds all four rays, unlike Ray1CtrlMsg to Ray4CtrlMsg, which command one ray
    // each. The capitalised names are those of FourRayCalConfMsg.
    AxisOffset Ray1;
    AxisOffset Ray2;
    AxisOffset Ray3;
    AxisOffset Ray4;

    MESSAGE_FIELDS(FourRayCalCtrlMsg,
        FIELD(Ray1.offset, Float, 0.0),
        FIELD(Ray2.offset, Float, 0.0),
        FIELD(Ray3.offset, Float, 0.0),
        FIELD(Ray4.offset, Float, 0.0))
};
REGISTER_MESSAGE(FourRayCalCtrlMsg)

class FrostCalCtrlMsg : public Message<FrostCalCtrlMsg, CtrlMsg> {
public:
    // A float inside a record, whereas the frost member of FrostAdjustCtrlMsg is a bare double.
    AxisOffset frost;

    MESSAGE_FIELDS(FrostCalCtrlMsg,
        FIELD(frost.offset, Float, 0.0))
};
REGISTER_MESSAGE(FrostCalCtrlMsg)

class Gobo1CalCtrlMsg : public Message<Gobo1CalCtrlMsg, CtrlMsg> {
public:
    // Wheel and gobo are separate axes in Gobo1CtrlMsg as well, so each has its own offset.
    AxisOffset goboWheel;
    AxisOffset gobo;

    MESSAGE_FIELDS(Gobo1CalCtrlMsg,
        FIELD(goboWheel.offset, Float, 0.0),
        FIELD(gobo.offset, Float, 0.0))
};
REGISTER_MESSAGE(Gobo1CalCtrlMsg)

class Gobo2CalCtrlMsg : public Message<Gobo2CalCtrlMsg, CtrlMsg> {
public:
    // Same layout as Gobo1CalCtrlMsg. No field holds a gobo number, so the message class alone
    // tells which gobo the offsets belong to.
    AxisOffset goboWheel;
    AxisOffset gobo;

    MESSAGE_FIELDS(Gobo2CalCtrlMsg,
        FIELD(goboWheel.offset, Float, 0.0),
        FIELD(gobo.offset, Float, 0.0))
};
REGISTER_MESSAGE(Gobo2CalCtrlMsg)

class IrisCalCtrlMsg : public Message<IrisCalCtrlMsg, CtrlMsg> {
public:
    AxisOffset iris;

    MESSAGE_FIELDS(IrisCalCtrlMsg,
        FIELD(iris.offset, Float, 0.0))
};
REGISTER_MESSAGE(IrisCalCtrlMsg)

class PanTiltCalCtrlMsg : public Message<PanTiltCalCtrlMsg, CtrlMsg> {
public:
    AxisOffset pan;
    AxisOffset tilt;

    // The 0.0 is the default of the offsets; the positions in PanTiltCtrlMsg default to 50.0
    // instead.
    MESSAGE_FIELDS(PanTiltCalCtrlMsg,
        FIELD(pan.offset, Float, 0.0),
        FIELD(tilt.offset, Float, 0.0))
};
REGISTER_MESSAGE(PanTiltCalCtrlMsg)

class PrismCalCtrlMsg : public Message<PrismCalCtrlMsg, CtrlMsg> {
public:
    // The prism and its axis are calibrated separately, matching the two axes of PrismCtrlMsg.
    AxisOffset prism;
    AxisOffset prismAxis;

    MESSAGE_FIELDS(PrismCalCtrlMsg,
        FIELD(prism.offset, Float, 0.0),
        FIELD(prismAxis.offset, Float, 0.0))
};
REGISTER_MESSAGE(PrismCalCtrlMsg)

class ShutterCalCtrlMsg : public Message<ShutterCalCtrlMsg, CtrlMsg> {
public:
    AxisOffset shutter;

    MESSAGE_FIELDS(ShutterCalCtrlMsg,
        FIELD(shutter.offset, Float, 0.0))
};
REGISTER_MESSAGE(ShutterCalCtrlMsg)

class ZoomFocusCalCtrlMsg : public Message<ZoomFocusCalCtrlMsg, CtrlMsg> {
public:
    AxisOffset zoom;
    AxisOffset focus;

    // Both offsets default to 0.0, independent of the default zoom position of 15.0 in
    // ZoomFocusCtrlMsg.
    MESSAGE_FIELDS(ZoomFocusCalCtrlMsg,
        FIELD(zoom.offset, Float, 0.0),
        FIELD(focus.offset, Float, 0.0))
};
REGISTER_MESSAGE(ZoomFocusCalCtrlMsg)

// Whether the dimmer calibration is enabled.
class DimmerCalEnabledCtrlMsg : public Message<DimmerCalEnabledCtrlMsg, CtrlMsg> {
public:
    // A flag held as a full unsigned integer, 0 (not enabled) by default. ConfMsgs.h has no stored
    // twin for it.
    uint32_t calEnabled;

    MESSAGE_FIELDS(DimmerCalEnabledCtrlMsg,
        FIELD(calEnabled, UnsignedInt, 0))
};
REGISTER_MESSAGE(DimmerCalEnabledCtrlMsg)

// Whether a calibration is under way.
class IsCalibratingCtrlMsg : public Message<IsCalibratingCtrlMsg, CtrlMsg> {
public:
    // One byte wide, hence the UnsignedChar tag below; the tag has to change along with the member
    // type. The default 0 means no calibration is under way.
    uint8_t m_IsCalibrating;

    MESSAGE_FIELDS(IsCalibratingCtrlMsg,
        FIELD(m_IsCalibrating, UnsignedChar, 0))
};
REGISTER_MESSAGE(IsCalibratingCtrlMsg)

// Adjustment commands: for each adjusted value the value command, its exit signal and
// its reset signal. The signals carry no fields and have an empty setDefault.

class BarndoorAdjustCtrlMsg : public Message<BarndoorAdjustCtrlMsg, CtrlMsg> {
public:
    // Whole numbers, as in BarndoorAdjustConfMsg; the dimmer, frost and shutter adjustments use
    // double.
    uint32_t barndoor1;
    uint32_t barndoor2;

    MESSAGE_FIELDS(BarndoorAdjustCtrlMsg,
        FIELD(barndoor1, UnsignedInt, 0),
        FIELD(barndoor2, UnsignedInt, 0))
};
REGISTER_MESSAGE(BarndoorAdjustCtrlMsg)

class BarndoorAdjustExitCtrlMsg : public Message<BarndoorAdjustExitCtrlMsg, CtrlMsg> {
public:
    // With no entries after the class name, the type of the message is its whole meaning.
    MESSAGE_FIELDS(BarndoorAdjustExitCtrlMsg)
};
REGISTER_MESSAGE(BarndoorAdjustExitCtrlMsg)

class BarndoorAdjustResetCtrlMsg : public Message<BarndoorAdjustResetCtrlMsg, CtrlMsg> {
public:
    // The value to return to is not in the message, so a receiver has to get it elsewhere.
    MESSAGE_FIELDS(BarndoorAdjustResetCtrlMsg)
};
REGISTER_MESSAGE(BarndoorAdjustResetCtrlMsg)

class DimmerAdjustCtrlMsg : public Message<DimmerAdjustCtrlMsg, CtrlMsg> {
public:
    // Double, like DimmerAdjustConfMsg; the calibration offset of the dimmer is a float, so moving
    // a value there loses precision.
    double dimmer1;
    double dimmer2;

    MESSAGE_FIELDS(DimmerAdjustCtrlMsg,
        FIELD(dimmer1, Double, 0.0),
        FIELD(dimmer2, Double, 0.0))
};
REGISTER_MESSAGE(DimmerAdjustCtrlMsg)

// Has room for the values of DimmerAdjustCtrlMsg, which nothing fills.
class DimmerAdjustExitCtrlMsg : public Message<DimmerAdjustExitCtrlMsg, CtrlMsg> {
public:
    double dimmer1;
    double dimmer2;

    // Unlike the HIDDEN entries of AnimationCalCtrlMsg, these give no default, so a receiver must
    // not count on either value being 0.
    MESSAGE_FIELDS(DimmerAdjustExitCtrlMsg,
        HIDDEN(dimmer1),
        HIDDEN(dimmer2))
};
REGISTER_MESSAGE(DimmerAdjustExitCtrlMsg)

class DimmerAdjustResetCtrlMsg : public Message<DimmerAdjustResetCtrlMsg, CtrlMsg> {
public:
    MESSAGE_FIELDS(DimmerAdjustResetCtrlMsg)
};
REGISTER_MESSAGE(DimmerAdjustResetCtrlMsg)

class FrostAdjustCtrlMsg : public Message<FrostAdjustCtrlMsg, CtrlMsg> {
public:
    double frost;

    MESSAGE_FIELDS(FrostAdjustCtrlMsg,
        FIELD(frost, Double, 0.0))
};
REGISTER_MESSAGE(FrostAdjustCtrlMsg)

class FrostAdjustExitCtrlMsg : public Message<FrostAdjustExitCtrlMsg, CtrlMsg> {
public:
    // Carries no value, unlike the exit signals of the dimmer and the shutter, which have members.
    MESSAGE_FIELDS(FrostAdjustExitCtrlMsg)
};
REGISTER_MESSAGE(FrostAdjustExitCtrlMsg)

class FrostAdjustResetCtrlMsg : public Message<FrostAdjustResetCtrlMsg, CtrlMsg> {
public:
    MESSAGE_FIELDS(FrostAdjustResetCtrlMsg)
};
REGISTER_MESSAGE(FrostAdjustResetCtrlMsg)

class ShutterAdjustCtrlMsg : public Message<ShutterAdjustCtrlMsg, CtrlMsg> {
public:
    // The adjusted value itself; the calibration offset of the shutter travels separately in
    // ShutterCalCtrlMsg.
    double shutter;

    MESSAGE_FIELDS(ShutterAdjustCtrlMsg,
        FIELD(shutter, Double, 0.0))
};
REGISTER_MESSAGE(ShutterAdjustCtrlMsg)

// Has room for the value of ShutterAdjustCtrlMsg, which nothing fills.
class ShutterAdjustExitCtrlMsg : public Message<ShutterAdjustExitCtrlMsg, CtrlMsg> {
public:
    double shutter;

    // No default here either, so the member is not to be read as the last adjusted value.
    MESSAGE_FIELDS(ShutterAdjustExitCtrlMsg,
        HIDDEN(shutter))
};
REGISTER_MESSAGE(ShutterAdjustExitCtrlMsg)

class ShutterAdjustResetCtrlMsg : public Message<ShutterAdjustResetCtrlMsg, CtrlMsg> {
public:
    MESSAGE_FIELDS(ShutterAdjustResetCtrlMsg)
};
REGISTER_MESSAGE(ShutterAdjustResetCtrlMsg)
