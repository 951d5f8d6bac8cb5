// A DMX-line upload stream after its synchronisation pattern: decoded and, when
// valid, inflated, saved, checked and installed.
#include <cstddef>
#include <cstdint>

#include "tests/dmx/upload/UploadFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzUploadStream(data, size);
}
