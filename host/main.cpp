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

#include "pjfs_server/PJFSInit.h"
#include "platform/Boot.h"
#include "platform/Emulation.h"
#include "platform/HostSettings.h"
#include "sim/usb/UsbSticks.h"

namespace {

void Usage(FILE* out)
{
    std::fprintf(out,
                 "Usage: controller [--state DIR] [--usb DIR] [--clock virtual|real] [--run-for SECONDS]\n"
                 "  --state DIR        folder of everything the board keeps across restarts (default ./state)\n"
                 "  --usb DIR          folder of the USB sticks: each sub-folder is a plugged stick, watched\n"
                 "                     while the program runs (default STATE/usb; see the README)\n"
                 "  --clock MODE       virtual: run as fast as possible; real: pace to the wall clock (default)\n"
                 "  --run-for SECONDS  stop after that much fixture time (default: run until interrupted)\n"
                 "  --help             this text\n");
}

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
    std::string usb;
    rtos::emulation::Options options;
    options.clock = rtos::emulation::ClockMode::Real;
    double runFor = -1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "controller: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        } else if (arg == "--state") {
            state = value("--state");
        } else if (arg == "--usb") {
            usb = value("--usb");
        } else if (arg == "--clock") {
            std::string mode = value("--clock");
            if (mode == "virtual") {
                options.clock = rtos::emulation::ClockMode::Virtual;
            } else if (mode == "real") {
                options.clock = rtos::emulation::ClockMode::Real;
            } else {
                std::fprintf(stderr, "controller: --clock takes virtual or real\n");
                return 2;
            }
        } else if (arg == "--run-for") {
            char* end = nullptr;
            const char* text = value("--run-for");
            runFor = std::strtod(text, &end);
            if (end == text || *end != '\0' || runFor < 0) {
                std::fprintf(stderr, "controller: --run-for takes a number of seconds\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "controller: unknown option %s\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
    }
    if (!MakeFolder(state)) {
        std::fprintf(stderr, "controller: cannot create the state folder %s: %s\n", state.c_str(),
                     std::strerror(errno));
        return 1;
    }
    rtos::host::SetStateDirectory(state);
    if (!usb.empty()) {
        rtos::host::SetUsbDirectory(usb);
    }

    rtos::emulation::Boot(options);
    BoardStartup();
    sim::UsbSticks::Watch();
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
