// The console stream.
#include "platform/Console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace rtos {

namespace {
// While set, it takes the output in place of stdout. The string belongs to the caller and has to
// outlive the capture.
std::string* g_sink = nullptr;
}

void ConsoleWrite(const char* text, size_t length)
{
    if (text == nullptr || length == 0) {
        return;
    }
    if (g_sink != nullptr) {
        g_sink->append(text, length);
        return;
    }
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
}

void ConsolePuts(const char* text)
{
    if (text != nullptr) {
        ConsoleWrite(text, std::strlen(text));
    }
}

int ConsolePrintf(const char* format, ...)
{
    char small[512];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        return length;
    }
    // The length leaves out the terminator, so 511 characters still fit the small buffer and 512
    // need the second pass.
    if (static_cast<size_t>(length) < sizeof small) {
        ConsoleWrite(small, static_cast<size_t>(length));
        return length;
    }
    std::string large(static_cast<size_t>(length) + 1, '\0');
    // The first pass used up the argument list, so it has to be started again.
    va_start(args, format);
    std::vsnprintf(large.data(), large.size(), format, args);
    va_end(args);
    ConsoleWrite(large.data(), static_cast<size_t>(length));
    return length;
}

// Passing null sends the output to stdout again.
void ConsoleCapture(std::string* sink)
{
    g_sink = sink;
}

}  // namespace rtos
