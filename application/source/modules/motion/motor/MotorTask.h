// The clock of all motion: every 10 ms the motor task sends the bus-wide sync frame,
// lets every registered motor (the ballast among them) step and send its set-point,
// and asks one motor slot for its status, so each of the 50 slots is asked every
// 500 ms. Ticks missed while the task was late are caught up by extra passes without
// sync frames, so motion keeps its time base.
#pragma once

#include <cstdint>

#include "framework/tasks/AlarmTimer.h"
#include "framework/tasks/GeneralTask.h"
#include "platform/Kernel.h"

class KDBus;
class TResource_Motor;

class MotorTask : public GeneralTask {
public:
    static constexpr rtos::Value Priority = 132;
    static constexpr rtos::Value StackBytes = 4096;
    static constexpr uint32_t kSlots = 50;
    static constexpr uint32_t kSyncIdentifier = 0x100;

    // The single task, created on first use.
    static MotorTask* GetInstance();

    // Motors register when constructed and leave when destroyed (any task).
    void AddMotor(TResource_Motor* motor);
    void RemoveMotor(TResource_Motor* motor);

    void run() override;

    int32_t MaximumOverrun() const { return m_maximumOverrun; }
    uint32_t SlotCount() const { return m_slotCount; }
    TResource_Motor* Slot(uint32_t index) const { return m_slots[index]; }
    uint8_t SyncCounter() const { return m_counter; }

private:
    MotorTask();
    ~MotorTask() override;

    void TickOnce();
    // One pass over the motors; true when more ticks are pending.
    bool Pass();
    int PendingTicks() const;
    static void PostTick(uint32_t argument);

    int32_t m_maximumOverrun = 0;
    TResource_Motor* m_slots[kSlots] = {};
    uint32_t m_slotCount = 0;
    rtos::Semaphore m_tick = nullptr;
    rtos::Semaphore m_mutex = nullptr;
    AlarmTimer m_alarm;
    KDBus* m_bus = nullptr;
    uint8_t m_counter = 0;
    uint32_t m_statusIndex = 0;
    uint32_t m_extraIndex = 0;
};
