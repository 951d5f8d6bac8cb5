// KDUtil::UnZip over a compressed file from a USB stick or a firmware upload: a header
// with the unpacked size in hexadecimal, then a zlib stream.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "storage/files/KDUtilFiles.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Boot(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WriteStateFile("flash/vol0/fw.z", fuzz::Bytes(data, size));
    fuzz::InTask([] { KDUtil::UnZip("i:/vol0/fw.z", "i:/vol0/fw.bin"); });
    fuzz::ClearConsole();
    return 0;
}
