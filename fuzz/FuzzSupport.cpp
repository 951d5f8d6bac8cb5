/*
 * Keeps the run's shared state in function-local statics: the folder path that Boot picks and
 * WriteStateFile builds on, and the console text that ClearConsole empties. InTask hands each body
 * to one long-lived task through a static pointer and drives the emulation until the task sets it
 * back to null. Boot has to come first, since the folder path is empty until then.
 */
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/Console.h"
#include "platform/Emulation.h"
#include "platform/FileServer.h"
#include "platform/HostSettings.h"
#include "platform/Tasks.h"

namespace fuzz {

namespace {

std::string& folder()
{
    static std::string path;
    return path;
}

std::string& console()
{
    static std::string text;
    return text;
}

void removeFolder()
{
    // The error_code overload keeps a failed removal from throwing out of an exit handler.
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
}

}  // namespace

void Boot(bool fileServers)
{
    // A later call changes nothing, even if it asks for file servers that the first did not start.
    if (rtos::emulation::Booted()) {
        return;
    }
    std::random_device random;
    folder() = (std::filesystem::temp_directory_path() / ("fuzz-" + std::to_string(random()))).string();
    std::filesystem::create_directories(folder());
    // Registered after folder() has built its string, so at exit the handler runs before that
    // string is destroyed.
    std::atexit(removeFolder);
    rtos::host::SetStateDirectory(folder());
    rtos::emulation::Options options;
    options.spinLimitSeconds = 0;  // a slow instrumented input is no spinning task
    rtos::emulation::Boot(options);
    rtos::ConsoleCapture(&console());
    if (fileServers) {
        rtos::fs::StartFileServers(true);
    }
}

// One task for the whole run: a task's record and stack stay until the kernel shuts
// down (under ASan its stack stays mapped), so a task per input would grow the
// process by every input.
void InTask(const std::function<void()>& body)
{
    static const std::function<void()>* job = nullptr;
    static bool started = false;
    if (!started) {
        started = true;
        rtos::emulation::Spawn("fuzz", 100, [] {
            for (;;) {
                if (job != nullptr) {
                    (*job)();
                    job = nullptr;
                } else {
                    rtos::usleep(1000);
                }
            }
        }, 0x10000);
    }
    job = &body;
    rtos::emulation::RunUntilCondition([] { return job == nullptr; },
                                       rtos::emulation::AddTime(rtos::emulation::Now(),
                                                                rtos::emulation::TimeFromSeconds(3600)));
    // Still set after up to 3600 s of emulated time. Returning now would leave the task a pointer
    // to a body whose lifetime may be over.
    if (job != nullptr) {
        std::fprintf(stderr, "the call did not return:\n%s", rtos::emulation::DescribeTasks().c_str());
        std::abort();
    }
}

void WriteStateFile(const std::string& relative, std::string_view bytes)
{
    const std::filesystem::path path = std::filesystem::path(folder()) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void ClearConsole()
{
    console().clear();
}

}  // namespace fuzz
