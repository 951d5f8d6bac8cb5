// The text form of messages in its three formats (0 typed lines, 1 name and value,
// 2 the settings files' form): what the settings files, the debug shell and peers
// hand to TheDatabase. The first byte picks the format; the rest are the lines.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "framework/bus/GeneralMsgStreamer.h"
#include "framework/bus/MsgDatabase.h"
#include "framework/util/StringList.h"
#include "fuzz/FuzzSupport.h"

namespace {

// The class name that the first line of a format names, as the streamer writes it.
std::string nameIn(int format, const std::string& first)
{
    std::string_view text = first;
    if (format == 0 && text.starts_with("message ")) return std::string(text.substr(8));
    if (format == 2 && text.starts_with("<message name=\"") && text.ends_with("\">")) {
        return std::string(text.substr(15, text.size() - 17));
    }
    return format == 1 ? first : std::string();
}

// One field of every type code, to take each line as a value of that type and write
// the value back.
void everyFieldType(int format, const char* line)
{
    union Storage {
        char chars[8];
        long double real;
        unsigned long long number;
    };
    for (int32_t code = 0; code < 16; ++code) {
        Storage storage;
        std::memset(&storage, 0, sizeof storage);
        const auto type = static_cast<TypeCode>(code);
        const FieldDescriptor field{&storage, "m_value", type, type == TypeCode::Chars ? 8u : 0u};
        if (GeneralObjectStreamer::SetFromFormat(field, format, line) == 1) {
            std::string out;
            GeneralObjectStreamer::GetAsFormat(field, format, out);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Boot(false);  // for the console capture
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const int format = data[0] % 3;
    const std::string_view text = fuzz::Bytes(data + 1, size - 1);
    StringList lines;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.Add(std::string(text.substr(start, end - start)));
        start = end + 1;
    }
    for (size_t i = 0; i < lines.Count(); ++i) {
        everyFieldType(format, lines.At(i));
    }
    const std::string first = lines.At(0);
    if (TheDatabase.setAsFormat(format, lines, false) != 1) {
        // The accepted values read back in every format.
        const std::string name = nameIn(format, first);
        for (int out = 0; out < 3; ++out) {
            StringList back;
            TheDatabase.getAsFormatByName(out, name.c_str(), back);
        }
    }
    fuzz::ClearConsole();
    return 0;
}
