#include "host/DmxLineSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/Console.h"
#include "platform/Emulation.h"

namespace {
constexpr size_t HeaderBytes = 5;
constexpr uint8_t FlagBreak = 1;
constexpr uint8_t StartCodeFirmware = 0xBB;
constexpr uint64_t BreakNs = 176000;
constexpr uint64_t MarkAfterBreakNs = 12000;
}  // namespace

const char* DmxLineSocket::Refusal(const uint8_t* datagram, size_t length)
{
    if (length < HeaderBytes) return "shorter than its 5-byte header";
    if (length > HeaderBytes + MaxBytes) return "more than 1024 bytes on the line";
    const uint32_t baud = datagram[0] | (datagram[1] << 8) | (datagram[2] << 16) | (static_cast<uint32_t>(datagram[3]) << 24);
    if (baud < MinBaud || baud > MaxBaud) return "baud rate outside 1200 to 1000000";
    if (datagram[4] & ~FlagBreak) return "unknown flag bits";
    if (length == HeaderBytes && !(datagram[4] & FlagBreak)) return "neither a break nor bytes";
    return nullptr;
}

void DmxLineSocket::RemoveSocketFile()
{
    // Only the socket this program made: a file put there since is left alone.
    struct stat existing{};
    if (!m_path.empty() && ::lstat(m_path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode) &&
        existing.st_ino == m_inode) {
        ::unlink(m_path.c_str());
    }
    m_path.clear();
}

namespace {

// Whether a program accepts connections at the socket: a socket file left by a run
// that ended without removing it refuses them.
bool SomeoneListens(const sockaddr_un& address)
{
    const int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) return false;
    const bool listens = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
                         errno == EAGAIN || errno == EINPROGRESS;
    ::close(probe);
    return listens;
}

}  // namespace

bool DmxLineSocket::Open(const std::string& path)
{
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "controller: --dmx-line path is empty or too long\n");
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Only a socket left by an earlier run is replaced, never another file, and never
    // the socket of a program that still listens there.
    struct stat existing{};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            std::fprintf(stderr, "controller: %s exists and is not a socket\n", path.c_str());
            return false;
        }
        if (SomeoneListens(address)) {
            std::fprintf(stderr, "controller: another program listens at %s\n", path.c_str());
            return false;
        }
        ::unlink(path.c_str());
    }
    m_listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 1) != 0 || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "controller: cannot listen at %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    if (::lstat(path.c_str(), &existing) == 0) {
        m_path = path;
        m_inode = existing.st_ino;
    }
    m_line.Attach(*this);
    std::thread([this] { Serve(); }).detach();
    return true;
}

// An empty datagram and the end of the connection both read as 0 bytes.
bool DmxLineSocket::PeerClosed(int peer)
{
    pollfd poll{peer, POLLIN | POLLRDHUP, 0};
    return ::poll(&poll, 1, 0) > 0 && (poll.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

// One peer plays the console; one that connects meanwhile is closed at once, so that
// nothing it sends waits to be replayed when the first leaves.
void DmxLineSocket::Refuse()
{
    const int other = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (other < 0) return;
    ::close(other);
    rtos::emulation::PostFromHost(
        [] { rtos::ConsolePrintf("dmx-line: a second peer refused: the line has a console\n"); });
}

void DmxLineSocket::Serve()
{
    std::vector<uint8_t> buffer(HeaderBytes + MaxBytes + 1);
    for (;;) {
        const int peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        m_peer.store(peer);
        bool hungUp = false;  // what it sent before it left is still played
        for (;;) {
            // The peer is read only while the line keeps up with it; a newcomer is
            // refused only while the peer is there.
            const bool room = m_onTheLine.load() < MaxOnTheLine;
            pollfd ready[3] = {{m_wake[0], POLLIN, 0}, {peer, POLLIN | POLLRDHUP, 0}, {m_listener, POLLIN, 0}};
            if (hungUp) ready[2].fd = -1;
            if (!room) ready[1].fd = -1;
            if (::poll(ready, 3, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (ready[0].revents & POLLIN) {
                uint8_t drained[64];
                while (::read(m_wake[0], drained, sizeof drained) > 0) {
                }
            }
            if (ready[1].revents & (POLLHUP | POLLRDHUP)) hungUp = true;
            if (ready[2].revents & POLLIN) Refuse();
            if (ready[1].revents == 0) continue;
            const ssize_t received = ::recv(peer, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT);
            if (received < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (received < 0 || (received == 0 && PeerClosed(peer))) break;
            const size_t length = static_cast<size_t>(received);
            if (const char* why = Refusal(buffer.data(), length)) {
                rtos::emulation::PostFromHost([why] { rtos::ConsolePrintf("dmx-line: datagram dropped: %s\n", why); });
                continue;
            }
            std::vector<uint8_t> datagram(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
            m_onTheLine.fetch_add(1);
            rtos::emulation::PostFromHost([this, datagram = std::move(datagram)]() mutable { Transmit(std::move(datagram)); });
        }
        m_peer.store(-1);
        ::close(peer);
    }
}

// On the line in the emulation's interrupt context, as soon as the line is free.
void DmxLineSocket::Transmit(std::vector<uint8_t> datagram)
{
    const uint32_t baud = datagram[0] | (datagram[1] << 8) | (datagram[2] << 16) | (static_cast<uint32_t>(datagram[3]) << 24);
    uint64_t at = std::max(sim::NowNs(), m_line.BusyUntil());
    // The firmware receives nothing before it starts its port (all of the start-up):
    // an upload sent then is lost, and the console says so.
    if ((datagram[4] & FlagBreak) && datagram.size() > HeaderBytes && datagram[HeaderBytes] == StartCodeFirmware &&
        !m_port.ReceiverEnabled()) {
        rtos::ConsolePrintf("dmx-line: firmware upload lost: port 1 is not receiving\n");
    }
    if (datagram[4] & FlagBreak) {
        m_line.Send(this, sim::LineSegment::Break(at, BreakNs));
        at += BreakNs + MarkAfterBreakNs;
    }
    if (datagram.size() > HeaderBytes) {
        const sim::LineSegment characters =
            sim::LineSegment::Characters(at, baud, 2, datagram.data() + HeaderBytes, datagram.size() - HeaderBytes);
        m_line.Send(this, characters);
        at = characters.End();
    }
    rtos::emulation::ScheduleEvent(sim::TimeOfNs(at), [this] { LineTimeOver(); });
}

void DmxLineSocket::LineTimeOver()
{
    m_onTheLine.fetch_sub(1);
    const uint8_t wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &wake, 1);
}

void DmxLineSocket::OnSegment(const sim::LineSegment& segment)
{
    if (segment.kind == sim::LineSegment::Kind::Break) {
        m_breakPending = true;
        return;
    }
    std::vector<uint8_t> datagram(HeaderBytes + segment.bytes.size());
    for (int i = 0; i < 4; ++i) datagram[i] = static_cast<uint8_t>(segment.baud >> (8 * i));
    datagram[4] = m_breakPending ? FlagBreak : 0;
    m_breakPending = false;
    std::copy(segment.bytes.begin(), segment.bytes.end(), datagram.begin() + HeaderBytes);
    const int peer = m_peer.load();
    if (peer >= 0) ::send(peer, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}
