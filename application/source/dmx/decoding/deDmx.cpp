/*
 * Turns DMX slot values into control messages for the effects. An effect decoder looks up its
 * channels in the personality map, asks the frame buffer for the values and whether they changed,
 * and calls the matching Post function when there is something new. That function takes the latest
 * message of its kind from the database, changes the fields that the slots decide and posts it
 * again. Slots with several meanings are split by range tables through FindRange. DecodeControl
 * differs in that it hands its values to the control channel object instead of posting.
 */
#include "dmx/decoding/deDmx.h"

#include "dmx/decoding/DmxControlChannel.h"
#include "framework/util/DoubleBuffer50.h"
#include "framework/bus/MsgDatabase.h"
#include "messages/ConfMsgs.h"
#include "messages/EffectCtrlMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"

namespace deDmx {

namespace {

constexpr int32_t ModeIndexed = 0;
constexpr int32_t ModePosition = 2;
constexpr int32_t ModeSpin = 3;
constexpr int32_t FunctionNone = 0;
constexpr int32_t FunctionStrobe = 3;
constexpr uint32_t NotFound = 255;

// Range tables: the first value of each range, then the end of the last one.
constexpr uint16_t ShutterRanges[] = {0, 20, 50, 201, 211, 256};
constexpr uint16_t RandomRanges[] = {0, 19, 58, 84, 110, 136, 208, 232, 256};
constexpr uint16_t RandomLimitRanges[] = {0, 1, 128, 255, 256};
constexpr uint16_t ColorWheelRanges[] = {0, 120, 121, 126, 131, 136, 141, 146, 151, 156, 161, 201, 204, 244, 248, 252, 256};
constexpr uint16_t RayEffectRanges[] = {0, 41, 81, 100, 201, 256};
constexpr uint16_t RaySpeedRanges[] = {0, 3, 127, 130, 254, 256};

template <size_t N>
uint32_t Find(uint32_t value, const uint16_t (&table)[N])
{
    return FindRange(value, N, table);
}

// The value of a key's slot and whether it changed; an unpatched key gives false.
struct Slot {
    bool patched = false;
    bool changed = false;
    uint8_t value = 0;
};

Slot Read(Decoders& decoders, DoubleBuffer50& source, uint32_t key)
{
    Slot slot;
    const uint8_t channel = decoders.map->ChannelOf(key);
    // The empty slot says unchanged and 0, so a decoder that tests only changed ignores an
    // unpatched key.
    if (channel == DmxPersonalityMap::NotPatched) return slot;
    slot.patched = true;
    slot.changed = source.compare(channel, slot.value);
    return slot;
}

// Starting from the latest message keeps the fields that a Post function does not set.
template <class Msg>
Msg Latest()
{
    Msg msg;
    TheDatabase.getLatest(msg);
    return msg;
}

void ResetColorMix(ColorMix& mix)
{
    mix = ColorMix{false, 0.0f, 0.0f, 100.0f};
}

void MixColor(EffectAxis& axis, ColorMix& mix, uint32_t value, uint32_t randomValue)
{
    // Reset first, so leaving random color clears its settings, and a limit that is not set below
    // has its reset value.
    ResetColorMix(mix);
    float speed = 0.0f;
    switch (Find(randomValue, RandomRanges)) {
    case 2: speed = 1.0f; break;
    case 3: speed = 5.0f; break;
    case 4: speed = 10.0f; break;
    default: break;
    }
    if (speed == 0.0f) {
        axis.position = Percent(value, 255);
        return;
    }
    // In random mode the color slot sets a limit instead of a position. With random value 90 the
    // speed is 5, and color value 64 gives randomMin 63 * 100 / 126 = 50, while 191 gives
    // randomMax 50. The values 0 and 255 set neither limit.
    mix.randomColor = true;
    mix.randomSpeed = speed;
    switch (Find(value, RandomLimitRanges)) {
    case 1: mix.randomMin = Scale(1, 127, value - 1); break;
    case 2: mix.randomMax = Scale(128, 254, value - 128); break;
    default: break;
    }
}

float RaySpeed(uint32_t value)
{
    switch (Find(value, RaySpeedRanges)) {
    case 1: return 100.0f - Scale(3, 127, value - 3);
    case 3: return -Scale(130, 254, value - 130);
    default: return 0.0f;
    }
}

template <class Msg>
void PostRay(uint32_t value, uint32_t effectRange)
{
    Msg msg = Latest<Msg>();
    EffectAxis& axis = msg.rayEffect;
    axis.function = FunctionNone;
    // The effect range decides how the ray slot is read: 0 as a position, 1 as a speed. Any other
    // range sets the speed to 0 and leaves the mode as it was.
    if (effectRange == 0) {
        axis.mode = ModePosition;
        axis.position = Percent(value, 255);
    } else if (effectRange == 1) {
        axis.mode = ModeSpin;
        axis.speed = RaySpeed(value);
    } else {
        axis.speed = 0.0f;
    }
    msg.post();
}

}  // namespace

float Percent(uint32_t value, uint32_t maximum)
{
    return static_cast<float>(value) * 100.0f / static_cast<float>(maximum);
}

// value is the offset into the range, already reduced by the caller; low and high give just the
// span. The equality test avoids a division by zero.
float Scale(uint32_t low, uint32_t high, uint32_t value)
{
    if (low == high) return 0.0f;
    return static_cast<float>(value) * 100.0f / static_cast<float>(high - low);
}

uint32_t FindRange(uint32_t value, uint32_t count, const uint16_t* table)
{
    // The lower bound belongs to the range and the upper one does not, so shutter 50 is in range
    // 2, not 1. Comparing i + 1 with count also keeps a count of 0 from wrapping round.
    for (uint32_t i = 0; i + 1 < count; ++i) {
        if (table[i] <= value && value < table[i + 1]) return i;
    }
    return NotFound;
}

void PostIntensity(uint32_t shutter, uint32_t dimmer, bool sixteenBit)
{
    IntensityCtrlMsg msg = Latest<IntensityCtrlMsg>();
    EffectAxis& axis = msg.intensity;
    // Cleared first, so leaving a strobe range ends the strobe.
    axis.function = FunctionNone;
    axis.functionSlave = 0;
    axis.mode = ModePosition;
    axis.position = Percent(dimmer, sixteenBit ? 65535 : 255);
    switch (Find(shutter, ShutterRanges)) {
    case 0: axis.position = 0.0f; break;
    case 2:
        axis.function = FunctionStrobe;
        // The offset counts from 1, so the slowest strobe is not 0: shutter 50 gives 100 / 152,
        // about 0.66, and 200 gives about 99.3.
        axis.functionSpeed = Scale(50, 202, shutter - 49);
        axis.random = 0;
        break;
    case 4:
        axis.function = FunctionStrobe;
        axis.functionSpeed = Scale(211, 257, shutter - 210);
        axis.random = 1;
        break;
    default: break;  // open
    }
    msg.post();
}

void PostCyan(uint32_t value, uint32_t randomValue)
{
    CyanMixerCtrlMsg msg = Latest<CyanMixerCtrlMsg>();
    MixColor(msg.cyan, msg.colormix, value, randomValue);
    msg.post();
}

void PostMagenta(uint32_t value, uint32_t randomValue)
{
    MagentaMixerCtrlMsg msg = Latest<MagentaMixerCtrlMsg>();
    MixColor(msg.magenta, msg.colormix, value, randomValue);
    msg.post();
}

void PostYellow(uint32_t value, uint32_t randomValue)
{
    YellowMixerCtrlMsg msg = Latest<YellowMixerCtrlMsg>();
    MixColor(msg.yellow, msg.colormix, value, randomValue);
    msg.post();
}

void PostCtc(uint32_t value)
{
    CtcColorCtrlMsg msg = Latest<CtcColorCtrlMsg>();
    msg.ctc.mode = ModePosition;
    msg.ctc.position = Percent(value, 255);
    msg.post();
}

void PostColorWheel(uint32_t value)
{
    ColorWheelMixerCtrlMsg msg = Latest<ColorWheelMixerCtrlMsg>();
    EffectAxis& axis = msg.colorFlag;
    axis.function = FunctionNone;
    // Random color stays off unless one of the last three ranges turns it on again.
    msg.colormix.randomColor = false;
    const uint32_t range = Find(value, ColorWheelRanges);
    if (range == 0) {
        axis.mode = ModePosition;
        axis.position = Scale(0, 119, value);
    } else if (range == 1) {
        axis.mode = ModePosition;
        axis.position = 0.0f;
    } else if (range >= 2 && range <= 8) {
        axis.mode = ModeIndexed;
        // Five values share each position: 131 to 135 are range 4 and give index 3.
        axis.position = static_cast<float>(range - 1);
    } else if (range == 9) {
        axis.mode = ModeIndexed;
        axis.position = 0.0f;
    } else if (range == 10) {
        const float p = Scale(161, 201, value - 161);
        axis.mode = ModeSpin;
        // Squaring makes the steps finer at low speed: 161 gives 100, 181 gives 50 * 50 / 100 =
        // 25, and 200 gives about 0.06.
        axis.speed = (100.0f - p) * (100.0f - p) / 100.0f;
    } else if (range == 11) {
        axis.mode = ModeSpin;
        axis.speed = 0.0f;
    } else if (range == 12) {
        const float p = Scale(204, 244, value - 203);
        axis.mode = ModeSpin;
        // The minus applies to the first factor only, so the product stays negative: 204 gives
        // about -0.06 and 243 gives -100.
        axis.speed = -p * p / 100.0f;
    } else if (range >= 13 && range <= 15) {
        constexpr float Speeds[3] = {1.0f, 5.0f, 10.0f};
        msg.colormix.randomColor = true;
        msg.colormix.randomSpeed = Speeds[range - 13];
        msg.colormix.randomMin = 0.0f;
        msg.colormix.randomMax = 100.0f;
    }
    msg.post();
}

void PostIris(uint32_t value)
{
    IrisCtrlMsg msg = Latest<IrisCtrlMsg>();
    msg.iris.functionSlave = 0;
    msg.iris.mode = ModePosition;
    msg.iris.position = Percent(value, 255);
    msg.post();
}

void PostZoomFocus(uint32_t zoom, uint32_t focus, bool sixteenBit)
{
    const uint32_t maximum = sixteenBit ? 65535 : 255;
    ZoomFocusCtrlMsg msg = Latest<ZoomFocusCtrlMsg>();
    msg.zoom.mode = ModePosition;
    // Zoom runs against its slot: 0 gives 100 and the maximum gives 0.
    msg.zoom.position = 100.0f - Percent(zoom, maximum);
    msg.focus.mode = ModePosition;
    msg.focus.position = Percent(focus, maximum);
    msg.post();
}

void PostPanTilt(uint32_t pan, uint32_t tilt)
{
    PanTiltCtrlMsg msg = Latest<PanTiltCtrlMsg>();
    float panPosition = Percent(pan, 65535);
    float tiltPosition = Percent(tilt, 65535);
    if (Latest<DmxHandleCtrlMsg>().m_DmxInput != 2) {
        const PanTiltSettingConfMsg setting = Latest<PanTiltSettingConfMsg>();
        if (setting.m_PanInvert != 0) panPosition = 100.0f - panPosition;
        if (setting.m_TiltInvert != 0) tiltPosition = 100.0f - tiltPosition;
        // Swapping last ties each invert to its slot, not to the axis: with pan 25, tilt 10, pan
        // invert and swap, pan ends at 10 and tilt at 75.
        if (setting.m_SwapPanTilt != 0) {
            const float swapped = panPosition;
            panPosition = tiltPosition;
            tiltPosition = swapped;
        }
    }
    msg.pan.mode = ModePosition;
    msg.pan.position = panPosition;
    msg.tilt.mode = ModePosition;
    msg.tilt.position = tiltPosition;
    msg.post();
}

void PostBarndoorPosition(uint32_t first, uint32_t second)
{
    BarndoorPositionCtrlMsg msg = Latest<BarndoorPositionCtrlMsg>();
    msg.barndoor1Position.mode = ModePosition;
    msg.barndoor1Position.position = Percent(first, 255);
    msg.barndoor2Position.mode = ModePosition;
    msg.barndoor2Position.position = Percent(second, 255);
    msg.post();
}

void PostBarndoorRotation(uint32_t value)
{
    // 201 to 255 post nothing, so the last posted rotation stays.
    if (value > 200) return;
    BarndoorRotationCtrlMsg msg = Latest<BarndoorRotationCtrlMsg>();
    msg.barndoorRotationIndex.mode = ModePosition;
    msg.barndoorRotationIndex.position = Percent(value, 200);
    msg.post();
}

void PostRays(uint32_t ray1, uint32_t ray2, uint32_t ray3, uint32_t ray4, uint32_t effect)
{
    // Found once, so the four rays get the same effect range; 0 to 40 is position and 41 to 80 is
    // spin.
    const uint32_t range = Find(effect, RayEffectRanges);
    PostRay<Ray1CtrlMsg>(ray1, range);
    PostRay<Ray2CtrlMsg>(ray2, range);
    PostRay<Ray3CtrlMsg>(ray3, range);
    PostRay<Ray4CtrlMsg>(ray4, range);
}

void PostDmxLive(const uint8_t* bytes, uint32_t count)
{
    DmxLiveStatMsg msg = Latest<DmxLiveStatMsg>();
    msg.setData(bytes, count);
    msg.post();
}

void PublishLiveValues(DoubleBuffer50& source)
{
    uint8_t bytes[DoubleBuffer50::Capacity] = {};
    source.read(bytes);
    PostDmxLive(bytes, DoubleBuffer50::Capacity);
}

void DecodeIntensity(Decoders& d, DoubleBuffer50& source)
{
    const Slot shutter = Read(d, source, KeyShutter);
    const Slot dimmer = Read(d, source, KeyDimmer);
    // Both are needed, as PostIntensity combines them into one message; the fine slot is optional.
    if (!shutter.patched || !dimmer.patched) return;
    const Slot fine = Read(d, source, KeyDimmerFine);
    if (!shutter.changed && !dimmer.changed && !fine.changed) return;
    if (fine.patched) {
        // Dimmer 128 with fine 64 makes 32832 of 65535, about 50.1 percent.
        PostIntensity(shutter.value, dimmer.value * 256u + fine.value, true);
    } else {
        PostIntensity(shutter.value, dimmer.value, false);
    }
}

void DecodeCyan(Decoders& d, DoubleBuffer50& source)
{
    const Slot slot = Read(d, source, KeyCyan);
    // 0 as the random value falls in range 0 of its table, so the slot gives a position and ends
    // random color.
    if (slot.changed) PostCyan(slot.value, 0);
}

void DecodeMagenta(Decoders& d, DoubleBuffer50& source)
{
    const Slot slot = Read(d, source, KeyMagenta);
    if (slot.changed) PostMagenta(slot.value, 0);
}

void DecodeYellow(Decoders& d, DoubleBuffer50& source)
{
    const Slot slot = Read(d, source, KeyYellow);
    if (slot.changed) PostYellow(slot.value, 0);
}

void DecodeCtc(Decoders& d, DoubleBuffer50& source)
{
    const Slot slot = Read(d, source, KeyCtc);
    if (slot.changed) PostCtc(slot.value);
}

void DecodeColorWheel(Decoders& d, DoubleBuffer50& source)
{
    const Slot slot = Read(d, source, KeyColorWheel);
    if (slot.changed) PostColorWheel(slot.value);
}

void DecodeIris(Decoders& d, DoubleBuffer50& source)
{
    const Slot slot = Read(d, source, KeyIris);
    if (slot.changed) PostIris(slot.value);
}

void DecodeBarndoors(Decoders& d, DoubleBuffer50& source)
{
    const Slot first = Read(d, source, KeyBarndoor1);
    const Slot second = Read(d, source, KeyBarndoor2);
    // The two positions share a message, so a change of one posts both; rotation is handled apart
    // from them.
    if (first.patched && second.patched && (first.changed || second.changed)) PostBarndoorPosition(first.value, second.value);
    const Slot rotation = Read(d, source, KeyBarndoorRotation);
    if (rotation.changed) PostBarndoorRotation(rotation.value);
}

void DecodeZoomFocus(Decoders& d, DoubleBuffer50& source)
{
    const Slot zoom = Read(d, source, KeyZoom);
    const Slot focus = Read(d, source, KeyFocus);
    // One patched slot is enough. The other reads 0, which PostZoomFocus turns into zoom 100 or
    // focus 0.
    if (zoom.changed || focus.changed) PostZoomFocus(zoom.value, focus.value, false);
}

void DecodePanTilt(Decoders& d, DoubleBuffer50& source)
{
    const Slot pan = Read(d, source, KeyPan);
    const Slot panFine = Read(d, source, KeyPanFine);
    const Slot tilt = Read(d, source, KeyTilt);
    const Slot tiltFine = Read(d, source, KeyTiltFine);
    if (pan.changed || panFine.changed || tilt.changed || tiltFine.changed) {
        // Without a patched fine slot 0 is added, so a coarse value of 255 reaches 65280 of 65535,
        // about 99.6 percent.
        PostPanTilt(pan.value * 256u + panFine.value, tilt.value * 256u + tiltFine.value);
    }
}

namespace {

// The effect slots a field calibration takes its offsets from.
struct ContextSlot {
    uint32_t key;
    uint8_t* (*field)(ControlContext& context);
};

// Makes one plain function per member, so the table can hold its targets as function pointers.
template <auto Member>
uint8_t* FieldOf(ControlContext& context)
{
    return &(context.*Member);
}

// A member pointer cannot name an array element, so the rays have their own template.
template <size_t Ray>
uint8_t* RayOf(ControlContext& context)
{
    return &context.rays[Ray];
}

// A context field without an entry here keeps the value it was built with.
constexpr ContextSlot ContextSlots[] = {
    {KeyDimmer, FieldOf<&ControlContext::dimmer>},
    {KeyCyan, FieldOf<&ControlContext::cyan>},
    {KeyMagenta, FieldOf<&ControlContext::magenta>},
    {KeyYellow, FieldOf<&ControlContext::yellow>},
    {KeyCtc, FieldOf<&ControlContext::ctc>},
    {KeyIris, FieldOf<&ControlContext::iris>},
    {KeyZoom, FieldOf<&ControlContext::zoom>},
    {KeyFocus, FieldOf<&ControlContext::focus>},
    {KeyPan, FieldOf<&ControlContext::pan>},
    {KeyTilt, FieldOf<&ControlContext::tilt>},
    {KeyBarndoorRotation, FieldOf<&ControlContext::barndoorRotation>},
    {KeyBarndoor1, FieldOf<&ControlContext::barndoor1>},
    {KeyBarndoor2, FieldOf<&ControlContext::barndoor2>},
    {KeyRay1, RayOf<0>},
    {KeyRay2, RayOf<1>},
    {KeyRay3, RayOf<2>},
    {KeyRay4, RayOf<3>},
};

}  // namespace

void DecodeControl(Decoders& d, DoubleBuffer50& source)
{
    const Slot control = Read(d, source, KeyControl);
    if (!control.patched || d.controlChannel == nullptr) return;
    // Values only: an unpatched slot reads 0.
    ControlContext context;
    for (const ContextSlot& slot : ContextSlots) *slot.field(context) = Read(d, source, slot.key).value;
    // Runs on each call with a patched control slot, even when no value changed.
    d.controlChannel->Decode(control.value, context);
}

void DecodeControlOnly(Decoders& d, DoubleBuffer50& source)
{
    // The result is dropped, so nothing reaches the control channel object.
    Read(d, source, KeyControl);
}

void DecodeRays(Decoders& d, DoubleBuffer50& source)
{
    const Slot rays[4] = {Read(d, source, KeyRay1), Read(d, source, KeyRay2), Read(d, source, KeyRay3),
                          Read(d, source, KeyRay4)};
    const Slot effect = Read(d, source, KeyRayEffect);
    bool changed = effect.changed;
    // All four rays and the effect slot must be patched; a change of one posts all four rays.
    for (const Slot& ray : rays) {
        if (!ray.patched) return;
        changed = changed || ray.changed;
    }
    if (!effect.patched || !changed) return;
    PostRays(rays[0].value, rays[1].value, rays[2].value, rays[3].value, effect.value);
}

}  // namespace deDmx
