/*
 * Checks the message classes and their streamers apart from the running system: registration by
 * name, the three text formats, defaults, and the reading of text back into fields. Two helpers
 * carry most of the tests. Both first let the streamer describe a message, which ties its field
 * list to that object, and then write or read the lines in the chosen format. The remaining tests
 * call the message methods or the field streamer directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/bus/GeneralMsgStreamer.h"
#include "framework/bus/GeneralMsgs.h"
#include "framework/bus/MsgDatabase.h"
#include "messages/ConfMsgs.h"
#include "messages/EffectCtrlMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"
#include "messages/StorMsgs.h"

namespace {

// The description must come before the output, as it tells the streamer which object to read. The
// cast is needed because the same description also serves for writing into a message. Each line
// gets a newline, the last one too, so expected texts end with one.
std::string text(const GeneralMsg& msg, GeneralMsgStreamer& streamer, int format)
{
    streamer.describe(const_cast<GeneralMsg&>(msg));
    StringList lines;
    streamer.GetAsFormat(format, lines);
    std::string all;
    for (size_t i = 0; i < lines.Count(); ++i) {
        all += lines.At(i);
        all += '\n';
    }
    return all;
}

// Returns the streamer's answer unchanged. In the tests below 0 means a complete message, 6 a
// DebugStatMsg with only some of its four fields given, 11 a line that fits no field or value, and
// 1 a wrong frame.
int setFrom(GeneralMsg& msg, GeneralMsgStreamer& streamer, int format, std::initializer_list<const char*> lines)
{
    streamer.describe(msg);
    StringList list;
    for (const char* line : lines) {
        list.Add(line);
    }
    return streamer.SetFromFormat(format, list);
}

TEST(MessageDefinitionTest, ClassesOfTheCoreAreRegisteredByName)
{
    // Spelt out: a class dropped by the linker or misnamed fails here.
    for (const char* name : {"SetDefaultMsg", "SomeConfMsgIsChangedMsg", "SomeStorMsgIsChangedMsg", "InitMsg",
                             "ErrorStatMsg", "ModuleStateStatMsg", "SystemStateStatMsg", "ModuleStateCtrlMsg",
                             "SystemStateCtrlMsg"}) {
        StringList lines;
        EXPECT_EQ(0, TheDatabase.getAsFormatByName(0, name, lines)) << name;
    }
    // Asked by class and not by name, so this message is only checked for being registered.
    EXPECT_TRUE(TheDatabase.isRegistered(msgClass<ShellOutMsg>()));
}

TEST(MessageDefinitionTest, FormatsOfEachLayout)
{
    // The same three values go through each format: 0 gives type, name and value, 1 only name and
    // value, and 2 XML-like lines with a closing tag.
    ModuleStateStatMsg msg;
    msg.m_state = 3;
    msg.m_status = 2;
    msg.m_handle = 7;
    ModuleStateStatMsgStreamer streamer;
    EXPECT_EQ("message ModuleStateStatMsg\n"
              "enum m_state = 3\n"
              "enum m_status = 2\n"
              "unsigned int m_handle = 7\n",
              text(msg, streamer, 0));
    EXPECT_EQ("ModuleStateStatMsg\nm_state 3\nm_status 2\nm_handle 7\n", text(msg, streamer, 1));
    EXPECT_EQ("<message name=\"ModuleStateStatMsg\">\n"
              "<entity type=\"enum\" name=\"m_state\">3</entity>\n"
              "<entity type=\"enum\" name=\"m_status\">2</entity>\n"
              "<entity type=\"unsigned int\" name=\"m_handle\">7</entity>\n"
              "</message>\n",
              text(msg, streamer, 2));
}

TEST(MessageDefinitionTest, NestedRecordsArraysAndHiddenFields)
{
    PanTiltCtrlMsg panTilt;
    PanTiltCtrlMsgStreamer streamer;
    const std::string lines = text(panTilt, streamer, 1);
    // The leading newline ties the match to the start of a line, and the run of four lines also
    // fixes the field order.
    EXPECT_NE(std::string::npos, lines.find("\npan.mode 2\npan.function 0\npan.position 50\npan.speed 100\n"));
    EXPECT_NE(std::string::npos, lines.find("\ntilt.shortcut 0\n"));
    EXPECT_EQ(std::string::npos, lines.find("maxSpeed"));
    // The header line counts as one, so the streamer describes 16 fields.
    EXPECT_EQ(17u, streamer.fields().size() + 1);
    // Fields left out of the text still get their values on construction.
    EXPECT_FLOAT_EQ(100.0f, panTilt.pan.reserved);
    EXPECT_FLOAT_EQ(100.0f, panTilt.tilt.maxSpeed);

    DebugStatMsg debug;
    DebugStatMsgStreamer debugStreamer;
    // An empty text is written as "-", so the line still has a value after the name.
    EXPECT_EQ("DebugStatMsg\nm_Text[0] -\nm_Text[1] -\nm_Number[0] 0\nm_Number[1] 0\n", text(debug, debugStreamer, 1));

    BasePcbTempStatMsg temperature;
    BasePcbTempStatMsgStreamer tempStreamer;
    EXPECT_EQ("BasePcbTempStatMsg\nsensor.valid 0\nsensor.id 0\nsensor.temperature 0\n",
              text(temperature, tempStreamer, 1));
    // The range limits are part of the sensor record although the text above shows only three of
    // its fields.
    EXPECT_FLOAT_EQ(-50.0f, temperature.sensor.rangeLow);
    EXPECT_FLOAT_EQ(150.0f, temperature.sensor.rangeHigh);

    PcbInfoBaseStorMsg pcb;
    pcb.m_ProdDate.tm_year = 124;
    ModuleDataCmyStorMsgStreamer pcbStreamer;
    // The year is written as the structure holds it, 124, without adding 1900.
    EXPECT_NE(std::string::npos, text(pcb, pcbStreamer, 0).find("\nsigned int m_ProdDate.tm_year = 124\n"));
}

TEST(MessageDefinitionTest, DefaultsConstructionOnlyValuesAndAlternates)
{
    FixtureNameConfMsg name;
    EXPECT_STREQ("Name undefined", name.fixtureName.name);
    std::strcpy(name.fixtureName.name, "Stage left");
    name.setDefault();
    // The name gets its text on construction only; setting the defaults does not bring "Name
    // undefined" back.
    EXPECT_STREQ("Stage left", name.fixtureName.name);

    DimmerCurveConfMsg curve;
    EXPECT_EQ(1, curve.m_dimmercurve);
    curve.setAlternateDefault();
    EXPECT_EQ(0, curve.m_dimmercurve);
    curve.setDefaultValues();
    EXPECT_EQ(1, curve.m_dimmercurve);
    // Called through the base class, as code that does not know the concrete message would do it.
    ConfMsg& anyConf = name;
    anyConf.setAlternateDefault();  // a class without alternates answers with its defaults
    EXPECT_STREQ("Stage left", name.fixtureName.name);

    ErrorStatMsg error;
    EXPECT_EQ(0, error.errorCode);
    error.errorCode = 40;
    error.errorSet = 1;
    error.setDefault();
    // Construction gives 0, but setting the defaults keeps the reported error and its flag.
    EXPECT_EQ(40, error.errorCode);
    EXPECT_EQ(1u, error.errorSet);

    LampOnCounterStorMsg lampOn;
    EXPECT_EQ(240u, lampOn.m_totalCounter);
    EXPECT_EQ(240u, lampOn.m_resetCounter);
    EXPECT_EQ(0u, lampOn.m_timedCounter);
    lampOn.m_totalCounter = 1;
    lampOn.setDefault();
    // The storage message does have defaults of its own when asked directly, although the database
    // reset leaves such messages as they are.
    EXPECT_EQ(240u, lampOn.m_totalCounter);

    ShutterCalibrationStorMsg calibration;  // no constructor of its own
    EXPECT_FLOAT_EQ(0.0f, calibration.value);
    BaseFan1StatMsg fan;
    fan.fanSpeed = 12.0f;
    fan.setDefault();
    EXPECT_FLOAT_EQ(0.0f, fan.fanSpeed);
    // The size is that of the concrete class, including its own fields.
    EXPECT_EQ(sizeof(BaseFan1StatMsg), fan.GetSize());
}

TEST(MessageDefinitionTest, ExtraOperationsAndTheShellLine)
{
    DmxLiveStatMsg live;
    uint8_t values[60];
    for (int i = 0; i < 60; ++i) {
        // Slot i holds i + 1, so each slot can be told from its neighbour.
        values[i] = static_cast<uint8_t>(i + 1);
    }
    live.m_values[0] = 0;
    live.setData(values, 60);
    EXPECT_EQ(50, live.getValue(49));
    // The 51st value was 51, but only 50 slots are kept, and an index behind them answers 0.
    EXPECT_EQ(0, live.getValue(50));

    EXPECT_EQ(128u, sizeof(ShellOutMsg));
    const std::string longLine(200, 'x');
    ShellOutMsg line(longLine.c_str());
    // The 200 characters are cut to 119, so that the text keeps its terminator.
    EXPECT_EQ(119u, std::strlen(line.text()));
    EXPECT_STREQ("", ShellOutMsg().text());
}

TEST(MessageDefinitionTest, ReadingAnswersAndTheirEdgeCases)
{
    DebugStatMsg debug;
    DebugStatMsgStreamer streamer;
    // Cut to the room of 21 bytes, and no trace of a longer earlier text.
    EXPECT_EQ(6, setFrom(debug, streamer, 1, {"DebugStatMsg", "m_Text[0] abcdefghijklmnopqrstuvwxyz"}));
    // Of the 26 letters 20 remain, and the last of the 21 bytes is the terminator.
    EXPECT_STREQ("abcdefghijklmnopqrst", debug.m_Text[0]);
    EXPECT_EQ(6, setFrom(debug, streamer, 1, {"DebugStatMsg", "m_Text[0] ab"}));
    EXPECT_STREQ("ab", debug.m_Text[0]);
    // Compares the whole field: the bytes behind "ab" must be zero, or the tail of the longer text
    // would still be there.
    EXPECT_EQ(0, std::memcmp(debug.m_Text[0], "ab\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 21));
    // Any order is accepted; a line of no field gives 11.
    EXPECT_EQ(0, setFrom(debug, streamer, 1,
                         {"DebugStatMsg", "m_Number[1] 5", "m_Text[1] b", "m_Number[0] -4", "m_Text[0] a"}));
    EXPECT_EQ(-4, debug.m_Number[0]);
    EXPECT_EQ(11, setFrom(debug, streamer, 1, {"DebugStatMsg", "m_Number[0] 9", "m_Nothing 1"}));
    // The good line before the unknown one has taken effect, so an answer of 11 does not mean that
    // the message is unchanged.
    EXPECT_EQ(9, debug.m_Number[0]);
    EXPECT_EQ(11, setFrom(debug, streamer, 1, {"DebugStatMsg", "m_Number[0] nine"}));
    // A value that cannot be read as a number leaves the field as it was.
    EXPECT_EQ(9, debug.m_Number[0]);
    // The class name must match in case as well.
    EXPECT_EQ(1, setFrom(debug, streamer, 1, {"debugstatmsg", "m_Number[0] 1"}));
    // Format 2 needs its closing line.
    EXPECT_EQ(1, setFrom(debug, streamer, 2,
                         {"<message name=\"DebugStatMsg\">", "<entity type=\"signed int\" name=\"m_Number[0]\">3</entity>"}));
    // Neither the 1 under the misspelt name nor the 3 without a closing line was stored: a wrong
    // frame is refused before any field changes.
    EXPECT_EQ(9, debug.m_Number[0]);
    EXPECT_EQ(6, setFrom(debug, streamer, 2,
                         {"<message name=\"DebugStatMsg\">", "<entity type=\"signed int\" name=\"m_Number[0]\">3</entity>",
                          "</message>"}));
    EXPECT_EQ(3, debug.m_Number[0]);

    InitMsg init;
    InitMsgStreamer initStreamer;
    // A value other than 0 reads as true, so 2 is accepted.
    EXPECT_EQ(6, setFrom(init, initStreamer, 0, {"message InitMsg", "bool IsInited = 2"}));
    EXPECT_TRUE(init.IsInited);
    EXPECT_EQ(6, setFrom(init, initStreamer, 0, {"message InitMsg", "bool IsInited = 0"}));
    EXPECT_FALSE(init.IsInited);
}

TEST(MessageDefinitionTest, NarrowAndFloatingFields)
{
    PcbInfoBaseStorMsg pcb;
    ModuleDataCmyStorMsgStreamer streamer;
    // 65535 and 18446744073709551615 are the largest values of 16 and 64 bits, and 200 would not
    // fit a signed byte. A field read with the wrong width or sign would show here.
    EXPECT_EQ(6, setFrom(pcb, streamer, 1, {"ModuleDataCmyStorMsg", "m_Revision 200", "m_ModuleType 65535",
                                             "m_SerialNo 18446744073709551615"}));
    EXPECT_EQ(200, pcb.m_Revision);
    EXPECT_EQ(65535, pcb.m_ModuleType);
    EXPECT_EQ(18446744073709551615ull, pcb.m_SerialNo);
    EXPECT_EQ(0u, pcb.m_PartNo);  // the narrow fields did not spill into their neighbours

    FanStatMsg fan;
    MessageStreamer<FanStatMsg> fanStreamer;
    fan.fanSpeed = 100.0f;
    EXPECT_EQ("FanStatMsg\nfanSpeed 100\n", text(fan, fanStreamer, 1));
    fan.fanSpeed = 0.5f;
    EXPECT_EQ("FanStatMsg\nfanSpeed 0.5\n", text(fan, fanStreamer, 1));
    fan.fanSpeed = 1234567.0f;
    // Floats are written with six significant digits, so 1234567 becomes 1.23457e+06 and does not
    // survive a round trip exactly.
    EXPECT_EQ("FanStatMsg\nfanSpeed 1.23457e+06\n", text(fan, fanStreamer, 1));
    EXPECT_EQ(0, setFrom(fan, fanStreamer, 1, {"FanStatMsg", "fanSpeed -2.5e1"}));
    EXPECT_FLOAT_EQ(-25.0f, fan.fanSpeed);
}

TEST(MessageDefinitionTest, UnknownTypeCodeWritesTheFailureLine)
{
    uint32_t value = 1;
    // The cast forces a type code that the streamer does not know, with a valid value behind it,
    // so only the code can cause the failure.
    FieldDescriptor bad{&value, "x", static_cast<TypeCode>(16), 0};
    std::string line;
    GeneralObjectStreamer::GetAsFormat(bad, 0, line);
    EXPECT_EQ("GeneralObjectStreamer::GetAsFormat(stream) failed", line);
    GeneralObjectStreamer::GetAsFormat(bad, 3, line);
    // An unknown format gives an empty line and no failure text. It also shows that the earlier
    // content is replaced and not added to.
    EXPECT_EQ("", line);
}

}  // namespace
