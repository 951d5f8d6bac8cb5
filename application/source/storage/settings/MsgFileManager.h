// Saves one message family as a text file and loads it back: each message's lines
// in text format 2, each ended by a line feed, then one empty line. A save writes
// the whole file under a temporary name in the same folder, syncs it and renames it
// over the old one, so an interrupted or failed save leaves the old file whole.
// ConfMsgManager and StorMsgManager are the two families' instances.
#pragma once

#include <cstdint>

#include "framework/bus/MessageFamilies.h"
#include "storage/files/KDFile.h"

class StringList;

class MsgFileManager {
public:
    struct Family {
        const char* name;  // "ConfMsgManager", the prefix of its console lines
        int32_t command;   // the visitAll command that writes the family's text
        void (*setTextWriter)(MsgTextWriter writer);
        MsgTextWriter writer;  // the family's writer, forwarding to storeStrings
        bool reportNotOpen;    // storeStrings without an open file says so
    };

    explicit MsgFileManager(const Family& family) : m_family(family) {}

    int32_t storeAll(const char* path);
    int32_t storeStrings(StringList& lines);
    int32_t loadAll(const char* path);
    void disableStoreAll(bool flag) { m_enabled = !flag; }

    // The temporary name a save writes first.
    static void temporaryPath(const char* path, char* out, uint32_t size);

private:
    int32_t writeFile(const char* temporary, const char* path);

    const Family& m_family;
    // The file being written, only during a save. Each save has a file object of its
    // own, so a failed close cannot leave the next save with a file still open.
    KDFile* m_file = nullptr;
    bool m_enabled = true;
    int32_t m_firstError = 0;
};
