/*
 * Converts between kernel time and nanoseconds, and passes timed segments between the taps of a
 * line. A sender builds a segment with Break or Characters and gives it to Send, which moves the
 * busy end forward and calls OnSegment on the other taps before it returns. Nothing is queued
 * here: a segment may start in the future, and its receiver has to wait for that instant itself.
 */
#include "sim/dmx/DmxLine.h"

#include <algorithm>

#include "platform/Emulation.h"

namespace sim {

namespace {
constexpr uint64_t NsPerSecond = 1000000000ull;
}

uint64_t NowNs()
{
    const rtos::Time now = rtos::emulation::Now();
    return static_cast<uint64_t>(now.Seconds) * NsPerSecond + ((static_cast<uint64_t>(now.Fraction) * NsPerSecond) >> 32);
}

rtos::Time TimeOfNs(uint64_t ns)
{
    const uint64_t rest = ns % NsPerSecond;
    // 1 ns becomes fraction 5, which NowNs reads back as 1; rounding down would give 4, which
    // reads back as 0.
    const uint64_t fraction = ((rest << 32) + NsPerSecond - 1) / NsPerSecond;
    rtos::Time time{static_cast<int32_t>(ns / NsPerSecond), static_cast<uint32_t>(fraction)};
    if (fraction > 0xFFFFFFFFull) {
        time.Seconds += 1;
        time.Fraction = 0;
    }
    return time;
}

uint64_t CharacterTimeNs(uint32_t baud, uint32_t stopBits)
{
    if (baud == 0) return 0;
    // Rounded to the nearest nanosecond: with 2 stop bits, 11 bits at 250000 baud take 44000.
    return (static_cast<uint64_t>(9 + stopBits) * NsPerSecond + baud / 2) / baud;
}

LineSegment LineSegment::Break(uint64_t start, uint64_t duration)
{
    LineSegment segment;
    segment.kind = Kind::Break;
    segment.start = start;
    segment.duration = duration;
    return segment;
}

LineSegment LineSegment::Characters(uint64_t start, uint32_t baud, uint32_t stopBits, const uint8_t* bytes,
                                    size_t count)
{
    LineSegment segment;
    segment.kind = Kind::Characters;
    segment.start = start;
    segment.baud = baud;
    segment.stopBits = stopBits;
    segment.duration = CharacterTimeNs(baud, stopBits);
    segment.bytes.assign(bytes, bytes + count);
    return segment;
}

void DmxLine::Attach(DmxLineTap& tap)
{
    if (std::find(m_taps.begin(), m_taps.end(), &tap) == m_taps.end()) m_taps.push_back(&tap);
}

void DmxLine::Detach(DmxLineTap& tap)
{
    m_taps.erase(std::remove(m_taps.begin(), m_taps.end(), &tap), m_taps.end());
}

void DmxLine::Send(const DmxLineTap* sender, const LineSegment& segment)
{
    // Updated before delivery, so a tap that answers from within OnSegment already queues behind
    // this segment.
    m_busyUntil = std::max(m_busyUntil, segment.End());
    // A tap may detach or attach while it is handed a segment.
    const std::vector<DmxLineTap*> taps = m_taps;
    for (DmxLineTap* tap : taps) {
        if (tap != sender) tap->OnSegment(segment);
    }
}

}  // namespace sim
