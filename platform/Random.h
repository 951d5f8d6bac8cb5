// The run-time library's pseudo-random integers as the target's C library gives
// them: 0 to 32767, the same sequence on every start (the library is never seeded).
#pragma once

#include <cstdint>

namespace rtos {

inline constexpr int32_t RandomMax = 32767;

// The next value of the one sequence of the program, 0 to RandomMax.
int32_t Random();

}  // namespace rtos
