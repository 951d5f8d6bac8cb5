// Bench test of the project descriptor's version parsing: runs ParseVersionText on
// fixed inputs a number of times and checks every record it fills.
#pragma once

#include <cstdint>

#include "framework/tasks/GeneralTask.h"
#include "storage/firmware/FwFileCopy.h"

class FwfilecopyTest : public GeneralTask, public FwFileCopy {
public:
    static constexpr uint32_t Repetitions = 100;

    explicit FwfilecopyTest(uint32_t repetitions = Repetitions);

    void run() override;
    // The whole test; true when every repetition gave the expected record.
    bool Test();

private:
    uint32_t m_repetitions;
};
