/*
 * Each repetition erases the raw area, writes and verifies a large and a small range, then tries a
 * write that has to be refused. All access goes through the one KD_nandflash instance, which is
 * given an address before each transfer and released with EndAccess after it. The first failure
 * prints its own line and ends the whole test.
 */
#include "storage/selftest/NandFlashIoDeviceTest.h"

#include <vector>

#include "platform/Console.h"
#include "storage/files/KDFile.h"
#include "storage/devices/KD_nandflash.h"

namespace {

// A byte pattern fixed by the address, so that the overlapping end of the large range
// and the start of the small one are written with the same bytes.
void Fill(std::vector<uint8_t>& bytes, uint32_t start)
{
    // Mixing in the higher address bytes makes data that landed 256 bytes or 64 KB away differ
    // too. Address 0x5A0003 gives 0x03 ^ 0x00 ^ 0x5A = 0x59.
    for (uint32_t i = 0; i < bytes.size(); ++i) {
        const uint32_t address = start + i;
        bytes[i] = static_cast<uint8_t>(address ^ (address >> 8) ^ (address >> 16));
    }
}

// Writes the bytes from start (bounded by limit) and reads them back.
bool WriteAndCompare(const char* what, uint32_t start, uint32_t limit, uint32_t length)
{
    KD_nandflash& nand = KD_nandflash::Instance();
    std::vector<uint8_t> written(length);
    std::vector<uint8_t> read(length);
    Fill(written, start);
    nand.BeginAccess(start, limit, length);
    int32_t result = nand.Write(written.data(), length);
    // Called before the result is examined, so the early return cannot leave the access open.
    nand.EndAccess();
    if (result != KD_nandflash::Ok) {
        rtos::ConsolePrintf("NandflashTest: failed - write of the %s range at 0x%08X gave %d\n", what,
                            static_cast<unsigned>(start), static_cast<int>(result));
        return false;
    }
    nand.SetAddress(start);
    result = nand.Read(read.data(), length);
    nand.EndAccess();
    if (result != KD_nandflash::Ok) {
        rtos::ConsolePrintf("NandflashTest: failed - read of the %s range at 0x%08X gave %d\n", what,
                            static_cast<unsigned>(start), static_cast<int>(result));
        return false;
    }
    for (uint32_t i = 0; i < length; ++i) {
        if (read[i] != written[i]) {
            rtos::ConsolePrintf("NandflashTest: failed - the %s range reads back wrong at 0x%08X\n", what,
                                static_cast<unsigned>(start + i));
            return false;
        }
    }
    return true;
}

}  // namespace

NandFlashIoDeviceTest::NandFlashIoDeviceTest(uint32_t repetitions)
    : GeneralTask("NandflashTest"), m_repetitions(repetitions)
{
}

void NandFlashIoDeviceTest::run()
{
    Test();
}

bool NandFlashIoDeviceTest::Test()
{
    KDFile::WaitForFileSystemInit();
    for (uint32_t i = 0; i < m_repetitions; ++i) {
        if (!Repetition()) {
            return false;
        }
    }
    rtos::ConsolePuts("NandflashTest: succeeded\n");
    return true;
}

bool NandFlashIoDeviceTest::Repetition()
{
    KD_nandflash& nand = KD_nandflash::Instance();
    // NAND bits are only cleared by programming: each round starts on erased blocks.
    if (int32_t result = nand.Erase(LargeStart, SmallLimit)) {
        rtos::ConsolePrintf("NandflashTest: failed - erase gave %d\n", static_cast<int>(result));
        return false;
    }
    if (!WriteAndCompare("large", LargeStart, LargeLimit, LargeLength) ||
        !WriteAndCompare("small", SmallStart, SmallLimit, SmallLength)) {
        return false;
    }
    std::vector<uint8_t> bytes(LargeLength);
    // From 0x120000 to the limit 0x5A0000 there are 4718592 bytes, 11 fewer than the length asked
    // for. Any result other than Ok counts as the refusal.
    nand.BeginAccess(LargeStart, ShortLimit, LargeLength);
    const int32_t result = nand.Write(bytes.data(), LargeLength);
    nand.EndAccess();
    if (result == KD_nandflash::Ok) {
        rtos::ConsolePuts("NandflashTest: failed - a write past its limit succeeded\n");
        return false;
    }
    return true;
}
