// The pieces of the bank file format that its reader and the project descriptor
// reader share: paths, limits, bounded line reading and the size and checksum digits.
// Bank files come from USB sticks and the DMX line, so every length is bounded here.
#pragma once

#include <cstdint>
#include <string>

class KDFile;

namespace BankFormat {

inline constexpr char DataFolder[] = "i:/vol0/data";
inline constexpr char AppFolder[] = "i:/vol0/data/app";
inline constexpr char NewAppFolder[] = "i:/vol0/data/newapp";
inline constexpr char OldAppFolder[] = "i:/vol0/data/oldapp";
inline constexpr char BanksFolder[] = "i:/vol0/data/banks";
inline constexpr char DescriptorEntry[] = "./ProjectDescriptorFile.xml";
inline constexpr char DescriptorName[] = "ProjectDescriptorFile.xml";
inline constexpr char ChecksumEntry[] = "CHKSUM";
inline constexpr char BankSuffix[] = ".bank";

inline constexpr uint32_t MaximumNameLength = 31;     // the part after the last "/"
inline constexpr uint32_t MaximumFolderLength = 511;  // up to and including the last "/"
inline constexpr uint32_t MaximumLineLength = MaximumNameLength + MaximumFolderLength + 1;
inline constexpr uint32_t MaximumFileBytes = 10000000;
inline constexpr uint32_t SizeDigits = 8;

enum LineResult : int32_t { LineTooLong = -1 };

// Reads up to a line feed (not stored). The file's code, or LineTooLong when more
// than maximum bytes come before it (the rest of the line is left unread).
int32_t ReadLine(KDFile& file, std::string& line, uint32_t maximum = MaximumLineLength);

// Reads and drops the rest of a line, its line feed included.
int32_t SkipLine(KDFile& file);

// Exactly eight hexadecimal digits as an unsigned 32-bit value; false for any other
// character among them.
bool ParseSizeDigits(const char* digits, uint32_t* value);

// True when a bank entry path may be joined to a destination folder: no ".."
// component, no backslash, colon or control character.
bool IsSafeEntryPath(const std::string& path);

uint32_t LittleEndian32(const uint8_t* bytes);

// The entry path without a leading "./" or ".\".
std::string StripDotSlash(const std::string& path);

}  // namespace BankFormat
