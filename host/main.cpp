// The host program: boots the kernel emulation and the simulated board, then runs the
// application's start-up as the initial task. A controller reset requested by the
// board restarts the whole program with its state folder kept.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/ParseOptions.h"

#include "host/DisplayKeys.h"
#include "host/DmxLineSocket.h"
#include "host/StopSignals.h"
#include "pjfs_server/PJFSInit.h"
#include "platform/Boot.h"
#include "platform/Emulation.h"
#include "platform/HostSettings.h"
#include "platform/TargetShell.h"
#include "sim/Board.h"
#include "sim/can/CanLog.h"
#include "sim/nodes/NodeFault.h"
#include "sim/usb/UsbSticks.h"

namespace {

// Creates the folder and its missing parents: "a/b/c" tries a, a/b and a/b/c in turn. A folder
// that already exists counts as success, and on failure errno is left for the caller's message.
bool MakeFolder(const std::string& path)
{
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
        // The index runs one past the end so that the last part is created without a trailing
        // slash. The slash that starts an absolute path finds partial empty and is skipped.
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
    // Before any thread starts, so that every thread leaves the signals to the watcher.
    stopsignals::Block();
    std::string state = "./state";
    std::string clock = "real";
    // Negative means no limit; the option's check admits no negative number, so --run-for 0 stays
    // distinct from the default.
    double runFor = -1;
    std::string dmxLine;
    std::string selfTest;
    bool confirmEepromDefault = false;
    std::string modules = "wash";
    std::string canLogPath;
    std::string usb;
    std::vector<std::string> nodeFaults;

    // One option per entry, so that options of other subsystems merge line by line.
    CLI::App app{"The main controller firmware on the simulated board.", "controller"};
    app.add_option("--state", state, "folder of everything the board keeps across restarts")
        ->type_name("DIR")
        ->capture_default_str();
    app.add_option("--usb", usb,
                   "folder of the USB sticks: each sub-folder is a plugged stick, watched while the program "
                   "runs (default STATE/usb)")
        ->type_name("DIR");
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
    app.add_option("--modules", modules,
                   "module nodes on the CAN bus: wash (bridge, zoom/focus, CMY), dx (wash and the effect "
                   "module) or none")
        ->type_name("wash|dx|none")
        ->check(CLI::IsMember({"wash", "dx", "none"}))
        ->capture_default_str();
    app.add_option("--node-fault", nodeFaults,
                   "a fault of the simulated module node at BASE (hexadecimal, such as 0xC100000), repeatable; "
                   "times in seconds of fixture time from the start. KIND[:ARGS] is one of:\n" +
                       sim::NodeFaultKinds())
        ->type_name("BASE:KIND[:ARGS]")
        ->check(CLI::Validator(
            [](std::string& text) {
                sim::NodeFault fault;
                std::string why;
                // An empty string tells CLI11 that the value is valid. Only the syntax is tested
                // here and the parsed fault is dropped, since --modules may not have been read
                // yet; the faults are parsed again below.
                return sim::ParseNodeFault(text, &fault, &why) ? std::string() : text + ": " + why;
            },
            ""));
    app.add_option("--can-log", canLogPath,
                   "write every CAN frame to PATH in the candump log format, time-stamped in virtual time")
        ->type_name("PATH");
    app.add_option("--self-test", selfTest,
                   "also run a developer self-test beside the firmware: can (sends, acknowledged sends, reads "
                   "and observers on the CAN bus against the bridge node), file (the file layer on flash and RAM "
                   "disk), nand (raw NAND write and read-back above the production block), eeprom-dump (print "
                   "the EEPROM parameters), fwfile (version parsing of project descriptors)")
        ->type_name("can|file|nand|eeprom-dump|fwfile")
        ->check(CLI::IsMember({"can", "file", "nand", "eeprom-dump", "fwfile"}));
    app.add_flag("--confirm-eeprom-default", confirmEepromDefault,
                 "let the eeprom-dump self-test write a default store into a blank EEPROM");
    app.footer("Standard input is the target shell: a line \"kd WORDS...\" runs the debug shell's entry command;\n"
               "\"display INDEX VALUE\" is a user setting entry INDEX of the simulated display's table to VALUE.");
    if (const int status = ParseOptions(app, argc, argv); status >= 0) return status;
    rtos::emulation::Options options;
    options.clock = clock == "virtual" ? rtos::emulation::ClockMode::Virtual : rtos::emulation::ClockMode::Real;
    // Refused before the state folder is created, so this mistake leaves nothing behind on disk.
    if (!dmxLine.empty() && options.clock != rtos::emulation::ClockMode::Real) {
        std::fprintf(stderr, "controller: --dmx-line needs --clock real: a peer outside runs on the wall clock\n");
        return 2;
    }
    if (!MakeFolder(state)) {
        std::fprintf(stderr, "controller: cannot create the state folder %s: %s\n", state.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // Sized in advance, so that each fault is parsed into the entry with the index of its option.
    std::vector<sim::NodeFault> faults(nodeFaults.size());
    std::vector<sim::NodeConfig> fitted;
    sim::FixtureNodeSet(modules.c_str(), &fitted);
    for (size_t i = 0; i < nodeFaults.size(); ++i) {
        std::string why;
        // The second parse fills faults, and the check then holds each one against the nodes that
        // --modules selects. Doing this before Boot lets a bad option end the program with nothing
        // started.
        if (!sim::ParseNodeFault(nodeFaults[i], &faults[i], &why) || !sim::CheckNodeFault(faults[i], fitted, &why)) {
            std::fprintf(stderr, "controller: --node-fault %s: %s (--modules %s)\n", nodeFaults[i].c_str(), why.c_str(),
                         modules.c_str());
            return 2;
        }
    }
    rtos::host::SetStateDirectory(state);
    if (!usb.empty()) {
        rtos::host::SetUsbDirectory(usb);
    }

    options.waitForHostInput = !dmxLine.empty();
    rtos::emulation::Boot(options);
    stopsignals::Watch();
    sim::TheBoard().FitModules(modules.c_str());
    // Has to follow FitModules, which puts the nodes on the board. The result of Node is
    // dereferenced directly, so every base must belong to a fitted node; the check above used the
    // same module set.
    for (const sim::NodeFault& fault : faults) sim::ApplyNodeFault(fault, *sim::TheBoard().Node(fault.base));
    // main owns the file and CanLog only writes through it, so the log object has to go before the
    // file is closed.
    FILE* canLogFile = nullptr;
    std::unique_ptr<sim::CanLog> canLog;
    if (!canLogPath.empty()) {
        canLogFile = std::fopen(canLogPath.c_str(), "w");
        if (canLogFile == nullptr) {
            std::fprintf(stderr, "controller: cannot write the CAN log %s: %s\n", canLogPath.c_str(),
                         std::strerror(errno));
            return 1;
        }
        // Attached to the bus before BoardStartup and before the firmware's tasks are spawned, so
        // that the log is in place for their first frames.
        canLog = std::make_unique<sim::CanLog>(sim::TheBoard().Bus(), canLogFile);
    }
    BoardStartup();
    // Port 1 of the firmware ("DmxDev1") is on the board's USART1.
    DmxLineSocket lineSocket(sim::TheBoard().DmxLineOf(2), sim::TheBoard().DmxUsart(2));
    // The line object exists in every run, but a socket is opened only when a path was given.
    if (!dmxLine.empty()) {
        if (!lineSocket.Open(dmxLine)) return 1;
    }
    sim::UsbSticks::Watch();
    // The flash file-system server's address space starts before the application.
    PJFSInit_StartAddressSpace();
    // Standard input is the target shell: its lines run as the firmware's shell commands.
    RegisterDisplayKeys();
    rtos::host::StartTargetShell(STDIN_FILENO);
    rtos::emulation::Spawn("Initial", 127, [] { ApplicationMain(); }, 0x10000);
    if (!selfTest.empty()) {
        // The lambda refers to main's own variables, which must outlive the task; they do because
        // main stays in the run call below.
        rtos::emulation::Spawn("SelfTest", 127, [&] { StartSelfTest(selfTest.c_str(), confirmEepromDefault); });
    }
    // Blocks until the run ends by its time limit, a stop, a reset or a deadlock; everything below
    // is the way out.
    rtos::emulation::RunResult result =
        runFor >= 0 ? rtos::emulation::RunFor(runFor) : rtos::emulation::RunForever();

    rtos::host::StopTargetShell();
    // Destroys the log while its file is still open, then closes the file. This and the removal of
    // the socket file come before the possible execv, which runs no destructors and leaves the
    // path to be used again by the restarted program.
    canLog.reset();
    if (canLogFile != nullptr) std::fclose(canLogFile);
    lineSocket.RemoveSocketFile();
    // Tested before the reset, so a signal that arrives along with a reset request ends the
    // program instead of restarting it. This case goes on to the normal shutdown below.
    if (const int signal = stopsignals::Received()) {
        std::fflush(stdout);
        std::fprintf(stderr, "controller: stopped by %s\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
    } else if (rtos::emulation::ResetRequested()) {
        // execv discards what is still in the stdio buffers, so output has to be flushed first.
        // The new process gets the same arguments and with them the same state folder.
        std::fflush(stdout);
        std::fprintf(stderr, "controller: controller reset, restarting\n");
        ::execv("/proc/self/exe", argv);
        // Reached only when execv fails, since it does not return on success.
        std::fprintf(stderr, "controller: restart failed: %s\n", std::strerror(errno));
        return 1;
    }
    // A stop by signal or by the time limit gives 0; 3 marks a deadlock, whose report goes to
    // standard error before Shutdown takes the emulation down.
    int status = 0;
    if (result == rtos::emulation::RunResult::Deadlock) {
        std::fprintf(stderr, "%s", rtos::emulation::DeadlockReport().c_str());
        status = 3;
    }
    rtos::emulation::Shutdown();
    std::fflush(stdout);
    return status;
}
