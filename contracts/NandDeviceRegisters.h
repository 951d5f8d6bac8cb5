// The register contract of the NAND page device "NfIodev0", shared by the driver and
// the application's wrapper.
#pragma once

#include <cstdint>

namespace nanddev {

// Write registers: the parameters of the next command, the guard word, the command.
constexpr uint32_t Block = 0;
constexpr uint32_t Page = 1;
constexpr uint32_t Offset = 2;
constexpr uint32_t Length = 3;
constexpr uint32_t Option1 = 4;
constexpr uint32_t Option2 = 5;
constexpr uint32_t Guard = 6;
constexpr uint32_t Command = 7;

// Read registers: the parameters one above their write number, then the results.
constexpr uint32_t ReadBlock = 1;
constexpr uint32_t ReadPage = 2;
constexpr uint32_t ReadOffset = 3;
constexpr uint32_t ReadLength = 4;
constexpr uint32_t ReadOption1 = 5;
constexpr uint32_t ReadOption2 = 6;
constexpr uint32_t BadBlockResult = 7;
constexpr uint32_t Busy = 8;
constexpr uint32_t LastCommand = 9;

enum : uint32_t {
    CommandReadPage = 0,
    CommandWritePage = 1,
    CommandEraseBlock = 2,
    CommandBadBlockQuery = 3,
    CommandMarkBad = 4,
    CommandNone = 5,
};

// Single-use words that a write, an erase and a bad-block mark need in the guard
// register, so that a stray command cannot destroy data.
constexpr uint32_t WriteGuard = 0x57524954;
constexpr uint32_t EraseGuard = 0x45524153;
constexpr uint32_t MarkBadGuard = 0x4D41524B;

// A register number the device does not have.
constexpr int32_t NoSuchRegister = 94;

constexpr uint32_t PageSize = 2048;
constexpr uint32_t PagesPerBlock = 64;

// The raw area the device serves: blocks 8 to 511; the flash file system owns the
// flash from block 512 on.
constexpr uint32_t RawAreaFirstBlock = 8;
constexpr uint32_t RawAreaLastBlock = 511;
constexpr uint32_t BlockSize = PageSize * PagesPerBlock;

}  // namespace nanddev
