// dmxsend: a console on the simulated DMX line of the host program. It connects to
// the socket of `controller --dmx-line PATH` and sends DMX frames (start code 0) with
// the given slot values, once or at a rate, or a firmware upload file, in the line
// socket's datagram form.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/ParseOptions.h"

namespace {

constexpr uint32_t DmxBaud = 250000;
constexpr uint32_t FirmwareBaud = 125000;
constexpr uint8_t FlagBreak = 1;
constexpr uint8_t StartCodeFirmware = 0xBB;
// The product code the fixture's driver accepts after the firmware start code.
constexpr char ProductCode[16] = "QRTWASH";
constexpr size_t MaxLineBytes = 1024;
// A character of 11 bits (start, 8 data, 2 stop) at the firmware rate.
constexpr double FirmwareByteSeconds = 11.0 / FirmwareBaud;

std::vector<uint8_t> Datagram(uint32_t baud, uint8_t flags)
{
    return {static_cast<uint8_t>(baud), static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud >> 16),
            static_cast<uint8_t>(baud >> 24), flags};
}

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
    header.insert(header.end(), ProductCode, ProductCode + sizeof ProductCode);
    if (!Send(peer, header)) return 1;
    // The driver switches to the firmware rate once it has the product code.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto next = std::chrono::steady_clock::now();
    for (size_t at = 0; at < upload.size(); at += MaxLineBytes) {
        const size_t length = std::min(MaxLineBytes, upload.size() - at);
        std::vector<uint8_t> datagram = Datagram(FirmwareBaud, 0);
        datagram.insert(datagram.end(), upload.begin() + static_cast<std::ptrdiff_t>(at),
                        upload.begin() + static_cast<std::ptrdiff_t>(at + length));
        if (!Send(peer, datagram)) return 1;
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(length * FirmwareByteSeconds));
        std::this_thread::sleep_until(next);
    }
    return 0;
}

bool ParseSlot(const std::string& text, std::vector<uint8_t>& slots)
{
    const size_t equals = text.find('=');
    if (equals == std::string::npos) return false;
    char* end = nullptr;
    const long channel = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str() + equals || channel < 1 || channel > 512) return false;
    const char* value = text.c_str() + equals + 1;
    const long level = std::strtol(value, &end, 10);
    if (end == value || *end != '\0' || level < 0 || level > 255) return false;
    if (slots.size() < static_cast<size_t>(channel)) slots.resize(static_cast<size_t>(channel), 0);
    slots[static_cast<size_t>(channel) - 1] = static_cast<uint8_t>(level);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string line;
    double rate = 0;
    long count = -1;
    uint32_t size = 512;
    std::vector<std::string> assignments;
    std::string firmware;

    CLI::App app{"Sends DMX frames or a firmware upload to the simulated line of `controller --dmx-line PATH`.",
                 "dmxsend"};
    app.add_option("--line", line, "the socket the controller listens at")->type_name("PATH")->required();
    app.add_option("--rate", rate, "frames per second (0: one frame, the default)")
        ->type_name("FPS")
        ->check(CLI::Range(0.0, 50.0));
    app.add_option("--count", count, "frames to send at the rate (default: until interrupted)")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    app.add_option("--slots", size, "slots in each frame")->type_name("N")->check(CLI::Range(1, 512))->capture_default_str();
    app.add_option("--firmware", firmware,
                   "send this upload file (from makeupload) instead of frames: the firmware start code 0xBB with "
                   "the product code at 250000 baud, then the file at 125000 baud")
        ->type_name("FILE")
        ->check(CLI::ExistingFile);
    app.add_option("assignments", assignments, "slot values, CHANNEL=VALUE with CHANNEL 1-512 and VALUE 0-255; "
                                               "other slots are 0")
        ->type_name("CHANNEL=VALUE");
    if (const int status = ParseOptions(app, argc, argv); status >= 0) return status;
    std::vector<uint8_t> upload;
    if (!firmware.empty()) {
        if (!assignments.empty()) {
            std::fprintf(stderr, "dmxsend: --firmware sends no slot values\n");
            return 2;
        }
        std::ifstream file(firmware, std::ios::binary);
        upload.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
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
    if (slots.size() > size) size = static_cast<uint32_t>(slots.size());
    slots.resize(size, 0);

    std::vector<uint8_t> datagram = Datagram(DmxBaud, FlagBreak);
    datagram.push_back(0);
    datagram.insert(datagram.end(), slots.begin(), slots.end());

    sockaddr_un address{};
    if (line.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "dmxsend: the path %s is too long\n", line.c_str());
        return 2;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, line.c_str(), line.size() + 1);
    const int peer = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (peer < 0 || ::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "dmxsend: cannot connect to %s: %s\n", line.c_str(), std::strerror(errno));
        return 1;
    }
    if (!upload.empty()) {
        const int status = SendFirmware(peer, upload);
        ::close(peer);
        return status;
    }
    const long frames = rate == 0 ? 1 : count;
    const auto period = std::chrono::duration<double>(rate == 0 ? 0.0 : 1.0 / rate);
    auto next = std::chrono::steady_clock::now();
    for (long sent = 0; frames < 0 || sent < frames; ++sent) {
        if (!Send(peer, datagram)) return 1;
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        std::this_thread::sleep_until(next);
    }
    ::close(peer);
    return 0;
}
