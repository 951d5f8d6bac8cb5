/*
 * An alarm posts a counting semaphore, and the task loop takes one post at a time and runs a tick:
 * sync frame, a pass over the motor slots, then status requests. Posts that pile up meanwhile show
 * as pending ticks, which suppress the sync frame and lead to extra passes. Other tasks change the
 * slot table through AddMotor and RemoveMotor, which exclude each other by a mutex.
 */
#include "modules/motion/motor/MotorTask.h"

#include "framework/errors/IntegrityError.h"
#include "modules/can/KDBus.h"
#include "modules/motion/TResource_Motor.h"
#include "platform/Console.h"
#include "platform/Semaphores.h"

namespace {

// The alarm posts this semaphore; it is published once the task has created it.
rtos::Semaphore tickSemaphore = nullptr;

// Holds the mutex for a scope, so the early returns in AddMotor and RemoveMotor release it too.
class SlotLock {
public:
    explicit SlotLock(rtos::Semaphore mutex) : m_mutex(mutex) { reportIntegrityError(rtos::SynchronousReceive(m_mutex, nullptr)); }
    ~SlotLock() { reportIntegrityError(rtos::ReleaseSemaphore(m_mutex)); }
    SlotLock(const SlotLock&) = delete;
    SlotLock& operator=(const SlotLock&) = delete;

private:
    rtos::Semaphore m_mutex;
};

}  // namespace

MotorTask* MotorTask::GetInstance()
{
    static MotorTask* instance = new MotorTask();
    return instance;
}

MotorTask::MotorTask() : GeneralTask("Motor")
{
    reportIntegrityError(rtos::CreateBinarySemaphore(&m_mutex));
}

// Not used in operation: the task runs for the whole run.
MotorTask::~MotorTask()
{
    // The alarm is stopped and the semaphore unpublished before motors and bus go, so that no new
    // tick is posted during the teardown.
    m_alarm.stop();
    tickSemaphore = nullptr;
    for (TResource_Motor*& motor : m_slots) {
        TResource_Motor* doomed = motor;
        motor = nullptr;
        delete doomed;
    }
    if (m_bus != nullptr) KDBus::ReleaseInstance();
    rtos::CloseSemaphore(m_mutex);
}

void MotorTask::AddMotor(TResource_Motor* motor)
{
    SlotLock lock(m_mutex);
    // Gaps are filled first, so m_slotCount is one past the highest slot in use, not the number of
    // motors.
    for (uint32_t i = 0; i < m_slotCount; ++i) {
        if (m_slots[i] == nullptr) {
            m_slots[i] = motor;
            return;
        }
    }
    if (m_slotCount < kSlots) {
        m_slots[m_slotCount++] = motor;
        return;
    }
    rtos::ConsolePrintf("MotorTask: MOTOR ADD FALIURE: %s\n", motor->Name());
}

void MotorTask::RemoveMotor(TResource_Motor* motor)
{
    SlotLock lock(m_mutex);
    for (uint32_t i = m_slotCount; i-- > 0;) {
        if (m_slots[i] == motor) {
            m_slots[i] = nullptr;
            // Null slots left at the top go with it.
            while (m_slotCount > 0 && m_slots[m_slotCount - 1] == nullptr) --m_slotCount;
            return;
        }
        if (m_slots[i] == nullptr && i == m_slotCount - 1) --m_slotCount;
    }
    rtos::ConsolePrintf("MotorTask: MOTOR REMOVE FALIURE: %s\n", motor->Name());
}

void MotorTask::PostTick(uint32_t)
{
    if (tickSemaphore != nullptr) rtos::ReleaseSemaphore(tickSemaphore);
}

int MotorTask::PendingTicks() const
{
    int count = 0;
    rtos::GetSemaphoreValue(m_tick, &count);
    return count;
}

void MotorTask::run()
{
    m_maximumOverrun = 0;
    if (m_bus == nullptr) m_bus = KDBus::GetInstance();
    // The semaphore has to exist and be published before the alarm starts, or PostTick would drop
    // the first ticks.
    reportIntegrityError(rtos::CreateSemaphore(0, &m_tick));
    tickSemaphore = m_tick;
    m_alarm.setPeriod(0.01f);
    m_alarm.setPeriodic(true);
    m_alarm.setCallback(&MotorTask::PostTick);
    m_alarm.setArgument(0);
    reportIntegrityError(m_alarm.start());
    while (isRunning()) {
        // A failed wait is not a tick; going round again also checks whether the task should still
        // run.
        if (rtos::SynchronousReceive(m_tick, nullptr) != rtos::Success) continue;
        TickOnce();
    }
}

bool MotorTask::Pass()
{
    bool overrun = PendingTicks() > 0;
    for (TResource_Motor* motor : m_slots) {
        if (motor == nullptr) continue;
        // Read again before each motor, so each learns whether the task is late by then. The
        // result is the reading before the last motor; a tick arriving after it stays in the
        // semaphore for the next wait.
        overrun = PendingTicks() > 0;
        motor->Tick(overrun);
    }
    ++m_counter;
    return overrun;
}

void MotorTask::TickOnce()
{
    if (m_slotCount == 0) return;
    if (m_bus != nullptr && PendingTicks() == 0) {
        // The counter counts passes, not frames: after a tick with 2 extra passes the next frame's
        // value is 3 higher, modulo 256.
        const uint8_t counter[1] = {m_counter};
        m_bus->Send(kSyncIdentifier, counter, sizeof counter);
    }
    int32_t extraPasses = 0;
    while (Pass()) {
        if (rtos::TryToClearSemaphore(m_tick) != rtos::Success) break;
        ++extraPasses;
    }
    if (extraPasses > m_maximumOverrun) m_maximumOverrun = extraPasses;

    // An empty slot uses up its turn, so a motor's status interval does not depend on how many
    // motors are registered.
    TResource_Motor* asked = m_slots[m_statusIndex];
    if (asked != nullptr) asked->RequestStatus();
    m_statusIndex = (m_statusIndex + 1) % kSlots;

    // Extra requests: the first motor after the last one served that has one pending.
    const uint32_t count = m_slotCount;
    // Starting behind the slot served last keeps one busy motor from taking every turn: with 4
    // slots and slot 2 served last, slot 3 is looked at first, then slot 0. At most one extra
    // request is served per tick.
    uint32_t index = m_extraIndex;
    for (uint32_t looked = 0; looked + 1 < count; ++looked) {
        index = (index + 1) % count;
        TResource_Motor* motor = m_slots[index];
        if (motor != nullptr && motor->PendingStatusRequests() > 0) {
            m_extraIndex = index;
            motor->TakePendingStatusRequest();
            motor->RequestStatus();
            break;
        }
    }
}
