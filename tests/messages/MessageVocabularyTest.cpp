// Every message class of the vocabulary against the golden file of factory defaults:
// its registration, its family, its defaults and its text form in all three formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "framework/MessageFamilies.h"
#include "framework/MsgDatabase.h"
#include "framework/StringList.h"
#include "messages/CalibrationCtrlMsgs.h"
#include "messages/ConfMsgs.h"
#include "messages/EffectCtrlMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"
#include "messages/StorMsgs.h"
#include "tests/messages/GoldenDefaults.h"
#include "tests/messages/MessageText.h"

namespace {

// The classes outside the four families, registered by the message core.
const std::set<std::string> NoFamily = {"SetDefaultMsg", "SomeConfMsgIsChangedMsg", "SomeStorMsgIsChangedMsg",
                                        "InitMsg"};

std::vector<std::string> firstLinesWritten;

void recordFirstLine(StringList& lines)
{
    firstLinesWritten.push_back(lines.Count() > 0 ? lines.At(0) : "");
}

std::set<std::string> goldenNamesOf(const std::string& family)
{
    std::set<std::string> names;
    for (const GoldenMessage& message : goldenDefaults()) {
        if (message.family == family) {
            names.insert(message.name);
        }
    }
    return names;
}

// The class names that a database command makes write their text (commands 1 and 2).
std::set<std::string> namesWrittenBy(int32_t command)
{
    firstLinesWritten.clear();
    TheDatabase.visitAll(command);
    std::set<std::string> names;
    for (const std::string& line : firstLinesWritten) {
        const std::string prefix = "<message name=\"";
        EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
        names.insert(line.substr(prefix.size(), line.size() - prefix.size() - 2));
    }
    return names;
}

}  // namespace

TEST(MessageVocabulary, GoldenFileHoldsTheTablesClassCounts)
{
    EXPECT_EQ(goldenNamesOf("ConfMsg").size(), 41u);
    EXPECT_EQ(goldenNamesOf("CtrlMsg").size(), 112u);
    EXPECT_EQ(goldenNamesOf("StatMsg").size(), 41u);
    EXPECT_EQ(goldenNamesOf("StorMsg").size(), 46u);
}

TEST(MessageVocabulary, EveryClassOfTheTablesIsRegisteredAndNothingElse)
{
    std::set<std::string> registered;
    for (uint32_t i = 0; i < TheDatabase.registeredCount(); ++i) {
        const std::string name = TheDatabase.streamerNameAt(i);
        if (!name.empty() && NoFamily.count(name) == 0) {
            EXPECT_TRUE(registered.insert(name).second) << "registered twice: " << name;
        }
    }
    std::set<std::string> golden;
    for (const GoldenMessage& message : goldenDefaults()) {
        golden.insert(message.name);
    }
    std::vector<std::string> missing;
    std::vector<std::string> extra;
    std::set_difference(golden.begin(), golden.end(), registered.begin(), registered.end(), std::back_inserter(missing));
    std::set_difference(registered.begin(), registered.end(), golden.begin(), golden.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << "not registered: " << ::testing::PrintToString(missing);
    EXPECT_TRUE(extra.empty()) << "not in the tables: " << ::testing::PrintToString(extra);
}

TEST(MessageVocabulary, EveryPrototypeStartsWithTheDefaultsOfTheTables)
{
    for (const GoldenMessage& message : goldenDefaults()) {
        EXPECT_EQ(textOf(0, message.name), message.lines) << message.name;
    }
}

TEST(MessageVocabulary, ConfigurationAndStorageFamiliesWriteTheirOwnClassesOnly)
{
    ConfMsg::setTextWriter(recordFirstLine);
    EXPECT_EQ(namesWrittenBy(1), goldenNamesOf("ConfMsg"));
    ConfMsg::setTextWriter(nullptr);

    StorMsg::setTextWriter(recordFirstLine);
    EXPECT_EQ(namesWrittenBy(2), goldenNamesOf("StorMsg"));
    StorMsg::setTextWriter(nullptr);
}

// The classes whose names do not end in their family's name.
static_assert(std::is_base_of_v<StatMsg, BallastUpdateHwRevisionCtrlMsg>);
static_assert(std::is_base_of_v<CtrlMsg, PanTiltFeedbackEnabledMsg>);
static_assert(std::is_base_of_v<CtrlMsg, PanTiltInitPositionMsg>);
static_assert(std::is_base_of_v<CtrlMsg, PanTiltMotorEnabledMsg>);
static_assert(std::is_base_of_v<CtrlMsg, PanTiltSpeedLimitMsg>);

class MessageRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(MessageRoundTrip, EveryClassKeepsNonDefaultValues)
{
    const int format = GetParam();
    for (const GoldenMessage& message : goldenDefaults()) {
        const std::vector<std::string> changed = withOtherValues(message.lines);
        ASSERT_EQ(setFromText(0, changed), 0) << message.name;
        ASSERT_EQ(textOf(0, message.name), changed) << message.name;

        const std::vector<std::string> written = textOf(format, message.name);
        ASSERT_EQ(setFromText(0, message.lines), 0) << message.name;
        EXPECT_EQ(setFromText(format, written), 0) << message.name;
        EXPECT_EQ(textOf(0, message.name), changed) << message.name << " in format " << format;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, MessageRoundTrip, ::testing::Values(0, 1, 2));
