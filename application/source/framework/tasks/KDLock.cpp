#include "framework/tasks/KDLock.h"

#include "framework/errors/IntegrityError.h"
#include "platform/Semaphores.h"
#include "platform/Tasks.h"

void KDLock::create()
{
    if (m_semaphore == nullptr) {
        reportIntegrityError(rtos::CreateBinarySemaphore(&m_semaphore));
    }
}

// Outside any task (static initialisers, the host between runs) nothing else can
// run, so there is nothing to lock against.
void KDLock::take()
{
    if (rtos::CurrentTask() == nullptr) {
        return;
    }
    create();
    reportIntegrityError(rtos::SynchronousReceive(m_semaphore, nullptr));
}

void KDLock::release()
{
    if (rtos::CurrentTask() == nullptr) {
        return;
    }
    reportIntegrityError(rtos::ReleaseSemaphore(m_semaphore));
}
