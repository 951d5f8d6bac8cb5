#include "host/DisplayKeys.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/Console.h"
#include "platform/TargetShell.h"
#include "sim/Board.h"

namespace {

// A whole decimal or 0x hexadecimal number within [low, high].
bool ParseNumber(const char* text, long long low, long long high, long long& out)
{
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(text, &end, 0);
    return errno == 0 && end != text && *end == '\0' && out >= low && out <= high;
}

int DisplayCommand(int argc, char* argv[])
{
    long long index = 0;
    long long value = 0;
    if (argc != 3 || !ParseNumber(argv[1], 0, sim::DisplayNode::Entries - 1, index) ||
        !ParseNumber(argv[2], INT32_MIN, INT32_MAX, value)) {
        rtos::ConsolePrintf("display: usage: display INDEX VALUE (INDEX 0 to %u, VALUE a 32-bit integer)\n",
                            sim::DisplayNode::Entries - 1);
        return 1;
    }
    sim::DisplayNode* display = sim::TheBoard().Display();
    if (display == nullptr) {
        rtos::ConsolePuts("display: no display node on the bus\n");
        return 1;
    }
    display->Press(static_cast<uint32_t>(index), static_cast<int32_t>(value));
    rtos::ConsolePrintf("display: key press %lld = %lld\n", index, value);
    return 0;
}

}  // namespace

void RegisterDisplayKeys()
{
    rtos::RegisterShellCommand("display", &DisplayCommand);
}
