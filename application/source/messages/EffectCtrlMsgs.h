// Effect control messages: the wanted state of every moving part, one EffectAxis
// record per axis or wheel. The decoder of the DMX personality and the display post
// them; the driver of the module concerned applies them.
#pragma once

#include <cstdint>

#include "framework/bus/MessageDefinition.h"
#include "framework/bus/MessageFamilies.h"
#include "framework/bus/MessageRecords.h"

// The record fields that a standard member carries, in text order, all 0 by default;
// a class gives its other defaults with DEFAULT entries after the fields.
#define STANDARD_AXIS(member)                        \
    FIELD(member.mode, Enum, 0),                     \
    FIELD(member.function, Enum, 0),                 \
    FIELD(member.position, Float, 0.0),              \
    FIELD(member.speed, Float, 0.0),                 \
    FIELD(member.functionSpeed, Float, 0.0),         \
    FIELD(member.fixedIndex, UnsignedInt, 0),        \
    FIELD(member.random, UnsignedInt, 0),            \
    FIELD(member.shortcut, UnsignedInt, 0)

// A standard member that also carries maxSpeed, after functionSpeed.
#define STANDARD_AXIS_WITH_MAX_SPEED(member)         \
    FIELD(member.mode, Enum, 0),                     \
    FIELD(member.function, Enum, 0),                 \
    FIELD(member.position, Float, 0.0),              \
    FIELD(member.speed, Float, 0.0),                 \
    FIELD(member.functionSpeed, Float, 0.0),         \
    FIELD(member.maxSpeed, Float, 0.0),              \
    FIELD(member.fixedIndex, UnsignedInt, 0),        \
    FIELD(member.random, UnsignedInt, 0),            \
    FIELD(member.shortcut, UnsignedInt, 0)

// The axis of a colour mixer: the standard fields without fixedIndex, which keeps
// its construction value.
#define MIXER_AXIS(member)                           \
    FIELD(member.mode, Enum, 0),                     \
    FIELD(member.function, Enum, 0),                 \
    FIELD(member.position, Float, 0.0),              \
    FIELD(member.speed, Float, 0.0),                 \
    FIELD(member.functionSpeed, Float, 0.0),         \
    FIELD(member.random, UnsignedInt, 0),            \
    FIELD(member.shortcut, UnsignedInt, 0)

// The random colour mixing of a colour mixer, all four fields 0 by default.
#define COLOR_MIX(member)                            \
    FIELD(member.randomColor, Bool, false),          \
    FIELD(member.randomSpeed, Float, 0.0),           \
    FIELD(member.randomMin, Float, 0.0),             \
    FIELD(member.randomMax, Float, 0.0)

// Animation axis and animation wheel.
class AnimationCtrlMsg : public Message<AnimationCtrlMsg, CtrlMsg> {
public:
    EffectAxis animationAxis;
    EffectAxis animationWheel;

    MESSAGE_FIELDS(AnimationCtrlMsg,
        STANDARD_AXIS(animationAxis),
        STANDARD_AXIS(animationWheel))
};
REGISTER_MESSAGE(AnimationCtrlMsg)

// Lamp ballast intensity and lamp state; functionSlave has no factory value.
class BalastIntensityCtrlMsg : public Message<BalastIntensityCtrlMsg, CtrlMsg> {
public:
    EffectAxis balastIntensity;
    int32_t ballastLampState;

    MESSAGE_FIELDS(BalastIntensityCtrlMsg,
        STANDARD_AXIS(balastIntensity),
        FIELD(balastIntensity.functionSlave, UnsignedInt),
        FIELD(ballastLampState, Enum, 0))
};
REGISTER_MESSAGE(BalastIntensityCtrlMsg)

// Positions of barndoor 1 and 2.
class BarndoorPositionCtrlMsg : public Message<BarndoorPositionCtrlMsg, CtrlMsg> {
public:
    EffectAxis barndoor1Position;
    EffectAxis barndoor2Position;

    MESSAGE_FIELDS(BarndoorPositionCtrlMsg,
        STANDARD_AXIS(barndoor1Position),
        STANDARD_AXIS(barndoor2Position))
};
REGISTER_MESSAGE(BarndoorPositionCtrlMsg)

// Barndoor rotation.
class BarndoorRotationCtrlMsg : public Message<BarndoorRotationCtrlMsg, CtrlMsg> {
public:
    EffectAxis barndoorRotationIndex;

    MESSAGE_FIELDS(BarndoorRotationCtrlMsg,
        STANDARD_AXIS(barndoorRotationIndex),
        DEFAULT(barndoorRotationIndex.mode, 2))
};
REGISTER_MESSAGE(BarndoorRotationCtrlMsg)

// Beam shape and beam-shape axis.
class BeamShapeCtrlMsg : public Message<BeamShapeCtrlMsg, CtrlMsg> {
public:
    EffectAxis beamShape;
    EffectAxis beamShapeAxis;

    MESSAGE_FIELDS(BeamShapeCtrlMsg,
        STANDARD_AXIS(beamShape),
        STANDARD_AXIS(beamShapeAxis),
        DEFAULT(beamShape.position, 180.0),
        DEFAULT(beamShape.speed, 100.0),
        DEFAULT(beamShapeAxis.mode, 2))
};
REGISTER_MESSAGE(BeamShapeCtrlMsg)

// Beam smoothing.
class BeamSmoothingCtrlMsg : public Message<BeamSmoothingCtrlMsg, CtrlMsg> {
public:
    EffectAxis beamSmoothing;

    MESSAGE_FIELDS(BeamSmoothingCtrlMsg,
        STANDARD_AXIS(beamSmoothing))
};
REGISTER_MESSAGE(BeamSmoothingCtrlMsg)

// Colour-wheel mixing command.
class ColorWheelMixerCtrlMsg : public Message<ColorWheelMixerCtrlMsg, CtrlMsg> {
public:
    EffectAxis colorFlag;
    ColorMix colormix;

    MESSAGE_FIELDS(ColorWheelMixerCtrlMsg,
        MIXER_AXIS(colorFlag),
        COLOR_MIX(colormix),
        DEFAULT(colormix.randomMax, 100.0))
};
REGISTER_MESSAGE(ColorWheelMixerCtrlMsg)

// Colour-temperature correction of the CMY module.
class CtcColorCtrlMsg : public Message<CtcColorCtrlMsg, CtrlMsg> {
public:
    EffectAxis ctc;

    MESSAGE_FIELDS(CtcColorCtrlMsg,
        STANDARD_AXIS(ctc))
};
REGISTER_MESSAGE(CtcColorCtrlMsg)

// Cyan of the CMY module.
class CyanColorCtrlMsg : public Message<CyanColorCtrlMsg, CtrlMsg> {
public:
    EffectAxis cyan;

    MESSAGE_FIELDS(CyanColorCtrlMsg,
        STANDARD_AXIS(cyan))
};
REGISTER_MESSAGE(CyanColorCtrlMsg)

// Cyan mixing command to the CMY mixer.
class CyanMixerCtrlMsg : public Message<CyanMixerCtrlMsg, CtrlMsg> {
public:
    EffectAxis cyan;
    ColorMix colormix;

    MESSAGE_FIELDS(CyanMixerCtrlMsg,
        MIXER_AXIS(cyan),
        COLOR_MIX(colormix))
};
REGISTER_MESSAGE(CyanMixerCtrlMsg)

// Fixed-colour wheel.
class FixedColorCtrlMsg : public Message<FixedColorCtrlMsg, CtrlMsg> {
public:
    EffectAxis colorFlag;

    MESSAGE_FIELDS(FixedColorCtrlMsg,
        STANDARD_AXIS(colorFlag),
        DEFAULT(colorFlag.function, 3))
};
REGISTER_MESSAGE(FixedColorCtrlMsg)

// Frost.
class FrostCtrlMsg : public Message<FrostCtrlMsg, CtrlMsg> {
public:
    EffectAxis frost;

    MESSAGE_FIELDS(FrostCtrlMsg,
        STANDARD_AXIS(frost))
};
REGISTER_MESSAGE(FrostCtrlMsg)

// Gobo wheel and gobo of gobo 1.
class Gobo1CtrlMsg : public Message<Gobo1CtrlMsg, CtrlMsg> {
public:
    EffectAxis goboWheel;
    EffectAxis gobo;

    MESSAGE_FIELDS(Gobo1CtrlMsg,
        STANDARD_AXIS_WITH_MAX_SPEED(goboWheel),
        STANDARD_AXIS(gobo),
        DEFAULT(goboWheel.mode, 2),
        DEFAULT(goboWheel.maxSpeed, 100.0))
};
REGISTER_MESSAGE(Gobo1CtrlMsg)

// Gobo wheel and gobo of gobo 2.
class Gobo2CtrlMsg : public Message<Gobo2CtrlMsg, CtrlMsg> {
public:
    EffectAxis goboWheel;
    EffectAxis gobo;

    MESSAGE_FIELDS(Gobo2CtrlMsg,
        STANDARD_AXIS_WITH_MAX_SPEED(goboWheel),
        STANDARD_AXIS(gobo),
        DEFAULT(goboWheel.mode, 2),
        DEFAULT(goboWheel.maxSpeed, 100.0))
};
REGISTER_MESSAGE(Gobo2CtrlMsg)

// Dimmer intensity.
class IntensityCtrlMsg : public Message<IntensityCtrlMsg, CtrlMsg> {
public:
    EffectAxis intensity;

    MESSAGE_FIELDS(IntensityCtrlMsg,
        STANDARD_AXIS(intensity))
};
REGISTER_MESSAGE(IntensityCtrlMsg)

// Iris.
class IrisCtrlMsg : public Message<IrisCtrlMsg, CtrlMsg> {
public:
    EffectAxis iris;

    MESSAGE_FIELDS(IrisCtrlMsg,
        STANDARD_AXIS(iris))
};
REGISTER_MESSAGE(IrisCtrlMsg)

// Magenta of the CMY module.
class MagentaColorCtrlMsg : public Message<MagentaColorCtrlMsg, CtrlMsg> {
public:
    EffectAxis magenta;

    MESSAGE_FIELDS(MagentaColorCtrlMsg,
        STANDARD_AXIS(magenta))
};
REGISTER_MESSAGE(MagentaColorCtrlMsg)

// Magenta mixing command to the CMY mixer.
class MagentaMixerCtrlMsg : public Message<MagentaMixerCtrlMsg, CtrlMsg> {
public:
    EffectAxis magenta;
    ColorMix colormix;

    MESSAGE_FIELDS(MagentaMixerCtrlMsg,
        MIXER_AXIS(magenta),
        COLOR_MIX(colormix))
};
REGISTER_MESSAGE(MagentaMixerCtrlMsg)

// Pan and tilt.
class PanTiltCtrlMsg : public Message<PanTiltCtrlMsg, CtrlMsg> {
public:
    EffectAxis pan;
    EffectAxis tilt;

    MESSAGE_FIELDS(PanTiltCtrlMsg,
        STANDARD_AXIS(pan),
        STANDARD_AXIS(tilt),
        DEFAULT(pan.mode, 2),
        DEFAULT(pan.position, 50.0),
        DEFAULT(pan.speed, 100.0),
        DEFAULT(tilt.mode, 2),
        DEFAULT(tilt.position, 50.0),
        DEFAULT(tilt.speed, 100.0))
};
REGISTER_MESSAGE(PanTiltCtrlMsg)

// Prism and prism axis.
class PrismCtrlMsg : public Message<PrismCtrlMsg, CtrlMsg> {
public:
    EffectAxis prism;
    EffectAxis prismAxis;

    MESSAGE_FIELDS(PrismCtrlMsg,
        STANDARD_AXIS(prism),
        STANDARD_AXIS(prismAxis),
        DEFAULT(prismAxis.mode, 2))
};
REGISTER_MESSAGE(PrismCtrlMsg)

// Ray 1 of the four-ray effect.
class Ray1CtrlMsg : public Message<Ray1CtrlMsg, CtrlMsg> {
public:
    EffectAxis rayEffect;

    MESSAGE_FIELDS(Ray1CtrlMsg,
        STANDARD_AXIS(rayEffect),
        DEFAULT(rayEffect.speed, 100.0),
        DEFAULT(rayEffect.shortcut, 1))
};
REGISTER_MESSAGE(Ray1CtrlMsg)

// Ray 2 of the four-ray effect.
class Ray2CtrlMsg : public Message<Ray2CtrlMsg, CtrlMsg> {
public:
    EffectAxis rayEffect;

    MESSAGE_FIELDS(Ray2CtrlMsg,
        STANDARD_AXIS(rayEffect),
        DEFAULT(rayEffect.speed, 100.0),
        DEFAULT(rayEffect.shortcut, 1))
};
REGISTER_MESSAGE(Ray2CtrlMsg)

// Ray 3 of the four-ray effect.
class Ray3CtrlMsg : public Message<Ray3CtrlMsg, CtrlMsg> {
public:
    EffectAxis rayEffect;

    MESSAGE_FIELDS(Ray3CtrlMsg,
        STANDARD_AXIS(rayEffect),
        DEFAULT(rayEffect.speed, 100.0),
        DEFAULT(rayEffect.shortcut, 1))
};
REGISTER_MESSAGE(Ray3CtrlMsg)

// Ray 4 of the four-ray effect.
class Ray4CtrlMsg : public Message<Ray4CtrlMsg, CtrlMsg> {
public:
    EffectAxis rayEffect;

    MESSAGE_FIELDS(Ray4CtrlMsg,
        STANDARD_AXIS(rayEffect),
        DEFAULT(rayEffect.speed, 100.0),
        DEFAULT(rayEffect.shortcut, 1))
};
REGISTER_MESSAGE(Ray4CtrlMsg)

// Shutter.
class ShutterCtrlMsg : public Message<ShutterCtrlMsg, CtrlMsg> {
public:
    EffectAxis shutter;

    MESSAGE_FIELDS(ShutterCtrlMsg,
        STANDARD_AXIS(shutter))
};
REGISTER_MESSAGE(ShutterCtrlMsg)

// Strobe.
class StrobeCtrlMsg : public Message<StrobeCtrlMsg, CtrlMsg> {
public:
    EffectAxis strobe;

    MESSAGE_FIELDS(StrobeCtrlMsg,
        STANDARD_AXIS(strobe),
        DEFAULT(strobe.function, 3))
};
REGISTER_MESSAGE(StrobeCtrlMsg)

// Yellow of the CMY module.
class YellowColorCtrlMsg : public Message<YellowColorCtrlMsg, CtrlMsg> {
public:
    EffectAxis yellow;

    MESSAGE_FIELDS(YellowColorCtrlMsg,
        STANDARD_AXIS(yellow))
};
REGISTER_MESSAGE(YellowColorCtrlMsg)

// Yellow mixing command to the CMY mixer.
class YellowMixerCtrlMsg : public Message<YellowMixerCtrlMsg, CtrlMsg> {
public:
    EffectAxis yellow;
    ColorMix colormix;

    MESSAGE_FIELDS(YellowMixerCtrlMsg,
        MIXER_AXIS(yellow),
        COLOR_MIX(colormix))
};
REGISTER_MESSAGE(YellowMixerCtrlMsg)

// Zoom and focus.
class ZoomFocusCtrlMsg : public Message<ZoomFocusCtrlMsg, CtrlMsg> {
public:
    EffectAxis zoom;
    EffectAxis focus;

    MESSAGE_FIELDS(ZoomFocusCtrlMsg,
        STANDARD_AXIS(zoom),
        STANDARD_AXIS(focus),
        DEFAULT(zoom.position, 15.0),
        DEFAULT(zoom.speed, 100.0),
        DEFAULT(focus.speed, 100.0))
};
REGISTER_MESSAGE(ZoomFocusCtrlMsg)

