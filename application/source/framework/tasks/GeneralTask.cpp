#include "framework/tasks/GeneralTask.h"

#include <cstring>

#include "framework/errors/IntegrityError.h"
#include "platform/Console.h"
#include "platform/Semaphores.h"

namespace {

// The start hand-over: one start at a time puts its object into the slot, and the
// new task releases the semaphore when it has picked the object up.
struct HandOver {
    rtos::Semaphore semaphore = nullptr;
    GeneralTask* slot = nullptr;
};

HandOver& handOver()
{
    static HandOver instance;
    return instance;
}

// Created when first needed: static task objects exist before the kernel runs.
rtos::Semaphore handOverSemaphore()
{
    HandOver& h = handOver();
    if (h.semaphore == nullptr) {
        reportIntegrityError(rtos::CreateSemaphore(1, &h.semaphore));
    }
    return h.semaphore;
}

}  // namespace

GeneralTask::GeneralTask(const char* name)
{
    std::memset(m_name, 0, sizeof(m_name));
    std::strncpy(m_name, name, sizeof(m_name) - 1);
}

GeneralTask::~GeneralTask()
{
    rtos::ConsolePrintf("GeneralTask::~GeneralTask() called for task %s\n", m_name);
    if (m_task != nullptr) {
        reportIntegrityError(rtos::CloseANSICTask(m_task));
    }
}

void GeneralTask::start(rtos::Value priority, rtos::Value stackBytes)
{
    reportIntegrityError(rtos::CreateANSICTask(priority, &GeneralTask::entry, stackBytes, m_name, &m_task));
    reportIntegrityError(rtos::SynchronousReceive(handOverSemaphore(), nullptr));
    handOver().slot = this;
    m_running = true;
    reportIntegrityError(rtos::RunTask(m_task));
}

void GeneralTask::entry()
{
    GeneralTask* self = handOver().slot;
    reportIntegrityError(rtos::ReleaseSemaphore(handOverSemaphore()));
    self->run();
}
