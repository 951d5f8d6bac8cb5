// KDUtil::UnZip over a compressed file from a USB stick or a firmware upload: a header
// with the unpacked size in hexadecimal, then a zlib stream.
#include <cstddef>
#include <cstdint>
#include <cctype>

#include "fuzz/FuzzSupport.h"
#include "storage/KDUtilFiles.h"

namespace {

// UnZip allocates the size its header states before inflating: the fuzzer keeps to
// sizes a buffer of which the process can take.
constexpr unsigned long LargestUnpacked = 1024 * 1024;

// The header's leading hexadecimal digits, as UnZip reads them.
bool statesAModestSize(const uint8_t* data, size_t size)
{
    unsigned long long stated = 0;
    for (size_t i = 0; i < size && i < 10 && std::isxdigit(data[i]); ++i) {
        const int digit = std::isdigit(data[i]) ? data[i] - '0' : std::tolower(data[i]) - 'a' + 10;
        stated = stated * 16 + static_cast<unsigned>(digit);
    }
    return stated <= LargestUnpacked;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Boot(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!statesAModestSize(data, size)) {
        return -1;
    }
    fuzz::WriteStateFile("flash/vol0/fw.z", fuzz::Bytes(data, size));
    fuzz::InTask([] { KDUtil::UnZip("i:/vol0/fw.z", "i:/vol0/fw.bin"); });
    fuzz::ClearConsole();
    return 0;
}
