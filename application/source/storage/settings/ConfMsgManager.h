// The configuration file: every ConfMsg in text format 2.
#pragma once

#include <cstdint>

class StringList;

class ConfMsgManager {
public:
    static constexpr const char* FilePath = "i:/vol0/data/out/confmsgs.txt";

    // 0, 1 when the file cannot be opened, or the first write, position or truncation
    // error; the old file stays unless the whole new one was written.
    static int32_t storeAll(const char* path);
    // Appends the lines and an empty line to the file being written.
    static int32_t storeStrings(StringList& lines);
    // 1 when the file cannot be opened or a read fails.
    static int32_t loadAll(const char* path);
    // While disabled, storeAll writes nothing (the configuration file is about to be removed).
    static void disableStoreAll(bool flag);
};
