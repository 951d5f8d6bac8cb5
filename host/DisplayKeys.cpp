#include "host/DisplayKeys.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/Console.h"
#include "platform/TargetShell.h"
#include "sim/Board.h"

namespace {

// A whole decimal number (a leading 0 is no octal) or 0x hexadecimal number within
// [low, high]; a hexadecimal one of up to 32 bits is taken as its 32-bit pattern, so
// that 0x80000000 to 0xFFFFFFFF are the negative values.
bool ParseNumber(const char* text, long long low, long long high, long long& out)
{
    char* end = nullptr;
    errno = 0;
    bool hex = (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'));
    if (hex) {
        if (!std::isxdigit(static_cast<unsigned char>(text[2]))) return false;
        unsigned long long pattern = std::strtoull(text + 2, &end, 16);
        if (errno != 0 || *end != '\0' || pattern > UINT32_MAX) return false;
        out = static_cast<int32_t>(static_cast<uint32_t>(pattern));
    } else {
        if (!std::isdigit(static_cast<unsigned char>(text[text[0] == '-' ? 1 : 0]))) return false;
        out = std::strtoll(text, &end, 10);
        if (errno != 0 || *end != '\0') return false;
    }
    return out >= low && out <= high;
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
