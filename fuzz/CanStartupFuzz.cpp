// Arbitrary CAN frames on the bus while the application starts: the wash fixture's
// nodes are on the bus with a hostile station beside them, which sends the input's
// frames within a window of 0.25 s of fixture time. The application boots once per
// process (its singletons live until the process ends), so each input is the next
// window of one run: the first ~200 inputs fall into the start-up (node scan,
// firmware validation, EEPROM loads, module reset), later ones into the running
// fixture. A deadlock is a fault like a sanitizer's report.
//
// The input is a sequence of frames, each: a gap before it (1 byte, 0.5 ms units),
// the identifier (4 bytes, little-endian, 29 bits used), then a byte with the remote
// flag in bit 7 and the length in bits 0-3 (at most 8), then the data bytes of a data
// frame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzSupport.h"
#include "pjfs_server/PJFSInit.h"
#include "platform/Boot.h"
#include "platform/Emulation.h"
#include "sim/Board.h"
#include "sim/can/CanProbe.h"

namespace {

constexpr double Window = 0.25;
constexpr double GapUnit = 0.0005;

sim::CanProbe* g_hostile = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Boot(false);
    sim::TheBoard().FitModules("wash");
    g_hostile = new sim::CanProbe(sim::TheBoard().Bus());
    BoardStartup();
    PJFSInit_StartAddressSpace();
    rtos::emulation::Spawn("Initial", 127, [] { ApplicationMain(); }, 0x10000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    double at = 0;
    size_t i = 0;
    while (i + 6 <= size) {
        sim::BusFrame frame;
        at += data[i] * GapUnit;
        frame.id = static_cast<uint32_t>(data[i + 1] | data[i + 2] << 8 | data[i + 3] << 16 |
                                         static_cast<uint32_t>(data[i + 4]) << 24) &
                   0x1FFFFFFF;
        frame.remote = (data[i + 5] & 0x80) != 0;
        frame.length = static_cast<uint8_t>(data[i + 5] & 0x0F) > 8 ? 8 : static_cast<uint8_t>(data[i + 5] & 0x0F);
        i += 6;
        if (!frame.remote) {
            for (uint32_t k = 0; k < frame.length && i < size; ++k) frame.data[k] = data[i++];
        }
        if (at >= Window) break;
        sim::TheBoard().Bus().After(at, [frame] { g_hostile->Send(frame); });
    }
    const rtos::emulation::RunResult result = rtos::emulation::RunFor(Window);
    if (result == rtos::emulation::RunResult::Deadlock) {
        std::fprintf(stderr, "%s", rtos::emulation::DeadlockReport().c_str());
        std::abort();
    }
    // A controller reset would restart the program; the run goes on without it.
    if (rtos::emulation::ResetRequested()) rtos::emulation::ClearResetRequest();
    g_hostile->received.clear();
    fuzz::ClearConsole();
    return 0;
}
