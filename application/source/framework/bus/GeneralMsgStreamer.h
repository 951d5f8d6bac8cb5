// The text form of a message: a streamer names its message class and lists the
// fields (address, text name, type code, room of a chars field) and gives and takes
// the message as text lines in three formats: 0 typed lines, 1 name and value,
// 2 the XML-like form of the settings files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/util/StringList.h"

class GeneralMsg;

// The 16 type codes of the text form.
enum class TypeCode : int32_t {
    Enum = 0,
    Chars = 1,
    SignedInt = 2,
    UnsignedInt = 3,
    SignedChar = 4,
    UnsignedChar = 5,
    SignedShort = 6,
    UnsignedShort = 7,
    SignedLong = 8,
    UnsignedLong = 9,
    Float = 10,
    Double = 11,
    LongDouble = 12,
    Bool = 13,
    SignedLongLong = 14,
    UnsignedLongLong = 15,
};

struct FieldDescriptor {
    void* address;
    const char* name;
    TypeCode type;
    uint32_t room;  // bytes of a chars field, terminator included; 0 otherwise
};

// One field's line.
namespace GeneralObjectStreamer {
void GetAsFormat(const FieldDescriptor& field, int format, std::string& out);
// 1 when the line names this field and its value was taken, else 0.
int SetFromFormat(const FieldDescriptor& field, int format, const char* line);
}  // namespace GeneralObjectStreamer

class GeneralMsgStreamer {
public:
    // Answers of SetFromFormat.
    static constexpr int Accepted = 0;
    static constexpr int NotThisMessage = 1;
    static constexpr int FieldCountDiffers = 6;
    static constexpr int UnmatchedLine = 11;

    virtual ~GeneralMsgStreamer() = default;

    // Names the message and adds one descriptor per field of the given object.
    virtual void describe(GeneralMsg& msg) = 0;

    void AddEntity(const FieldDescriptor& field);
    // Empties the list and fills it with the message's lines.
    void GetAsFormat(int format, StringList& list) const;
    // Reads the lines from the list's cursor on: 0, 1, 6 or 11 (constants above).
    int SetFromFormat(int format, StringList& list);

    const char* name() const { return m_name; }
    GeneralMsg* message() const { return m_message; }
    const std::vector<FieldDescriptor>& fields() const { return m_fields; }

protected:
    // Starts a description: name and object; drops the descriptors of an earlier one.
    void begin(const char* name, GeneralMsg* msg);

private:
    std::string firstLine(int format) const;

    const char* m_name = "";
    GeneralMsg* m_message = nullptr;
    std::vector<FieldDescriptor> m_fields;
};
