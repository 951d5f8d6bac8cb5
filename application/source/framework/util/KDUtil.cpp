/*
 * Provides text, path, calendar and token-list helpers that keep no state between calls. Both
 * token searches first turn the token into a pointer and length, then walk the list through one
 * shared routine that differs only in its match test. Names in a list are compared in place,
 * without copying them.
 */
#include "framework/util/KDUtil.h"

#include <cstdio>
#include <cstring>

namespace {

// A piece of text inside someone else's buffer: not terminated at its length, and valid only as
// long as that buffer.
struct Span {
    const char* text;
    size_t length;
};

Span tokenOf(const char* token, bool trim)
{
    // A null token becomes an empty one, which both searches reject.
    if (token == nullptr) {
        return {"", 0};
    }
    Span span{token, std::strlen(token)};
    if (trim) {
        while (span.length > 0 && span.text[0] == ' ') {
            ++span.text;
            --span.length;
        }
        while (span.length > 0 && span.text[span.length - 1] == ' ') {
            --span.length;
        }
    }
    return span;
}

// Calls match(name) for each name of the list in order until it returns true;
// gives that name's number, or -1. Text after the last delimiter is no name.
template <typename Match>
int32_t findName(const char* list, Match match)
{
    if (list == nullptr || list[0] == '\0') {
        return -1;
    }
    // In "#16BT#16BT_EXTENDED#" the delimiter is "#", 16BT gets number 0 and 16BT_EXTENDED number
    // 1. The search for a further "#" then fails and ends the loop with -1.
    const char delimiter = list[0];
    const char* name = list + 1;
    for (int32_t number = 0;; ++number) {
        const char* end = std::strchr(name, delimiter);
        if (end == nullptr) {
            return -1;
        }
        if (match(Span{name, static_cast<size_t>(end - name)})) {
            return number;
        }
        name = end + 1;
    }
}

}  // namespace

namespace KDUtil {

bool NotEqual(const std::tm& a, const std::tm& b)
{
    return a.tm_sec != b.tm_sec || a.tm_min != b.tm_min || a.tm_hour != b.tm_hour || a.tm_mday != b.tm_mday ||
           a.tm_mon != b.tm_mon || a.tm_year != b.tm_year || a.tm_wday != b.tm_wday || a.tm_yday != b.tm_yday ||
           a.tm_isdst != b.tm_isdst;
}

void Assign(const char* text, std::string& out)
{
    out.assign(text != nullptr ? text : "");
}

void FloatToText(float value, std::string& out, int digits)
{
    if (digits < 0) {
        digits = 0;
    }
    // The first pass writes nothing and only measures, so the string gets the exact size however
    // large the value is. 2.5 with two digits gives "2.50", length 4.
    const int length = std::snprintf(nullptr, 0, "%.*f", digits, static_cast<double>(value));
    out.assign(static_cast<size_t>(length), '\0');
    // The size includes the terminator, which lands on the string's own closing zero.
    std::snprintf(out.data(), static_cast<size_t>(length) + 1, "%.*f", digits, static_cast<double>(value));
}

bool EndsWith(const std::string& text, const std::string& suffix)
{
    if (suffix.size() > text.size()) {
        return false;
    }
    const size_t at = text.find(suffix);
    return at != std::string::npos && at + suffix.size() == text.size();
}

int32_t FindToken(const char* token, const char* list, bool trim)
{
    const Span wanted = tokenOf(token, trim);
    // A list holds at least one delimiter besides its names, so a token as long as the whole list
    // cannot match.
    if (wanted.length == 0 || list == nullptr || wanted.length >= std::strlen(list)) {
        return -1;
    }
    return findName(list, [&](Span name) {
        return name.length == wanted.length && std::memcmp(name.text, wanted.text, name.length) == 0;
    });
}

int32_t FindTokenPrefix(const char* token, const char* list, bool trim)
{
    const Span wanted = tokenOf(token, trim);
    if (wanted.length == 0) {
        return -1;
    }
    return findName(list, [&](Span name) {
        // List order decides: with "#16BT#16BT_EXTENDED#" the token 16BT_EXTENDED yields 0,
        // because 16BT is already a prefix of it. Longer names must come first to be found.
        return name.length <= wanted.length && std::memcmp(name.text, wanted.text, name.length) == 0;
    });
}

bool EndsWithSlash(const std::string& path)
{
    return path.size() > 1 && path.back() == '/';
}

std::string FileNameOf(const std::string& path)
{
    // "a/b/c.txt" gives "c.txt"; a path ending in "/" gives an empty name.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(0, slash + 1);
}

}  // namespace KDUtil
