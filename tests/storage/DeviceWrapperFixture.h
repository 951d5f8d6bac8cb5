// A started board (the host program's start-up) and a helper that runs a piece of
// application code in a task of its own until it ends.
#pragma once

#include <functional>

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
    // Runs the body in an application task; false when it did not end within the limit.
    bool inTask(std::function<void()> body, double limitSeconds = 60)
    {
        bool done = false;
        spawn("test", 127, [&] {
            body();
            done = true;
        });
        runUntil([&] { return done; }, now() + limitSeconds);
        return done;
    }
};
