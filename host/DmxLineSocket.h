// The simulated DMX line from outside the host program: a Unix-domain SOCK_SEQPACKET
// socket at which one peer at a time plays the console. A datagram is one
// transmission: 4 bytes of baud rate (little-endian), a flags byte (bit 0: break and
// mark-after-break first), then the bytes on the line, start code first. The
// fixture's own transmissions go back to the peer in the same form.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/dmx/DmxLine.h"

class DmxLineSocket : public sim::DmxLineTap {
public:
    static constexpr uint32_t MaxBytes = 1024;
    static constexpr uint32_t MinBaud = 1200;
    static constexpr uint32_t MaxBaud = 1000000;

    explicit DmxLineSocket(sim::DmxLine& line) : m_line(line) {}

    // Binds and listens at the path and serves peers on a host thread of its own;
    // false with a message on stderr when the socket cannot be made.
    bool Open(const std::string& path);
    void OnSegment(const sim::LineSegment& segment) override;

    // Why a datagram is refused, or nullptr when it is a transmission.
    static const char* Refusal(const uint8_t* datagram, size_t length);

private:
    void Serve();
    static bool PeerClosed(int peer);
    void Transmit(std::vector<uint8_t> datagram);

    sim::DmxLine& m_line;
    int m_listener = -1;
    std::atomic<int> m_peer{-1};
    bool m_breakPending = false;
};
