// Small helpers on texts, paths, token lists and calendar times, shared by several
// subsystems. The helpers that touch files (folder listings, UnZip) need the file
// layer above this one and live in storage/files/KDUtilFiles.h.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace KDUtil {

// True when any of the nine calendar fields differ.
bool NotEqual(const std::tm& a, const std::tm& b);

void Assign(const char* text, std::string& out);
// Fixed-point decimal notation with that many digits after the point.
void FloatToText(float value, std::string& out, int digits);

// True when the first occurrence of suffix in text ends the text: "a.bank" ends with
// ".bank", "a.bank.bank" does not.
bool EndsWith(const std::string& text, const std::string& suffix);

// Token lists: one text whose first character is the delimiter, every name followed
// by it ("#16BT#16BT_EXTENDED#"); names are numbered from 0. With trim set, blanks
// are cut from both ends of the token first. -1 when nothing matches or the token is
// empty.
//
// The name that equals the token.
int32_t FindToken(const char* token, const char* list, bool trim);
// The first name that the token begins with (an empty name matches any token).
int32_t FindTokenPrefix(const char* token, const char* list, bool trim);

// True when the path is longer than one character and ends in "/".
bool EndsWithSlash(const std::string& path);
// The part after the last "/"; the whole path when it has none.
std::string FileNameOf(const std::string& path);
// The part up to and including the last "/"; the whole path when it has none.
std::string FolderOf(const std::string& path);

inline bool Not(bool value)
{
    return !value;
}

}  // namespace KDUtil
