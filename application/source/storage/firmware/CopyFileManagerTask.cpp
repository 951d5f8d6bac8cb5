/*
 * Runs file copies one at a time in a task of its own while a second task shows their progress.
 * CopyFile places a job in the shared members, wakes the copy task through s_job and blocks on
 * s_done until the result is there. For each job the copy task starts and stops the progress task,
 * which polls KDFile's percentage and posts it. The semaphores are static and created by the
 * constructors, so the objects must exist before they are used.
 */
#include "storage/firmware/CopyFileManagerTask.h"

#include <cstring>

#include "framework/errors/IntegrityError.h"
#include "framework/tasks/SingletonLock.h"
#include "platform/Semaphores.h"
#include "platform/Tasks.h"
#include "storage/files/KDFile.h"
#include "storage/firmware/FirmwarePosts.h"

namespace {

constexpr uint32_t PollMicroseconds = 200000;

void Take(rtos::Semaphore semaphore)
{
    reportIntegrityError(rtos::SynchronousReceive(semaphore, nullptr));
}

void Give(rtos::Semaphore semaphore)
{
    reportIntegrityError(rtos::ReleaseSemaphore(semaphore));
}

}  // namespace

rtos::Semaphore CopyProgressTask::s_start = nullptr;
rtos::Semaphore CopyFileManagerTask::s_jobMutex = nullptr;
rtos::Semaphore CopyFileManagerTask::s_job = nullptr;
rtos::Semaphore CopyFileManagerTask::s_done = nullptr;

CopyProgressTask::CopyProgressTask() : GeneralTask("CFM Cpy Progress"), m_handle(UiInfoCtrlMsg::newHandle())
{
    if (s_start == nullptr) {
        reportIntegrityError(rtos::CreateSemaphore(0, &s_start));
    }
}

void CopyProgressTask::Post(int32_t value, uint32_t show)
{
    FirmwarePosts::PostInfo(m_textId, value, show, m_handle);
}

void CopyProgressTask::run()
{
    rtos::usleep(1000);
    m_running = true;
    while (m_running) {
        Take(s_start);
        // 255 lies outside the percent range, so the first value of each job differs from it and
        // is posted.
        uint8_t last = 255;
        KDFile::SetCopyProgress(0);
        while (m_active) {
            const int32_t percent = KDFile::GetCopyProgress();
            // Maps the copy's 0 to 100 percent into the caller's window, so that several copies
            // can share one bar: with a window of 50 to 90, 25 percent gives 50 + 25 * 40 / 100 =
            // 60.
            const uint8_t value =
                static_cast<uint8_t>(m_windowStart + percent * (m_windowEnd - m_windowStart) / 100);
            if (value != last) {
                Post(value, 1);
                last = value;
            }
            rtos::usleep(PollMicroseconds);
        }
        if (m_running) {
            Post(100, 1);
            Hide();
        }
    }
}

void CopyProgressTask::Start(int32_t textId, int32_t windowStart, int32_t windowEnd)
{
    m_textId = textId;
    m_windowStart = windowStart;
    m_windowEnd = windowEnd;
    // Text, window and m_active are set before the semaphore is given, so the woken loop finds the
    // values of this job.
    m_active = true;
    Give(s_start);
}

void CopyProgressTask::Stop()
{
    // The loop sees this only after its current sleep, up to 200 ms later, so the bar is hidden
    // here without waiting for it.
    m_active = false;
    rtos::usleep(1000);
    Hide();
}

void CopyProgressTask::Terminate()
{
    // Cleared before m_active, so that a polling loop which then ends skips its closing 100
    // percent.
    m_running = false;
    m_active = false;
    Hide();
}

void CopyProgressTask::Hide()
{
    Post(-1, 0);
    rtos::usleep(1000);
}

CopyFileManagerTask::CopyFileManagerTask() : GeneralTask("CopyFileManager")
{
    if (s_jobMutex == nullptr) {
        reportIntegrityError(rtos::CreateBinarySemaphore(&s_jobMutex));
        // Both start at 0: the copy task waits until a job is given, and the caller until that job
        // is done.
        reportIntegrityError(rtos::CreateSemaphore(0, &s_job));
        reportIntegrityError(rtos::CreateSemaphore(0, &s_done));
    }
}

CopyFileManagerTask* CopyFileManagerTask::GetInstance()
{
    static CopyFileManagerTask* instance = nullptr;
    KDLockGuard guard(SingletonLock::lock());
    if (instance == nullptr) {
        instance = new CopyFileManagerTask();
    }
    ++instance->m_users;
    return instance;
}

// Blocks the caller until the copy has ended, and further callers queue on s_jobMutex. It must not
// be called from the copy task itself, which would wait for its own s_done.
int32_t CopyFileManagerTask::CopyFile(const char* destination, const char* source, int32_t textId,
                                      int32_t windowStart, int32_t windowEnd)
{
    // A length equal to the room is refused too, since strcpy also writes the terminating zero.
    if (destination == nullptr || source == nullptr || std::strlen(destination) >= DestinationRoom ||
        std::strlen(source) >= SourceRoom) {
        return KDFile::BadArgument;
    }
    Take(s_jobMutex);
    std::strcpy(m_destination, destination);
    std::strcpy(m_source, source);
    m_textId = textId;
    m_windowStart = windowStart;
    m_windowEnd = windowEnd;
    Give(s_job);
    Take(s_done);
    // Read while the mutex is still held; after its release the next job may overwrite m_result.
    const int32_t result = m_result;
    Give(s_jobMutex);
    return result;
}

void CopyFileManagerTask::run()
{
    CopyProgressTask progress;
    progress.start(CopyProgressTask::Priority, CopyProgressTask::StackBytes);
    m_taskRunning = true;
    while (m_taskRunning) {
        Take(s_job);
        progress.Start(m_textId, m_windowStart, m_windowEnd);
        m_result = KDFile::CopyFile(m_destination, m_source);
        // Comes before s_done, so the caller continues only after Stop has posted the hiding of
        // the bar.
        progress.Stop();
        Give(s_done);
    }
    progress.Terminate();
}
