/*
 * Turns the fields of a message into text lines and back. A GeneralMsgStreamer holds descriptors
 * that point straight into one message object, so each value read from text lands in that object
 * at once. Writing and reading build the start of a line with the same prefixOf, which is how a
 * line finds its field again; the order of the lines does not matter. begin must come before the
 * AddEntity calls, and both before either conversion. Lines taken before a failure keep their
 * effect, so a caller that needs all or nothing must read into a spare message.
 */
#include "framework/bus/GeneralMsgStreamer.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

// Indexed by TypeCode, so the order must follow the enum. The words are part of formats 0 and 2:
// changing one makes text written earlier unreadable.
constexpr const char* TypeNames[] = {
    "enum",         "chars",         "signed int",   "unsigned int",   "signed char", "unsigned char",
    "signed short", "unsigned short", "signed long",  "unsigned long",  "float",       "double",
    "long double",  "bool",          "signed long long", "unsigned long long",
};
constexpr int TypeCount = sizeof(TypeNames) / sizeof(TypeNames[0]);
constexpr const char* WriteFailed = "GeneralObjectStreamer::GetAsFormat(stream) failed";

// Must pass before typeName is called, which indexes the table without a check of its own.
bool validType(TypeCode type)
{
    const int code = static_cast<int>(type);
    return code >= 0 && code < TypeCount;
}

const char* typeName(TypeCode type)
{
    return TypeNames[static_cast<int>(type)];
}

// Everything of a field line before the value, and after it.
std::string prefixOf(const FieldDescriptor& field, int format)
{
    // A signed int called Pan with value 5 becomes "signed int Pan = 5" in format 0 and "Pan 5" in
    // format 1.
    switch (format) {
    case 0:
        return std::string(typeName(field.type)) + " " + field.name + " = ";
    case 1:
        return std::string(field.name) + " ";
    case 2:
        return std::string("<entity type=\"") + typeName(field.type) + "\" name=\"" + field.name + "\">";
    default:
        return std::string();
    }
}

const char* suffixOf(int format)
{
    return format == 2 ? "</entity>" : "";
}

// Floating point in the "C" form whatever the locale: 6 significant digits, the
// shorter of fixed and exponent form (printf's %g).
template <class F>
void appendFloat(std::string& out, F value)
{
    char text[64];
    // With 6 digits 0.5 stays 0.5 and 1234567 becomes 1.23457e+06, so the buffer is ample and the
    // result is not tested.
    auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 6);
    out.append(text, result.ptr);
}

template <class T>
T readAs(const void* address)
{
    T value;
    // Copied bytewise, since the descriptor has only an untyped address; a cast would make
    // assumptions about alignment and aliasing.
    std::memcpy(&value, address, sizeof(T));
    return value;
}

template <class T>
void writeAs(void* address, T value)
{
    std::memcpy(address, &value, sizeof(T));
}

void appendValue(std::string& out, const FieldDescriptor& field)
{
    const void* a = field.address;
    switch (field.type) {
    case TypeCode::Enum:
    // Enum fields are read as 32-bit integers, so an enum described this way must be four bytes
    // wide.
    case TypeCode::SignedInt: out += std::to_string(readAs<int32_t>(a)); break;
    case TypeCode::Chars: {
        const char* text = static_cast<const char*>(a);
        // Bounded by the room, so a text that fills its field without a terminator is not read
        // past its end.
        out.append(text, strnlen(text, field.room));
        break;
    }
    case TypeCode::UnsignedInt: out += std::to_string(readAs<uint32_t>(a)); break;
    case TypeCode::SignedChar: out += std::to_string(readAs<int8_t>(a)); break;
    case TypeCode::UnsignedChar: out += std::to_string(readAs<uint8_t>(a)); break;
    case TypeCode::SignedShort: out += std::to_string(readAs<int16_t>(a)); break;
    case TypeCode::UnsignedShort: out += std::to_string(readAs<uint16_t>(a)); break;
    case TypeCode::SignedLong: out += std::to_string(readAs<long>(a)); break;
    case TypeCode::UnsignedLong: out += std::to_string(readAs<unsigned long>(a)); break;
    case TypeCode::Float: appendFloat(out, readAs<float>(a)); break;
    case TypeCode::Double: appendFloat(out, readAs<double>(a)); break;
    case TypeCode::LongDouble: appendFloat(out, readAs<long double>(a)); break;
    case TypeCode::Bool: out += readAs<bool>(a) ? "1" : "0"; break;
    case TypeCode::SignedLongLong: out += std::to_string(readAs<long long>(a)); break;
    case TypeCode::UnsignedLongLong: out += std::to_string(readAs<unsigned long long>(a)); break;
    }
}

// Matches the literal pattern at the start of text as formatted scanning does: a
// blank in the pattern matches any run of blanks (none included). Returns the rest
// of the text, or nullptr.
const char* matchPattern(const char* text, const std::string& pattern)
{
    // A text that ends early fails here too, because its terminator equals no pattern character
    // and is no blank.
    for (char p : pattern) {
        if (std::isspace(static_cast<unsigned char>(p))) {
            while (std::isspace(static_cast<unsigned char>(*text))) {
                ++text;
            }
        } else if (*text == p) {
            ++text;
        } else {
            return nullptr;
        }
    }
    return text;
}

const char* skipBlanks(const char* text)
{
    while (std::isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    return text;
}

// One conversion as %d/%u/%ld... would do it: the value is read into a wide
// temporary and stored with the field's own width.
bool convertInteger(const char* text, bool isSigned, long long& signedValue, unsigned long long& unsignedValue)
{
    text = skipBlanks(text);
    char* end = nullptr;
    errno = 0;
    if (isSigned) {
        signedValue = std::strtoll(text, &end, 10);
    } else {
        unsignedValue = std::strtoull(text, &end, 10);
    }
    // Without digits the end pointer stays at the start and the conversion fails. Text after the
    // number is ignored, which is how the closing part of format 2 is passed over.
    return end != text;
}

template <class F>
bool convertFloat(const char* text, F& value)
{
    text = skipBlanks(text);
    // std::from_chars accepts a minus sign but no plus sign, so the plus is skipped by hand.
    if (*text == '+') {
        ++text;
    }
    const char* end = text + std::strlen(text);
    auto result = std::from_chars(text, end, value, std::chars_format::general);
    // A value out of the type's range reports an error and counts as not converted; text after the
    // number is allowed, as for integers.
    return result.ec == std::errc() && result.ptr != text;
}

// Stores the converted value with the field's own width.
template <class T>
bool convertTo(void* address, const char* text)
{
    if constexpr (std::is_floating_point_v<T>) {
        // Converted into a local first, so a line that fails leaves the field as it was.
        T value;
        if (!convertFloat(text, value)) {
            return false;
        }
        writeAs<T>(address, value);
    } else {
        long long s = 0;
        unsigned long long u = 0;
        if (!convertInteger(text, std::is_signed_v<T>, s, u)) {
            return false;
        }
        // Narrowing keeps the low bits: 300 read into an unsigned char field is stored as 44.
        writeAs<T>(address, std::is_signed_v<T> ? static_cast<T>(s) : static_cast<T>(u));
    }
    return true;
}

bool convertValue(const FieldDescriptor& field, const char* text)
{
    void* a = field.address;
    switch (field.type) {
    case TypeCode::Enum:
    case TypeCode::SignedInt: return convertTo<int32_t>(a, text);
    case TypeCode::UnsignedInt: return convertTo<uint32_t>(a, text);
    case TypeCode::SignedChar: return convertTo<int8_t>(a, text);
    case TypeCode::UnsignedChar: return convertTo<uint8_t>(a, text);
    case TypeCode::SignedShort: return convertTo<int16_t>(a, text);
    case TypeCode::UnsignedShort: return convertTo<uint16_t>(a, text);
    case TypeCode::SignedLong: return convertTo<long>(a, text);
    case TypeCode::UnsignedLong: return convertTo<unsigned long>(a, text);
    case TypeCode::SignedLongLong: return convertTo<long long>(a, text);
    case TypeCode::UnsignedLongLong: return convertTo<unsigned long long>(a, text);
    case TypeCode::Float: return convertTo<float>(a, text);
    case TypeCode::Double: return convertTo<double>(a, text);
    case TypeCode::LongDouble: return convertTo<long double>(a, text);
    // SetFromFormat deals with these two itself before it calls this function.
    case TypeCode::Chars:
    case TypeCode::Bool: return false;
    }
    return false;
}

bool endsWith(const char* text, size_t length, const char* suffix)
{
    const size_t suffixLength = std::strlen(suffix);
    // The length is compared first, so that the address computed next cannot lie before the text.
    return length >= suffixLength && std::memcmp(text + length - suffixLength, suffix, suffixLength) == 0;
}

}  // namespace

void GeneralObjectStreamer::GetAsFormat(const FieldDescriptor& field, int format, std::string& out)
{
    // An unknown format leaves the line empty, while an unknown type puts the failure text in its
    // place.
    out.clear();
    if (format < 0 || format > 2) {
        return;
    }
    if (!validType(field.type)) {
        out = WriteFailed;
        return;
    }
    out = prefixOf(field, format);
    appendValue(out, field);
    out += suffixOf(format);
}

int GeneralObjectStreamer::SetFromFormat(const FieldDescriptor& field, int format, const char* line)
{
    if (format < 0 || format > 2 || !validType(field.type)) {
        return 0;
    }
    const std::string prefix = prefixOf(field, format);
    const char* suffix = suffixOf(format);
    const size_t length = std::strlen(line);

    // Texts and bools need the prefix to match character by character, since blanks after it
    // belong to the value. Numbers go through matchPattern below, which is lenient about blanks.
    if (field.type == TypeCode::Chars || field.type == TypeCode::Bool) {
        const size_t suffixLength = std::strlen(suffix);
        // The line must have room for prefix and suffix together; otherwise the two could overlap
        // and the unsigned value length would wrap around.
        if (length < prefix.size() + suffixLength || std::strncmp(line, prefix.c_str(), prefix.size()) != 0 ||
            !endsWith(line, length, suffix)) {
            return 0;
        }
        const char* value = line + prefix.size();
        const size_t valueLength = length - prefix.size() - suffixLength;
        if (field.type == TypeCode::Bool) {
            // Only the first character counts: 0 stores false and anything else true, which fits
            // the 0 and 1 written by appendValue.
            writeAs<bool>(field.address, *value != '0');
            return 1;
        }
        // Cut to the room, terminated, and zero-filled so that no earlier text remains.
        char* text = static_cast<char*>(field.address);
        // With a room of 8 a value of 10 characters keeps 7 and the last byte stays zero; a room
        // of 0 writes nothing.
        const size_t kept = field.room == 0 ? 0 : std::min<size_t>(valueLength, field.room - 1);
        std::memset(text, 0, field.room);
        std::memcpy(text, value, kept);
        return 1;
    }

    const char* rest = matchPattern(line, prefix);
    if (rest == nullptr) {
        return 0;
    }
    // The suffix is not looked for here, because the conversion stops at the first character that
    // cannot belong to the number.
    return convertValue(field, rest) ? 1 : 0;
}

void GeneralMsgStreamer::begin(const char* name, GeneralMsg* msg)
{
    // Only the pointers are kept, so the name and the message must live as long as this
    // description is used.
    m_name = name;
    m_message = msg;
    // Without this a second description would double the fields, and the line count would no
    // longer agree in SetFromFormat.
    m_fields.clear();
}

void GeneralMsgStreamer::AddEntity(const FieldDescriptor& field)
{
    m_fields.push_back(field);
}

std::string GeneralMsgStreamer::firstLine(int format) const
{
    switch (format) {
    case 0: return std::string("message ") + m_name;
    case 1: return m_name;
    case 2: return std::string("<message name=\"") + m_name + "\">";
    default: return std::string();
    }
}

void GeneralMsgStreamer::GetAsFormat(int format, StringList& list) const
{
    list.Clear();
    list.Add(firstLine(format));
    std::string line;
    for (const FieldDescriptor& field : m_fields) {
        GeneralObjectStreamer::GetAsFormat(field, format, line);
        list.Add(line);
    }
    if (format == 2) {
        list.Add("</message>");
    }
}

int GeneralMsgStreamer::SetFromFormat(int format, StringList& list)
{
    const char* first = list.Next();
    // The whole first line must agree, and no field is touched before it does, so a caller can
    // offer the same text to another streamer.
    if (first == nullptr || firstLine(format) != first) {
        return NotThisMessage;
    }
    if (format == 2) {
        const char* last = list.Last();
        if (last == nullptr || std::strcmp(last, "</message>") != 0 || list.Count() < 2) {
            return NotThisMessage;
        }
        // Taken out of the caller's list so that the loop below does not count it as a field line.
        list.RemoveLast();
    }
    size_t lines = 0;
    size_t accepted = 0;
    for (const char* line = list.Next(); line != nullptr; line = list.Next()) {
        ++lines;
        // The first field to take the line ends the search. Nothing marks a field as used, so of
        // two lines for one field the later wins.
        for (const FieldDescriptor& field : m_fields) {
            if (GeneralObjectStreamer::SetFromFormat(field, format, line) == 1) {
                ++accepted;
                break;
            }
        }
    }
    // An unknown line outweighs a wrong count. With three fields, two good lines give 6, while two
    // good lines and an unknown one give 11.
    if (accepted < lines) {
        return UnmatchedLine;
    }
    return lines != m_fields.size() ? FieldCountDiffers : Accepted;
}
