// The production block read from raw NAND (written by production, read at every start).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "storage/devices/PcbInfoBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > PcbInfoBlock::Bytes) {
        return -1;  // the start-up reads one block
    }
    // A buffer of exactly the input, so that a read past the block shows.
    std::unique_ptr<char[]> block(new char[size == 0 ? 1 : size]);
    std::memcpy(block.get(), data, size);
    const PcbInfoBlock info = PcbInfoBlock::parse(block.get(), size);
    if (info.parsed[PcbInfoBlock::PartNumber] && std::strlen(info.partNumber) > PcbInfoBlock::PartNumberMaximum) {
        __builtin_trap();
    }
    uint32_t value = 0;
    parseHexDigits(block.get(), size < 8 ? size : 8, &value);
    return 0;
}
