// What the flash file-system server and its client in the application share: the
// connection's name, the command texts and the state names that are its replies.
#pragma once

#include <cstdint>

namespace pjfs {

constexpr const char* ConnectionName = "PJFSConnection";

constexpr const char* StateCommand = "PJFS_State?";
constexpr const char* FormatCommand = "PJFS_WLFSFormat";
// Commands are at most this many bytes; longer ones are cut.
constexpr uint32_t CommandBytes = 16;

enum State : uint32_t {
    Uninitialized = 0,
    Initializing = 1,
    FormattingMedia = 2,
    FormattingPjfs = 3,
    Ready = 4,
    Error = 5,
};
constexpr uint32_t StateCount = 6;

// Indexed by State.
constexpr const char* StateNames[StateCount] = {
    "PJFS_Uninitialized", "PJFS_Initializing", "PJFS_FormattingMedia",
    "PJFS_FormattingPJFS", "PJFS_Ready",        "PJFS_Error",
};

}  // namespace pjfs
