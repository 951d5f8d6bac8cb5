/*
 * Runs four CAN checks as tasks, one after the other: the controlling task starts one, blocks on a
 * shared semaphore until that task releases it, and takes up its result before starting the next.
 * Each check repeats its Test() for the given number of rounds and stops at its first failure, but
 * a failed check does not keep the later ones from running. They all use the one shared KDBus
 * instance.
 */
#include "modules/can/CanCompleteTest.h"

#include "framework/errors/IntegrityError.h"
#include "modules/can/KDBus.h"
#include "platform/Console.h"
#include "platform/Tasks.h"

namespace {

constexpr rtos::Value Priority = 126;
constexpr rtos::Value StackBytes = 4096;
constexpr uint32_t Register = 0x030;  // a node register that reads back at 0x031
constexpr uint32_t AppVersion = 0x003;
constexpr uint32_t ExactIdentifier = 0x1FFFFFFF;
constexpr rtos::Value ObserveStep = 100000;  // microseconds
constexpr int ObserveSteps = 30;             // the node announces about once a second

}  // namespace

CanTestTask::CanTestTask(const char* name, uint32_t rounds, rtos::Semaphore done)
    : GeneralTask(name), m_bus(KDBus::GetInstance()), m_rounds(rounds), m_done(done)
{
}

void CanTestTask::run()
{
    m_passed = true;
    // With zero rounds the loop body is skipped and the test counts as passed.
    for (uint32_t round = 0; round < m_rounds && m_passed; ++round) m_passed = Test();
    rtos::ConsolePrintf("%s: %s\n", name(), m_passed ? "succeeded" : "failed");
    // m_passed has its final value before this release, because the waiting task reads it as soon
    // as it wakes.
    rtos::ReleaseSemaphore(m_done);
}

bool CanWriteTest::Test()
{
    const uint8_t data[2] = {0x12, 0x34};
    return Bus()->Send(Node | Register, data, 2) == 0;
}

bool CanWriteBlockedTest::Test()
{
    const uint8_t data[2] = {0x56, 0x78};
    return Bus()->SendAcknowledged(Node | Register, data, 2) == 0;
}

bool CanReadTest::Test()
{
    uint8_t data[8] = {};
    uint32_t length = 7;
    // Read reports a reply of any other size as an error, so 0 means that 7 bytes came.
    return Bus()->Read(Node | AppVersion, data, &length) == 0 && length == 7;
}

void CanObserveTest::OnFrame(const CanFrame&)
{
    m_seen = m_seen + 1;
}

bool CanObserveTest::Test()
{
    int32_t handle = -1;
    m_seen = 0;
    if (Bus()->AddObserver(Node, ExactIdentifier, CanObserverCallback::bind<&CanObserveTest::OnFrame>(this), &handle) != 0) {
        return false;
    }
    // Gives up after 30 steps of 100000 us, which is 3 s or about three announcements.
    for (int step = 0; step < ObserveSteps && m_seen == 0; ++step) rtos::usleep(ObserveStep);
    // Dispatch holds the observer lock during callbacks, so OnFrame is not running once the
    // removal has returned.
    Bus()->RemoveObserver(&handle);
    return m_seen > 0;
}

CanCompleteTest::CanCompleteTest(uint32_t rounds) : GeneralTask("CanCompleteTest"), m_rounds(rounds) {}

void CanCompleteTest::run()
{
    rtos::ConsolePuts("CanCompleteTest started...\n");
    rtos::Semaphore done = nullptr;
    reportIntegrityError(rtos::CreateSemaphore(0, &done));
    // The tests live for the rest of the run, as on the bench.
    CanTestTask* tests[] = {new CanWriteTest(m_rounds, done), new CanWriteBlockedTest(m_rounds, done),
                            new CanReadTest(m_rounds, done), new CanObserveTest(m_rounds, done)};
    bool passed = true;
    for (CanTestTask* test : tests) {
        test->start(Priority, StackBytes);
        reportIntegrityError(rtos::SynchronousReceive(done, nullptr));
        passed = passed && test->Passed();
    }
    rtos::ConsolePuts(passed ? "CanCompleteTest succeeded\n" : "CanCompleteTest failed\n");
}
