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

// The one rule for names that come from outside in banks and uploads. A path may be
// joined to a destination folder when every character is safe (no control
// character, backslash or colon) and no component is "..".
bool IsSafeNameCharacter(char c);
bool IsSafeEntryPath(const std::string& path);
// A safe path of a single component that names a file: not empty, no "/", not "..".
bool IsSafeFileName(const std::string& name);
// The text for a console line: control and non-ASCII characters as '_', and with
// asFileName also every character a file name may not hold ('/', '\\', ':').
std::string PrintableName(const std::string& text, bool asFileName = false);
// The path an entry names below its destination: "." components, repeated and
// trailing slashes dropped, so that two spellings of one path compare equal.
std::string EntryKey(const std::string& path);

uint32_t LittleEndian32(const uint8_t* bytes);

// The entry path without a leading "./" or ".\".
std::string StripDotSlash(const std::string& path);

}  // namespace BankFormat
