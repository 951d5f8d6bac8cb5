/*
 * Saves a family of database messages as text and loads such text back. For a save, writeFile
 * opens a temporary file, installs the family's text writer and lets the database visit the
 * messages; storeStrings appends one group of lines to the open file. The two share m_file and
 * m_firstError, so storeStrings works only while writeFile runs. Only a completely written file is
 * renamed to the real path.
 */
#include "storage/MsgFileManager.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/MsgDatabase.h"
#include "framework/StringList.h"
#include "platform/Console.h"

namespace {

constexpr int TextFormat = 2;
constexpr char LineFeed = '\n';
constexpr const char* TemporarySuffix = ".new";
constexpr uint32_t MaximumPath = 512;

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
        text.push_back(LineFeed);
        if (int32_t error = m_file->WriteAll(text.data(), static_cast<int32_t>(text.size()))) {
            m_firstError = error;
            return error;
        }
    }
    // The empty line ends the group; loadAll hands a group to the database only when it reads one.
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
    // Points to a local object, so it has to be null again before this method returns.
    m_file = &file;
    m_firstError = 0;
    m_family.setTextWriter(m_family.writer);
    TheDatabase.visitAll(m_family.command);
    m_family.setTextWriter(nullptr);
    // Write errors during the visit come back only through m_firstError, which storeStrings sets.
    int32_t result = m_firstError;
    uint32_t position = 0;
    int32_t positionError = file.Tell(&position);
    if (positionError == KDFile::Ok) {
        // Cuts off whatever a longer, older temporary file may have left behind the last written
        // byte.
        if (int32_t error = file.Truncate(position)) {
            rtos::ConsolePrintf("%s::storeAll(%s) Resize Failed!\n", m_family.name, path);
            positionError = error;
        }
    }
    // The earliest failure is the one returned: writing, then position or truncation, then
    // closing.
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
        // A disabled save counts as success for the caller.
        return 0;
    }
    // Leaves room for the suffix and the terminating zero: a path of 507 characters makes 511 and
    // fits, one of 508 is refused.
    if (path == nullptr || std::strlen(path) + std::strlen(TemporarySuffix) >= MaximumPath) {
        return 1;
    }
    char temporary[MaximumPath];
    temporaryPath(path, temporary, sizeof temporary);
    int32_t result = writeFile(temporary, path);
    if (result == 0) {
        // The contents are synced before the rename, so that the real path does not come to name a
        // file whose data is not yet stored.
        result = KDFile::Sync();
    }
    if (result == 0) {
        result = KDFile::Rename(temporary, path);
    }
    if (result != 0) {
        KDFile::RemoveFile(temporary);
        return result;
    }
    // This sync covers the rename; if it fails, the error is returned although the new file is
    // already in place.
    return KDFile::Sync();
}

int32_t MsgFileManager::loadAll(const char* path)
{
    KDFile file(true);
    if (file.Open(path, KDFile::ModeRead) != KDFile::Ok) {
        return 1;
    }
    StringList group;
    bool inGroup = false;
    int32_t result = 0;
    for (;;) {
        std::string line;
        int32_t read = file.ReadLine(line, LineFeed);
        if (read == KDFile::EndOfFile) {
            // A last group not closed by an empty line is dropped.
            break;
        }
        if (read != KDFile::Ok) {
            // Groups read before the error have already been handed to the database and are not
            // taken back.
            result = 1;
            break;
        }
        if (!line.empty()) {
            group.Add(line);
            inGroup = true;
            continue;
        }
        // Further empty lines in a row are skipped, so no empty group is handed over.
        if (inGroup) {
            if (TheDatabase.setAsFormat(TextFormat, group, false) == 1) {
                rtos::ConsolePuts("TheDatabase.setAsFormat failed!\n");
            }
            group.Clear();
            inGroup = false;
        }
    }
    file.Close();
    return result;
}
