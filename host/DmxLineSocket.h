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

#include "sim/chip/Usart.h"
#include "sim/dmx/DmxLine.h"

class DmxLineSocket : public sim::DmxLineTap {
public:
    static constexpr uint32_t MaxBytes = 1024;
    static constexpr uint32_t MinBaud = 1200;
    static constexpr uint32_t MaxBaud = 1000000;
    // Transmissions taken from the peer whose line time has not ended yet; at this
    // many the socket is not read, so a peer faster than the line waits in its send.
    static constexpr uint32_t MaxOnTheLine = 4;

    // The port's USART tells whether an upload sent now can be received at all.
    DmxLineSocket(sim::DmxLine& line, const sim::Usart& port) : m_line(line), m_port(port) {}

    // Binds and listens at the path and serves peers on a host thread of its own;
    // false with a message on stderr when the socket cannot be made or another
    // program listens there.
    bool Open(const std::string& path);
    // At the end of the program: removes the socket file (the serving thread ends
    // with the process).
    void RemoveSocketFile();
    void OnSegment(const sim::LineSegment& segment) override;

    // Why a datagram is refused, or nullptr when it is a transmission.
    static const char* Refusal(const uint8_t* datagram, size_t length);

private:
    void Serve();
    void Refuse();
    static bool PeerClosed(int peer);
    void Transmit(std::vector<uint8_t> datagram);
    void LineTimeOver();

    sim::DmxLine& m_line;
    const sim::Usart& m_port;
    std::string m_path;
    uint64_t m_inode = 0;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};  // written when a transmission's line time is over
    std::atomic<int> m_peer{-1};
    std::atomic<uint32_t> m_onTheLine{0};
    bool m_breakPending = false;
};
