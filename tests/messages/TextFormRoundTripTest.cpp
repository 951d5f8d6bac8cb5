// Every registered class goes through the three text formats with values that are
// not its defaults. The fields and their types are taken from the class's own
// format-0 text, so a class added to the vocabulary is covered without a change here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/bus/MsgDatabase.h"
#include "framework/util/StringList.h"

namespace {

struct Field {
    std::string type;
    std::string name;
};

// "message M" then "T N = V" lines.
std::vector<Field> fieldsOf(const StringList& format0)
{
    static const char* const Types[] = {"unsigned long long", "signed long long", "long double", "unsigned short",
                                        "signed short",       "unsigned char",    "signed char", "unsigned long",
                                        "signed long",        "unsigned int",     "signed int",  "double",
                                        "float",              "bool",             "chars",       "enum"};
    std::vector<Field> fields;
    for (size_t i = 1; i < format0.Count(); ++i) {
        const std::string line = format0.At(i);
        for (const char* type : Types) {
            const std::string prefix = std::string(type) + " ";
            if (line.rfind(prefix, 0) == 0) {
                const size_t equals = line.find(" = ", prefix.size());
                fields.push_back({type, line.substr(prefix.size(), equals - prefix.size())});
                break;
            }
        }
    }
    return fields;
}

// A value of the type that differs from every default of the tables; the index
// makes neighbouring fields differ.
std::string patternValue(const std::string& type, size_t index)
{
    const std::string n = std::to_string(index + 3);
    if (type == "enum" || type == "signed int") return "-" + n + "1";
    if (type == "unsigned int") return "3000000" + n;
    if (type == "signed char") return "-" + n;
    if (type == "unsigned char") return "2" + n;
    if (type == "signed short") return "-3" + n;
    if (type == "unsigned short") return "600" + n;
    if (type == "signed long" || type == "signed long long") return "-50000000000" + n;
    if (type == "unsigned long" || type == "unsigned long long") return "1800000000000000000" + n;
    if (type == "float" || type == "double" || type == "long double") return n + ".25";
    if (type == "bool") return index % 2 == 0 ? "1" : "0";
    return "t" + n;  // chars: short enough for every room
}

class TextFormRoundTripTest : public ::testing::TestWithParam<int> {};

TEST_P(TextFormRoundTripTest, EveryRegisteredClassReadsBackWhatItWrote)
{
    const int format = GetParam();
    ASSERT_GT(TheDatabase.registeredCount(), 0u);
    for (uint32_t i = 0; i < TheDatabase.registeredCount(); ++i) {
        const std::string name = TheDatabase.streamerNameAt(i);
        if (name.empty()) {
            continue;  // registered without a text form
        }
        SCOPED_TRACE(name);
        StringList format0;
        ASSERT_EQ(0, TheDatabase.getAsFormatByName(0, name.c_str(), format0));
        const std::vector<Field> fields = fieldsOf(format0);
        ASSERT_EQ(format0.Count() - 1, fields.size());

        StringList set;
        set.Add(name);
        for (size_t f = 0; f < fields.size(); ++f) {
            set.Add(fields[f].name + " " + patternValue(fields[f].type, f));
        }
        ASSERT_EQ(0, TheDatabase.setAsFormat(1, set, false));
        StringList expected;
        ASSERT_EQ(0, TheDatabase.getAsFormatByName(1, name.c_str(), expected));
        for (size_t line = 0; line < set.Count(); ++line) {
            EXPECT_STREQ(set.At(line), expected.At(line));
        }

        // Written in this format, read back, written again: the same text.
        StringList written;
        ASSERT_EQ(0, TheDatabase.getAsFormatByName(format, name.c_str(), written));
        StringList reset;
        reset.Add(name);
        for (size_t f = 0; f < fields.size(); ++f) {
            reset.Add(fields[f].name + " " + (fields[f].type == "chars" ? "" : "0"));
        }
        ASSERT_EQ(0, TheDatabase.setAsFormat(1, reset, false));
        StringList copy = written;
        ASSERT_EQ(0, TheDatabase.setAsFormat(format, copy, false));
        StringList again;
        ASSERT_EQ(0, TheDatabase.getAsFormatByName(1, name.c_str(), again));
        ASSERT_EQ(expected.Count(), again.Count());
        for (size_t line = 0; line < again.Count(); ++line) {
            EXPECT_STREQ(expected.At(line), again.At(line));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, TextFormRoundTripTest, ::testing::Values(0, 1, 2));

}  // namespace
