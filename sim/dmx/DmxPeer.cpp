/*
 * Plays the far end of a DMX line: it queues breaks and characters behind whatever the line
 * already carries, and records what the other taps send. A stream is a chain of kernel events in
 * which StreamNext sends one frame and schedules the next. Segments reach the line as soon as Send
 * is called, with start times that may lie ahead of the present.
 */
#include "sim/dmx/DmxPeer.h"

#include <algorithm>

namespace sim {

DmxPeer::DmxPeer(DmxLine& line) : m_line(line)
{
    m_line.Attach(*this);
}

DmxPeer::~DmxPeer()
{
    *m_alive = false;
    m_line.Detach(*this);
}

uint64_t DmxPeer::Send(const std::vector<uint8_t>& bytes, bool withBreak, uint32_t baud, uint64_t breakNs,
                       uint64_t markNs)
{
    uint64_t at = std::max(NowNs(), m_line.BusyUntil());
    if (withBreak) {
        m_line.Send(this, LineSegment::Break(at, breakNs));
        at += breakNs + markNs;
    }
    const LineSegment characters = LineSegment::Characters(at, baud, 2, bytes.data(), bytes.size());
    // With the defaults, a break at t puts the first character at t + 188000 ns; 513 bytes then
    // end at t + 22760000. Without bytes only the break is sent, and the result is the end of the
    // mark.
    if (!bytes.empty()) m_line.Send(this, characters);
    return characters.End();
}

uint64_t DmxPeer::SendFrame(const std::vector<uint8_t>& slots)
{
    std::vector<uint8_t> frame(slots.size() + 1, 0);
    std::copy(slots.begin(), slots.end(), frame.begin() + 1);
    return Send(frame);
}

void DmxPeer::SendShortBreak(uint64_t durationNs)
{
    m_line.Send(this, LineSegment::Break(std::max(NowNs(), m_line.BusyUntil()), durationNs));
}

void DmxPeer::StartStream(double framesPerSecond, FrameSource source)
{
    StopStream();
    m_source = std::move(source);
    m_periodNs = static_cast<uint64_t>(1e9 / framesPerSecond);
    m_nextFrameAt = NowNs();
    StreamNext();
}

void DmxPeer::StopStream()
{
    if (m_streamEvent != 0) rtos::emulation::CancelEvent(m_streamEvent);
    m_streamEvent = 0;
}

// The period counts from the planned time, not from now, so late events do not add up. At 50
// frames per second it is 20 ms, but a 513-byte frame takes 22.76 ms, so the next one starts at
// its end.
void DmxPeer::StreamNext()
{
    m_source(m_frame);
    const uint64_t end = Send(m_frame);
    ++m_framesSent;
    // A rate above what the line carries sends back to back.
    m_nextFrameAt = std::max(m_nextFrameAt + m_periodNs, end);
    m_streamEvent = rtos::emulation::ScheduleEvent(TimeOfNs(m_nextFrameAt), [this, alive = m_alive] {
        // The destructor does not cancel the event, so the flag must be checked before any member
        // is touched.
        if (!*alive) return;
        m_streamEvent = 0;
        StreamNext();
    });
}

void DmxPeer::OnSegment(const LineSegment& segment)
{
    // A second break in a row opens a new record and leaves the earlier one without bytes.
    if (segment.kind == LineSegment::Kind::Break) {
        Received record;
        record.breakStart = segment.start;
        record.breakDuration = segment.duration;
        m_received.push_back(record);
        m_lastOpen = true;
        return;
    }
    if (m_lastOpen) {
        Received& last = m_received.back();
        last.start = segment.start;
        last.baud = segment.baud;
        last.bytes = segment.bytes;
        m_lastOpen = false;
        return;
    }
    Received record;
    record.start = segment.start;
    record.baud = segment.baud;
    record.bytes = segment.bytes;
    m_received.push_back(record);
}

}  // namespace sim
