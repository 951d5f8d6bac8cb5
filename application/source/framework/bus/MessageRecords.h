// Plain records carried inside messages.
#pragma once

#include <cstdint>

// One axis or wheel of an effect module (44 bytes). Its initialisers are the values
// after construction; an effect message's setDefault sets only the fields that its
// text form carries, so the unnamed float and maxSpeed keep 100.0.
struct EffectAxis {
    int32_t mode = 0;
    int32_t function = 0;
    float position = 0.0f;
    float speed = 0.0f;
    float functionSpeed = 0.0f;
    float reserved = 100.0f;  // unnamed in the record, never carried by the text form
    float maxSpeed = 100.0f;
    uint32_t fixedIndex = 0;
    uint32_t random = 0;
    uint32_t shortcut = 0;
    uint32_t functionSlave = 0;
};
static_assert(sizeof(EffectAxis) == 44);

// Random colour mixing of the colour-mixer messages (member colormix).
struct ColorMix {
    bool randomColor = false;
    float randomSpeed = 0.0f;
    float randomMin = 0.0f;
    float randomMax = 100.0f;
};

// A calendar time of nine signed 32-bit fields (the C library's struct tm carries
// more on the host, a pointer among them, so messages use this record).
struct CalendarTime {
    int32_t tm_sec;
    int32_t tm_min;
    int32_t tm_hour;
    int32_t tm_mday;
    int32_t tm_mon;
    int32_t tm_year;
    int32_t tm_wday;
    int32_t tm_yday;
    int32_t tm_isdst;
};
static_assert(sizeof(CalendarTime) == 36);
