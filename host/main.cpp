// The host program: boots the kernel emulation and the simulated board, then runs the
// application's start-up as the initial task. A controller reset requested by the
// board restarts the whole program with its state folder kept.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <CLI/CLI.hpp>

#include "host/ParseOptions.h"

#include "host/DmxLineSocket.h"
#include "pjfs_server/PJFSInit.h"
#include "platform/Boot.h"
#include "platform/Emulation.h"
#include "platform/HostSettings.h"
#include "sim/Board.h"

namespace {

bool MakeFolder(const std::string& path)
{
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
                return false;
            }
        }
        if (i < path.size()) {
            partial += path[i];
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string state = "./state";
    std::string clock = "real";
    double runFor = -1;
    std::string dmxLine;

    // One option per entry, so that options of other subsystems merge line by line.
    CLI::App app{"The main controller firmware on the simulated board.", "controller"};
    app.add_option("--state", state, "folder of everything the board keeps across restarts")
        ->type_name("DIR")
        ->capture_default_str();
    app.add_option("--clock", clock, "virtual: run as fast as possible; real: pace to the wall clock")
        ->type_name("virtual|real")
        ->check(CLI::IsMember({"virtual", "real"}))
        ->capture_default_str();
    app.add_option("--run-for", runFor, "stop after that much fixture time (default: run until interrupted)")
        ->type_name("SECONDS")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--dmx-line", dmxLine,
                   "Unix-domain SOCK_SEQPACKET socket at which one peer plays the console on the DMX line of "
                   "port 1 (needs --clock real)")
        ->type_name("PATH");
    if (const int status = ParseOptions(app, argc, argv); status >= 0) return status;
    rtos::emulation::Options options;
    options.clock = clock == "virtual" ? rtos::emulation::ClockMode::Virtual : rtos::emulation::ClockMode::Real;
    if (!dmxLine.empty() && options.clock != rtos::emulation::ClockMode::Real) {
        std::fprintf(stderr, "controller: --dmx-line needs --clock real: a peer outside runs on the wall clock\n");
        return 2;
    }
    if (!MakeFolder(state)) {
        std::fprintf(stderr, "controller: cannot create the state folder %s: %s\n", state.c_str(),
                     std::strerror(errno));
        return 1;
    }
    rtos::host::SetStateDirectory(state);

    options.waitForHostInput = !dmxLine.empty();
    rtos::emulation::Boot(options);
    BoardStartup();
    // Port 1 of the firmware ("DmxDev1") is on the board's USART1.
    DmxLineSocket lineSocket(sim::TheBoard().DmxLineOf(2));
    if (!dmxLine.empty()) {
        if (!lineSocket.Open(dmxLine)) return 1;
    }
    // The flash file-system server's address space starts before the application.
    PJFSInit_StartAddressSpace();
    rtos::emulation::Spawn("Initial", 127, [] { ApplicationMain(); }, 0x10000);
    rtos::emulation::RunResult result =
        runFor >= 0 ? rtos::emulation::RunFor(runFor) : rtos::emulation::RunForever();

    if (rtos::emulation::ResetRequested()) {
        std::fflush(stdout);
        std::fprintf(stderr, "controller: controller reset, restarting\n");
        ::execv("/proc/self/exe", argv);
        std::fprintf(stderr, "controller: restart failed: %s\n", std::strerror(errno));
        return 1;
    }
    int status = 0;
    if (result == rtos::emulation::RunResult::Deadlock) {
        std::fprintf(stderr, "%s", rtos::emulation::DeadlockReport().c_str());
        status = 3;
    }
    rtos::emulation::Shutdown();
    std::fflush(stdout);
    return status;
}
