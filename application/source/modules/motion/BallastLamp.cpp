/*
 * Decides tick by tick how much power the lamp gets and whether it counts as lit. Status frames
 * supply a raw lamp state, Power runs the strike state machine and the limits, and PowerValue
 * turns the converted result into the value to send. PowerValue also debounces the raw state into
 * m_lampOn, which Power reads on the next tick, so the two form a loop and must be called in turn.
 */
#include "modules/motion/BallastLamp.h"

#include <algorithm>

#include "modules/motion/motor/MotorFunctionGenerator.h"
#include "modules/motion/motor/MotorRange.h"

// Frames shorter than three bytes are ignored whole, leaving the previous state in place.
void BallastLamp::OnStatus(const uint8_t* data, uint8_t length)
{
    if (length < 3) {
        return;
    }
    m_rawStatus[0] = data[0];
    m_rawStatus[1] = data[1];
    m_rawLampOn = (data[2] & 0x01) == 0;
    m_lampError = (data[2] & 0x02) != 0;
}

bool BallastLamp::Power(double target, bool running, MotorFunctionGenerator& function, double* power)
{
    if (!m_initialised) {
        m_previousState = m_state;
        m_initialised = true;
    }
    // Several requests between two ticks count as one.
    if (m_strikeRequest) {
        m_strikeRequest = false;
        ++m_requests;
    }
    if (!running) {
        return false;
    }
    double p = std::min(target, static_cast<double>(dimmerLimit));
    p = std::min(p, static_cast<double>(intensityLimit));
    if (p < 40.0) {
        m_state = kOff;
        m_requests = 0;
    }
    const bool entered = m_state != m_previousState;
    m_previousState = m_state;
    switch (m_state) {
    case kOff:
        if (p != 0.0) {
            m_state = kStriking;
        }
        break;
    case kStriking:
        if (entered) {
            m_requests = 0;
        }
        if (m_lampOn) {
            // The count must exceed 0x130, so the 305th request without a lit lamp starts the
            // pause.
            m_state = kOn;
        } else if (m_requests > kStrikeRequests) {
            m_requests = 0;
            p = 0.0;
            m_state = kStrikePause;
        }
        break;
    case kStrikePause:
        if (entered) {
            m_requests = 0;
        }
        p = 0.0;
        if (m_requests >= kPauseRequests) {
            m_state = kStriking;
        }
        break;
    case kOn:
        if (!m_lampOn) {
            m_state = kOff;
        }
        m_requests = 0;
        if (p != 0.0) {
            p = WrapOrClamp(function.Step(p), 0.0, 100.0, 100.0, false);
        }
        break;
    }
    // Mode and ceiling are applied after the state machine, so they cut the output without
    // altering this tick's state.
    if (lampMode == 1) {
        p = std::min(p, 60.0);
    } else if (lampMode == 2) {
        p = 0.0;
    }
    if (rampActive) {
        // From 100 to a target of 60 with step 0.5 takes 80 ticks.
        if (m_ceiling > rampTarget) {
            m_ceiling = std::max(rampTarget, m_ceiling - rampStep);
        }
    } else {
        m_ceiling = std::min(100.0, m_ceiling + rampStep);
    }
    *power = std::min(p, m_ceiling);
    return true;
}

uint16_t BallastLamp::PowerValue(double power)
{
    // 990, not 1000, is the highest value the ballast is sent.
    const uint16_t value = power > 50.0 ? static_cast<uint16_t>(std::min(power * 10.0, 990.0)) : 0;
    // Without power the lamp counts as off immediately, with no debounce.
    if (value == 0) {
        m_lampOn = false;
        m_debounce = 0;
        return value;
    }
    // A change restarts the count at 1.
    if (m_rawLampOn != m_lastRawLampOn) {
        m_lastRawLampOn = m_rawLampOn;
        m_debounce = 1;
    } else if (m_debounce < kDebounceTicks) {
        ++m_debounce;
    }
    if (m_debounce >= kDebounceTicks) {
        m_lampOn = m_rawLampOn;
    }
    return value;
}
