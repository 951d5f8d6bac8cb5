// Boots the whole application on the virtual clock: the board start-up and the flash
// file-system server, as the host program starts them, then the initial task running
// ApplicationMain, with the board's state in a fresh folder.
#pragma once

#include <string>

#include "tests/support/VirtualTimeFixture.h"

class ApplicationFixture : public VirtualTimeFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the initial task "Initial" with ApplicationMain as its body.
    void bootApplication();

    std::string stateDirectory_;
};
