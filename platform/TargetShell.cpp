// The target shell of the kernel emulation. The reading thread reaches the kernel
// only through the host inbox; lines wait in a queue that only interrupt context and
// the shell task touch, both on the emulation's thread.
#include "platform/TargetShell.h"

#include <unistd.h>

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Console.h"
#include "platform/Emulation.h"
#include "platform/Semaphores.h"

namespace {

constexpr size_t LineLimit = 4096;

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

// Prints a report of the reader on the console, in the emulation.
void Report(std::string text)
{
    Gate& gate = TheGate();
    std::lock_guard<std::mutex> lock(gate.mutex);
    if (gate.open) {
        rtos::emulation::PostFromHost([text = std::move(text)] { rtos::ConsolePuts(text.c_str()); });
    }
}

// The first control byte of a line (a tab and a carriage return are blanks), or -1.
int ControlByte(const std::string& line)
{
    for (char c : line) {
        auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t' && byte != '\r') || byte == 0x7F) return byte;
    }
    return -1;
}

// Lines of up to LineLimit bytes, as the settings reader takes them: the rest of a
// longer line is skipped, and a line holding a control byte is refused, each with a
// report; the input's last line needs no line feed.
void ReadLines(int descriptor)
{
    std::string line;
    bool tooLong = false;
    auto finish = [&] {
        if (tooLong) {
            Report("shell: line longer than " + std::to_string(LineLimit) + " bytes skipped\n");
        } else if (int byte = ControlByte(line); byte >= 0) {
            char text[64];
            std::snprintf(text, sizeof text, "shell: line with control byte 0x%02X refused\n", static_cast<unsigned>(byte));
            Report(text);
        } else {
            Post(line, false);
        }
        line.clear();
        tooLong = false;
    };
    char buffer[512];
    bool partial = false;
    for (;;) {
        ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (ssize_t i = 0; i < got; ++i) {
            char c = buffer[i];
            partial = c != '\n';
            if (c == '\n') {
                finish();
            } else if (line.size() == LineLimit) {
                tooLong = true;
                line.clear();
            } else if (!tooLong) {
                line += c;
            }
        }
    }
    if (partial) {
        finish();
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
