// The lamp side of the ballast: when power may be applied (a small strike state
// machine), how much (limits, lamp mode and a ramped ceiling), and the power value
// that the ballast node takes. The ballast resource ticks it every 10 ms; the lamp
// task sets the limits, the mode and the ramp from its own task (single words).
#pragma once

#include <cstdint>

class MotorFunctionGenerator;

class BallastLamp {
public:
    enum State : int32_t { kOff = 0, kStriking = 1, kStrikePause = 2, kOn = 3 };

    static constexpr uint32_t kStrikeRequests = 0x130;  // without the lamp coming on: pause
    static constexpr uint32_t kPauseRequests = 5;
    static constexpr uint32_t kDebounceTicks = 400;  // 4 s of a steady raw lamp state

    // Set by the lamp task.
    int32_t lampMode = 0;  // 0 normal, 1 at most 60 %, 2 off
    float dimmerLimit = 100.0f;
    float intensityLimit = 100.0f;
    bool rampActive = false;
    double rampTarget = 100.0;
    double rampStep = 0.0;

    // The lamp task resets the ramped ceiling with the other ramp fields.
    void SetCeiling(double ceiling) { m_ceiling = ceiling; }

    // Once per lamp-task cycle while it wants the lamp struck.
    void RequestStrike() { m_strikeRequest = true; }

    // Byte 2 of the node's status frame: bit 0 set = lamp off, bit 1 = lamp error.
    void OnStatus(const uint8_t* data, uint8_t length);

    // The power in percent for this tick, from the target of the intensity record,
    // before the motor's output converters; function modulates a lit lamp. False while
    // the ballast is not running (nothing is sent then).
    bool Power(double target, bool running, MotorFunctionGenerator& function, double* power);

    // The power value to send for the converted power: 0, or 500 to 990. Also
    // debounces the lamp-on state, which needs power to rise.
    uint16_t PowerValue(double power);

    State LampState() const { return m_state; }
    bool IsLampOn() const { return m_lampOn; }
    bool HasLampError() const { return m_lampError; }
    double Ceiling() const { return m_ceiling; }
    uint32_t Requests() const { return m_requests; }

private:
    State m_state = kOff;
    State m_previousState = kOff;
    bool m_initialised = false;
    bool m_strikeRequest = false;
    uint32_t m_requests = 0;
    double m_ceiling = 100.0;

    uint32_t m_debounce = 0;
    bool m_lampOn = false;
    bool m_lastRawLampOn = false;
    uint8_t m_rawStatus[2] = {};
    bool m_rawLampOn = false;
    bool m_lampError = false;
};
