// dmxsend: a console on the simulated DMX line of the host program. It connects to
// the socket of `controller --dmx-line PATH` and sends DMX frames (start code 0) with
// the given slot values, once or at a rate, or a firmware upload file, in the line
// socket's datagram form; or, as an RDM controller, discovers the UIDs on the line or
// sends a GET or SET of one parameter and prints the response.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/DmxPacing.h"
#include "host/ParseOptions.h"
#include "host/RdmConsole.h"

namespace {

// Set by SIGINT and SIGTERM: the frames stop and the last one gets its break.
volatile std::sig_atomic_t interrupted = 0;

constexpr uint32_t DmxBaud = 250000;
constexpr uint32_t FirmwareBaud = 125000;
constexpr uint8_t FlagBreak = 1;
constexpr uint8_t StartCodeFirmware = 0xBB;
// The product code the fixture's driver accepts after the firmware start code.
constexpr char ProductCode[16] = "QRTWASH";
// Counts the upload bytes of one datagram; the five header bytes come on top.
constexpr size_t MaxLineBytes = 1024;
// A character of 11 bits (start, 8 data, 2 stop) at the firmware rate.
constexpr double FirmwareByteSeconds = 11.0 / FirmwareBaud;

// The five-byte header of every datagram sent here: the baud rate with its low byte first, then
// the flags. 250000 is 0x0003D090 and goes out as 90 D0 03 00. Callers append the line bytes
// behind it.
std::vector<uint8_t> Datagram(uint32_t baud, uint8_t flags)
{
    return {static_cast<uint8_t>(baud), static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud >> 16),
            static_cast<uint8_t>(baud >> 24), flags};
}

// The socket keeps message boundaries, so a datagram goes out whole or not at all and needs no
// loop for partial writes. MSG_NOSIGNAL turns a vanished peer into an error return; otherwise
// SIGPIPE would end the program before the message is printed.
bool Send(int peer, const std::vector<uint8_t>& datagram)
{
    if (::send(peer, datagram.data(), datagram.size(), MSG_NOSIGNAL) >= 0) return true;
    std::fprintf(stderr, "dmxsend: the controller closed the line: %s\n", std::strerror(errno));
    return false;
}

// The firmware start code with the product code at the DMX rate, then the upload file
// at the firmware rate in datagrams of 1024 bytes, paced to the line.
int SendFirmware(int peer, const std::vector<uint8_t>& upload)
{
    std::vector<uint8_t> header = Datagram(DmxBaud, FlagBreak);
    header.push_back(StartCodeFirmware);
    // sizeof takes the whole array, so the zeros that pad the seven letters to 16 bytes are sent
    // too. The datagram is 5 + 1 + 16 = 22 bytes long.
    header.insert(header.end(), ProductCode, ProductCode + sizeof ProductCode);
    if (!Send(peer, header)) return 1;
    // The driver switches to the firmware rate once it has the product code.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto next = std::chrono::steady_clock::now();
    // The last datagram carries the remainder: an upload of 2500 bytes goes out as 1024, 1024 and
    // 452.
    for (size_t at = 0; at < upload.size(); at += MaxLineBytes) {
        const size_t length = std::min(MaxLineBytes, upload.size() - at);
        std::vector<uint8_t> datagram = Datagram(FirmwareBaud, 0);
        datagram.insert(datagram.end(), upload.begin() + static_cast<std::ptrdiff_t>(at),
                        upload.begin() + static_cast<std::ptrdiff_t>(at + length));
        if (!Send(peer, datagram)) return 1;
        // The deadline advances by the line time of this datagram, 1024 * 11 / 125000 = 90.1 ms
        // for a full one. Adding to the previous deadline instead of the current time keeps late
        // wake-ups from accumulating.
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(length * FirmwareByteSeconds));
        // The wait follows the last datagram too, so the caller closes the socket only after the
        // line time of the whole upload.
        std::this_thread::sleep_until(next);
    }
    return 0;
}

// Stores one CHANNEL=VALUE in slots, channel 1 at index 0: "7=128" grows an empty list to seven
// entries and sets the last to 128. A channel given twice keeps the later value, and slots is
// unchanged when the result is false.
bool ParseSlot(const std::string& text, std::vector<uint8_t>& slots)
{
    const size_t equals = text.find('=');
    if (equals == std::string::npos) return false;
    char* end = nullptr;
    const long channel = std::strtol(text.c_str(), &end, 10);
    // The number must end exactly at the equals sign, which rejects "1x=5". For "=5" nothing is
    // converted and the channel is 0, which the range test catches, as it does a number too large
    // for long, which strtol clamps.
    if (end != text.c_str() + equals || channel < 1 || channel > 512) return false;
    const char* value = text.c_str() + equals + 1;
    const long level = std::strtol(value, &end, 10);
    // end == value means no digits, as in "7="; the test for the terminating zero rejects trailing
    // text, as in "7=12a".
    if (end == value || *end != '\0' || level < 0 || level > 255) return false;
    // Only ever grows the list, so a low channel given after a high one cuts nothing off; skipped
    // channels read 0.
    if (slots.size() < static_cast<size_t>(channel)) slots.resize(static_cast<size_t>(channel), 0);
    slots[static_cast<size_t>(channel) - 1] = static_cast<uint8_t>(level);
    return true;
}

// What the fixture sends back within the wait (the bytes of every datagram in turn);
// empty for nothing.
std::vector<uint8_t> Receive(int peer, int waitMs)
{
    std::vector<uint8_t> bytes;
    pollfd ready{peer, POLLIN, 0};
    // The full wait applies until the first bytes arrive; after that, 20 ms of silence ends the
    // answer. A wait of 0 takes only what is already queued, plus whatever follows it within 20
    // ms. A timeout and a poll error both end the loop.
    while (::poll(&ready, 1, bytes.empty() ? waitMs : 20) > 0) {
        uint8_t datagram[2048];
        const ssize_t length = ::recv(peer, datagram, sizeof datagram, 0);
        // A length of 0 means the peer has closed the connection; the bytes collected so far are
        // still returned.
        if (length <= 0) break;
        // Strips the five header bytes. A datagram with nothing behind them adds nothing, so if no
        // bytes have come yet the next poll waits the full time again.
        if (length > 5) bytes.insert(bytes.end(), datagram + 5, datagram + length);
    }
    return bytes;
}

// Sends the bytes as they stand in one datagram at the DMX rate, so the caller puts the start code
// in front of a frame.
bool SendBytes(int peer, const std::vector<uint8_t>& line, bool withBreak)
{
    std::vector<uint8_t> datagram = Datagram(DmxBaud, withBreak ? FlagBreak : 0);
    datagram.insert(datagram.end(), line.begin(), line.end());
    return Send(peer, datagram);
}

// One controller's dialogue over a connected socket, which the caller opens and closes.
// transaction is incremented before each request is built and wraps from 255 to 0.
struct Rdm {
    int peer = -1;
    // Silence costs this whole time, so in a discovery each branch without a device takes half a
    // second.
    int waitMs = 500;
    uint8_t transaction = 0;

    // Drains the socket before sending, because a late answer to an earlier request would
    // otherwise be taken for the answer to this one. The result is empty both when nothing came
    // back and when sending failed; in the second case Send has already printed the reason.
    std::vector<uint8_t> Exchange(const std::vector<uint8_t>& request)
    {
        Receive(peer, 0);  // anything left from before
        if (!SendBytes(peer, request, true)) return {};
        return Receive(peer, waitMs);
    }
    // Binary search of the branch; every UID found is muted and printed.
    void Discover(uint64_t lower, uint64_t upper, std::vector<uint64_t>& found)
    {
        // With devices 2 and 5 in the range 0 to 7, both answer at once and nothing decodes, so
        // the range splits into 0 to 3 and 4 to 7. In the first half device 2 decodes, is muted,
        // and the same half is asked again until it is silent.
        for (;;) {
            const std::vector<uint8_t> reply = Exchange(rdmconsole::Branch(lower, upper, ++transaction));
            // Silence means that no unmuted device is left in this range, which ends this branch
            // of the search.
            if (reply.empty()) return;
            uint64_t uid = 0;
            if (rdmconsole::DecodeDiscovery(reply, uid)) {
                std::printf("%s\n", rdmconsole::UidText(uid).c_str());
                found.push_back(uid);
                // A muted device stops answering branch requests, which lets the next pass over
                // the same range hear another device that it had drowned out. The answer to the
                // mute itself is not looked at.
                Exchange(rdmconsole::Request(uid, ++transaction, rdmconsole::DiscoveryCommand, rdmconsole::DiscMute,
                                             0, {}));
                continue;
            }
            // A range of one UID cannot be halved, so an answer that still does not decode is
            // given up here.
            if (lower == upper) return;
            // Since middle is below upper, both halves are smaller than the range and the
            // recursion ends. The 48-bit UIDs bound its depth to 48 halvings.
            const uint64_t middle = lower + (upper - lower) / 2;
            Discover(lower, middle, found);
            Discover(middle + 1, upper, found);
            return;
        }
    }
};

// Runs one discovery, SET or GET on the open socket and returns the program's exit status: 0 for
// success, 1 for no usable answer, 2 for a bad argument. A response that parses gives 0 whatever
// its response type; the printed text tells the rest.
int RunRdm(int peer, bool discover, const std::string& getPid, const std::string& setPid, const std::string& hex,
           const std::string& uidText, uint16_t subDevice)
{
    Rdm rdm;
    rdm.peer = peer;
    if (discover) {
        // Un-mute everyone first, so that a second discovery finds the same devices.
        rdm.Exchange(rdmconsole::Request(rdmconsole::BroadcastUid, ++rdm.transaction, rdmconsole::DiscoveryCommand,
                                         0x0003, 0, {}));
        std::vector<uint64_t> found;
        // The upper end leaves out the all-ones UID, which addresses every device and belongs to
        // none.
        rdm.Discover(0, rdmconsole::BroadcastUid - 1, found);
        if (found.empty()) std::printf("no device answered\n");
        return found.empty() ? 1 : 0;
    }
    const bool set = !setPid.empty();
    char* end = nullptr;
    const std::string& pidText = set ? setPid : getPid;
    // Base 0 accepts 240 and 0xF0 alike, and reads a leading 0 as octal. A negative number wraps
    // to a huge one and fails the range test below.
    const unsigned long pid = std::strtoul(pidText.c_str(), &end, 0);
    if (end == pidText.c_str() || *end != '\0' || pid > 0xFFFF) {
        std::fprintf(stderr, "dmxsend: %s is not a parameter number (0 to 0xFFFF)\n", pidText.c_str());
        return 2;
    }
    std::vector<uint8_t> data;
    if (!rdmconsole::ParseHex(hex, data)) {
        std::fprintf(stderr, "dmxsend: %s is not pairs of hexadecimal digits (231 bytes at most)\n", hex.c_str());
        return 2;
    }
    uint64_t uid = 0;
    if (!rdmconsole::ParseUid(uidText, uid)) {
        std::fprintf(stderr, "dmxsend: %s is not a UID MMMM:DDDDDDDD in hexadecimal\n", uidText.c_str());
        return 2;
    }
    const std::vector<uint8_t> reply =
        rdm.Exchange(rdmconsole::Request(uid, ++rdm.transaction, set ? rdmconsole::SetCommand : rdmconsole::GetCommand,
                                         static_cast<uint16_t>(pid), subDevice, data));
    // Device bits that are all ones address every device of one manufacturer, such as
    // 6B51:FFFFFFFF, and devices do not answer a broadcast. The test comes after the exchange
    // because the request still has to go out; whatever was received is ignored.
    if (uid == rdmconsole::BroadcastUid || (uid & 0xFFFFFFFF) == 0xFFFFFFFF) {
        std::printf("broadcast sent, no response expected\n");
        return 0;
    }
    rdmconsole::Response response;
    if (reply.empty()) {
        std::printf("no response\n");
        return 1;
    }
    if (!rdmconsole::ParseResponse(reply, response)) {
        std::printf("malformed response of %zu bytes\n", reply.size());
        return 1;
    }
    std::printf("%s\n", rdmconsole::Describe(response).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string line;
    double rate = 0;
    // A negative count means frames until interrupted; the option's check admits only positive
    // numbers, so -1 stands for "not given".
    long count = -1;
    uint32_t size = 512;
    std::vector<std::string> assignments;
    bool discover = false;
    std::string getPid;
    std::string setPid;
    std::string hex;
    std::string uid = "6B51:00010000";
    uint16_t subDevice = 0;
    std::string firmware;

    CLI::App app{"Sends DMX frames or a firmware upload to the simulated line of `controller --dmx-line PATH`.",
                 "dmxsend"};
    app.add_option("--line", line, "the socket the controller listens at")->type_name("PATH")->required();
    app.add_option("--rate", rate,
                   "frames per second (0: one frame, the default); at most what the frame's line time allows "
                   "(43.9 for 512 slots)")
        ->type_name("FPS")
        ->check(CLI::Range(0.0, 50.0));
    app.add_option("--count", count,
                   "frames to send at the rate (default: until interrupted; SIGINT or SIGTERM then ends the last "
                   "frame with its break)")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    app.add_option("--slots", size, "slots in each frame (the driver drops a frame of fewer than 31)")
        ->type_name("N")
        ->check(CLI::Range(1, 512))
        ->capture_default_str();
    app.add_option("--firmware", firmware,
                   "send this upload file (from makeupload) instead of frames: the firmware start code 0xBB with "
                   "the product code at 250000 baud, then the file at 125000 baud")
        ->type_name("FILE")
        ->check(CLI::ExistingFile);
    app.add_option("assignments", assignments, "slot values, CHANNEL=VALUE with CHANNEL 1-512 and VALUE 0-255; "
                                               "other slots are 0")
        ->type_name("CHANNEL=VALUE");
    CLI::Option* discoverOption =
        app.add_flag("--discover", discover, "RDM: find the UIDs on the line by binary search and print them");
    CLI::Option* getOption =
        app.add_option("--get", getPid, "RDM: GET the parameter (decimal or 0x hexadecimal) and print the response")
            ->type_name("PID");
    CLI::Option* setOption = app.add_option("--set", setPid, "RDM: SET the parameter with --data and print the response")
                                 ->type_name("PID");
    app.add_option("--data", hex, "RDM: parameter data in hexadecimal, such as 0064 (default: none)")->type_name("HEX");
    app.add_option("--uid", uid, "RDM: the device addressed; FFFF:FFFFFFFF broadcasts")
        ->type_name("MMMM:DDDDDDDD")
        ->capture_default_str();
    app.add_option("--sub-device", subDevice, "RDM: the sub-device addressed")->type_name("N")->capture_default_str();
    // At most one of the three requests gets through, which RunRdm relies on: it would otherwise
    // prefer discovery, then SET.
    discoverOption->excludes(getOption)->excludes(setOption);
    getOption->excludes(setOption);
    if (const int status = ParseOptions(app, argc, argv); status >= 0) return status;
    const bool rdm = discover || !getPid.empty() || !setPid.empty();
    if (!firmware.empty() && rdm) {
        std::fprintf(stderr, "dmxsend: --firmware sends no RDM request\n");
        return 2;
    }
    std::vector<uint8_t> upload;
    if (!firmware.empty()) {
        if (!assignments.empty()) {
            std::fprintf(stderr, "dmxsend: --firmware sends no slot values\n");
            return 2;
        }
        std::ifstream file(firmware, std::ios::binary);
        upload.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        // A file that could not be opened has its fail bit set without end-of-file, so it is
        // reported here and not as an empty file below.
        if (!file.good() && !file.eof()) {
            std::fprintf(stderr, "dmxsend: cannot read %s\n", firmware.c_str());
            return 1;
        }
        if (upload.empty()) {
            std::fprintf(stderr, "dmxsend: %s is empty\n", firmware.c_str());
            return 2;
        }
    }
    std::vector<uint8_t> slots;
    for (const std::string& assignment : assignments) {
        if (!ParseSlot(assignment, slots)) {
            std::fprintf(stderr, "dmxsend: %s is not CHANNEL=VALUE with CHANNEL 1-512 and VALUE 0-255\n", assignment.c_str());
            return 2;
        }
    }
    // An assignment beyond --slots widens the frame: --slots 100 with 200=5 sends 200 slots. The
    // rate test below must therefore use this final size.
    if (slots.size() > size) size = static_cast<uint32_t>(slots.size());
    slots.resize(size, 0);
    // The option's own limit of 50 does not know the frame length, so the limit set by the line
    // time is tested here. RDM requests and uploads do not use the rate.
    if (!rdm && upload.empty() && rate > dmxpacing::MaxRate(size)) {
        std::fprintf(stderr,
                     "dmxsend: a frame of %u slots takes %.2f ms on the line: at most %.1f frames a second, "
                     "fewer to leave room for RDM\n",
                     size, dmxpacing::FrameSeconds(size) * 1000, dmxpacing::MaxRate(size));
        return 2;
    }

    // With the start code at index 0, channel n sits at frame[n].
    std::vector<uint8_t> frame = {0};  // start code
    frame.insert(frame.end(), slots.begin(), slots.end());

    sockaddr_un address{};
    // A path that exactly fills sun_path is refused as well, because the copy below includes the
    // terminating zero.
    if (line.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "dmxsend: the path %s is too long\n", line.c_str());
        return 2;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, line.c_str(), line.size() + 1);
    // SOCK_SEQPACKET delivers each send as one message, which is how the receiver finds the header
    // of every datagram.
    const int peer = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (peer < 0 || ::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "dmxsend: cannot connect to %s: %s\n", line.c_str(), std::strerror(errno));
        return 1;
    }
    if (rdm || !upload.empty()) {
        const int status = rdm ? RunRdm(peer, discover, getPid, setPid, hex, uid, subDevice) : SendFirmware(peer, upload);
        ::close(peer);
        return status;
    }
    // Without a rate exactly one frame is sent and --count has no effect.
    const long frames = rate == 0 ? 1 : count;
    const auto period = std::chrono::duration<double>(dmxpacing::Period(rate, size));
    struct sigaction stop{};
    // Installed only for sending frames, so an RDM request or an upload still ends at once on a
    // signal. The handler does no more than set the flag, which the loop reads before each frame.
    stop.sa_handler = [](int) { interrupted = 1; };
    ::sigaction(SIGINT, &stop, nullptr);
    ::sigaction(SIGTERM, &stop, nullptr);
    auto next = std::chrono::steady_clock::now();
    for (long sent = 0; (frames < 0 || sent < frames) && !interrupted; ++sent) {
        if (!SendBytes(peer, frame, true)) return 1;
        // Deadlines count from the previous deadline, so the time spent sending does not slow the
        // rate. The wait also follows the last frame and gives it its period before the closing
        // break.
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        std::this_thread::sleep_until(next);
    }
    // The driver judges a frame at the break that ends it: without this one the last
    // frame would never count.
    const bool ended = Send(peer, Datagram(DmxBaud, FlagBreak));
    ::close(peer);
    return ended ? 0 : 1;
}
