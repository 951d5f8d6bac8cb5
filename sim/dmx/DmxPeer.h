// A peer on the DMX line for tests and benchmarks: it plays the console. It sends
// frames of a given size at a given rate (or one at a time), RDM requests, a firmware
// stream at another rate and line errors (a short break, characters at a wrong rate,
// a truncated frame), and it records what others send on the line with its timing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Emulation.h"
#include "sim/dmx/DmxLine.h"

namespace sim {

class DmxPeer : public DmxLineTap {
public:
    static constexpr uint32_t DmxBaud = 250000;
    static constexpr uint64_t BreakNs = 176000;
    static constexpr uint64_t MarkAfterBreakNs = 12000;

    // One transmission seen on the line: an optional break, then characters.
    struct Received {
        uint64_t breakStart = 0;
        uint64_t breakDuration = 0;  // 0: no break
        uint64_t start = 0;          // first character
        uint32_t baud = 0;
        std::vector<uint8_t> bytes;
    };

    explicit DmxPeer(DmxLine& line);
    ~DmxPeer() override;

    // Sends a break and a mark after it (unless withBreak is false), then the bytes,
    // as soon as the line is free; returns the end of the last stop bit.
    uint64_t Send(const std::vector<uint8_t>& bytes, bool withBreak = true, uint32_t baud = DmxBaud,
                  uint64_t breakNs = BreakNs, uint64_t markNs = MarkAfterBreakNs);
    // Start code 0 and the slots.
    uint64_t SendFrame(const std::vector<uint8_t>& slots);
    // A break too short to be one, on its own.
    void SendShortBreak(uint64_t durationNs);

    // A frame every 1/rate seconds from now on; the source fills each frame (its start
    // code included) and may change its size. Stop ends the stream.
    using FrameSource = std::function<void(std::vector<uint8_t>& frame)>;
    void StartStream(double framesPerSecond, FrameSource source);
    void StopStream();
    uint64_t FramesSent() const { return m_framesSent; }

    const std::vector<Received>& ReceivedTransmissions() const { return m_received; }
    void ClearReceived() { m_received.clear(); }
    void OnSegment(const LineSegment& segment) override;

private:
    void StreamNext();

    DmxLine& m_line;
    std::vector<Received> m_received;
    bool m_lastOpen = false;  // the last record had a break and waits for its characters
    FrameSource m_source;
    std::vector<uint8_t> m_frame;
    uint64_t m_periodNs = 0;
    uint64_t m_nextFrameAt = 0;
    uint64_t m_framesSent = 0;
    rtos::emulation::EventId m_streamEvent = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace sim
