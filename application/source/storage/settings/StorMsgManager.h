// The storage file: every StorMsg in text format 2.
#pragma once

#include <cstdint>

class StringList;

class StorMsgManager {
public:
    static constexpr const char* FilePath = "i:/vol0/data/out/stormsgs.txt";

    static int32_t storeAll(const char* path);
    static int32_t storeStrings(StringList& lines);
    static int32_t loadAll(const char* path);
};
