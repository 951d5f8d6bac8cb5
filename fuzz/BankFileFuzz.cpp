// A bank file from a USB stick or the DMX line: checked, unpacked and installed, its
// project descriptor read; nothing may be written outside newapp and the bank folder.
#include <cstddef>
#include <cstdint>

#include "tests/storage/firmware/FirmwareFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzBankFile(data, size);
}
