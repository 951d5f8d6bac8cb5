// What a motor knows of its node: the last status word and position, two flags held
// for a few status frames, and a watchdog that marks a node silent for 5 s. The motor
// task ticks it; the bus task hands it the status frames.
#pragma once

#include <cstdint>

#include "modules/motion/motor/MotorCalibration.h"

class MotorFeedback {
public:
    static constexpr uint16_t kNoStatus = 0xFFFF;
    static constexpr uint16_t kSilent = 0x10;  // status bit: no status frame for 500 ticks
    static constexpr uint32_t kWatchdogTicks = 500;

    struct Report {
        double position;
        bool busy;    // bit 0 (a run), held for 4 frames after the node last set it
        bool moving;  // bit 1, held for 2 frames
    };

    // One tick of the watchdog.
    void Tick();

    // A status frame {1, flags, int32 whole steps, uint16 fraction}. Every frame feeds
    // the watchdog; only a full frame whose byte 0 is 1 is taken (true), with the
    // report for the motor's owner.
    bool OnStatus(const uint8_t* data, uint8_t length, const MotorCalibration& calibration, Report* report);

    // The motor itself holds the flags: bit 0 after a run code, bit 1 (moving) when it
    // sends a new position.
    void HoldBusy() { m_busyHold = 5; }
    void HoldMoving() { m_movingHold = 3; }

    uint16_t Status() const { return m_status; }
    double Position() const { return m_position; }
    uint8_t BusyHold() const { return m_busyHold; }
    uint8_t MovingHold() const { return m_movingHold; }
    uint32_t Watchdog() const { return m_watchdog; }

private:
    uint16_t m_status = kNoStatus;
    double m_position = 0.0;
    uint8_t m_busyHold = 0;
    uint8_t m_movingHold = 0;
    uint32_t m_watchdog = 0;
};
