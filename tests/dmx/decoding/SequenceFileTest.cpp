/*
 * Feeds single text lines to the sequence file parsers, without a file or a task. Setup lines
 * yield a key and a number, scene lines yield a number, a time, the channel values and an optional
 * text, and a last check covers the in-place removal of a line ending. The scene parser takes the
 * channel count from its caller and holds the line against it. The table cases parse into a fresh
 * result, so nothing carries over from one line to the next.
 */
#include "dmx/decoding/SequenceFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The comma goes in front of every value but the first, so Values(3) gives "7,7,7" with no
// trailing separator.
std::string Values(int count, int value = 7)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(value);
    return text;
}

TEST(SequenceFileTest, SetupLines)
{
    struct Case {
        const char* line;
        bool parsed;
        seqfile::SetupKey key;
        uint32_t value;
    };
    // 274 must not be cut to a byte, since 274 - 256 = 18 would pass as a valid count. Only the
    // full word 16BT_EXTENDED gives mode 1; the shortened 16BT_EXT is still accepted, but as mode
    // 0.
    const Case cases[] = {
        {"Channels: 18", true, seqfile::SetupKey::Channels, 18},
        {"Channels:274", true, seqfile::SetupKey::Channels, 274},  // kept wide, refused later
        {"Channels:", false, seqfile::SetupKey::None, 0},
        {"Channels:x", false, seqfile::SetupKey::None, 0},
        {"NoOfScenes: 12", true, seqfile::SetupKey::Scenes, 12},
        {"NoOfScenes:", false, seqfile::SetupKey::None, 0},
        {"DmxMode: 16BT_EXTENDED", true, seqfile::SetupKey::DmxMode, 1},
        {"DmxMode:16BT", true, seqfile::SetupKey::DmxMode, 0},
        {"DmxMode: 16BT_EXT", true, seqfile::SetupKey::DmxMode, 0},
        {"Comment", false, seqfile::SetupKey::None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        seqfile::SetupLine setup;
        EXPECT_EQ(seqfile::ParseSetupLine(c.line, setup), c.parsed);
        EXPECT_EQ(setup.key, c.key);
        EXPECT_EQ(setup.value, c.value);
    }
}

TEST(SequenceFileTest, SceneLines)
{
    struct Case {
        std::string line;
        uint32_t channels;
        bool parsed;
    };
    const Case cases[] = {
        {"3;2000;" + Values(18) + ";\"Hello\";", 18, true},
        {"3;2000;" + Values(18) + ";", 18, true},
        {"3; 2000; " + Values(24) + ";", 24, true},
        {"3;2000;" + Values(17) + ";", 18, false},        // one value too few
        {"3;2000;" + Values(19) + ";", 18, false},        // one too many
        {"3;2000;" + Values(18, 256) + ";", 18, false},   // above 255
        {"3;2000;" + Values(20) + ";", 20, false},        // not a channel count of a personality
        {"x3;2000;" + Values(18) + ";", 18, false},
        {"", 18, false},
        {"3", 18, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        seqfile::Scene scene;
        EXPECT_EQ(seqfile::ParseSceneLine(c.line.c_str(), c.channels, scene), c.parsed);
    }
    seqfile::Scene scene;
    // With 29 channels the last value sits at index 28. The text is cut to its first 15 characters
    // and still ends with a terminator.
    ASSERT_TRUE(seqfile::ParseSceneLine(("12;250;" + Values(29, 255) + ";\"A text longer than fifteen\";").c_str(), 29, scene));
    EXPECT_EQ(scene.number, 12u);
    EXPECT_EQ(scene.timeMs, 250u);
    EXPECT_EQ(scene.count, 29u);
    EXPECT_EQ(scene.values[28], 255);
    EXPECT_STREQ(scene.text, "A text longer t");
}

TEST(SequenceFileTest, OnlyATrailingCarriageReturnIsStripped)
{
    for (const char* line : {"", "\r", "abc\r", "abc"}) {
        // The function writes into its argument, so the literal is copied first; the longest one
        // needs 5 of the 8 bytes.
        char buffer[8];
        std::strcpy(buffer, line);
        seqfile::StripCarriageReturn(buffer);
        std::string expected = line;
        if (!expected.empty() && expected.back() == '\r') expected.pop_back();
        EXPECT_EQ(buffer, expected);
    }
}

}  // namespace
