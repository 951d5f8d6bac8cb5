// The application's access to the NAND page device "NfIodev0" and its page region
// "_nandflashbuf": raw pages and blocks, and accesses that run over whole address
// ranges (skipping bad blocks) between BeginAccess or SetAddress and EndAccess.
// Addresses are byte addresses: block = address >> 17, page = (address >> 11) & 63,
// offset = address & 2047.
#pragma once

#include <cstdint>

#include "platform/Kernel.h"

class KD_nandflash {
public:
    static constexpr uint32_t PageSize = 2048;
    static constexpr uint32_t BlockSize = 0x20000;

    // OutsideRawArea: a transfer reached a block the page device does not serve (bad
    // blocks skipped up to the end of the raw area, or a start outside it).
    enum : int32_t { Ok = 0, PastLimit = 1, DeviceBusy = 2, OutsideRawArea = 3 };

    explicit KD_nandflash(const char* name);
    // The process-wide instance "KD_nandflash", created on first use.
    static KD_nandflash& Instance();

    static void SplitAddress(uint32_t address, uint32_t* block, uint32_t* page, uint32_t* offset);
    // Blocks 8 to 511: the blocks the page device serves.
    static bool InRawArea(uint32_t block);

    // Page commands: 2 when the device is busy at the start or stays busy.
    int32_t ReadPage(uint32_t block, uint32_t page, uint32_t offset, uint32_t length, void* destination,
                     uint32_t option1 = 1, uint32_t option2 = 1);
    int32_t WritePage(uint32_t block, uint32_t page, uint32_t offset, uint32_t length, const void* source,
                      uint32_t option1 = 1, uint32_t option2 = 1);
    int32_t EraseBlock(uint32_t block);
    // Waits while the device is busy, then asks it.
    bool IsBlockBad(uint32_t block);

    // An access holds the access lock from its start to EndAccess; each start is
    // paired with one EndAccess by its caller.
    void BeginAccess(uint32_t start, uint32_t limit, uint32_t length);
    void SetAddress(uint32_t address);
    void EndAccess();

    // Both stop with 3 at a block outside the raw area.
    int32_t Read(void* destination, uint32_t length);
    // 1 when the bytes still to write would pass the limit, checked before every page.
    int32_t Write(const void* source, uint32_t length);
    // Erases the good blocks of [start, end); nothing unless both are block-aligned;
    // 3 at a block outside the raw area.
    int32_t Erase(uint32_t start, uint32_t end);

    // Progress of a file write: 0 at the start, the percentage after each 128 KB piece,
    // 100 when everything was written, then always -1.
    using ProgressCallback = void (*)(int32_t percent);
    // Writes a whole file from start on (bounded by limit); erasing the area is the
    // caller's task. The first error, or 0.
    int32_t WriteFileToFlash(const char* path, uint32_t start, uint32_t limit, ProgressCallback progress);

    uint32_t CurrentAddress() const { return m_current; }

private:
    int32_t Command(rtos::Value command, uint32_t block, uint32_t page, uint32_t offset, uint32_t length,
                    rtos::Value guard);
    bool WaitWhileBusy();
    template <typename PageOperation>
    int32_t Transfer(uint32_t length, bool bounded, PageOperation operation);

    const char* m_name;
    rtos::Semaphore m_accessMutex = nullptr;
    rtos::Semaphore m_fileMutex = nullptr;
    rtos::IODevice m_device = nullptr;
    rtos::MemoryRegion m_region = nullptr;
    uint8_t* m_buffer = nullptr;
    rtos::Address m_first = 0;
    rtos::Address m_last = 0;
    rtos::Value m_attributes = 0;
    uint32_t m_current = 0;
    uint32_t m_limit = 0;
    uint32_t m_length = 0;
};
