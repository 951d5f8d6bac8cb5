// The platform's NAND chip layer ("K9Fx NAND Flash Chip"): page read and write, block
// erase and the bad-block query on a chip bound by name. Offsets count into the raw
// page, so offsets from 2048 on reach the spare area. Results: 0 success, non-zero
// failure. While the chip is busy the calls wait for it.
#pragma once

#include <cstdint>

struct NandChipRecord;
using NandChipHandle = NandChipRecord*;

int nand_initialize_by_name(const char* name, NandChipHandle* out);
int nand_read_page(NandChipHandle chip, uint32_t block, uint32_t page, uint32_t offset, uint32_t length,
                   void* buffer, uint32_t option1, uint32_t option2);
int nand_write_page(NandChipHandle chip, uint32_t block, uint32_t page, uint32_t offset, uint32_t length,
                    const void* buffer, uint32_t option1, uint32_t option2);
int nand_erase_block(NandChipHandle chip, uint32_t block);
// Non-zero when the block is bad.
int nand_is_block_bad(NandChipHandle chip, uint32_t block);
uint32_t nand_pages_per_block(NandChipHandle chip, uint32_t unit);
uint32_t nand_page_size(NandChipHandle chip, uint32_t unit);
