#include "sim/can/CanLog.h"

namespace sim {

CanLog::CanLog(CanBus& bus, FILE* file) : m_bus(bus), m_file(file)
{
    m_observer = m_bus.AddObserver([this](uint64_t ticks, const BusFrame& frame) {
        std::string line = Line(EpochTicks + ticks, frame);
        line += '\n';
        std::fputs(line.c_str(), m_file);
    });
}

CanLog::~CanLog()
{
    m_bus.RemoveObserver(m_observer);
    std::fflush(m_file);
}

std::string CanLog::Line(uint64_t ticks, const BusFrame& frame)
{
    uint64_t seconds = ticks >> 32;
    uint64_t micros = ((ticks & 0xFFFFFFFFu) * 1000000u) >> 32;
    char text[80];
    int n = std::snprintf(text, sizeof text, "(%010llu.%06llu) can0 %08X#", static_cast<unsigned long long>(seconds),
                          static_cast<unsigned long long>(micros), frame.id & 0x1FFFFFFF);
    std::string line(text, static_cast<size_t>(n));
    if (frame.remote) {
        line += 'R';
        if (frame.length > 0 && frame.length <= 8) line += static_cast<char>('0' + frame.length);
        return line;
    }
    static const char Hex[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < frame.length && i < 8; ++i) {
        line += Hex[frame.data[i] >> 4];
        line += Hex[frame.data[i] & 0xF];
    }
    return line;
}

}  // namespace sim
