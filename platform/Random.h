// The run-time library's pseudo-random integers as the target's C library gives
// them: 0 to 32767, one sequence of the program that starts as if seeded with 1.
#pragma once

#include <cstdint>

namespace rtos {

inline constexpr int32_t RandomMax = 32767;

// The next value of the one sequence of the program, 0 to RandomMax.
int32_t Random();

// Starts the sequence anew from seed (the library's srand): seed 1 gives the sequence
// of a program that never seeded it.
void SeedRandom(uint32_t seed);

}  // namespace rtos
