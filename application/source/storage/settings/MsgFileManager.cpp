#include "storage/settings/MsgFileManager.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "framework/bus/MsgDatabase.h"
#include "framework/util/StringList.h"
#include "platform/Console.h"

namespace {

constexpr int TextFormat = 2;
constexpr char LineFeed = '\n';
constexpr char CarriageReturn = '\r';
constexpr const char* TemporarySuffix = ".new";
constexpr uint32_t MaximumPath = 512;
// Far longer than any line a message writes; a longer line is no settings line.
constexpr size_t MaximumLine = 4096;
constexpr std::string_view MessageStart = "<message name=\"";

// A value holding a control character (a line feed from a module EEPROM, RDM or the
// display) would break its message's lines apart: it is written as a blank.
void blankControlCharacters(std::string& text)
{
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            c = ' ';
        }
    }
}

// Reads one line: the line feed, and a carriage return before it, are not part of
// it. At most MaximumLine bytes are kept; the rest of a longer line is read and
// dropped, and overlong says so.
int32_t readLine(KDFile& file, std::string& line, bool& overlong)
{
    line.clear();
    overlong = false;
    for (;;) {
        char byte = 0;
        if (int32_t result = file.ReadByte(&byte)) {
            return result;
        }
        if (byte == LineFeed) {
            break;
        }
        if (line.size() <= MaximumLine) {
            line.push_back(byte);
        } else {
            overlong = true;
        }
    }
    if (!line.empty() && line.back() == CarriageReturn) {
        line.pop_back();
    }
    overlong = overlong || line.size() > MaximumLine;
    return KDFile::Ok;
}

bool startsMessage(const std::string& line)
{
    return line.compare(0, MessageStart.size(), MessageStart) == 0;
}

// The name a console line gives a group of lines: the message's name, or the first
// line when that is no message start.
std::string groupName(StringList& group)
{
    const StringList::Position cursor = group.position();
    const char* first = group.First();
    group.setPosition(cursor);
    std::string_view line = first != nullptr ? first : "";
    if (line.substr(0, MessageStart.size()) == MessageStart) {
        line.remove_prefix(MessageStart.size());
        line = line.substr(0, line.find('"'));
    }
    return std::string(line.substr(0, 64));
}

}  // namespace

void MsgFileManager::temporaryPath(const char* path, char* out, uint32_t size)
{
    std::snprintf(out, size, "%s%s", path, TemporarySuffix);
}

int32_t MsgFileManager::storeStrings(StringList& lines)
{
    if (m_file == nullptr || !m_file->IsOpen()) {
        if (m_family.reportNotOpen) {
            rtos::ConsolePrintf("%s::storeStrings !m_file.IsOpen\n", m_family.name);
        }
        return 1;
    }
    // After the first failed write the file is discarded, so nothing more is written.
    if (m_firstError != 0) {
        return m_firstError;
    }
    for (const char* line = lines.First(); line != nullptr; line = lines.Next()) {
        std::string text = line;
        blankControlCharacters(text);
        text.push_back(LineFeed);
        if (int32_t error = m_file->WriteAll(text.data(), static_cast<int32_t>(text.size()))) {
            m_firstError = error;
            return error;
        }
    }
    if (int32_t error = m_file->WriteAll(&LineFeed, 1)) {
        m_firstError = error;
        return error;
    }
    return 0;
}

// Writes every message of the family into the temporary file of path; console lines
// name path, the file the caller saves.
int32_t MsgFileManager::writeFile(const char* temporary, const char* path)
{
    KDFile file;
    if (file.Open(temporary, KDFile::ModeWrite) != KDFile::Ok) {
        return 1;
    }
    m_file = &file;
    m_firstError = 0;
    m_family.setTextWriter(m_family.writer);
    TheDatabase.visitAll(m_family.command);
    m_family.setTextWriter(nullptr);
    int32_t result = m_firstError;
    uint32_t position = 0;
    int32_t positionError = file.Tell(&position);
    if (positionError == KDFile::Ok) {
        if (int32_t error = file.Truncate(position)) {
            rtos::ConsolePrintf("%s::storeAll(%s) Resize Failed!\n", m_family.name, path);
            positionError = error;
        }
    }
    if (result == 0) {
        result = positionError;
    }
    int32_t closed = file.Close();
    m_file = nullptr;
    if (result == 0) {
        result = closed;
    }
    return result;
}

int32_t MsgFileManager::storeAll(const char* path)
{
    if (!m_enabled) {
        rtos::ConsolePrintf("%s::storeAll has been disabled\n", m_family.name);
        return 0;
    }
    if (path == nullptr || std::strlen(path) + std::strlen(TemporarySuffix) >= MaximumPath) {
        return 1;
    }
    char temporary[MaximumPath];
    temporaryPath(path, temporary, sizeof temporary);
    int32_t result = writeFile(temporary, path);
    if (result == 0) {
        result = KDFile::Sync();
    }
    if (result == 0) {
        result = KDFile::Rename(temporary, path);
    }
    if (result != 0) {
        KDFile::RemoveFile(temporary);
        return result;
    }
    return KDFile::Sync();
}

// Groups of lines go to the database: a group ends at an empty line, and a message
// start ends the group before it (a hand-edited file may lack the empty line). A
// group that never ends, and a line too long for any message, are dropped with a
// console line naming them.
int32_t MsgFileManager::loadAll(const char* path)
{
    KDFile file(true);
    if (file.Open(path, KDFile::ModeRead) != KDFile::Ok) {
        return 1;
    }
    StringList group;
    bool inGroup = false;
    auto handOver = [&] {
        if (TheDatabase.setAsFormat(TextFormat, group, false) == 1) {
            rtos::ConsolePuts("TheDatabase.setAsFormat failed!\n");
        }
        group.Clear();
        inGroup = false;
    };
    int32_t result = 0;
    for (;;) {
        std::string line;
        bool overlong = false;
        int32_t read = readLine(file, line, overlong);
        if (read == KDFile::EndOfFile) {
            if (inGroup) {
                rtos::ConsolePrintf("%s::loadAll(%s) message %s dropped: no empty line after it\n", m_family.name,
                                    path, groupName(group).c_str());
            }
            break;
        }
        if (read != KDFile::Ok) {
            result = 1;
            break;
        }
        if (overlong) {
            rtos::ConsolePrintf("%s::loadAll(%s) line of more than %u bytes skipped%s%s\n", m_family.name, path,
                                static_cast<unsigned>(MaximumLine), inGroup ? " in message " : "",
                                inGroup ? groupName(group).c_str() : "");
            continue;
        }
        if (line.empty()) {
            if (inGroup) {
                handOver();
            }
            continue;
        }
        if (inGroup && startsMessage(line)) {
            handOver();
        }
        group.Add(line);
        inGroup = true;
    }
    file.Close();
    return result;
}
