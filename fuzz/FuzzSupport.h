// What the fuzz targets share: one kernel emulation for the whole run, booted over a
// state folder of its own with the console captured, and a way to run a call in a
// task (file calls take the file mutex).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace fuzz {

// Boots the emulation (once per process) over a fresh temporary state folder, which
// is removed at exit; with fileServers the file servers are started on it.
void Boot(bool fileServers);
// Runs body in a task until it returns; aborts when it does not.
void InTask(const std::function<void()>& body);
// Replaces a file below the state folder with the bytes.
void WriteStateFile(const std::string& relative, std::string_view bytes);
// Drops the console output captured so far (it would grow with every input).
void ClearConsole();

inline std::string_view Bytes(const uint8_t* data, size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz
