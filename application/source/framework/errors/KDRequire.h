// Preconditions of the framework: a violated one is a programming fault, reported
// like a failed kernel call (the calling task halts).
#pragma once

[[noreturn]] void kdRequireFailed(const char* condition, const char* file, int line);

#define KD_REQUIRE(condition) \
    ((condition) ? static_cast<void>(0) : kdRequireFailed(#condition, __FILE__, __LINE__))
