/*
 * Parses single lines of a sequence file without touching the file itself. The player first offers
 * lines to ParseSetupLine to learn the channel count, then hands that count to ParseSceneLine,
 * which uses it to decide how many values a line must hold. Both build on Number, which moves the
 * caller's pointer past the digits so that fields are read from left to right. No state is kept
 * between calls.
 */
#include "dmx/decoding/SequenceFile.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace seqfile {

namespace {

constexpr const char* DmxModeWords = "#16BT#16BT_EXTENDED#";

bool IsDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool StartsWith(const char* line, const char* prefix)
{
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

// A decimal number after optional blanks; false without a digit.
bool Number(const char*& p, unsigned long& value)
{
    while (*p == ' ' || *p == '\t') ++p;
    // Testing for a digit first refuses signs, which strtoul would accept: "-5" fails here.
    if (!IsDigit(*p)) return false;
    char* end = nullptr;
    value = std::strtoul(p, &end, 10);
    p = end;
    return true;
}

// The index of the word in "#16BT#16BT_EXTENDED#", or 0 when it is not there.
uint32_t DmxModeOf(const char* word)
{
    while (*word == ' ' || *word == '\t') ++word;
    size_t length = 0;
    while (word[length] != '\0' && word[length] != ' ' && word[length] != '\t' && word[length] != '#') ++length;
    if (length == 0) return 0;
    uint32_t index = 0;
    for (const char* entry = DmxModeWords + 1; *entry != '\0'; ++index) {
        const char* next = std::strchr(entry, '#');
        // The lengths are compared first, so 16BT does not match the start of 16BT_EXTENDED, whose
        // index is 1.
        if (static_cast<size_t>(next - entry) == length && std::strncmp(entry, word, length) == 0) return index;
        entry = next + 1;
    }
    return 0;
}

}  // namespace

void StripCarriageReturn(char* line)
{
    const size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\r') line[length - 1] = '\0';
}

bool ValidChannelCount(uint32_t channels)
{
    return channels == 18 || channels == 24 || channels == 29;
}

bool ParseSetupLine(const char* line, SetupLine& setup)
{
    const size_t length = std::strlen(line);
    unsigned long value = 0;
    const char* p = nullptr;
    if (StartsWith(line, "Channels:") && length > 9) {
        p = line + 9;
        if (!Number(p, value)) return false;
        setup.key = SetupKey::Channels;
        // Where unsigned long has 64 bits, a plain cast would turn 4294967314 into 18, a valid
        // count.
        setup.value = value > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
        return true;
    }
    if (StartsWith(line, "NoOfScenes:") && length > 11) {
        p = line + 11;
        if (!Number(p, value)) return false;
        setup.key = SetupKey::Scenes;
        setup.value = static_cast<uint32_t>(value);
        return true;
    }
    if (StartsWith(line, "DmxMode:") && length > 8) {
        setup.key = SetupKey::DmxMode;
        setup.value = DmxModeOf(line + 8);
        return true;
    }
    return false;
}

bool ParseSceneLine(const char* line, uint32_t channels, Scene& scene)
{
    if (!ValidChannelCount(channels) || !IsDigit(line[0])) return false;
    Scene parsed;
    const char* p = line;
    unsigned long value = 0;
    Number(p, value);
    parsed.number = static_cast<uint32_t>(value);
    p = std::strchr(p, ';');
    if (p == nullptr) return false;
    ++p;
    while (*p != '\0' && *p != ';' && !IsDigit(*p)) ++p;
    // The skip above stops at a semicolon, so an empty time field fails here instead of taking the
    // first slot value as the time.
    if (!Number(p, value)) return false;
    parsed.timeMs = static_cast<uint32_t>(value);
    p = std::strchr(p, ';');
    if (p == nullptr) return false;
    ++p;
    for (uint32_t i = 0; i < channels; ++i) {
        if (!Number(p, value) || value > 255) return false;
        parsed.values[i] = static_cast<uint8_t>(value);
        while (*p == ' ' || *p == '\t') ++p;
        // For 18 channels the first 17 values need a comma and the last a semicolon, so one value
        // too many or too few refuses the line.
        const char separator = i + 1 < channels ? ',' : ';';
        if (*p != separator) return false;
        ++p;
    }
    parsed.count = channels;
    const char* open = std::strchr(p, '"');
    if (open != nullptr) {
        const char* close = std::strchr(open + 1, '"');
        if (close != nullptr) {
            const size_t length = static_cast<size_t>(close - open - 1);
            // At most 15 characters are copied into the zeroed array, so the text stays
            // terminated.
            std::memcpy(parsed.text, open + 1, length < TextRoom - 1 ? length : TextRoom - 1);
        }
    }
    // Written only at the end, so a refused line leaves the caller's scene unchanged.
    scene = parsed;
    return true;
}

}  // namespace seqfile
