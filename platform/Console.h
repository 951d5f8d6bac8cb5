// The console: the one text stream that every task writes. The host program sends
// it to stdout; tests capture it byte for byte. Line endings are the writer's own.
#pragma once

#include <cstddef>
#include <string>

namespace rtos {

void ConsoleWrite(const char* text, size_t length);
void ConsolePuts(const char* text);
int ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sends console output into a string (tests) instead of stdout; nullptr restores it.
void ConsoleCapture(std::string* sink);

}  // namespace rtos
