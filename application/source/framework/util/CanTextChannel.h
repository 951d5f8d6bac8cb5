// The CAN text channel (debug output as text frames on 0x6000 and 0x6002) for the
// layers below the CAN bus service: the service installs its text output here when it
// is created; until then, and without it, lines go nowhere, as on the target.
#pragma once

#include <cstdint>

using CanTextSink = int32_t (*)(const char* text);

void SetCanTextSink(CanTextSink sink);
// Formats one line (at most 251 characters) and hands it to the sink; 11 when there
// is none, else the sink's result.
int32_t CanTextPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
