// Bench test of the CAN bus service against the pan/tilt bridge node (0xC000000):
// plain sends, acknowledged sends, remote reads and identifier observers, each a task
// of its own, run one after the other for a number of rounds. Every test prints its
// result; the whole ends with "CanCompleteTest succeeded" or "CanCompleteTest failed".
#pragma once

#include <cstdint>

#include "framework/tasks/GeneralTask.h"
#include "modules/can/CanRecords.h"
#include "platform/Semaphores.h"

class KDBus;

// One of the four tests: Test () runs once per round; the task releases done at its end.
class CanTestTask : public GeneralTask {
public:
    static constexpr uint32_t Node = 0xC000000;

    CanTestTask(const char* name, uint32_t rounds, rtos::Semaphore done);
    void run() override;
    bool Passed() const { return m_passed; }

protected:
    virtual bool Test() = 0;
    KDBus* Bus() const { return m_bus; }

private:
    KDBus* m_bus;
    uint32_t m_rounds;
    rtos::Semaphore m_done;
    bool m_passed = false;
};

class CanWriteTest : public CanTestTask {
public:
    CanWriteTest(uint32_t rounds, rtos::Semaphore done) : CanTestTask("CanWriteTest", rounds, done) {}

protected:
    bool Test() override;
};

class CanWriteBlockedTest : public CanTestTask {
public:
    CanWriteBlockedTest(uint32_t rounds, rtos::Semaphore done) : CanTestTask("CanWriteBlocked", rounds, done) {}

protected:
    bool Test() override;
};

class CanReadTest : public CanTestTask {
public:
    CanReadTest(uint32_t rounds, rtos::Semaphore done) : CanTestTask("CanReadTest", rounds, done) {}

protected:
    bool Test() override;
};

class CanObserveTest : public CanTestTask {
public:
    CanObserveTest(uint32_t rounds, rtos::Semaphore done) : CanTestTask("CanObserveTest", rounds, done) {}

protected:
    bool Test() override;

private:
    void OnFrame(const CanFrame& frame);

    volatile uint32_t m_seen = 0;
};

class CanCompleteTest : public GeneralTask {
public:
    static constexpr uint32_t Rounds = 10;

    explicit CanCompleteTest(uint32_t rounds = Rounds);
    void run() override;

private:
    uint32_t m_rounds;
};
