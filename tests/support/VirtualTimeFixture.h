// The shared fixture of the tests: a fresh kernel emulation on the virtual clock for
// each test, the console captured, helpers to run until an instant or a condition.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/Console.h"
#include "platform/Emulation.h"

class VirtualTimeFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    rtos::Task spawn(const char* name, rtos::Value priority, std::function<void()> body,
                     rtos::Value stackBytes = 0x4000);
    // Runs the emulation for a span of fixture time, or until an absolute instant.
    rtos::emulation::RunResult runFor(double seconds);
    rtos::emulation::RunResult runUntil(double absoluteSeconds);
    // Runs until the condition holds or the fixture time limit (absolute) passes.
    rtos::emulation::RunResult runUntil(const std::function<bool()>& condition, double limitSeconds);
    double now() const;
    // Runs the body in a task of its own; false when it did not end within the limit.
    bool inTask(std::function<void()> body, double limitSeconds = 60);

    // Everything written to the console since SetUp (or the last clear).
    const std::string& console() const { return console_; }
    void clearConsole() { console_.clear(); }

    std::string console_;
};
