/*
 * Reads, writes and erases raw NAND flash through a page device and a memory region shared with
 * it. A command puts its operands into device registers, starts the operation and polls until the
 * device is idle; page data passes through the region. Above the page level, a running address
 * guarded by the access lock is carried across pages and bad blocks, so a caller starts an access,
 * reads or writes in as many calls as needed, and ends it. Writing a whole file uses a second
 * lock, taken before the access lock, so file writes run one after another.
 */
#include "storage/devices/KD_nandflash.h"

#include <algorithm>
#include <cstring>

#include "contracts/NandDeviceRegisters.h"
#include "framework/util/CanTextChannel.h"
#include "framework/errors/IntegrityError.h"
#include "framework/tasks/SingletonLock.h"
#include "platform/Console.h"
#include "platform/Resources.h"
#include "platform/Semaphores.h"
#include "platform/Tasks.h"
#include "storage/files/KDFile.h"

namespace {

// The device is polled once per millisecond; one that stays busy for a second is
// given up as busy.
constexpr int BusyPolls = 1000;

// A kernel call that fails here means the device contract is broken: the calling
// task stops for good.
void Checked(rtos::Error error)
{
    if (error != rtos::Success) rtos::HaltTask(rtos::CurrentTask());
}

}  // namespace

KD_nandflash::KD_nandflash(const char* name) : m_name(name)
{
    reportIntegrityError(rtos::CreateBinarySemaphore(&m_accessMutex));
    reportIntegrityError(rtos::CreateBinarySemaphore(&m_fileMutex));
    const char* password = rtos::ResourceManagerPassword();
    Checked(rtos::RequestResource(&m_device, "NfIodev0", password));
    Checked(rtos::RequestResource(&m_region, "_nandflashbuf", password));
    Checked(rtos::MapMemoryRegion(m_region, &m_first, &m_last));
    Checked(rtos::GetMemoryRegionAttributes(m_region, &m_attributes));
    m_buffer = reinterpret_cast<uint8_t*>(m_first);
}

KD_nandflash& KD_nandflash::Instance()
{
    static KD_nandflash* instance = nullptr;
    // The locks are members, so a second instance would have its own and the two could mix their
    // commands on the one device. Creation is therefore left to one task at a time.
    KDLockGuard guard(SingletonLock::lock());
    if (instance == nullptr) instance = new KD_nandflash("KD_nandflash");
    return *instance;
}

bool KD_nandflash::InRawArea(uint32_t block)
{
    return block >= nanddev::RawAreaFirstBlock && block <= nanddev::RawAreaLastBlock;
}

// A block has 64 pages of 2048 bytes. Address 0x00101F00 gives block 8, page 3 and offset 0x700.
void KD_nandflash::SplitAddress(uint32_t address, uint32_t* block, uint32_t* page, uint32_t* offset)
{
    *block = address >> 17;
    *page = (address >> 11) & 63;
    *offset = address & 2047;
}

// The flag is read before the first sleep, so an idle device costs no delay. False means the
// device was still busy after 1000 sleeps of 1 ms.
bool KD_nandflash::WaitWhileBusy()
{
    for (int poll = 0;; ++poll) {
        rtos::Value busy = 0;
        Checked(rtos::ReadIODeviceRegister(m_device, nanddev::Busy, &busy));
        if (busy == 0) return true;
        if (poll >= BusyPolls) return false;
        rtos::usleep(1000);
    }
}

// A device that is busy at the start gives DeviceBusy before any register is written, so a running
// operation keeps its operands. No lock is taken here; the caller must hold the access lock when
// other tasks use the device.
int32_t KD_nandflash::Command(rtos::Value command, uint32_t block, uint32_t page, uint32_t offset, uint32_t length,
                              rtos::Value guard)
{
    rtos::Value busy = 1;
    if (rtos::ReadIODeviceRegister(m_device, nanddev::Busy, &busy) != rtos::Success || busy != 0) return DeviceBusy;
    Checked(rtos::WriteIODeviceRegister(m_device, nanddev::Block, block));
    // Erasing and the bad-block query work on a whole block and need no page, offset or length.
    bool pageCommand = command == nanddev::CommandReadPage || command == nanddev::CommandWritePage;
    if (pageCommand) {
        Checked(rtos::WriteIODeviceRegister(m_device, nanddev::Page, page));
        Checked(rtos::WriteIODeviceRegister(m_device, nanddev::Offset, offset));
        Checked(rtos::WriteIODeviceRegister(m_device, nanddev::Length, length));
        Checked(rtos::WriteIODeviceRegister(m_device, nanddev::Option1, 1));
        Checked(rtos::WriteIODeviceRegister(m_device, nanddev::Option2, 1));
    }
    if (guard != 0) Checked(rtos::WriteIODeviceRegister(m_device, nanddev::Guard, guard));
    // Writing this register starts the operation, so it must come after the operands and the guard
    // value.
    Checked(rtos::WriteIODeviceRegister(m_device, nanddev::Command, command));
    return WaitWhileBusy() ? Ok : DeviceBusy;
}

int32_t KD_nandflash::ReadPage(uint32_t block, uint32_t page, uint32_t offset, uint32_t length, void* destination,
                               uint32_t, uint32_t)
{
    int32_t result = Command(nanddev::CommandReadPage, block, page, offset, length, 0);
    // On DeviceBusy the destination is left as it was. The length is not capped here; the caller
    // keeps it within the page, as Transfer does.
    if (result == Ok) std::memcpy(destination, m_buffer, length);
    return result;
}

int32_t KD_nandflash::WritePage(uint32_t block, uint32_t page, uint32_t offset, uint32_t length, const void* source,
                                uint32_t, uint32_t)
{
    // Command tests the flag too, but only after the region has been filled; without this earlier
    // test the copy could overwrite the data of an operation still running.
    rtos::Value busy = 1;
    if (rtos::ReadIODeviceRegister(m_device, nanddev::Busy, &busy) != rtos::Success || busy != 0) return DeviceBusy;
    std::memcpy(m_buffer, source, std::min<uint32_t>(length, PageSize));
    return Command(nanddev::CommandWritePage, block, page, offset, length, nanddev::WriteGuard);
}

int32_t KD_nandflash::EraseBlock(uint32_t block)
{
    return Command(nanddev::CommandEraseBlock, block, 0, 0, 0, nanddev::EraseGuard);
}

// A busy device is waited for, not taken as a bad block: a block reported bad by
// mistake would be skipped and its data written elsewhere.
bool KD_nandflash::IsBlockBad(uint32_t block)
{
    if (!WaitWhileBusy()) return false;  // the next page command reports the busy device
    if (Command(nanddev::CommandBadBlockQuery, block, 0, 0, 0, 0) != Ok) return false;
    rtos::Value bad = 0;
    Checked(rtos::ReadIODeviceRegister(m_device, nanddev::BadBlockResult, &bad));
    return bad != 0;
}

// Returns with the access lock held. Write needs this start and not SetAddress, since the limit is
// set only here.
void KD_nandflash::BeginAccess(uint32_t start, uint32_t limit, uint32_t length)
{
    rtos::SynchronousReceive(m_accessMutex, nullptr);
    m_current = start;
    m_limit = limit;
    m_length = length;
}

// Leaves the limit of an earlier access in place, so it suits reads, which do not check it.
void KD_nandflash::SetAddress(uint32_t address)
{
    rtos::SynchronousReceive(m_accessMutex, nullptr);
    m_current = address;
}

void KD_nandflash::EndAccess()
{
    rtos::ReleaseSemaphore(m_accessMutex);
}

// Moves length bytes page by page from the current address on; a bad block moves the
// address one block further. A bounded transfer checks the limit before every page,
// so that skipped bad blocks cannot carry a write past it. A block outside the raw
// area ends the transfer with an error: the device refuses it, and a refused register
// would halt the calling task.
template <typename PageOperation>
int32_t KD_nandflash::Transfer(uint32_t length, bool bounded, PageOperation operation)
{
    uint32_t done = 0;
    while (done < length) {
        uint32_t remaining = length - done;
        // The sum is made in 64 bits so that it cannot wrap. With a limit of 0x140000, 0x20000
        // bytes at 0x120000 just fit; if that block is bad, the address becomes 0x140000 and the
        // next check returns PastLimit before anything is written.
        if (bounded && uint64_t{m_current} + remaining > m_limit) return PastLimit;
        uint32_t block, page, offset;
        SplitAddress(m_current, &block, &page, &offset);
        if (!InRawArea(block)) return OutsideRawArea;
        if (IsBlockBad(block)) {
            // Page and offset within the block are kept and done does not grow, so the loop
            // repeats the limit and area checks for the next block.
            m_current += BlockSize;
            continue;
        }
        // A piece ends at the page boundary at the latest: 3000 bytes from 0x00101F00 go as 256,
        // 2048 and 696 bytes.
        uint32_t piece = std::min(remaining, PageSize - offset);
        int32_t result = operation(block, page, offset, piece, done);
        if (result != Ok) return result;
        done += piece;
        m_current += piece;
    }
    return Ok;
}

int32_t KD_nandflash::Read(void* destination, uint32_t length)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    return Transfer(length, false, [&](uint32_t block, uint32_t page, uint32_t offset, uint32_t piece, uint32_t done) {
        return ReadPage(block, page, offset, piece, out + done);
    });
}

int32_t KD_nandflash::Write(const void* source, uint32_t length)
{
    const uint8_t* in = static_cast<const uint8_t*>(source);
    return Transfer(length, true, [&](uint32_t block, uint32_t page, uint32_t offset, uint32_t piece, uint32_t done) {
        return WritePage(block, page, offset, piece, in + done);
    });
}

int32_t KD_nandflash::Erase(uint32_t start, uint32_t end)
{
    CanTextPrintf("KD_nandflash::Erase: address=0x%08x", start);
    if (start % BlockSize != 0 || end % BlockSize != 0) return Ok;
    // The lock is taken here, so a call between BeginAccess and EndAccess would wait forever. The
    // range 0x100000 to 0x140000 covers blocks 8 and 9.
    rtos::SynchronousReceive(m_accessMutex, nullptr);
    int32_t result = Ok;
    for (uint32_t block = start / BlockSize; block < end / BlockSize && result == Ok; ++block) {
        if (!InRawArea(block)) {
            result = OutsideRawArea;
        } else if (!IsBlockBad(block)) {
            result = EraseBlock(block);
        }
    }
    rtos::ReleaseSemaphore(m_accessMutex);
    return result;
}

int32_t KD_nandflash::WriteFileToFlash(const char* path, uint32_t start, uint32_t limit, ProgressCallback progress)
{
    auto report = [progress](int32_t percent) {
        if (progress != nullptr) progress(percent);
    };
    uint8_t* buffer = new uint8_t[BlockSize];
    // Held until after the last report, so a progress callback must not start another file write,
    // which would wait for this lock forever.
    rtos::SynchronousReceive(m_fileMutex, nullptr);
    report(0);
    CanTextPrintf("KD_nandflash::WriteFileToFlash() : data pointer = 0x%08X",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(buffer)));

    KDFile file;
    // Every open mode creates a missing file; a missing source is an error, not an
    // empty image, and must not leave an empty file behind.
    int32_t result = KDFile::IsFile(path) ? file.Open(path, KDFile::ModeRead) : KDFile::NotOpen;
    if (result != KDFile::Ok) {
        rtos::ConsolePrintf("KD_nandflash::WriteFileToFlash() error opening file\n");
        CanTextPrintf("KD_nandflash::WriteFileToFlash() error opening file");
    }
    uint32_t size = 0;
    int32_t sizeResult = file.GetSize(&size);
    if (sizeResult != KDFile::Ok) {
        size = 0;
        if (result == KDFile::Ok) result = sizeResult;
    }

    // Started even when an error above left the size at 0, so that EndAccess below has its match
    // on every path.
    BeginAccess(start, limit, size);
    uint32_t written = 0;
    uint32_t pieces = 0;
    while (written < size) {
        uint32_t piece = std::min(size - written, BlockSize);
        CanTextPrintf("bytes written = 0x%08X", written);
        int32_t readResult = file.ReadAll(buffer, static_cast<int32_t>(piece));
        if (readResult != KDFile::Ok) {
            rtos::ConsolePrintf("KD_nandflash::WriteFileToFlash() error reading file\n");
            CanTextPrintf("error reading file : bytesToWrite = 0x%08X, res = %i,data pointer = 0x%08X", piece,
                        static_cast<int>(readResult), static_cast<unsigned>(reinterpret_cast<uintptr_t>(buffer)));
            if (result == KDFile::Ok) result = readResult;
            break;
        }
        // The address runs on between calls, so a bad block skipped here shifts all later pieces
        // too.
        int32_t writeResult = Write(buffer, piece);
        if (writeResult != Ok) {
            rtos::ConsolePrintf("KD_nandflash::WriteFileToFlash() failed to write block %u\n",
                                static_cast<unsigned>(pieces));
            CanTextPrintf("KD_nandflash::WriteFileToFlash() failed to write block");
            if (result == KDFile::Ok) result = writeResult;
            break;
        }
        written += piece;
        ++pieces;
        // In 32 bits the product would overflow above about 42.9 million bytes. A file of 300000
        // bytes reports 43, 87 and 100 from here.
        report(static_cast<int32_t>(uint64_t{written} * 100 / size));
    }
    EndAccess();
    if (written == size) report(100);
    report(-1);

    if (file.IsOpen()) file.Close();
    delete[] buffer;
    rtos::ReleaseSemaphore(m_fileMutex);
    return result;
}
