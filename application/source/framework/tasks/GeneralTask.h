// Every thread of the application: a named object whose run operation becomes the
// body of a platform task.
#pragma once

#include "platform/Tasks.h"

class GeneralTask {
public:
    static constexpr unsigned NameRoom = 16;  // 15 characters and the terminator

    explicit GeneralTask(const char* name);
    virtual ~GeneralTask();
    GeneralTask(const GeneralTask&) = delete;
    GeneralTask& operator=(const GeneralTask&) = delete;

    virtual void run() = 0;

    // Creates the platform task with this priority, stack and name, and lets it run.
    // Starts are handed over one at a time.
    void start(rtos::Value priority, rtos::Value stackBytes);

    void clearRunning() { m_running = false; }
    bool isRunning() const { return m_running; }
    const char* name() const { return m_name; }
    rtos::Task task() const { return m_task; }

private:
    static void entry();

    rtos::Task m_task = nullptr;
    char m_name[NameRoom];
    bool m_running = false;
};
