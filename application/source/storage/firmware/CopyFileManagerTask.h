// File copies for any caller, one at a time, in a task of their own, with the copy
// progress of KDFile shown on the display in a window of the caller's choice.
#pragma once

#include <cstdint>

#include "framework/tasks/GeneralTask.h"
#include "messages/OtherCtrlMsgs.h"
#include "platform/Kernel.h"

// Turns the copy progress into UiInfoCtrlMsg posts every 200 ms while a copy runs.
class CopyProgressTask : public GeneralTask {
public:
    static constexpr rtos::Value Priority = 127;
    static constexpr rtos::Value StackBytes = 4096;
    CopyProgressTask();

    void run() override;
    void Start(int32_t textId, int32_t windowStart, int32_t windowEnd);
    void Stop();
    void Terminate();
    void Hide();

private:
    void Post(int32_t value, uint32_t show);

    int32_t m_handle;
    volatile bool m_running = false;
    volatile bool m_active = false;
    int32_t m_textId = 792;
    int32_t m_windowStart = 0;
    int32_t m_windowEnd = 100;
    static rtos::Semaphore s_start;
};

class CopyFileManagerTask : public GeneralTask {
public:
    static constexpr rtos::Value Priority = 127;
    static constexpr rtos::Value StackBytes = 4096;
    static constexpr uint32_t DestinationRoom = 511;
    static constexpr uint32_t SourceRoom = 513;

    // The one instance, created on first use; every call counts a user.
    static CopyFileManagerTask* GetInstance();

    // Copies source to destination (a folder receives the file under its own name)
    // in this task and returns KDFile::CopyFile's result once the copy ended; 9 for
    // paths longer than the fields. Callers queue behind each other.
    int32_t CopyFile(const char* destination, const char* source, int32_t textId, int32_t windowStart,
                     int32_t windowEnd);

    void run() override;
    uint32_t Users() const { return m_users; }

private:
    CopyFileManagerTask();

    bool m_taskRunning = false;
    int32_t m_result = 0;
    char m_destination[DestinationRoom] = {};
    char m_source[SourceRoom] = {};
    int32_t m_textId = 792;
    int32_t m_windowStart = 0;
    int32_t m_windowEnd = 100;
    uint32_t m_users = 0;

    static rtos::Semaphore s_jobMutex;
    static rtos::Semaphore s_job;
    static rtos::Semaphore s_done;
};
