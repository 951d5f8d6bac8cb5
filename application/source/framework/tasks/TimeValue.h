// Time in the application: whole seconds and a 32-bit binary fraction of a second,
// read from the platform's high-resolution clock.
#pragma once

#include <cstdint>

#include "platform/Kernel.h"

class TimeValue {
public:
    static constexpr uint32_t FractionPerMillisecond = 4294967u;

    TimeValue() = default;  // leaves both fields unset
    TimeValue(int32_t seconds, uint32_t fraction) : m_seconds(seconds), m_fraction(fraction) {}

    // Reads the high-resolution clock; a failure goes to reportIntegrityError.
    void setNow();
    static TimeValue now();

    void set(int32_t seconds, uint32_t fraction);
    void copy(const TimeValue& other) { *this = other; }

    // Fraction sums that wrap carry one second; borrows take one.
    void add(int32_t seconds, uint32_t fraction);
    void add(const TimeValue& other) { add(other.m_seconds, other.m_fraction); }
    TimeValue operator+(const TimeValue& other) const;
    TimeValue subtract(const TimeValue& other) const;
    TimeValue operator-(const TimeValue& other) const { return subtract(other); }

    // Deadline minus now, or zero when now is later than the deadline.
    static TimeValue remainingUntil(const TimeValue& deadline);

    // Seconds compared signed, then the fraction unsigned; equal values are not later.
    bool isLaterThan(const TimeValue& other) const;
    bool isEarlierThan(const TimeValue& other) const { return other.isLaterThan(*this); }
    bool operator==(const TimeValue& other) const = default;
    bool operator>(const TimeValue& other) const { return isLaterThan(other); }
    bool operator<(const TimeValue& other) const { return isEarlierThan(other); }

    float toSeconds() const;
    // Prints "dump:<seconds> <fraction>" and an end of line on the console.
    void dump() const;

    int32_t seconds() const { return m_seconds; }
    uint32_t fraction() const { return m_fraction; }
    rtos::Time toPlatform() const { return rtos::Time{m_seconds, m_fraction}; }

private:
    int32_t m_seconds;
    uint32_t m_fraction;
};
