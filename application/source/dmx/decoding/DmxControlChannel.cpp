/*
 * Turns the value of one DMX channel into fixture actions: resets, lamp control, settings and
 * calibration. Decode maps the value to a range index, runs the hold timers on it, and looks up in
 * a table when that range may act and what it does. Most actions read the latest copy of a
 * message, change a field and post it again. Calibration takes two steps: one range arms it, a
 * later one uses the arming up and stores offsets taken from the other channels. Time is checked
 * only inside Decode, so it has to be called repeatedly even while the value stands still.
 */
#include "dmx/decoding/DmxControlChannel.h"

#include <cstddef>

#include "dmx/decoding/deDmx.h"
#include "framework/bus/MsgDatabase.h"
#include "messages/ConfMsgs.h"
#include "messages/EffectCtrlMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StorMsgs.h"

namespace {

// The first value of each range, then the end of the last one.
constexpr uint16_t ControlThresholds[] = {
    0,   10,  15,  20,  25,  30,  35,  40,  45,  50,  55,  60,  65,  70,  75,  80,  85,  90,
    95,  100, 105, 110, 115, 120, 125, 127, 129, 131, 133, 135, 140, 145, 150, 155, 160, 165,
    170, 175, 180, 185, 190, 195, 200, 205, 210, 215, 220, 225, 230, 235, 240, 245, 250, 256,
};
// The values must stay ascending. The closing 256 puts 255 inside the last range and is why the
// table needs 16-bit entries. Adding or removing a range also means changing this count and the
// matching row below.
static_assert(std::size(ControlThresholds) == 54);

// Decides when a range acts. The held kinds act once per stay in a range, so the channel must
// leave the range and come back to act again; Tick repeats for as long as the value stays.
enum class When : uint8_t {
    Never,
    ResetHeld5,    // DMX resets enabled and held 5 s
    LampOffHeld5,  // DMX lamp-off enabled and held 5 s
    Held5,
    Held1,
    Tick,         // at once and then about once a second
    Calibration,  // held 5 s while calibration is armed; disarms
};

// What a range does once its condition is met. The argument of the row is read differently by each
// action, and LampOn and LampOff ignore it in favour of power.
enum class Act : uint8_t {
    None,
    Reset,            // argument: reset kind
    LampOn,           // power: lamp position
    LampOff,
    Arm,
    DimmerCurve,      // argument: the setting's value, as for the ones below
    PanTiltSpeed,
    Shortcuts,
    LinkType,
    ShutterBlackout,
    Backlight,
    Calibrate,        // argument: the calibration target
    RestoreFactory,
};

// Cyan to Ctc must stay consecutive and in this order, because Calibrate subtracts Cyan from the
// target to index its colour table. The enum is unscoped so that its values can stand directly in
// the argument column.
enum Target : int32_t {
    PanAndTilt,
    Dimmer,
    Cyan,
    Magenta,
    Yellow,
    Ctc,
    AllColors,
    Rays,
    Barndoors,
    Iris,
    Focus,
    Zoom,
    PanOnly,
    TiltOnly,
};

// One row of the table below. Both when and act matter: a row with Never does nothing even though
// its index is valid.
struct ControlRange {
    When when;
    Act act;
    int32_t argument;
    float power;
};

// One row per range index; the comment gives the values of the range.
constexpr ControlRange ControlRanges[] = {
    {When::Never, Act::None, 0, 0.0f},                          // 0-9
    {When::ResetHeld5, Act::Reset, 5, 0.0f},                    // 10-14
    {When::ResetHeld5, Act::Reset, 0, 0.0f},                    // 15-19
    {When::ResetHeld5, Act::Reset, 1, 0.0f},                    // 20-24
    {When::ResetHeld5, Act::Reset, 2, 0.0f},                    // 25-29
    {When::ResetHeld5, Act::Reset, 4, 0.0f},                    // 30-34
    {When::Never, Act::None, 0, 0.0f},                          // 35-39
    {When::Tick, Act::LampOn, 0, 99.0f},                        // 40-44
    {When::LampOffHeld5, Act::LampOff, 0, 20.0f},               // 45-49
    {When::Never, Act::None, 0, 0.0f},                          // 50-54
    {When::Held5, Act::Arm, 0, 0.0f},                           // 55-59
    {When::Held1, Act::DimmerCurve, 0, 0.0f},                   // 60-64
    {When::Held1, Act::DimmerCurve, 1, 0.0f},                   // 65-69
    {When::Held1, Act::DimmerCurve, 2, 0.0f},                   // 70-74
    {When::Held1, Act::DimmerCurve, 3, 0.0f},                   // 75-79
    {When::Held1, Act::PanTiltSpeed, 0, 0.0f},                  // 80-84
    {When::Held1, Act::PanTiltSpeed, 1, 0.0f},                  // 85-89
    {When::Held1, Act::PanTiltSpeed, 2, 0.0f},                  // 90-94
    {When::Held1, Act::Shortcuts, 1, 0.0f},                     // 95-99
    {When::Held1, Act::Shortcuts, 0, 0.0f},                     // 100-104
    {When::Held1, Act::LinkType, 0, 0.0f},                      // 105-109
    {When::Held1, Act::LinkType, 1, 0.0f},                      // 110-114
    {When::Held1, Act::LinkType, 2, 0.0f},                      // 115-119
    {When::Held1, Act::LinkType, 3, 0.0f},                      // 120-124
    {When::Tick, Act::LampOn, 0, 99.0f},                        // 125-126
    {When::Tick, Act::LampOn, 0, 90.0f},                        // 127-128
    {When::Tick, Act::LampOn, 0, 80.0f},                        // 129-130
    {When::Tick, Act::LampOn, 0, 70.0f},                        // 131-132
    {When::Tick, Act::LampOn, 0, 60.0f},                        // 133-134
    {When::Tick, Act::ShutterBlackout, 1, 0.0f},                // 135-139
    {When::Tick, Act::ShutterBlackout, 0, 0.0f},                // 140-144
    {When::Never, Act::None, 0, 0.0f},                          // 145-149
    {When::Tick, Act::Backlight, 100, 0.0f},                    // 150-154
    {When::Tick, Act::Backlight, 0, 0.0f},                      // 155-159
    {When::Never, Act::None, 0, 0.0f},                          // 160-164
    {When::Calibration, Act::Calibrate, PanAndTilt, 0.0f},      // 165-169
    {When::Calibration, Act::Calibrate, Dimmer, 0.0f},          // 170-174
    {When::Calibration, Act::Calibrate, Cyan, 0.0f},            // 175-179
    {When::Calibration, Act::Calibrate, Magenta, 0.0f},         // 180-184
    {When::Calibration, Act::Calibrate, Yellow, 0.0f},          // 185-189
    {When::Calibration, Act::Calibrate, Ctc, 0.0f},             // 190-194
    {When::Calibration, Act::Calibrate, AllColors, 0.0f},       // 195-199
    {When::Never, Act::None, 0, 0.0f},                          // 200-204
    {When::Calibration, Act::Calibrate, Rays, 0.0f},            // 205-209
    {When::Never, Act::None, 0, 0.0f},                          // 210-214
    {When::Never, Act::None, 0, 0.0f},                          // 215-219
    {When::Calibration, Act::Calibrate, Barndoors, 0.0f},       // 220-224
    {When::Calibration, Act::Calibrate, Iris, 0.0f},            // 225-229
    {When::Calibration, Act::Calibrate, Focus, 0.0f},           // 230-234
    {When::Calibration, Act::Calibrate, Zoom, 0.0f},            // 235-239
    {When::Calibration, Act::Calibrate, PanOnly, 0.0f},         // 240-244
    {When::Calibration, Act::Calibrate, TiltOnly, 0.0f},        // 245-249
    {When::Calibration, Act::RestoreFactory, 0, 0.0f},          // 250-255
};
// Rows are matched to ranges by position alone, so a missing row would shift every later action to
// the wrong values. With 54 thresholds there must be 53 rows.
static_assert(std::size(ControlRanges) == std::size(ControlThresholds) - 1);

// Written to ballastLampState by PostLamp, together with the lamp position.
constexpr uint32_t LampOnState = 1;
constexpr uint32_t LampOffState = 2;

// Starting point for each read, change and post below: fields the caller doesn't touch go out
// again with their latest values instead of defaults.
template <class Msg>
Msg Latest()
{
    Msg msg;
    TheDatabase.getLatest(msg);
    return msg;
}

// Posts the latest copy with one field changed.
template <class Msg, class Field, class Value>
void PostField(Field Msg::*field, Value value)
{
    Msg msg = Latest<Msg>();
    msg.*field = static_cast<Field>(value);
    msg.post();
}

// As PostField, but only when the field changes: a setting re-sent every second would
// rewrite the settings file every second.
template <class Msg, class Field, class Value>
void PostFieldChange(Field Msg::*field, Value value)
{
    Msg msg = Latest<Msg>();
    // The comparison is made after the cast, in the field's own type. Since the latest copy is
    // read on each call, a setting changed elsewhere is put back on the next tick while the
    // channel stays in its range.
    if (msg.*field == static_cast<Field>(value)) return;
    msg.*field = static_cast<Field>(value);
    msg.post();
}

// Position and state travel in one message, so a receiver can't see the new state with the old
// position. Lamp-on ranges call this about once a second, the lamp-off range once per hold.
void PostLamp(float position, uint32_t state)
{
    BalastIntensityCtrlMsg msg = Latest<BalastIntensityCtrlMsg>();
    msg.balastIntensity.position = position;
    msg.ballastLampState = static_cast<int32_t>(state);
    msg.post();
}

// One offset of a calibration message and the context slot it is taken from.
template <class Msg>
struct Offset {
    AxisOffset Msg::*field;
    uint8_t ControlContext::*source;
};

// Fills all listed offsets into one copy and posts once, so AllColors changes four offsets with a
// single message. Offsets that aren't listed keep their latest values.
template <class Msg, size_t N>
void StoreOffsets(const ControlContext& context, const Offset<Msg> (&offsets)[N])
{
    Msg msg = Latest<Msg>();
    for (const Offset<Msg>& offset : offsets) (msg.*offset.field).offset = deDmx::CalOffset(context.*offset.source);
    msg.post();
}

// The factory record of one offset, copied into the latest calibration message.
template <class Record, class Msg>
void Restore(AxisOffset Msg::*field)
{
    // The stored value is copied as it is, already an offset, without passing through CalOffset.
    const Record record = Latest<Record>();
    Msg msg = Latest<Msg>();
    (msg.*field).offset = record.value;
    msg.post();
}

}  // namespace

namespace deDmx {

// Returns true once per stay in a range, on the first call that finds the hold time used up. Tick
// and isNew are cleared on entry and describe this call only, so the caller must read them before
// the next one.
bool HoldCheck(uint32_t index, ControlHoldRecord& record, float seconds)
{
    const TimeValue now = TimeValue::now();
    record.tick = false;
    record.isNew = false;
    // A new range restarts both clocks and ticks at once, but can't count as held yet. Moving from
    // 12 to 17 therefore begins a fresh hold, while moving from 12 to 13 stays in 10-14 and keeps
    // the time already gathered. The index is stored in 8 bits, so it must stay below 256.
    if (index != record.rangeIndex) {
        record.rangeIndex = static_cast<uint8_t>(index);
        record.startTime = now;
        record.fired = false;
        record.nextTick = now + TimeValue(1, 0);
        record.tick = true;
        record.isNew = true;
        return false;
    }
    // The next tick is stepped from the previous one and not from now, so late calls don't slow
    // the average rate. After a gap the missed ticks come one per call: with the next tick due at
    // 11 s and a call at 13.5 s, this call and the following two each tick. This has to stay ahead
    // of the fired check, or ticks would end once the hold had completed.
    if (now.isLaterThan(record.nextTick)) {
        record.tick = true;
        record.nextTick.add(1, 0);
    }
    // The fraction of seconds is dropped, so 1.5 would hold for 1 s. Pass whole, non-negative
    // values.
    const TimeValue deadline = record.startTime + TimeValue(static_cast<int32_t>(static_cast<uint32_t>(seconds)), 0);
    if (record.fired) return false;
    if (TimeValue::remainingUntil(deadline) == TimeValue(0, 0)) {
        record.fired = true;
        return true;
    }
    record.fired = false;
    return false;
}

// Maps the byte linearly around 128 as zero: 0 gives -5, 64 gives -2.5, 192 gives 2.5 and 255
// gives about 4.96, so the positive end stops just short of 5.
float CalOffset(uint8_t value)
{
    return (static_cast<float>(value) - 128.0f) / 128.0f * 5.0f;
}

}  // namespace deDmx

// Example: value 62 falls in 60-64, index 11, whose row asks for Held1. The first call starts the
// timers, and a call at least one second later posts dimmer curve 0. Staying at 62 after that
// posts nothing more.
void DmxControlChannel::Decode(uint8_t value, const ControlContext& context)
{
    const ComDmxConfMsg dmx = Latest<ComDmxConfMsg>();
    const bool resetEnabled = dmx.m_dmxReset != 0;
    const bool lampOffEnabled = dmx.m_dmxLampOff != 0;
    const uint32_t index = deDmx::FindRange(value, std::size(ControlThresholds), ControlThresholds);
    // Both timers run on each call, before the idle return and whatever the range needs. Otherwise
    // a visit to 0-9 would go unnoticed, and returning to the earlier range would continue its old
    // hold.
    const bool held5 = deDmx::HoldCheck(index, m_hold5, 5.0f);
    const bool held1 = deDmx::HoldCheck(index, m_hold1, 1.0f);
    // Either record would do, as both see the same index; the tick doesn't depend on the hold
    // time.
    const bool tick = m_hold5.tick;
    if (index == 0 || index >= std::size(ControlRanges)) return;

    const ControlRange& range = ControlRanges[index];
    bool act = false;
    switch (range.when) {
    case When::Never: break;
    // The hold is used up even if resets are disabled at that moment. Enabling them later doesn't
    // trigger a reset until the channel has left the range and been held again.
    case When::ResetHeld5: act = resetEnabled && held5; break;
    case When::LampOffHeld5: act = lampOffEnabled && held5; break;
    case When::Held5: act = held5; break;
    case When::Held1: act = held1; break;
    case When::Tick: act = tick; break;
    case When::Calibration:
        // Arming has no timeout and survives passing through other ranges, so the operator can
        // move from 55-59 to the wanted target. It is cleared as soon as one calibration or
        // factory restore starts, so each needs its own arming. A hold completed while not armed
        // is spent without effect.
        act = held5 && m_calibrationArmed;
        if (act) m_calibrationArmed = false;
        break;
    }
    if (!act) return;

    switch (range.act) {
    case Act::None: break;
    case Act::Reset:
        // Without a callback the reset ranges do nothing.
        if (m_resetModules != nullptr) m_resetModules(static_cast<uint32_t>(range.argument));
        break;
    case Act::LampOn: PostLamp(range.power, LampOnState); break;
    case Act::LampOff: PostLamp(range.power, LampOffState); break;
    case Act::Arm: m_calibrationArmed = true; break;
    // Posting without comparing is enough here and for the next three settings, because Held1 lets
    // them through once per stay.
    case Act::DimmerCurve: PostField(&DimmerCurveConfMsg::m_dimmercurve, range.argument); break;
    case Act::PanTiltSpeed: PostField(&PanTiltSettingConfMsg::m_PTSpeed, range.argument); break;
    case Act::Shortcuts: PostField(&ParameterShortcutsConfMsg::m_ParameterShortcuts, range.argument); break;
    case Act::LinkType: PostField(&LinkedZoomFocusConfMsg::m_LinkType, range.argument); break;
    case Act::ShutterBlackout:
        // This range acts on ticks, hence the variant that posts only on a change.
        PostFieldChange(&ParameterShutterBlackoutConfMsg::m_ParameterShutterBlackout, range.argument);
        break;
    case Act::Backlight: PostField(&UiBacklightCtrlMsg::intensity, range.argument); break;
    case Act::Calibrate: Calibrate(static_cast<uint32_t>(range.argument), context); break;
    case Act::RestoreFactory: RestoreFactoryCalibration(); break;
    }
}

// Converts the context values passed with this call into offsets, so what counts is where the
// other channels stand when the 5 s hold completes, not when calibration was armed. An unknown
// target changes nothing.
void DmxControlChannel::Calibrate(uint32_t target, const ControlContext& c)
{
    using C = ControlContext;
    switch (target) {
    case PanAndTilt: {
        const Offset<PanTiltCalConfMsg> offsets[] = {{&PanTiltCalConfMsg::pan, &C::pan},
                                                     {&PanTiltCalConfMsg::tilt, &C::tilt}};
        StoreOffsets(c, offsets);
        break;
    }
    // Listing pan alone leaves the tilt offset in the shared message as it was; TiltOnly does the
    // reverse.
    case PanOnly: {
        const Offset<PanTiltCalConfMsg> offsets[] = {{&PanTiltCalConfMsg::pan, &C::pan}};
        StoreOffsets(c, offsets);
        break;
    }
    case TiltOnly: {
        const Offset<PanTiltCalConfMsg> offsets[] = {{&PanTiltCalConfMsg::tilt, &C::tilt}};
        StoreOffsets(c, offsets);
        break;
    }
    case Dimmer: {
        const Offset<DimmerCalConfMsg> offsets[] = {{&DimmerCalConfMsg::dimmer, &C::dimmer}};
        StoreOffsets(c, offsets);
        break;
    }
    case Cyan:
    case Magenta:
    case Yellow:
    case Ctc:
    case AllColors: {
        const Offset<CmyCalConfMsg> all[] = {{&CmyCalConfMsg::cyan, &C::cyan},
                                             {&CmyCalConfMsg::magenta, &C::magenta},
                                             {&CmyCalConfMsg::yellow, &C::yellow},
                                             {&CmyCalConfMsg::ctc, &C::ctc}};
        if (target == AllColors) {
            StoreOffsets(c, all);
        } else {
            // Magenta, for example, is 3 and Cyan 2, so it picks entry 1. The order of the table
            // above must follow the enum.
            const Offset<CmyCalConfMsg> one[] = {all[target - Cyan]};
            StoreOffsets(c, one);
        }
        break;
    }
    case Rays: {
        FourRayCalConfMsg msg = Latest<FourRayCalConfMsg>();
        // The ray values sit in an array of the context, and a pointer to member can't name an
        // array element, so this case fills its message by hand instead of using StoreOffsets.
        AxisOffset* rays[] = {&msg.Ray1, &msg.Ray2, &msg.Ray3, &msg.Ray4};
        for (size_t i = 0; i < std::size(rays); ++i) rays[i]->offset = deDmx::CalOffset(c.rays[i]);
        msg.post();
        break;
    }
    case Barndoors: {
        const Offset<BarndoorPositionCalConfMsg> positions[] = {
            {&BarndoorPositionCalConfMsg::barndoor1, &C::barndoor1},
            {&BarndoorPositionCalConfMsg::barndoor2, &C::barndoor2}};
        StoreOffsets(c, positions);
        // Rotation lives in a different message type from the two positions, so this target posts
        // two messages, positions first.
        const Offset<BarndoorRotationCalConfMsg> rotation[] = {
            {&BarndoorRotationCalConfMsg::rotation, &C::barndoorRotation}};
        StoreOffsets(c, rotation);
        break;
    }
    case Iris: {
        const Offset<IrisCalConfMsg> offsets[] = {{&IrisCalConfMsg::iris, &C::iris}};
        StoreOffsets(c, offsets);
        break;
    }
    case Focus: {
        const Offset<ZoomFocusCalConfMsg> offsets[] = {{&ZoomFocusCalConfMsg::focus, &C::focus}};
        StoreOffsets(c, offsets);
        break;
    }
    case Zoom: {
        const Offset<ZoomFocusCalConfMsg> offsets[] = {{&ZoomFocusCalConfMsg::zoom, &C::zoom}};
        StoreOffsets(c, offsets);
        break;
    }
    default: break;
    }
}

// Each call reads, changes and posts one offset. Where several share a message, such as the four
// CmyCalConfMsg fields, each builds on the post before it, so a post must be visible to getLatest
// by the time the next call reads.
void DmxControlChannel::RestoreFactoryCalibration()
{
    Restore<DimmerCalibrationStorMsg>(&DimmerCalConfMsg::dimmer);
    Restore<CyanCalibrationStorMsg>(&CmyCalConfMsg::cyan);
    Restore<MagentaCalibrationStorMsg>(&CmyCalConfMsg::magenta);
    Restore<YellowCalibrationStorMsg>(&CmyCalConfMsg::yellow);
    Restore<CtcCalibrationStorMsg>(&CmyCalConfMsg::ctc);
    // The fixed colour offset is restored here although no calibration target sets it from this
    // channel.
    Restore<ColorCalibrationStorMsg>(&FixedColorCalConfMsg::colorFlag);
    Restore<IrisCalibrationStorMsg>(&IrisCalConfMsg::iris);
    Restore<ZoomCalibrationStorMsg>(&ZoomFocusCalConfMsg::zoom);
    Restore<FocusCalibrationStorMsg>(&ZoomFocusCalConfMsg::focus);
    Restore<PanCalibrationStorMsg>(&PanTiltCalConfMsg::pan);
    Restore<TiltCalibrationStorMsg>(&PanTiltCalConfMsg::tilt);
    Restore<Ray1CalibrationStorMsg>(&FourRayCalConfMsg::Ray1);
    Restore<Ray2CalibrationStorMsg>(&FourRayCalConfMsg::Ray2);
    Restore<Ray3CalibrationStorMsg>(&FourRayCalConfMsg::Ray3);
    Restore<Ray4CalibrationStorMsg>(&FourRayCalConfMsg::Ray4);
    Restore<BarndoorRotationCalibrationStorMsg>(&BarndoorRotationCalConfMsg::rotation);
    Restore<Barndoor1PositionCalibrationStorMsg>(&BarndoorPositionCalConfMsg::barndoor1);
    Restore<Barndoor2PositionCalibrationStorMsg>(&BarndoorPositionCalConfMsg::barndoor2);
}
