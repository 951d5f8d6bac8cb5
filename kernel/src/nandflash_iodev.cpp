/*
 * Serves raw NAND operations through device registers, with one task doing the chip work. Register
 * writes check and store the parameters in one shared record; a command write sets busy and
 * releases the semaphore, upon which the task runs the command, stores the outcome and clears
 * guard and busy. Registration resets the whole record, so it has to come before the start
 * routine.
 */
#include "kernel/src/nandflash_iodev.h"

#include <cstring>

#include "contracts/NandDeviceRegisters.h"
#include "kernel/src/global_table.h"
#include "platform/DriverServices.h"
#include "platform/Semaphores.h"
#include "platform/Tasks.h"
#include "sim/memory/NandChipLayer.h"

using namespace nanddev;

namespace {

// Stands for a block or page that has not been written yet; the range checks refuse it, so no page
// or block operation runs on a default address.
constexpr rtos::Value Unset = 0xFFFFFFFF;
constexpr rtos::Value TaskPriority = 10;
constexpr rtos::Value TaskStack = 0x4000;

struct NandDevice {
    rtos::IODeviceVector vector;
    volatile rtos::Value block;
    volatile rtos::Value page;
    volatile rtos::Value offset;
    volatile rtos::Value length;
    volatile rtos::Value option1;
    volatile rtos::Value option2;
    // Has to hold the value that belongs to a write, erase or mark-bad command when the task runs
    // it. It is cleared after each command, so every such operation needs a fresh guard write.
    volatile rtos::Value guard;
    volatile rtos::Value badBlock;
    uint8_t* buffer;
    rtos::Value bufferSize;
    rtos::Task task;
    rtos::Semaphore semaphore;
    volatile rtos::Value command;
    rtos::Value error;
    // 1 from an accepted command until its result is stored, and also from registration until the
    // task has set itself up, so commands are refused during start-up.
    volatile rtos::Value busy;
    volatile rtos::Value started;
    NandChipHandle chip;
};

NandDevice theDevice;

// The mask ~0u covers every bit, so the whole word is replaced in one atomic step.
void SetWord(volatile rtos::Value* word, rtos::Value value)
{
    rtos::AtomicModify(word, nullptr, ~0u, value);
}

// Only the raw area is served; the flash file system owns the blocks from 512 on.
bool BlockInRange(rtos::Value block)
{
    return block != Unset && block >= nanddev::RawAreaFirstBlock && block <= nanddev::RawAreaLastBlock;
}

// The end of the transfer is checked as well as its start: if the chip layer reports a page size
// of 2048, offset 2000 with length 48 fits and length 49 is refused.
bool PageInRange()
{
    return BlockInRange(theDevice.block) && theDevice.page != Unset &&
           theDevice.page < nand_pages_per_block(theDevice.chip, 0) &&
           theDevice.offset + theDevice.length <= nand_page_size(theDevice.chip, 0);
}

// Runs in nand_task and returns 0 for success. A command without a case here, such as CommandNone,
// does nothing and also counts as success.
int RunCommand(rtos::Value command)
{
    NandDevice& d = theDevice;
    if (d.buffer == nullptr) return 1;
    switch (command) {
    case CommandReadPage:
        if (!PageInRange()) return 1;
        return nand_read_page(d.chip, d.block, d.page, d.offset, d.length, d.buffer, d.option1, d.option2);
    case CommandWritePage:
        if (d.guard != WriteGuard || !PageInRange()) return 1;
        return nand_write_page(d.chip, d.block, d.page, d.offset, d.length, d.buffer, d.option1, d.option2);
    case CommandEraseBlock:
        if (d.guard != EraseGuard || !BlockInRange(d.block)) return 1;
        return nand_erase_block(d.chip, d.block);
    case CommandBadBlockQuery:
        if (!BlockInRange(d.block)) return 1;
        d.badBlock = static_cast<rtos::Value>(nand_is_block_bad(d.chip, d.block));
        return 0;
    case CommandMarkBad: {
        if (d.guard != MarkBadGuard || !BlockInRange(d.block)) return 1;
        // The bad-block mark is the first spare byte of the block's first two pages.
        d.page = 0;
        // The registers are overwritten along with the call's arguments, so after a mark a client
        // reads back these values and has to set its own again.
        d.offset = PageSize;
        d.length = 1;
        d.option1 = 1;
        d.option2 = 1;
        // The mark byte goes through the shared page buffer, so the first byte of any page data
        // left there is lost.
        d.buffer[0] = 0;
        int result = nand_write_page(d.chip, d.block, 0, PageSize, 1, d.buffer, 1, 1);
        d.page = 1;
        // The second page is written only when the first succeeded; a failure can therefore leave
        // the block with one mark or none.
        if (result == 0) result = nand_write_page(d.chip, d.block, 1, PageSize, 1, d.buffer, 1, 1);
        return result;
    }
    default: return 0;
    }
}

void nand_task()
{
    NandDevice& d = theDevice;
    while (d.started == 0) rtos::usleep(10000);
    if (rtos::CreateSemaphore(0, &d.semaphore) != rtos::Success) {
        d.semaphore = nullptr;
        rtos::Exit(1);
    }
    nand_initialize_by_name("K9Fx NAND Flash Chip", &d.chip);
    size_t regionLength = 0;
    d.buffer = static_cast<uint8_t*>(rtos::FindMemoryRegion("_nandflashbuf", &regionLength));
    // A region that is missing or smaller than a page leaves the buffer null, and RunCommand then
    // fails every command before it touches memory.
    if (d.buffer != nullptr && regionLength < PageSize) d.buffer = nullptr;
    d.bufferSize = PageSize;
    if (d.buffer != nullptr) std::memset(d.buffer, 0, PageSize);
    // This opens the command register, so it comes after the semaphore, the chip and the buffer
    // are set up.
    SetWord(&d.busy, 0);
    for (;;) {
        if (rtos::SynchronousReceive(d.semaphore, nullptr) != rtos::Success) continue;
        int result = RunCommand(d.command);
        d.error = result != 0 ? 1 : 0;
        SetWord(&d.guard, 0);
        // Busy is cleared last: a client that sees 0 finds the result stored, and a guard it
        // writes for its next command can't be wiped by the line above.
        SetWord(&d.busy, 0);
    }
}

rtos::Error nandflash_iodev_create(rtos::IODeviceVector*)
{
    return 0;
}

rtos::Error ReadRegister(rtos::IODeviceVector*, rtos::Value reg, rtos::Value* value)
{
    const NandDevice& d = theDevice;
    switch (reg) {
    case 0: return 0;
    case ReadBlock: *value = d.block; return 0;
    case ReadPage: *value = d.page; return 0;
    case ReadOffset: *value = d.offset; return 0;
    case ReadLength: *value = d.length; return 0;
    case ReadOption1: *value = d.option1; return 0;
    case ReadOption2: *value = d.option2; return 0;
    case BadBlockResult: *value = d.badBlock; return 0;
    case Busy: *value = d.busy; return 0;
    case LastCommand: *value = d.command; return 0;
    default: return NoSuchRegister;
    }
}

rtos::Error WriteRegister(rtos::IODeviceVector*, rtos::Value reg, rtos::Value value)
{
    NandDevice& d = theDevice;
    switch (reg) {
    case Block:
        if (!BlockInRange(value)) return 1;
        SetWord(&d.block, value);
        return 0;
    case Page:
        if (value >= PagesPerBlock) return 1;
        SetWord(&d.page, value);
        return 0;
    case Offset:
        if (value >= PageSize) return 1;
        SetWord(&d.offset, value);
        return 0;
    case Length:
        // A length may equal PageSize for a full page, while an offset has to lie below it. Their
        // sum is checked only when the command runs.
        if (value > PageSize) return 1;
        SetWord(&d.length, value);
        return 0;
    case Option1: SetWord(&d.option1, value); return 0;
    case Option2: SetWord(&d.option2, value); return 0;
    case Guard: SetWord(&d.guard, value); return 0;
    case Command:
        if (value > CommandNone || d.busy != 0) return 1;
        SetWord(&d.command, value);
        // Busy has to be 1 before the release. Otherwise the task could finish and clear it first,
        // and this write would then leave the device busy for good.
        SetWord(&d.busy, 1);
        rtos::ReleaseSemaphore(d.semaphore);
        return 0;
    default: return NoSuchRegister;
    }
}

}  // namespace

rtos::Error nandflash_iodev_register()
{
    theDevice = NandDevice{};
    theDevice.block = Unset;
    theDevice.page = Unset;
    theDevice.command = CommandNone;
    theDevice.busy = 1;
    theDevice.bufferSize = PageSize;
    theDevice.vector.name = "NfIodev0";
    theDevice.vector.create = nandflash_iodev_create;
    theDevice.vector.readRegister = ReadRegister;
    theDevice.vector.writeRegister = WriteRegister;
    return rtos::RegisterIODeviceVector(&theDevice.vector);
}

rtos::Error nandflash_iodev_start()
{
    NandDevice& d = theDevice;
    // Set before the task exists, so its wait loop ends at the first check instead of sleeping for
    // 10 ms.
    SetWord(&d.started, 1);
    if (rtos::CreateANSICTask(TaskPriority, nand_task, TaskStack, "nand_task", &d.task) != rtos::Success ||
        rtos::RunTask(d.task) != rtos::Success) {
        // A task that was created but could not be run is closed again, so no handle to it
        // remains.
        if (d.task != nullptr) rtos::CloseANSICTask(d.task);
        d.task = nullptr;
        return 1;
    }
    return 0;
}
