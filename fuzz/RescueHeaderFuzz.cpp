// A rescue package in raw NAND, unpacked at a start with both image slots empty.
#include <cstddef>
#include <cstdint>

#include "tests/storage/firmware/FirmwareFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzRescueHeader(data, size);
}
