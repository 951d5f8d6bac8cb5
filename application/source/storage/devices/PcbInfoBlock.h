// The production block that production writes into raw NAND at 0x100000: 2048
// bytes of text whose first five lines are part number, part revision, RDM UID
// (4 + 8 hexadecimal digits), PCB serial number and production date and time.
#pragma once

#include <cstddef>
#include <cstdint>

struct PcbInfoBlock {
    static constexpr uint32_t Address = 0x100000;
    static constexpr uint32_t Bytes = 2048;

    static constexpr size_t PartNumberMaximum = 10;
    static constexpr size_t RevisionLength = 1;
    static constexpr size_t UidLength = 12;
    static constexpr size_t SerialLength = 10;
    static constexpr size_t DateTimeLength = 19;

    enum Line { PartNumber, Revision, Uid, Serial, DateTime, LineCount };

    // Each line's value, valid only where parsed[line] is set.
    bool parsed[LineCount] = {};
    char partNumber[PartNumberMaximum + 1] = {};
    char revision = 0;
    uint16_t manufacturerId = 0;
    uint32_t deviceId = 0;
    char serial[SerialLength + 1] = {};
    char dateTime[DateTimeLength + 1] = {};

    // Reads the five lines of a block of size bytes; a line of the wrong length
    // (or a UID that is not all hexadecimal) stays unparsed.
    static PcbInfoBlock parse(const char* block, size_t size);
};

// Exactly digits hexadecimal digits into an unsigned 32-bit value; false for any
// other character, so "FFFFFFFF" is 4294967295 and never -1.
bool parseHexDigits(const char* text, size_t digits, uint32_t* value);
