// The operations of single message classes beyond their fields and defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "framework/bus/MsgDatabase.h"
#include "framework/util/StringList.h"
#include "messages/ConfMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"
#include "messages/StorMsgs.h"
#include "tests/messages/MessageText.h"
#include "tests/support/VirtualTimeFixture.h"

TEST(ComDmxConfMsgTest, AlternateDefaultsDifferOnlyInThePersonality)
{
    ComDmxConfMsg alternate;
    // Moved off their defaults first, so the expected text, with both back at 1, shows that
    // setAlternateDefault rewrites these fields too and does not just change the personality.
    alternate.m_dmxAddress = 77;
    alternate.m_dmxLampOff = 0;
    alternate.setAlternateDefault();
    ComDmxConfMsgStreamer streamer;
    EXPECT_EQ(textOf(alternate, streamer),
              (std::vector<std::string>{"message ComDmxConfMsg", "enum m_mode = 0", "unsigned int m_dmxAddress = 1",
                                        "unsigned int m_fixtureID = 0", "enum m_autoLampOn = 0",
                                        "unsigned int m_dmxLampOff = 1", "unsigned int m_dmxReset = 1",
                                        "enum m_dmxFourRay = 0", "enum m_dmxChan = 1", "enum m_rdmChan = 1",
                                        "enum m_dmxTerminate = 0", "enum m_goboXfade = 0"}));

    DimmerCurveConfMsg curve;
    // The alternate value 0 differs from the ordinary factory value of 1.
    curve.setAlternateDefault();
    EXPECT_EQ(curve.m_dimmercurve, 0);
    LinkedZoomFocusConfMsg link;
    link.setAlternateDefault();
    EXPECT_EQ(link.m_LinkType, 0);
    // Every other class answers with its ordinary defaults.
    PanTiltLimitConfMsg limits;
    limits.m_panLimitMax = 1.0f;
    limits.setAlternateDefault();
    EXPECT_EQ(limits.m_panLimitMax, 360.0f);
}

TEST(ComDmxConfMsgTest, SetFourRaySelectsPersonalityOne)
{
    ComDmxConfMsg msg;
    // Starts from another personality, so that the 1 expected below can only come from setFourRay.
    msg.m_mode = 0;
    msg.setFourRay(2);
    EXPECT_EQ(msg.m_mode, 1);
    EXPECT_EQ(msg.m_dmxFourRay, 2);
}

TEST(SerialNrTextTest, KeepsAtMostNineteenCharacters)
{
    SerialNrText serial{};
    // The input has 23 characters. The first 19 stay, which leaves the last place of the 20-byte
    // array for the terminator.
    serial.set("(12)3456789012345678901");
    EXPECT_STREQ(serial.nr, "(12)345678901234567");
    char out[SerialNrText::Room];
    // With the buffer full of 'x', the comparison succeeds only if get writes a terminator of its
    // own.
    std::memset(out, 'x', sizeof(out));
    serial.get(out);
    EXPECT_STREQ(out, "(12)345678901234567");

    SerialNrText copy{};
    // The filler shows whether copy deals with the end of the array: the source text has five
    // characters, yet the last byte must be zero afterwards and not 'y'.
    std::memset(copy.nr, 'y', sizeof(copy.nr));
    serial.set("(01)2");
    copy.copy(serial);
    EXPECT_STREQ(copy.nr, "(01)2");
    EXPECT_EQ(copy.nr[SerialNrText::Room - 1], '\0');
}

TEST(ManualFanCtrlMsgTest, GetFanSpeedGivesTheLowEightBitsOfFansZeroToEight)
{
    ManualFanCtrlMsg msg;
    // Does not fit into eight bits: 300 - 256 = 44, the speed expected for index 2 below.
    msg.FanSpeed[2] = 300;
    struct Case {
        uint32_t index;
        uint8_t speed;
    };
    // Index 8 is the last fan and still gives the default 30. From 9 on the answer is 0, with 1000
    // as a case far outside the array.
    for (const Case& c : {Case{0, 30}, Case{2, 44}, Case{8, 30}, Case{9, 0}, Case{1000, 0}}) {
        EXPECT_EQ(msg.getFanSpeed(c.index), c.speed) << c.index;
    }
    EXPECT_FALSE(msg.isManualModeEnabled());
    msg.ManualModeEnabled = true;
    EXPECT_TRUE(msg.isManualModeEnabled());
}

TEST(ManualTemperatureCtrlMsgTest, GetTemperatureOfSensorsZeroToSix)
{
    ManualTemperatureCtrlMsg msg;
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(msg.getTemperature(i), 25.0f) << i;
    }
    // The first index past the seven sensors answers 0 instead of reading beyond them.
    EXPECT_EQ(msg.getTemperature(7), 0.0f);
}

TEST(UiInfoCtrlMsgTest, SettersShowProgressOnlyWhileShown)
{
    UiInfoCtrlMsg msg;
    // The second argument is the show flag. With 0 the given progress of 50 is dropped and the bar
    // stays at 0; the same call with 1 stores it.
    msg.setProgress(50, 0);
    EXPECT_EQ(msg.m_progressBar, 0);
    EXPECT_EQ(msg.m_show, 0u);
    msg.setProgress(50, 1);
    EXPECT_EQ(msg.m_progressBar, 50);
    EXPECT_EQ(msg.m_show, 1u);

    msg.set(812, 70, 1, 4);
    EXPECT_EQ(msg.m_textIndex, 812);
    EXPECT_EQ(msg.m_progressBar, 70);
    EXPECT_EQ(msg.m_handle, 4);
    // Hiding clears the bar although 90 is passed, while the handle is still taken over. The text
    // index is no argument of setInfo, so 812 from the call before must remain.
    msg.setInfo(90, 0, 5);
    EXPECT_EQ(msg.m_progressBar, 0);
    EXPECT_EQ(msg.m_handle, 5);
    EXPECT_EQ(msg.m_textIndex, 812);
}

// Adds nothing to the base; it gives the test a suite name of its own together with spawn and
// runFor.
class UiInfoHandleTest : public VirtualTimeFixture {};

TEST_F(UiInfoHandleTest, TasksNeverGetTheSameHandle)
{
    std::vector<int32_t> handles;
    for (const char* name : {"first", "second", "third"}) {
        // The tasks capture the vector by reference, so it has to live until runFor has let them
        // finish.
        spawn(name, 100, [&] {
            for (int i = 0; i < 4; ++i) {
                handles.push_back(UiInfoCtrlMsg::newHandle());
                // Yielding after each handle lets the tasks take turns, so the handles are drawn
                // interleaved and not four in a row by one task.
                rtos::Yield();
            }
        });
    }
    runFor(1.0);
    ASSERT_EQ(handles.size(), 12u);
    EXPECT_EQ(handles.front(), 0);
    // Three tasks with four calls each make 12 handles. A set of the same size proves that none
    // was given twice; the first being 0 and the largest 11 fits a counter without gaps.
    EXPECT_EQ(std::set<int32_t>(handles.begin(), handles.end()).size(), 12u);
    EXPECT_EQ(*std::max_element(handles.begin(), handles.end()), 11);
}

TEST(RdmUidStorMsgTest, SetUidWritesTwelveUpperCaseDigits)
{
    RdmUidStorMsg msg;
    msg.setUid({0x12, 0x34, 0xAB, 0xCD, 0x00, 0x01});
    EXPECT_STREQ(msg.RdmUid, "1234ABCD0001");
    // The first two bytes form the manufacturer and the last four the device number, most
    // significant byte first: AB CD 00 01 becomes 0xABCD0001.
    EXPECT_EQ(msg.getManufacturerId(), 0x1234);
    EXPECT_EQ(msg.getDeviceId(), 0xABCD0001u);
    uint8_t uid[6];
    msg.getUid(uid);
    EXPECT_EQ(std::vector<uint8_t>(uid, uid + 6), (std::vector<uint8_t>{0x12, 0x34, 0xAB, 0xCD, 0x00, 0x01}));
}

TEST(RdmUidStorMsgTest, DefaultUidAndUnparsablePairs)
{
    RdmUidStorMsg msg;
    EXPECT_EQ(msg.getManufacturerId(), 0x6B51);
    // 65536 is 0x00010000, so the default text ends in the digits 00010000.
    EXPECT_EQ(msg.getDeviceId(), 65536u);
    EXPECT_FALSE(msg.isInitialized());
    msg.setInitialized(1);
    EXPECT_TRUE(msg.isInitialized());

    // "zz" does not parse; the text ends after the fourth pair.
    std::strcpy(msg.RdmUid, "12zz5678");
    uint8_t uid[6];
    msg.getUid(uid);
    // A pair that does not parse gives 0 without stopping the pairs after it, and the two pairs
    // missing at the end give 0 as well.
    EXPECT_EQ(std::vector<uint8_t>(uid, uid + 6), (std::vector<uint8_t>{0x12, 0, 0x56, 0x78, 0, 0}));
}

TEST(RdmDeviceLabelStorMsgTest, LabelHoldsThirtyTwoCharacters)
{
    struct Case {
        std::string text;
        std::string label;
    };
    const std::string full32 = "Stage left wash, truss 2, unit 7";
    ASSERT_EQ(full32.size(), 32u);
    // The cases are an exact fit, a text cut after 32 characters, an empty one, and one whose line
    // feed, carriage return, tab and 0x7F each turn into one blank.
    for (const Case& c : {Case{full32, full32}, Case{full32 + "and more", full32}, Case{"", ""},
                          Case{"line\nfeed\rand\ttab\x7F", "line feed and tab "}}) {
        RdmDeviceLabelStorMsg msg;
        // Old bytes are made visible: if setLabel left out the terminator, the empty label would
        // come back as a row of 'x'.
        std::memset(msg.label, 'x', sizeof(msg.label));
        msg.setLabel(c.text.c_str());
        char out[RdmDeviceLabelStorMsg::LabelLength + 1];
        msg.getLabel(out);
        EXPECT_EQ(std::string(out), c.label) << c.text;
    }
    // A label taken from a 32-byte buffer without a terminator.
    char raw[32];
    // Copies exactly the 32 characters and no terminator, so setLabel must stop by count; looking
    // for the end of the text would read past the buffer.
    std::memcpy(raw, full32.data(), sizeof(raw));
    RdmDeviceLabelStorMsg msg;
    msg.setLabel(raw);
    EXPECT_EQ(std::string(msg.label), full32);
}

TEST(RdmDeviceLabelStorMsgTest, LabelWithLineBreaksStaysOneRecordOfTheStorageFile)
{
    RdmDeviceLabelStorMsg msg;
    msg.setLabel("Front\nof\r\nhouse");
    TheDatabase.store(msg);
    // This form of textOf reads the class's latest value from TheDatabase, which is why the
    // message is stored first.
    const std::vector<std::string> lines = textOf(2, "RdmDeviceLabelStorMsg");

    // As the storage file holds it: each line ended by a line feed, read back line by line.
    std::string file;
    for (const std::string& line : lines) {
        file += line + "\n";
    }
    std::vector<std::string> readBack;
    for (size_t start = 0; start < file.size();) {
        // Every line was given a line feed above, so the search always finds one and the loop ends
        // exactly at the end of the file text.
        const size_t end = file.find('\n', start);
        readBack.push_back(file.substr(start, end - start));
        start = end + 1;
    }
    // A line feed kept in the label would split its line in two and give more than three lines.
    EXPECT_EQ(readBack.size(), 3u);

    RdmDeviceLabelStorMsg other;
    // Replaces the stored label with the default, so the text loaded below can only come from the
    // lines read back.
    TheDatabase.store(other);
    EXPECT_EQ(setFromText(2, readBack), 0);
    RdmDeviceLabelStorMsg loaded;
    ASSERT_EQ(TheDatabase.getLatest(loaded), 0);
    // Carriage return and line feed are replaced one by one, hence the two blanks before "house".
    EXPECT_STREQ(loaded.label, "Front of  house");
    // TheDatabase is shared with other tests, so the default label is put back.
    TheDatabase.store(RdmDeviceLabelStorMsg());
}

TEST(TempStatMsgTest, DefaultTemperatureLiesInsideTheRange)
{
    ZoomFocusPcbTempStatMsg msg;
    // Zero has to lie between the two limits checked next, -50 and 150, so a fresh message does
    // not read as out of range.
    EXPECT_EQ(msg.sensor.temperature, 0.0f);
    EXPECT_EQ(msg.sensor.rangeLow, -50.0f);
    EXPECT_EQ(msg.sensor.rangeHigh, 150.0f);
}
