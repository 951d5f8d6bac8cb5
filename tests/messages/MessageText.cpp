/*
 * Turns messages into lists of text lines and back, leaving the formatting itself to the streamers
 * and TheDatabase. A format-0 text is a heading followed by one line per field with type, name and
 * value; split takes such a line apart, and withOtherValues puts it together again around a
 * changed value. Both forms of textOf copy their result out of a StringList, and setFromText fills
 * one for the opposite direction.
 */
#include "tests/messages/MessageText.h"

#include <gtest/gtest.h>

#include "framework/bus/GeneralMsgStreamer.h"
#include "framework/bus/MsgDatabase.h"
#include "framework/util/StringList.h"
#include "tests/messages/GoldenDefaults.h"

namespace {

struct FieldLine {
    std::string type;
    std::string name;
    std::string value;
};

FieldLine split(const std::string& line)
{
    // Takes the first " = ", so a value may contain another one, and then the last blank before
    // it, because types may have blanks too: "unsigned int m_dmxAddress = 1" gives "unsigned int",
    // "m_dmxAddress" and "1". The line must contain " = ", which a heading does not.
    const size_t equals = line.find(" = ");
    const size_t blank = line.rfind(' ', equals - 1);
    return {line.substr(0, blank), line.substr(blank + 1, equals - blank - 1), line.substr(equals + 3)};
}

// A value of the field's type that differs from the current one; the index varies
// the values between the fields of one message.
std::string otherValue(const FieldLine& field, int index)
{
    const std::string& type = field.type;
    std::string value;
    if (type == "bool") {
        return field.value == "0" ? "1" : "0";
    } else if (type == "chars") {
        // Four characters with a blank inside, short enough for the smallest text field, which has
        // room for five bytes with the terminator.
        value = "a b" + std::to_string(index % 10);
    } else if (type == "float" || type == "double") {
        // A fraction of .25 is exact in binary, so it is not rounded on the way through text. Odd
        // indexes turn negative: index 3 gives -5.25.
        value = std::to_string(index + 2) + ".25";
        if (index % 2 == 1) {
            value = "-" + value;
        }
    } else if (type == "enum" || type == "signed int") {
        value = std::to_string(index % 2 == 1 ? -(index + 7) : index + 7);
    } else if (type == "unsigned char") {
        // From 200 to 249: within a byte, but beyond what a signed one can hold. The wider
        // unsigned types below likewise get values that a narrower or, for short and int, a signed
        // type would spoil.
        value = std::to_string(200 + index % 50);
    } else if (type == "unsigned short") {
        value = std::to_string(60000 + index);
    } else if (type == "unsigned long long") {
        value = std::to_string(12345678901234567ull + static_cast<unsigned long long>(index));
    } else {
        value = std::to_string(4000000000u + static_cast<unsigned>(index));
    }
    return value == field.value ? value + "1" : value;
}

}  // namespace

namespace {

std::vector<std::string> linesOf(const StringList& list)
{
    std::vector<std::string> lines;
    for (size_t i = 0; i < list.Count(); ++i) {
        lines.push_back(list.At(i));
    }
    return lines;
}

}  // namespace

std::vector<std::string> textOf(GeneralMsg& msg, GeneralMsgStreamer& streamer)
{
    // The streamer has to be given the message before it is asked for the text.
    streamer.describe(msg);
    StringList list;
    streamer.GetAsFormat(0, list);
    return linesOf(list);
}

std::vector<std::string> textOf(int format, const std::string& name)
{
    StringList list;
    // A failure is reported under the class name but does not stop the function; the caller still
    // gets whatever lines the list holds.
    EXPECT_EQ(TheDatabase.getAsFormatByName(format, name.c_str(), list), 0) << name;
    return linesOf(list);
}

void restoreGoldenTexts()
{
    for (const GoldenMessage& message : goldenDefaults()) {
        EXPECT_EQ(setFromText(0, message.lines), 0) << message.name;
    }
}

int setFromText(int format, const std::vector<std::string>& lines, bool post)
{
    StringList list;
    for (const std::string& line : lines) {
        list.Add(line);
    }
    return TheDatabase.setAsFormat(format, list, post);
}

std::vector<std::string> withOtherValues(const std::vector<std::string>& lines)
{
    // The heading is copied unchanged, so the input must have at least one line. Fields start at
    // index 1, which is also the number that varies their values.
    std::vector<std::string> result{lines.front()};
    for (size_t i = 1; i < lines.size(); ++i) {
        const FieldLine field = split(lines[i]);
        result.push_back(field.type + " " + field.name + " = " + otherValue(field, static_cast<int>(i)));
    }
    return result;
}

std::string fieldValue(const std::vector<std::string>& lines, const std::string& field)
{
    for (size_t i = 1; i < lines.size(); ++i) {
        const FieldLine line = split(lines[i]);
        if (line.name == field) {
            return line.value;
        }
    }
    return "";
}
