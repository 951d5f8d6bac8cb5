/*
 * Formats a line into a stack buffer and passes it to the installed sink; the sink must use the
 * text before it returns.
 */
#include "framework/util/CanTextChannel.h"

#include <cstdarg>
#include <cstdio>

namespace {
CanTextSink theSink = nullptr;
constexpr int32_t NoSink = 11;
}  // namespace

void SetCanTextSink(CanTextSink sink)
{
    theSink = sink;
}

int32_t CanTextPrintf(const char* format, ...)
{
    if (theSink == nullptr) return NoSink;
    char text[252];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return theSink(text);
}
