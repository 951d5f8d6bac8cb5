// The host program: boots the kernel emulation and the simulated board, then runs the
// application's start-up as the initial task. A controller reset requested by the
// board restarts the whole program with its state folder kept.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "pjfs_server/PJFSInit.h"
#include "platform/Boot.h"
#include "platform/Emulation.h"
#include "platform/HostSettings.h"
#include "platform/TargetShell.h"
#include "sim/Board.h"
#include "sim/can/CanLog.h"

namespace {

void Usage(FILE* out)
{
    std::fprintf(out,
                 "Usage: controller [--state DIR] [--clock virtual|real] [--run-for SECONDS] [--modules SET]\n"
                 "                  [--can-log PATH] [--self-test file|nand|eeprom-dump [--confirm-eeprom-default]]\n"
                 "  --state DIR        folder of everything the board keeps across restarts (default ./state)\n"
                 "  --clock MODE       virtual: run as fast as possible; real: pace to the wall clock (default)\n"
                 "  --run-for SECONDS  stop after that much fixture time (default: run until interrupted)\n"
                 "  --modules SET      module nodes on the CAN bus: wash (bridge, zoom/focus, CMY; default),\n"
                 "                     dx (wash and the effect module) or none\n"
                 "  --can-log PATH     write every CAN frame to PATH in the candump log format, virtual time\n"
                 "  --self-test TEST   also run a developer self-test beside the firmware: file (the file\n"
                 "                     layer on flash and RAM disk), nand (raw NAND write and read-back above\n"
                 "                     the production block), eeprom-dump (print the EEPROM parameters)\n"
                 "  --confirm-eeprom-default  let eeprom-dump write a default store into a blank EEPROM\n"
                 "  --help             this text\n"
                 "Standard input is the target shell: a line \"kd WORDS...\" runs the debug shell's entry command.\n");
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
    rtos::emulation::Options options;
    options.clock = rtos::emulation::ClockMode::Real;
    double runFor = -1;
    std::string selfTest;
    bool confirmEepromDefault = false;
    std::string modules = "wash";
    std::string canLogPath;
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
        } else if (arg == "--self-test") {
            selfTest = value("--self-test");
            if (!IsSelfTest(selfTest.c_str())) {
                std::fprintf(stderr, "controller: --self-test takes file, nand or eeprom-dump\n");
                return 2;
            }
        } else if (arg == "--confirm-eeprom-default") {
            confirmEepromDefault = true;
        } else if (arg == "--modules") {
            modules = value("--modules");
            if (modules != "wash" && modules != "dx" && modules != "none") {
                std::fprintf(stderr, "controller: --modules takes wash, dx or none\n");
                return 2;
            }
        } else if (arg == "--can-log") {
            canLogPath = value("--can-log");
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

    rtos::emulation::Boot(options);
    sim::TheBoard().FitModules(modules.c_str());
    FILE* canLogFile = nullptr;
    std::unique_ptr<sim::CanLog> canLog;
    if (!canLogPath.empty()) {
        canLogFile = std::fopen(canLogPath.c_str(), "w");
        if (canLogFile == nullptr) {
            std::fprintf(stderr, "controller: cannot write the CAN log %s: %s\n", canLogPath.c_str(),
                         std::strerror(errno));
            return 1;
        }
        canLog = std::make_unique<sim::CanLog>(sim::TheBoard().Bus(), canLogFile);
    }
    BoardStartup();
    // The flash file-system server's address space starts before the application.
    PJFSInit_StartAddressSpace();
    // Standard input is the target shell: its lines run as the firmware's shell commands.
    rtos::host::StartTargetShell(STDIN_FILENO);
    rtos::emulation::Spawn("Initial", 127, [] { ApplicationMain(); }, 0x10000);
    if (!selfTest.empty()) {
        rtos::emulation::Spawn("SelfTest", 127, [&] { StartSelfTest(selfTest.c_str(), confirmEepromDefault); });
    }
    rtos::emulation::RunResult result =
        runFor >= 0 ? rtos::emulation::RunFor(runFor) : rtos::emulation::RunForever();

    rtos::host::StopTargetShell();
    canLog.reset();
    if (canLogFile != nullptr) std::fclose(canLogFile);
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
