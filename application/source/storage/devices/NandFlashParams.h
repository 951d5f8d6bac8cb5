// The board's production data: reads the production block from raw NAND, publishes
// it as HardwareIdStatMsg, prints it in a box and seeds the stored RDM UID.
#pragma once

#include <cstdint>

#include "messages/StatMsgs.h"
#include "storage/devices/PcbInfoBlock.h"

class KD_nandflash;

class NandFlashParams {
public:
    // Init's result when the block was read but none of its lines is valid (blank NAND).
    static constexpr int32_t NoValidLine = 1;

    NandFlashParams();

    // Loads and parses the block, publishes, prints and seeds the RDM UID; 0, the
    // NAND error, or NoValidLine.
    int32_t Init();
    // Reads the block: 0 or the NAND error (the block then reads as empty).
    int32_t Load();

private:
    void printBox() const;
    void seedRdmUid(bool uidParsed) const;

    KD_nandflash& m_nand;
    char m_block[PcbInfoBlock::Bytes];
    uint32_t m_blockFill = 0;
    HardwareIdStatMsg m_msg;
    uint16_t m_manufacturerId = 0;
    uint32_t m_deviceId = 0;
};
