// The virtual-time fixture with a fresh simulated board whose files (NAND and EEPROM
// images) live in a temporary state folder of the test. restart() starts the kernel
// and the board again over the same folder, as the host program does after a reset.
#pragma once

#include <filesystem>
#include <random>
#include <string>

#include "platform/HostSettings.h"
#include "sim/Board.h"
#include "tests/support/VirtualTimeFixture.h"

class BoardFixture : public VirtualTimeFixture {
protected:
    void SetUp() override
    {
        std::random_device random;
        state_ = (std::filesystem::temp_directory_path() / ("board-test-" + std::to_string(random()))).string();
        std::filesystem::create_directories(state_);
        rtos::host::SetStateDirectory(state_);
        VirtualTimeFixture::SetUp();
        sim::ResetBoard();
    }

    void TearDown() override
    {
        VirtualTimeFixture::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(state_, ignored);
    }

    void restart()
    {
        rtos::ConsoleCapture(nullptr);
        rtos::emulation::Shutdown();
        rtos::emulation::Boot();
        rtos::ConsoleCapture(&console_);
        sim::ResetBoard();
    }

    sim::Board& board() { return sim::TheBoard(); }
    const std::string& stateFolder() const { return state_; }

    std::string state_;
};
