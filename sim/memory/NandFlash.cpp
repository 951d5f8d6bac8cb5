/*
 * Keeps the raw pages of a flash chip in one host file, one page after another, with every byte
 * inverted. The public operations check their range, turn block, page and offset into a file
 * position and go through ReadRaw and WriteRaw. Those two alone handle the inversion; the code
 * above them works with chip values.
 */
#include "sim/memory/NandFlash.h"

#include <cstdlib>
#include <vector>

namespace sim {

NandFlash::NandFlash(std::string imagePath) : m_imagePath(std::move(imagePath))
{
    m_file = std::fopen(m_imagePath.c_str(), "r+b");
    // Tried second because this mode empties an existing file.
    if (m_file == nullptr) m_file = std::fopen(m_imagePath.c_str(), "w+b");
    if (m_file == nullptr) {
        std::fprintf(stderr, "sim: cannot open the NAND image %s\n", m_imagePath.c_str());
        std::abort();
    }
}

NandFlash::~NandFlash()
{
    std::fclose(m_file);
}

bool NandFlash::InRange(uint32_t block, uint32_t page, uint32_t offset, uint32_t length) const
{
    // Subtracting instead of adding offset and length avoids a wrap. At offset 2100 a length of 12
    // still fits the 2112 bytes, 13 does not.
    return block < Blocks && page < PagesPerBlock && offset <= RawPageSize && length <= RawPageSize - offset;
}

long NandFlash::FileOffset(uint32_t block, uint32_t page, uint32_t offset) const
{
    // Block 1, page 2, offset 5 gives (64 + 2) * 2112 + 5 = 139397.
    return static_cast<long>((static_cast<uint64_t>(block) * PagesPerBlock + page) * RawPageSize + offset);
}

void NandFlash::ReadRaw(long at, uint8_t* out, uint32_t length)
{
    size_t got = 0;
    if (std::fseek(m_file, at, SEEK_SET) == 0) got = std::fread(out, 1, length, m_file);
    for (size_t i = got; i < length; ++i) out[i] = 0;  // beyond the end of the file: erased
    for (uint32_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(~out[i]);
}

void NandFlash::WriteRaw(long at, const uint8_t* data, uint32_t length)
{
    std::vector<uint8_t> inverted(data, data + length);
    for (auto& byte : inverted) byte = static_cast<uint8_t>(~byte);
    if (std::fseek(m_file, at, SEEK_SET) != 0 || std::fwrite(inverted.data(), 1, length, m_file) != length) {
        std::fprintf(stderr, "sim: cannot write the NAND image %s\n", m_imagePath.c_str());
        std::abort();
    }
    std::fflush(m_file);  // the host program may re-execute itself at any time
}

bool NandFlash::Read(uint32_t block, uint32_t page, uint32_t offset, uint32_t length, uint8_t* out)
{
    if (!InRange(block, page, offset, length)) return false;
    ReadRaw(FileOffset(block, page, offset), out, length);
    return true;
}

bool NandFlash::Program(uint32_t block, uint32_t page, uint32_t offset, uint32_t length, const uint8_t* data)
{
    if (!InRange(block, page, offset, length)) return false;
    // Counts down on in-range attempts only and leaves the cells untouched.
    if (m_failPrograms > 0) {
        --m_failPrograms;
        return false;
    }
    std::vector<uint8_t> cells(length);
    long at = FileOffset(block, page, offset);
    ReadRaw(at, cells.data(), length);
    // A cell of 0xF0 programmed with 0x3C becomes 0x30, since bits can go from 1 to 0 only.
    for (uint32_t i = 0; i < length; ++i) cells[i] &= data[i];
    WriteRaw(at, cells.data(), length);
    ++m_programs;
    return true;
}

bool NandFlash::Erase(uint32_t block)
{
    if (block >= Blocks) return false;
    // Covers the spare areas too, so a bad-block mark does not outlive an erase.
    std::vector<uint8_t> erased(PagesPerBlock * RawPageSize, 0xFF);
    WriteRaw(FileOffset(block, 0, 0), erased.data(), static_cast<uint32_t>(erased.size()));
    ++m_erases;
    return true;
}

bool NandFlash::IsBad(uint32_t block)
{
    if (block >= Blocks) return true;
    uint8_t mark0 = 0;
    uint8_t mark1 = 0;
    ReadRaw(FileOffset(block, 0, PageSize), &mark0, 1);
    ReadRaw(FileOffset(block, 1, PageSize), &mark1, 1);
    return mark0 != 0xFF || mark1 != 0xFF;
}

void NandFlash::MarkBad(uint32_t block)
{
    const uint8_t zero = 0;
    // Goes past Program, so neither the failure count nor the program count changes.
    WriteRaw(FileOffset(block, 0, PageSize), &zero, 1);
}

}  // namespace sim
