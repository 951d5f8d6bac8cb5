// The factory reset (database command 3) over the whole vocabulary.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/bus/MsgDatabase.h"
#include "messages/CalibrationCtrlMsgs.h"
#include "messages/ConfMsgs.h"
#include "messages/EffectCtrlMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"
#include "messages/StorMsgs.h"
#include "tests/messages/GoldenDefaults.h"
#include "tests/messages/MessageText.h"
#include "tests/messages/PostLog.h"
#include "tests/support/VirtualTimeFixture.h"

namespace {

// Carried fields without a factory value: a reset keeps what they hold.
const std::map<std::string, std::set<std::string>> FieldsWithoutDefault = {
    {"BalastIntensityCtrlMsg", {"balastIntensity.functionSlave"}},
    {"ComModeCtrlMsg", {"m_dmxChannels"}},
    {"ErrorStatMsg", {"errorCode", "errorSet"}},
    {"ErrorTestCtrlMsg", {"errorTest"}},
    {"FixtureNameConfMsg", {"fixtureName.name"}},
    {"FixtureSerialNrConfMsg", {"serialNr.nr"}},
    {"GlobalPanTiltCtrlMsg", {"m_blackOut"}},
};

// What a reset leaves of a message that held the changed lines.
std::vector<std::string> expectedAfterReset(const GoldenMessage& golden, const std::vector<std::string>& changed)
{
    // The reset leaves storage messages alone, so they keep the changed lines in full.
    if (golden.family == "StorMsg") {
        return changed;
    }
    std::vector<std::string> expected = golden.lines;
    const auto kept = FieldsWithoutDefault.find(golden.name);
    for (size_t i = 1; i < expected.size() && kept != FieldsWithoutDefault.end(); ++i) {
        for (const std::string& field : kept->second) {
            // The blank before the name and the " = " after it make the whole name match, so
            // "errorCode" is found in "<type> errorCode = 0" but not inside a longer name.
            if (expected[i].find(" " + field + " = ") != std::string::npos) {
                expected[i] = changed[i];
            }
        }
    }
    return expected;
}

class FactoryResetTest : public VirtualTimeFixture {
protected:
    // Runs the body in a task of its own and lets 10 virtual seconds pass. An assertion that fails
    // in the body ends only the body, and the checks after this call still run.
    void inTask(std::function<void()> body)
    {
        spawn("test", 100, std::move(body));
        runFor(10.0);
    }
};

// Starts from a newly constructed message, so the fields that the change does not set hold their
// construction values.
template <class Msg, class Change>
void storeChanged(Change change)
{
    Msg msg;
    change(msg);
    TheDatabase.store(msg);
}

// Returns a copy. If the database has no such message, the test is marked failed and the
// constructed values come back.
template <class Msg>
Msg latest()
{
    Msg msg;
    EXPECT_EQ(TheDatabase.getLatest(msg), 0);
    return msg;
}

}  // namespace

// Gives each golden message other values, runs the reset and compares the texts with the expected
// ones. It also checks which of five watched messages the reset posts.
TEST_F(FactoryResetTest, GivesEveryConfCtrlAndStatMessageItsDefaultsAndKeepsStorageMessages)
{
    std::map<std::string, std::vector<std::string>> changed;
    std::vector<std::string> posted;
    inTask([&] {
        TheDatabase.enableStore(true);
        for (const GoldenMessage& message : goldenDefaults()) {
            changed[message.name] = withOtherValues(message.lines);
            ASSERT_EQ(setFromText(0, changed[message.name]), 0) << message.name;
        }
        // Created only after the changed values are in, so that the log holds the posts of the
        // reset and not those of the filling.
        PostLog log;
        log.watch<SystemStateCtrlMsg>([](auto& msg) { return "SystemState " + std::to_string(msg.m_state); });
        log.watch<ModuleStateCtrlMsg>([](auto& msg) {
            return "ModuleState " + std::to_string(msg.m_state) + " " + std::to_string(msg.m_handle);
        });
        log.watch<ResetTriggerCtrlMsg>([](auto& msg) { return "ResetTrigger " + std::to_string(msg.m_ResetType); });
        log.watch<ResetMotorsCtrlMsg>([](auto& msg) { return "ResetMotors " + std::to_string(msg.m_ResetType); });
        log.watch<ErrorStatMsg>([](auto& msg) {
            return "Error " + std::to_string(msg.errorCode) + " " + std::to_string(msg.errorSet);
        });
        TheDatabase.visitAll(3);
        // Copied out because the log ends with the task body, while the checks follow outside it.
        posted = log.lines;
    });

    for (const GoldenMessage& message : goldenDefaults()) {
        EXPECT_EQ(textOf(0, message.name), expectedAfterReset(message, changed[message.name])) << message.name;
    }
    // The error report is re-posted with the values it held.
    const std::vector<std::string>& error = changed["ErrorStatMsg"];
    const std::set<std::string> expectedPosts = {"SystemState 0", "ModuleState 0 0", "ResetTrigger 5", "ResetMotors 5",
                                                 "Error " + fieldValue(error, "errorCode") + " " +
                                                     fieldValue(error, "errorSet")};
    // Compared as sets, since the order of the posts does not matter. The size check below catches
    // a message posted twice, which the set would hide.
    EXPECT_EQ(std::set<std::string>(posted.begin(), posted.end()), expectedPosts);
    EXPECT_EQ(posted.size(), expectedPosts.size());
    restoreGoldenTexts();
}

// Sets fields that a comparison of texts would miss and reads them back from the message objects
// after the reset. Most keep their value; those with a factory value return to it.
TEST_F(FactoryResetTest, KeepsTheFieldsThatTheTextFormDoesNotCarryUnlessTheyHaveDefaults)
{
    inTask([&] {
        TheDatabase.enableStore(true);
        storeChanged<PanTiltCtrlMsg>([](auto& msg) {
            msg.pan.reserved = 7.0f;
            msg.pan.maxSpeed = 8.0f;
            msg.pan.functionSlave = 3;
            // The one field of this group with a factory value: it goes back to 50 while its three
            // neighbours keep 7, 8 and 3.
            msg.pan.position = 1.0f;
        });
        storeChanged<CyanMixerCtrlMsg>([](auto& msg) { msg.cyan.fixedIndex = 9; });
        // The constructed value is 1, so 0 is the change that lets the reset show.
        storeChanged<GlobalEffectCtrlMsg>([](auto& msg) { msg.m_reserved = 0; });
        storeChanged<AnimationCalCtrlMsg>([](auto& msg) {
            msg.animationAxis.offset = 3.0f;
            msg.animationWheel.offset = 4.0f;
        });
        storeChanged<DimmerAdjustExitCtrlMsg>([](auto& msg) { msg.dimmer1 = 0.5; });
        storeChanged<DmxLiveStatMsg>([](auto& msg) {
            const uint8_t slots[] = {11, 22, 33};
            msg.setData(slots, 3);
        });
        storeChanged<BasePcbTempStatMsg>([](auto& msg) {
            msg.sensor.rangeLow = 10.0f;
            // With the lower limit at 10, the default of 0.0 is below the range and is raised to
            // 10, so neither 40 nor 0 may remain.
            msg.sensor.temperature = 40.0f;
        });
        // The same rule from the other side: 0.0 lies above an upper limit of -5 and is lowered to
        // -5.
        storeChanged<PsuPcbTempStatMsg>([](auto& msg) { msg.sensor.rangeHigh = -5.0f; });

        TheDatabase.visitAll(3);

        const PanTiltCtrlMsg panTiltAfter = latest<PanTiltCtrlMsg>();
        EXPECT_EQ(panTiltAfter.pan.reserved, 7.0f);
        EXPECT_EQ(panTiltAfter.pan.maxSpeed, 8.0f);
        EXPECT_EQ(panTiltAfter.pan.functionSlave, 3u);
        EXPECT_EQ(panTiltAfter.pan.position, 50.0f);
        EXPECT_EQ(latest<CyanMixerCtrlMsg>().cyan.fixedIndex, 9u);
        EXPECT_EQ(latest<GlobalEffectCtrlMsg>().m_reserved, 1u);
        EXPECT_EQ(latest<AnimationCalCtrlMsg>().animationAxis.offset, 0.0f);
        EXPECT_EQ(latest<AnimationCalCtrlMsg>().animationWheel.offset, 0.0f);
        EXPECT_EQ(latest<DimmerAdjustExitCtrlMsg>().dimmer1, 0.5);
        // The third slot still holds 33, so the reset does not clear the live data.
        EXPECT_EQ(latest<DmxLiveStatMsg>().getValue(2), 33);
        // The default temperature is 0.0 limited to the sensor's range.
        EXPECT_EQ(latest<BasePcbTempStatMsg>().sensor.temperature, 10.0f);
        EXPECT_EQ(latest<BasePcbTempStatMsg>().sensor.rangeLow, 10.0f);
        EXPECT_EQ(latest<PsuPcbTempStatMsg>().sensor.temperature, -5.0f);
    });
}
