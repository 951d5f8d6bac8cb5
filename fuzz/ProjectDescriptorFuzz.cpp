// A project descriptor, inside a bank and as an application folder's descriptor.
#include <cstddef>
#include <cstdint>

#include "tests/storage/firmware/FirmwareFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzProjectDescriptor(data, size);
}
