// The set-point a motor sends every tick: the average of this tick's and the previous
// tick's position in 48.16 steps, which halves any step between ticks; on an endless
// axis the average is taken the short way round its step range.
#pragma once

#include <cstdint>

class MotorSetpoint {
public:
    static constexpr uint32_t kEndless = 1u << 0;  // bit of the control word

    // Bounds and wrap range of the endless average, in 48.16 steps.
    void SetStepLimits(int64_t minimum, int64_t maximum, int64_t range);

    // The set-point for this tick's position (already in steps). Not a number holds the
    // last position; before any position there is nothing to send (false). The first
    // position is its own previous one, so the first frame is not halved towards 0.
    // changed: the position differs from the previous tick's.
    bool Next(double steps, bool endless, int64_t* sent, bool* changed);

    int64_t LastSent() const { return m_lastSent; }
    bool HasPosition() const { return m_hasLast; }

private:
    int64_t Wrapped(int64_t average) const;

    int64_t m_lastSent = 0;
    bool m_hasLast = false;
    int64_t m_stepMinimum = 0;
    int64_t m_stepMaximum = 0;
    int64_t m_stepRange = 0;
};

// The 8 data bytes of the set-point frame: int32 whole steps, uint16 fraction, uint16
// low half of the control word, little-endian.
void EncodeSetpoint(int64_t fixed, uint32_t controlWord, uint8_t data[8]);

// The 48.16 position of a status frame (bytes 2-5 whole steps, 6-7 fraction).
int64_t DecodeStatusPosition(const uint8_t data[8]);
