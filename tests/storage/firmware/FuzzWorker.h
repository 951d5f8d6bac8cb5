// Runs fuzz inputs in one long-lived task of the running emulation: a task per input
// would leave a stack behind each time under the sanitizers (the platform keeps the
// stacks of ended tasks there), and a long run would run out of mappings.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "platform/Emulation.h"
#include "platform/Semaphores.h"

namespace fuzz {

// A state folder of this process's own, removed at exit: fuzz processes run side by
// side (libFuzzer's -jobs) must not see each other's files.
inline std::string PrivateStateFolder(const char* prefix)
{
    static std::string folder;
    std::random_device random;
    folder = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-" + std::to_string(random()))).string();
    std::filesystem::create_directories(folder);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    return folder;
}

inline void RunInWorker(const std::function<void()>& job, double limitSeconds = 600)
{
    struct Worker {
        rtos::Semaphore go = nullptr;
        const std::function<void()>* job = nullptr;
        bool done = false;
    };
    static Worker worker;
    if (worker.go == nullptr) {
        rtos::CreateSemaphore(0, &worker.go);
        rtos::emulation::Spawn("fuzz", 127, [] {
            for (;;) {
                rtos::SynchronousReceive(worker.go, nullptr);
                (*worker.job)();
                worker.done = true;
            }
        });
    }
    worker.job = &job;
    worker.done = false;
    rtos::emulation::ScheduleEvent(rtos::emulation::Now(), [] { rtos::ReleaseSemaphore(worker.go); });
    const rtos::Time limit =
        rtos::emulation::AddTime(rtos::emulation::Now(), rtos::emulation::TimeFromSeconds(limitSeconds));
    // A good upload ends in a controller reset, which stops the run; the job goes on.
    while (!worker.done &&
           rtos::emulation::RunUntilCondition([] { return worker.done; }, limit) == rtos::emulation::RunResult::Stopped) {
        rtos::emulation::ClearResetRequest();
    }
    if (!worker.done) {
        std::fprintf(stderr, "fuzz: the product code did not return (%s)\n", rtos::emulation::DescribeTasks().c_str());
        std::abort();
    }
}

}  // namespace fuzz
