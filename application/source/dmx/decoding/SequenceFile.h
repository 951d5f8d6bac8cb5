// The lines of a sequence file (".seq"): the setup lines "Channels:", "NoOfScenes:"
// and "DmxMode:" among the first 19 lines, then one scene per line: number; time in
// ms; exactly "channels" slot values separated by commas; an optional quoted text.
#pragma once

#include <cstdint>

namespace seqfile {

constexpr uint32_t MaxValues = 50;
constexpr uint32_t TextRoom = 16;  // 15 characters and the terminator

enum class SetupKey { None, Channels, Scenes, DmxMode };

struct SetupLine {
    SetupKey key = SetupKey::None;
    uint32_t value = 0;
};

struct Scene {
    uint32_t number = 0;
    uint32_t timeMs = 0;
    uint32_t count = 0;
    uint8_t values[MaxValues] = {};
    char text[TextRoom] = {};
};

// Removes a carriage return at the end of the line, and nothing else.
void StripCarriageReturn(char* line);
// A setup line with its value; false for any other line. "Channels:" keeps its full
// value (a count other than 18, 24 or 29 is the caller's to refuse).
bool ParseSetupLine(const char* line, SetupLine& setup);
// True for 18, 24 and 29 slots.
bool ValidChannelCount(uint32_t channels);
// A scene line of exactly channels values (0 to 255); false for any other line and
// for a channel count that is not valid.
bool ParseSceneLine(const char* line, uint32_t channels, Scene& scene);

}  // namespace seqfile
