// The C library's linear congruential generator (the one the C standard gives as its
// example): the host's rand() has a wider range and another sequence.
#include "platform/Random.h"

namespace rtos {

namespace {
uint32_t g_next = 1;
}

int32_t Random()
{
    g_next = g_next * 1103515245u + 12345u;
    return static_cast<int32_t>((g_next / 65536u) % 32768u);
}

void SeedRandom(uint32_t seed)
{
    g_next = seed;
}

}  // namespace rtos
