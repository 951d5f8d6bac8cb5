// The target shell: command lines typed on the host run as registered commands, each
// in the task "TargetShell", with the words of the line as its arguments (blanks
// separate words; a double-quoted stretch is one word without its quotes). On the
// host the lines come from the host program's standard input.
#pragma once

#include <string>

#include "platform/Kernel.h"

namespace rtos {

// argv[0] is the command's name; argv[argc] is null.
using ShellCommand = int (*)(int argc, char* argv[]);

// A command is found by the first word of a line. ArgumentError for a missing name
// or function, ObjectInUseError when the name is taken.
Error RegisterShellCommand(const char* name, ShellCommand command);

}  // namespace rtos

namespace rtos::host {

// Starts the shell task on the booted kernel and, for a descriptor of 0 or more, a
// host thread that hands it every line read from that descriptor; at the end of the
// input the shell task ends. A line longer than 4096 bytes is skipped and one with a
// control byte (a tab and a carriage return aside) refused, each with a console line.
void StartTargetShell(int descriptor);
// Hands one line (without its line feed) to the shell; callable from any host thread.
void TargetShellLine(const std::string& line);
// Lines read after this are dropped; called before the kernel is shut down.
void StopTargetShell();

}  // namespace rtos::host
