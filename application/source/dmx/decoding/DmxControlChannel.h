// The control channel: one slot of every personality whose value selects one of 53
// ranges; holding a range triggers a fixture command (module resets, lamp on and off,
// lamp power, settings, backlight, field calibration of the effect offsets). Commands
// that change state for good need the value held for 1 s or 5 s; repeatable ones are
// sent again once a second while the value stays in their range. "FixtureDmx"
// evaluates it on every fully decoded frame; only that task touches its state.
#pragma once

#include <cstdint>

#include "framework/tasks/TimeValue.h"

// The values (0-255) of the effect slots that a field calibration stores; a slot the
// personality does not patch is 0.
struct ControlContext {
    uint8_t dimmer = 0;
    uint8_t cyan = 0;
    uint8_t magenta = 0;
    uint8_t yellow = 0;
    uint8_t ctc = 0;
    uint8_t iris = 0;
    uint8_t zoom = 0;
    uint8_t focus = 0;
    uint8_t pan = 0;
    uint8_t tilt = 0;
    uint8_t barndoorRotation = 0;
    uint8_t barndoor1 = 0;
    uint8_t barndoor2 = 0;
    uint8_t rays[4] = {};
};

// How long one range has been held.
struct ControlHoldRecord {
    uint8_t rangeIndex = 255;
    TimeValue startTime{0, 0};
    TimeValue nextTick{0, 0};
    bool fired = false;
    bool tick = false;  // first evaluation of a range, then once a second
    bool isNew = false;
};

namespace deDmx {

// True once, at the first evaluation at least seconds (whole seconds) after the range
// was first seen; a change of range restarts the hold.
bool HoldCheck(uint32_t index, ControlHoldRecord& record, float seconds);
// (value - 128) / 128 x 5.0: 0 gives -5.0, 128 gives 0.
float CalOffset(uint8_t value);

}  // namespace deDmx

class DmxControlChannel {
public:
    using ResetModulesCall = void (*)(uint32_t kind);

    // resetModules runs a module reset of the given kind.
    explicit DmxControlChannel(ResetModulesCall resetModules) : m_resetModules(resetModules) {}

    // One evaluation of the channel's value.
    void Decode(uint8_t value, const ControlContext& context);

    bool CalibrationArmed() const { return m_calibrationArmed; }

private:
    void Calibrate(uint32_t target, const ControlContext& context);
    void RestoreFactoryCalibration();

    ResetModulesCall m_resetModules;
    ControlHoldRecord m_hold5;
    ControlHoldRecord m_hold1;
    bool m_calibrationArmed = false;
};
