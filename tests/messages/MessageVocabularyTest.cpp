// Every message class of the vocabulary against the golden file of factory defaults:
// its registration, its family, its defaults and its text form in all three formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "framework/bus/MessageFamilies.h"
#include "framework/bus/MsgDatabase.h"
#include "framework/util/StringList.h"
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
    // A class that writes no lines still leaves an entry, an empty one, instead of passing
    // unnoticed.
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
    // The text writer of the family must be set before this call, since the names are taken from
    // what it records.
    TheDatabase.visitAll(command);
    std::set<std::string> names;
    for (const std::string& line : firstLinesWritten) {
        const std::string prefix = "<message name=\"";
        // Searching backwards from position 0 can match only at the very start of the line.
        EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
        // Drops the prefix and the last two characters, the closing quote and angle bracket, so
        // that just the class name is left.
        names.insert(line.substr(prefix.size(), line.size() - prefix.size() - 2));
    }
    return names;
}

}  // namespace

TEST(MessageVocabulary, GoldenFileHoldsTheClassesOfEveryFamily)
{
    // The other tests loop over the golden entries and would not miss one that is gone, so the
    // sizes are fixed here. A class added to a family needs its count raised as well.
    EXPECT_EQ(goldenNamesOf("ConfMsg").size(), 41u);
    EXPECT_EQ(goldenNamesOf("CtrlMsg").size(), 112u);
    EXPECT_EQ(goldenNamesOf("StatMsg").size(), 41u);
    EXPECT_EQ(goldenNamesOf("StorMsg").size(), 46u);
}

TEST(MessageVocabulary, EveryGoldenClassIsRegisteredAndNothingElse)
{
    std::set<std::string> registered;
    for (uint32_t i = 0; i < TheDatabase.registeredCount(); ++i) {
        const std::string name = TheDatabase.streamerNameAt(i);
        // Entries without a name are passed over, as are the classes of the message core, which
        // the golden file does not list.
        if (!name.empty() && NoFamily.count(name) == 0) {
            // The insert reports false for a name already in the set, which is how a double
            // registration is found.
            EXPECT_TRUE(registered.insert(name).second) << "registered twice: " << name;
        }
    }
    std::set<std::string> golden;
    for (const GoldenMessage& message : goldenDefaults()) {
        golden.insert(message.name);
    }
    std::vector<std::string> missing;
    std::vector<std::string> extra;
    // Both ranges must be sorted, which std::set provides. The two calls differ only in direction:
    // the first finds golden classes that are not registered, the second registered ones that are
    // not golden.
    std::set_difference(golden.begin(), golden.end(), registered.begin(), registered.end(), std::back_inserter(missing));
    std::set_difference(registered.begin(), registered.end(), golden.begin(), golden.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << "not registered: " << ::testing::PrintToString(missing);
    EXPECT_TRUE(extra.empty()) << "not in the golden file: " << ::testing::PrintToString(extra);
}

TEST(MessageVocabulary, EveryPrototypeStartsWithItsGoldenDefaults)
{
    for (const GoldenMessage& message : goldenDefaults()) {
        // Holds only while the prototypes are untouched, so tests that change them have to put the
        // golden lines back.
        EXPECT_EQ(textOf(0, message.name), message.lines) << message.name;
    }
}

TEST(MessageVocabulary, ConfigurationAndStorageFamiliesWriteTheirOwnClassesOnly)
{
    ConfMsg::setTextWriter(recordFirstLine);
    // Comparing whole sets catches both a class of the family that stays silent and a class of
    // another family that answers.
    EXPECT_EQ(namesWrittenBy(1), goldenNamesOf("ConfMsg"));
    ConfMsg::setTextWriter(nullptr);

    StorMsg::setTextWriter(recordFirstLine);
    EXPECT_EQ(namesWrittenBy(2), goldenNamesOf("StorMsg"));
    StorMsg::setTextWriter(nullptr);
}

// The classes whose names do not end in their family's name.
static_assert(std::is_base_of_v<StatMsg, BallastUpdateHwRevisionCtrlMsg>);
// The checks are settled at compile time, so moving one of these classes to another family stops
// the build.
static_assert(std::is_base_of_v<CtrlMsg, PanTiltFeedbackEnabledMsg>);
static_assert(std::is_base_of_v<CtrlMsg, PanTiltInitPositionMsg>);
static_assert(std::is_base_of_v<CtrlMsg, PanTiltMotorEnabledMsg>);
static_assert(std::is_base_of_v<CtrlMsg, PanTiltSpeedLimitMsg>);

// The room of every chars field, terminator included. The device label holds the 32
// characters of an RDM label and a terminator.
struct CharsRoom {
    const char* message;
    // Spelled as in the format-0 lines, with the path through nested members and the index of an
    // array element.
    const char* field;
    size_t room;
};
// The entry with "*" fits every message and stands last, so an entry for a particular class is
// found before it.
const CharsRoom CharsRooms[] = {
    {"FixtureNameConfMsg", "fixtureName.name", 30},
    {"FixtureSerialNrConfMsg", "serialNr.nr", 20},
    {"CustomTextCtrlMsg", "m_TextArray", 30},
    {"DebugStatMsg", "m_Text[0]", 21},
    {"DebugStatMsg", "m_Text[1]", 21},
    {"HardwareIdStatMsg", "m_pcbSerial", 11},
    {"HardwareIdStatMsg", "m_partNumber", 11},
    {"HardwareIdStatMsg", "m_productionDatetime", 21},
    {"ProductionInfoStatMsg", "m_orderNr", 12},
    {"ProductionInfoStatMsg", "m_productionDate", 5},
    {"SequenceStatMsg", "m_Text", 16},
    {"FixtureSerialNrStorMsg", "fixture.nr", 20},
    {"RdmDeviceLabelStorMsg", "label", 33},
    {"RdmUidStorMsg", "RdmUid", 16},
    {"*", "m_OrderNo", 16},  // every module and board production record
};

const CharsRoom* roomOf(const std::string& message, const std::string& field)
{
    for (const CharsRoom& entry : CharsRooms) {
        // The first fitting entry wins. The result points into the constant table and stays valid;
        // it is null if no entry fits.
        if ((entry.message == message || std::string(entry.message) == "*") && entry.field == field) {
            return &entry;
        }
    }
    return nullptr;
}

TEST(MessageVocabulary, CharsFieldsCutALongTextToTheirRoom)
{
    // Longer than the largest room in the table, 33, so every field has to cut it.
    const std::string longText(80, 'x');
    for (const GoldenMessage& message : goldenDefaults()) {
        for (size_t i = 1; i < message.lines.size(); ++i) {
            const std::string& line = message.lines[i];
            if (line.rfind("chars ", 0) != 0) {
                continue;
            }
            // The 6 is the length of "chars ": in "chars label = " the separator is at 11, and the
            // 5 characters from 6 on give "label".
            const std::string field = line.substr(6, line.find(" = ") - 6);
            const CharsRoom* room = roomOf(message.name, field);
            // A text field without an entry ends the test here, so a new one must be added to
            // CharsRooms.
            ASSERT_NE(room, nullptr) << message.name << " " << field;
            // Starts from the golden lines again for each field, so only one value is too long at
            // a time.
            std::vector<std::string> lines = message.lines;
            lines[i] = "chars " + field + " = " + longText;
            ASSERT_EQ(setFromText(0, lines), 0) << message.name;
            // One byte goes to the terminator: a room of 33 keeps 32 characters.
            EXPECT_EQ(fieldValue(textOf(0, message.name), field), std::string(room->room - 1, 'x'))
                << message.name << " " << field;
            // Puts the defaults back before the next field and for the tests that follow.
            ASSERT_EQ(setFromText(0, message.lines), 0) << message.name;
        }
    }
}

// The parameter is the number of the text format under test.
class MessageRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(MessageRoundTrip, EveryClassKeepsNonDefaultValues)
{
    const int format = GetParam();
    for (const GoldenMessage& message : goldenDefaults()) {
        const std::vector<std::string> changed = withOtherValues(message.lines);
        // The changed values are set and checked in format 0 first, so a later mismatch points to
        // the format under test.
        ASSERT_EQ(setFromText(0, changed), 0) << message.name;
        ASSERT_EQ(textOf(0, message.name), changed) << message.name;

        const std::vector<std::string> written = textOf(format, message.name);
        // Back to the defaults before reading: otherwise the changed values would still be there,
        // and a read that did nothing would pass.
        ASSERT_EQ(setFromText(0, message.lines), 0) << message.name;
        EXPECT_EQ(setFromText(format, written), 0) << message.name;
        EXPECT_EQ(textOf(0, message.name), changed) << message.name << " in format " << format;
    }
    // Each round leaves its class with changed values, so all of them are set back for the tests
    // that expect defaults.
    restoreGoldenTexts();
}

// Format 0 is included although it also serves for the checks, so its own text is read back after
// a reset like the others.
INSTANTIATE_TEST_SUITE_P(Formats, MessageRoundTrip, ::testing::Values(0, 1, 2));
