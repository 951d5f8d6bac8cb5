// A large-page NAND flash chip: 2048 blocks of 64 pages, each page 2048 data bytes and
// a 64-byte spare area. Erased bytes read 0xFF, programming can only clear bits, an
// erase sets a whole block back to 0xFF. A block is bad when the first spare byte of
// its page 0 or page 1 is not 0xFF. The contents live in a sparse file (stored
// inverted, so that the holes of the file read as erased) and survive restarts.
// Faults for tests: a failing program operation and a chip that stays busy.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace sim {

class NandFlash {
public:
    static constexpr uint32_t Blocks = 2048;
    static constexpr uint32_t PagesPerBlock = 64;
    static constexpr uint32_t PageSize = 2048;
    static constexpr uint32_t SpareSize = 64;
    static constexpr uint32_t RawPageSize = PageSize + SpareSize;

    explicit NandFlash(std::string imagePath);
    ~NandFlash();
    NandFlash(const NandFlash&) = delete;
    NandFlash& operator=(const NandFlash&) = delete;

    // Offsets count into the raw page (data, then spare). False when out of range or
    // when the chip reports a failure.
    bool Read(uint32_t block, uint32_t page, uint32_t offset, uint32_t length, uint8_t* out);
    bool Program(uint32_t block, uint32_t page, uint32_t offset, uint32_t length, const uint8_t* data);
    bool Erase(uint32_t block);
    bool IsBad(uint32_t block);
    // Marks a block bad the way the factory does (first spare byte of page 0).
    void MarkBad(uint32_t block);

    void FailPrograms(int count) { m_failPrograms = count; }
    void SetStuckBusy(bool stuck) { m_stuckBusy = stuck; }
    bool StuckBusy() const { return m_stuckBusy; }
    int Programs() const { return m_programs; }
    int Erases() const { return m_erases; }

private:
    bool InRange(uint32_t block, uint32_t page, uint32_t offset, uint32_t length) const;
    long FileOffset(uint32_t block, uint32_t page, uint32_t offset) const;
    void ReadRaw(long at, uint8_t* out, uint32_t length);
    void WriteRaw(long at, const uint8_t* data, uint32_t length);

    std::string m_imagePath;
    FILE* m_file = nullptr;
    int m_failPrograms = 0;
    bool m_stuckBusy = false;
    int m_programs = 0;
    int m_erases = 0;
};

}  // namespace sim
