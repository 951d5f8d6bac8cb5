// The RS-485 pair of a DMX line as timed segments in virtual time: a break (the line
// held low for a duration) or a run of characters at a baud rate with their stop bits.
// Every attached tap (a serial port of the fixture, a peer) is handed each segment
// that another tap sends, at once and with its absolute start time; a receiver works
// through the segments as its own clock reaches them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Kernel.h"

namespace sim {

// Virtual time in nanoseconds, and back; TimeOfNs rounds up so that an event
// scheduled for an instant sees that instant (or later) as now.
uint64_t NowNs();
rtos::Time TimeOfNs(uint64_t ns);

struct LineSegment {
    enum class Kind : uint8_t { Break, Characters };

    Kind kind = Kind::Characters;
    uint64_t start = 0;      // ns
    uint64_t duration = 0;   // a break's length, or the time of one character
    uint32_t baud = 0;       // characters only
    uint32_t stopBits = 2;   // characters only
    std::vector<uint8_t> bytes;

    uint64_t End() const { return kind == Kind::Break ? start + duration : start + duration * bytes.size(); }
    // Completion (end of the stop bits) of character i.
    uint64_t CharacterEnd(size_t i) const { return start + duration * (i + 1); }

    static LineSegment Break(uint64_t start, uint64_t duration);
    static LineSegment Characters(uint64_t start, uint32_t baud, uint32_t stopBits, const uint8_t* bytes, size_t count);
};

// Time of one character of 8 data bits, a start bit and the stop bits, in ns.
uint64_t CharacterTimeNs(uint32_t baud, uint32_t stopBits);

class DmxLineTap {
public:
    virtual ~DmxLineTap() = default;
    virtual void OnSegment(const LineSegment& segment) = 0;
};

class DmxLine {
public:
    void Attach(DmxLineTap& tap);
    void Detach(DmxLineTap& tap);
    // Hands the segment to every tap but the sender.
    void Send(const DmxLineTap* sender, const LineSegment& segment);
    // The end of the latest segment sent, so that a sender can queue behind it.
    uint64_t BusyUntil() const { return m_busyUntil; }

private:
    std::vector<DmxLineTap*> m_taps;
    uint64_t m_busyUntil = 0;
};

}  // namespace sim
