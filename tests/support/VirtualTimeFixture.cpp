/*
 * Boots the kernel emulation for a test, captures its console and shuts it down again. The run
 * helpers turn seconds into emulation time and advance the clock, and inTask combines spawn and
 * runUntil to execute a body as a task.
 */
#include "tests/support/VirtualTimeFixture.h"

using namespace rtos;

void VirtualTimeFixture::SetUp()
{
    emulation::Boot();
    ConsoleCapture(&console_);
}

void VirtualTimeFixture::TearDown()
{
    ConsoleCapture(nullptr);
    emulation::Shutdown();
}

Task VirtualTimeFixture::spawn(const char* name, Value priority, std::function<void()> body, Value stackBytes)
{
    return emulation::Spawn(name, priority, std::move(body), stackBytes);
}

emulation::RunResult VirtualTimeFixture::runFor(double seconds)
{
    return emulation::RunFor(seconds);
}

emulation::RunResult VirtualTimeFixture::runUntil(double absoluteSeconds)
{
    return emulation::RunUntil(emulation::TimeFromSeconds(absoluteSeconds));
}

emulation::RunResult VirtualTimeFixture::runUntil(const std::function<bool()>& condition, double limitSeconds)
{
    return emulation::RunUntilCondition(condition, emulation::TimeFromSeconds(limitSeconds));
}

double VirtualTimeFixture::now() const
{
    return emulation::NowSeconds();
}

bool VirtualTimeFixture::inTask(std::function<void()> body, double limitSeconds)
{
    bool done = false;
    spawn("test", 127, [&] {
        body();
        done = true;
    });
    // runUntil expects an absolute instant, so the limit is added to now(): at 5 s, a limit of 60
    // ends the wait at 65 s.
    runUntil([&] { return done; }, now() + limitSeconds);
    return done;
}
