// Bench test of the raw NAND access: writes a large and a small range of the raw area
// and reads them back, and checks that a write past its limit is refused. The ranges
// lie above the production data block (0x100000) and below the application images
// (0x800000), so that only unused raw flash is erased and written.
#pragma once

#include <cstdint>

#include "framework/tasks/GeneralTask.h"

class NandFlashIoDeviceTest : public GeneralTask {
public:
    static constexpr uint32_t Repetitions = 100;
    static constexpr uint32_t LargeStart = 0x120000;
    static constexpr uint32_t LargeLimit = 0x920000;
    static constexpr uint32_t LargeLength = 4718603;
    static constexpr uint32_t SmallStart = 0x5A0000;
    static constexpr uint32_t SmallLimit = 0x620000;
    static constexpr uint32_t SmallLength = 1024;
    // Too short for the large range.
    static constexpr uint32_t ShortLimit = 0x5A0000;

    explicit NandFlashIoDeviceTest(uint32_t repetitions = Repetitions);

    void run() override;
    // The whole test; true when every repetition passed.
    bool Test();

private:
    bool Repetition();

    uint32_t m_repetitions;
};
