// The line time of the DMX frames dmxsend sends: a break of 176 us, a mark after it of
// 12 us, then the start code and the slots, 44 us each (11 bits at 250000 baud). A
// frame rate is reachable when its period holds the frame; frames go out one period
// apart, and never closer than their line time.
#pragma once

#include <cstdint>

namespace dmxpacing {

constexpr double BreakSeconds = 176e-6;
constexpr double MarkAfterBreakSeconds = 12e-6;
constexpr double SlotSeconds = 11.0 / 250000;

// A frame of that many slots with its start code, break and mark after break.
constexpr double FrameSeconds(uint32_t slots)
{
    return BreakSeconds + MarkAfterBreakSeconds + (slots + 1) * SlotSeconds;
}

// The most frames a second of that size the line carries (with no room left for RDM).
constexpr double MaxRate(uint32_t slots)
{
    return 1.0 / FrameSeconds(slots);
}

// Seconds from one frame's start to the next at the rate (0: frames back to back).
constexpr double Period(double rate, uint32_t slots)
{
    const double period = rate > 0 ? 1.0 / rate : 0.0;
    return period > FrameSeconds(slots) ? period : FrameSeconds(slots);
}

}  // namespace dmxpacing
