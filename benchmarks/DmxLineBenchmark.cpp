// The whole application with a console on the DMX line, on the virtual clock: how
// much faster than real time it runs while full 513-slot frames arrive back to back,
// and what one frame costs from its last stop bit to the posted control messages;
// RDM requests answered per second of wall time, and the virtual time from a
// request's last stop bit to the break of its response.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "messages/ConfMsgs.h"
#include "messages/EffectCtrlMsgs.h"
#include "pjfs_server/PJFSInit.h"
#include "platform/Boot.h"
#include "platform/Emulation.h"
#include "platform/HostSettings.h"
#include "platform/Semaphores.h"
#include "sim/Board.h"
#include "sim/dmx/DmxPeer.h"
#include "tests/messages/PostLog.h"

namespace {

using namespace rtos;

// Boots the application into its running state with a peer on the line of port 1
// and a log of the pan/tilt posts, the last group the decoder posts. The
// application's singletons live for the process, so one boot serves every run.
struct Fixture {
    std::string state;
    std::unique_ptr<sim::DmxPeer> peer;
    PostLog* log = nullptr;
    uint32_t frameNumber = 0;

    Fixture()
    {
        char pattern[] = "/tmp/dmx_bench_XXXXXX";
        state = mkdtemp(pattern);
        host::SetStateDirectory(state);
        emulation::Boot();
        BoardStartup();
        PJFSInit_StartAddressSpace();
        emulation::Spawn("Initial", 127, [] { ApplicationMain(); }, 0x10000);
        emulation::Spawn("Log", 120, [this] {
            log = new PostLog();
            log->watch<PanTiltCtrlMsg>([](const PanTiltCtrlMsg&) { return std::string(); });
            Semaphore never = nullptr;
            CreateSemaphore(0, &never);
            SynchronousReceive(never, nullptr);
        });
        // Past the boot's module reset (about 50 s, the pan/tilt group runs to its
        // limit): only then does the fixture decode what arrives.
        emulation::RunFor(70.0);
        peer = std::make_unique<sim::DmxPeer>(sim::TheBoard().DmxLineOf(2));
    }
    ~Fixture()
    {
        std::error_code ignored;
        std::filesystem::remove_all(state, ignored);
    }
    // A frame whose every slot differs from the frame before.
    void Fill(std::vector<uint8_t>& frame)
    {
        frame.resize(513);
        ++frameNumber;
        for (size_t k = 1; k < frame.size(); ++k) frame[k] = static_cast<uint8_t>(k + frameNumber);
        frame[0] = 0;
    }
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

void BM_FullFramesAtLineRate(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    fixture.peer->StartStream(1000.0, [&](std::vector<uint8_t>& frame) { fixture.Fill(frame); });
    emulation::RunFor(1.0);
    const size_t postsBefore = fixture.log->lines.size();
    const uint64_t framesBefore = fixture.peer->FramesSent();
    double virtualSeconds = 0;
    double wallSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        emulation::RunFor(1.0);
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        virtualSeconds += 1.0;
    }
    state.counters["realtime_ratio"] = virtualSeconds / wallSeconds;
    state.counters["frames_per_s"] = static_cast<double>(fixture.peer->FramesSent() - framesBefore) / virtualSeconds;
    state.counters["decoded_per_s"] = static_cast<double>(fixture.log->lines.size() - postsBefore) / virtualSeconds;
    fixture.peer->StopStream();
    emulation::RunFor(0.1);
}
BENCHMARK(BM_FullFramesAtLineRate)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FrameToControlMessages(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    std::vector<uint8_t> frame;
    for (int i = 0; i < 3; ++i) {  // a new frame length is taken from its second frame
        fixture.Fill(frame);
        fixture.peer->Send(frame);
    }
    emulation::RunFor(0.1);
    for (auto _ : state) {
        state.PauseTiming();
        fixture.Fill(frame);
        const uint64_t end = fixture.peer->Send(frame);
        fixture.Fill(frame);
        fixture.peer->Send(frame);  // its break delivers the frame before
        emulation::RunUntil(sim::TimeOfNs(end));
        const size_t posts = fixture.log->lines.size();
        state.ResumeTiming();
        emulation::RunUntilCondition([&] { return fixture.log->lines.size() > posts; }, sim::TimeOfNs(end + 100000000));
        state.PauseTiming();
        emulation::RunFor(0.03);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FrameToControlMessages)->Unit(benchmark::kMicrosecond);

// GET DEVICE_INFO from controller 7A70:00000001 to the fixture's factory UID.
std::vector<uint8_t> DeviceInfoRequest(uint8_t transaction)
{
    std::vector<uint8_t> b = {0xCC, 0x01, 24, 0x6B, 0x51, 0x00, 0x01, 0x00, 0x00, 0x7A, 0x70, 0x00, 0x00,
                              0x00, 0x01, transaction, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0x60, 0x00};
    uint16_t sum = 0;
    for (uint8_t byte : b) sum = static_cast<uint16_t>(sum + byte);
    b.push_back(static_cast<uint8_t>(sum >> 8));
    b.push_back(static_cast<uint8_t>(sum));
    return b;
}

void BM_RdmRequestsThroughTheLine(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    uint64_t answered = 0;
    uint64_t latencyNs = 0;
    uint64_t worstNs = 0;
    uint8_t transaction = 0;
    double wallSeconds = 0;
    for (auto _ : state) {
        fixture.peer->ClearReceived();
        const auto start = std::chrono::steady_clock::now();
        const uint64_t end = fixture.peer->Send(DeviceInfoRequest(++transaction));
        emulation::RunUntilCondition([&] { return !fixture.peer->ReceivedTransmissions().empty(); },
                                     sim::TimeOfNs(end + 20000000));
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto& sent = fixture.peer->ReceivedTransmissions();
        if (sent.empty() || sent[0].breakDuration == 0) continue;
        ++answered;
        const uint64_t latency = sent[0].breakStart - end;
        latencyNs += latency;
        worstNs = std::max(worstNs, latency);
        emulation::RunFor(0.002);
    }
    state.counters["answered_per_wall_s"] = static_cast<double>(answered) / wallSeconds;
    state.counters["answered"] = static_cast<double>(answered);
    state.counters["to_break_us_mean"] = answered != 0 ? static_cast<double>(latencyNs) / answered / 1000.0 : 0.0;
    state.counters["to_break_us_worst"] = static_cast<double>(worstNs) / 1000.0;
}
BENCHMARK(BM_RdmRequestsThroughTheLine)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
