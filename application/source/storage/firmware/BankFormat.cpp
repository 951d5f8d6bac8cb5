/*
 * Reads lines from a bank file with a bounded length and checks, cleans and compares the names
 * found in it. The functions keep no state between calls; only the line readers move the file
 * position. The name checks build on each other, from single characters through paths to file
 * names.
 */
#include "storage/firmware/BankFormat.h"

#include "storage/files/KDFile.h"
#include "storage/devices/PcbInfoBlock.h"

namespace BankFormat {

namespace {

// Reads up to a line feed, keeping at most maximum bytes in line (none without one).
int32_t ReadLineInto(KDFile& file, std::string* line, uint32_t maximum)
{
    for (;;) {
        char byte = 0;
        // A read that fails before the line feed returns its code, so a last line without one is
        // not reported as Ok, though its bytes stay in line.
        if (int32_t result = file.ReadByte(&byte)) {
            return result;
        }
        if (byte == '\n') {
            return KDFile::Ok;
        }
        if (line != nullptr) {
            // Tested before storing: with maximum 3, "abc" and a line feed pass, while "abcd"
            // fails at the "d", which is already consumed. SkipLine can then drop the rest.
            if (line->size() >= maximum) {
                return LineTooLong;
            }
            line->push_back(byte);
        }
    }
}

}  // namespace

int32_t ReadLine(KDFile& file, std::string& line, uint32_t maximum)
{
    line.clear();
    return ReadLineInto(file, &line, maximum);
}

bool ParseSizeDigits(const char* digits, uint32_t* value)
{
    return parseHexDigits(digits, SizeDigits, value);
}

int32_t SkipLine(KDFile& file)
{
    return ReadLineInto(file, nullptr, 0);
}

uint32_t LittleEndian32(const uint8_t* bytes)
{
    // The casts come before the shifts, since a byte would otherwise be widened to a signed int,
    // which 0x80 shifted by 24 does not fit. Bytes 10 27 00 00 (hexadecimal) give 0x2710, or
    // 10000.
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

bool IsSafeNameCharacter(char c)
{
    // Compared as unsigned, so bytes from 0x80 up, as in UTF-8 names, are accepted even where char
    // is signed.
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x20 && u != 0x7F && c != '\\' && c != ':';
}

bool IsSafeEntryPath(const std::string& path)
{
    for (const char c : path) {
        if (!IsSafeNameCharacter(c)) {
            return false;
        }
    }
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        // Compares whole components: "a/../b" is refused, "a..b" passes.
        if (path.compare(start, end - start, "..") == 0) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool IsSafeFileName(const std::string& name)
{
    return !name.empty() && name != "." && name.find('/') == std::string::npos && IsSafeEntryPath(name);
}

std::string PrintableName(const std::string& text, bool asFileName)
{
    std::string printable = text;
    for (char& c : printable) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool plain = u >= 0x20 && u < 0x7F && !(asFileName && (c == '/' || !IsSafeNameCharacter(c)));
        if (!plain) {
            // Replaces byte by byte, so the length stays and a two-byte UTF-8 character becomes
            // "__".
            c = '_';
        }
    }
    return printable;
}

std::string EntryKey(const std::string& path)
{
    std::string key;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string component = path.substr(start, end - start);
        // "./app//x/" becomes "app/x". A ".." is kept as it is, so this does not replace
        // IsSafeEntryPath.
        if (!component.empty() && component != ".") {
            if (!key.empty()) {
                key += '/';
            }
            key += component;
        }
        start = end + 1;
    }
    return key;
}

std::string StripDotSlash(const std::string& path)
{
    // Removes one prefix only: "././a" becomes "./a".
    if (path.size() >= 2 && path[0] == '.' && (path[1] == '/' || path[1] == '\\')) {
        return path.substr(2);
    }
    return path;
}

}  // namespace BankFormat
