// Writes every frame on the bus to a file in the log format of the Linux CAN
// utilities (candump -l; read by log2long, log2asc and canplayer), one line a frame:
// "(seconds.micros) can0 IIIIIIII#DDDD..." with the 29-bit identifier in eight hex
// digits and the data bytes in hex, remote frames as "IIIIIIII#R" followed by their
// length when it is not zero. Time stamps are virtual time from the start plus one
// second: log2asc takes a first time stamp of 0 s as no start time at all.
#pragma once

#include <cstdio>
#include <string>

#include "sim/can/CanBus.h"

namespace sim {

class CanLog {
public:
    static constexpr uint64_t EpochTicks = uint64_t{1} << 32;  // 1 s in 2^-32 s ticks

    CanLog(CanBus& bus, FILE* file);
    ~CanLog();
    CanLog(const CanLog&) = delete;
    CanLog& operator=(const CanLog&) = delete;

    // One line of the log, without its end of line.
    static std::string Line(uint64_t ticks, const BusFrame& frame);

private:
    // The longest line: twenty digits of seconds, the identifier and eight data bytes.
    static constexpr size_t LineCapacity = 64;
    // Writes the line into out (LineCapacity characters) and returns its length.
    static size_t Format(uint64_t ticks, const BusFrame& frame, char* out);

    CanBus& m_bus;
    FILE* m_file;
    int m_observer;
};

}  // namespace sim
