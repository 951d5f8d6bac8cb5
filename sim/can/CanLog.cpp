/*
 * Turns each bus frame into one line of text and writes it to the caller's file. The constructor
 * registers an observer whose callback formats the frame into a stack buffer and appends the end
 * of line; Line returns the same text as a string for any time stamp. The destructor removes the
 * observer and flushes the file but does not close it, so the bus and the file must both outlive
 * the log.
 */
#include "sim/can/CanLog.h"

namespace sim {

namespace {

// Writes a value in decimal with at least the given number of digits, zeros before.
char* Decimal(char* out, uint64_t value, int minimumDigits)
{
    char digits[20];
    int count = 0;
    // Runs at least once, so that zero gives the digit 0.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = count; i < minimumDigits; ++i) *out++ = '0';
    while (count > 0) *out++ = digits[--count];
    return out;
}

constexpr char Hex[] = "0123456789ABCDEF";

}  // namespace

CanLog::CanLog(CanBus& bus, FILE* file) : m_bus(bus), m_file(file)
{
    m_observer = m_bus.AddObserver([this](uint64_t ticks, const BusFrame& frame) {
        char line[LineCapacity + 1];
        size_t length = Format(EpochTicks + ticks, frame, line);
        line[length++] = '\n';
        std::fwrite(line, 1, length, m_file);
    });
}

CanLog::~CanLog()
{
    m_bus.RemoveObserver(m_observer);
    std::fflush(m_file);
}

std::string CanLog::Line(uint64_t ticks, const BusFrame& frame)
{
    char line[LineCapacity];
    return std::string(line, Format(ticks, frame, line));
}

size_t CanLog::Format(uint64_t ticks, const BusFrame& frame, char* out)
{
    uint64_t seconds = ticks >> 32;
    // The low 32 bits are a binary fraction of a second: 0x80000000 gives 500000. The product
    // stays below 2^52, so it cannot overflow.
    uint64_t micros = ((ticks & 0xFFFFFFFFu) * 1000000u) >> 32;
    char* end = out;
    *end++ = '(';
    end = Decimal(end, seconds, 10);
    *end++ = '.';
    end = Decimal(end, micros, 6);
    for (const char* text = ") can0 "; *text != 0; ++text) *end++ = *text;
    const uint32_t id = frame.id & 0x1FFFFFFF;
    for (int shift = 28; shift >= 0; shift -= 4) *end++ = Hex[(id >> shift) & 0xF];
    *end++ = '#';
    if (frame.remote) {
        *end++ = 'R';
        if (frame.length > 0 && frame.length <= 8) *end++ = static_cast<char>('0' + frame.length);
        return static_cast<size_t>(end - out);
    }
    for (uint32_t i = 0; i < frame.length && i < 8; ++i) {
        *end++ = Hex[frame.data[i] >> 4];
        *end++ = Hex[frame.data[i] & 0xF];
    }
    return static_cast<size_t>(end - out);
}

}  // namespace sim
