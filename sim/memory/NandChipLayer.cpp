/*
 * Forwards page, erase and bad-block calls to the board's simulated flash and turns its bool
 * results into 0 for success and 1 for failure. A caller first binds the chip by name; the handle
 * it gets is the address of a static record, and the calls that touch the flash compare against
 * that address first.
 */
#include "sim/memory/NandChipLayer.h"

#include <cstring>

#include "platform/Tasks.h"
#include "sim/Board.h"

struct NandChipRecord {
    const char* name;
};

namespace {

NandChipRecord theChip{"K9Fx NAND Flash Chip"};

// The ready/busy line: a busy chip keeps the caller waiting.
sim::NandFlash& ReadyChip()
{
    // Polls once a millisecond without a time limit, so the caller is held until StuckBusy is
    // cleared.
    sim::NandFlash& flash = sim::TheBoard().Nand();
    while (flash.StuckBusy()) rtos::usleep(1000);
    return flash;
}

}  // namespace

int nand_initialize_by_name(const char* name, NandChipHandle* out)
{
    if (name == nullptr || out == nullptr || std::strcmp(name, theChip.name) != 0) return 1;
    *out = &theChip;
    return 0;
}

int nand_read_page(NandChipHandle chip, uint32_t block, uint32_t page, uint32_t offset, uint32_t length,
                   void* buffer, uint32_t, uint32_t)
{
    if (chip != &theChip || buffer == nullptr) return 1;
    return ReadyChip().Read(block, page, offset, length, static_cast<uint8_t*>(buffer)) ? 0 : 1;
}

int nand_write_page(NandChipHandle chip, uint32_t block, uint32_t page, uint32_t offset, uint32_t length,
                    const void* buffer, uint32_t, uint32_t)
{
    if (chip != &theChip || buffer == nullptr) return 1;
    return ReadyChip().Program(block, page, offset, length, static_cast<const uint8_t*>(buffer)) ? 0 : 1;
}

int nand_erase_block(NandChipHandle chip, uint32_t block)
{
    if (chip != &theChip) return 1;
    return ReadyChip().Erase(block) ? 0 : 1;
}

int nand_is_block_bad(NandChipHandle chip, uint32_t block)
{
    // Here 1 means bad, so a foreign handle reads as an unusable block.
    if (chip != &theChip) return 1;
    return ReadyChip().IsBad(block) ? 1 : 0;
}

uint32_t nand_pages_per_block(NandChipHandle, uint32_t)
{
    return sim::NandFlash::PagesPerBlock;
}

uint32_t nand_page_size(NandChipHandle, uint32_t)
{
    return sim::NandFlash::PageSize;
}
