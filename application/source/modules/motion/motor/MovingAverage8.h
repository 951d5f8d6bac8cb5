// Average of the last 8 accepted samples, accepting one push in every period. The
// running sum keeps a push at two additions; it is never recomputed from the ring.
#pragma once

#include <cstdint>

class MovingAverage8 {
public:
    // The first push after construction is accepted, then every period-th.
    void Push(double value);
    double Average() const { return m_sum / 8.0; }

    // All samples := value; index, countdown and period stay.
    void Reset(double value);
    // Moves the history by offset (an endless axis crossing its wrap point).
    void Shift(double offset);
    // 0 is taken as 1; takes effect after the next accepted sample.
    void SetPeriod(uint16_t period);

    uint16_t Period() const { return m_period; }

private:
    double m_samples[8] = {};
    double m_sum = 0.0;
    uint8_t m_index = 0;
    uint16_t m_countdown = 1;
    uint16_t m_period = 1;
};
