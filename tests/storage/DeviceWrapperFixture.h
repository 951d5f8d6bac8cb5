// A started board (the host program's start-up), on which the tests run pieces of
// application code in tasks of their own (inTask).
#pragma once

#include "platform/Boot.h"
#include "tests/support/BoardFixture.h"

class DeviceWrapperFixture : public BoardFixture {
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        BoardStartup();
        runFor(0.05);
    }
    void restartBoard()
    {
        restart();
        BoardStartup();
        runFor(0.05);
    }
};
