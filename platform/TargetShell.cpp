// The target shell of the kernel emulation. The reading thread reaches the kernel
// only through the host inbox; lines wait in a queue that only interrupt context and
// the shell task touch, both on the emulation's thread.
#include "platform/TargetShell.h"

#include <unistd.h>

#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Console.h"
#include "platform/Emulation.h"
#include "platform/Semaphores.h"

namespace {

struct ShellState {
    std::map<std::string, rtos::ShellCommand> commands;
    std::deque<std::string> lines;
    bool inputEnded = false;
    rtos::Semaphore ready = nullptr;
};

ShellState& Shell()
{
    static ShellState state;
    return state;
}

// Shared with the reading thread, which may outlive the kernel; never freed, so that
// a thread still blocked in its read at exit finds it intact.
struct Gate {
    std::mutex mutex;
    bool open = false;
};

Gate& TheGate()
{
    static Gate* gate = new Gate;
    return *gate;
}

std::vector<std::string> SplitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

void RunLine(const std::string& line)
{
    std::vector<std::string> words = SplitWords(line);
    if (words.empty()) {
        return;
    }
    auto found = Shell().commands.find(words[0]);
    if (found == Shell().commands.end()) {
        rtos::ConsolePrintf("%s: command not found\n", words[0].c_str());
        return;
    }
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    found->second(static_cast<int>(words.size()), argv.data());
}

void ShellTask()
{
    ShellState& shell = Shell();
    for (;;) {
        if (rtos::SynchronousReceive(shell.ready, nullptr) != rtos::Success) {
            return;
        }
        if (shell.lines.empty()) {
            if (shell.inputEnded) {
                return;
            }
            continue;
        }
        std::string line = std::move(shell.lines.front());
        shell.lines.pop_front();
        RunLine(line);
    }
}

// Runs in interrupt context: queue the line (or the end of the input) for the task.
void Deliver(std::string line, bool end)
{
    ShellState& shell = Shell();
    if (end) {
        shell.inputEnded = true;
    } else {
        shell.lines.push_back(std::move(line));
    }
    rtos::ReleaseSemaphore(shell.ready);
}

void Post(std::string line, bool end)
{
    Gate& gate = TheGate();
    std::lock_guard<std::mutex> lock(gate.mutex);
    if (gate.open) {
        rtos::emulation::PostFromHost([line = std::move(line), end]() mutable { Deliver(std::move(line), end); });
    }
}

void ReadLines(int descriptor)
{
    std::string pending;
    char buffer[512];
    for (;;) {
        ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        pending.append(buffer, static_cast<size_t>(got));
        for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            Post(pending.substr(0, end), false);
            pending.erase(0, end + 1);
        }
    }
    if (!pending.empty()) {
        Post(pending, false);
    }
    Post(std::string(), true);
}

}  // namespace

namespace rtos {

Error RegisterShellCommand(const char* name, ShellCommand command)
{
    if (name == nullptr || *name == '\0' || command == nullptr) {
        return ArgumentError;
    }
    return Shell().commands.emplace(name, command).second ? Success : ObjectInUseError;
}

}  // namespace rtos

namespace rtos::host {

void StartTargetShell(int descriptor)
{
    ShellState& shell = Shell();
    shell.lines.clear();
    shell.inputEnded = false;
    CreateSemaphore(0, &shell.ready);
    emulation::Spawn("TargetShell", 20, ShellTask, 0x4000);
    {
        std::lock_guard<std::mutex> lock(TheGate().mutex);
        TheGate().open = true;
    }
    if (descriptor >= 0) {
        std::thread(ReadLines, descriptor).detach();
    }
}

void TargetShellLine(const std::string& line)
{
    Post(line, false);
}

void StopTargetShell()
{
    std::lock_guard<std::mutex> lock(TheGate().mutex);
    TheGate().open = false;
}

}  // namespace rtos::host
