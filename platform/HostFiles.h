// Files of the host that the simulated board keeps its chips in.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace rtos::host {

// Replaces the file at path by size bytes of data as the settings are saved: written
// to path + ".new", synced, then renamed over the old file, so that a failure or a
// kill at any point leaves the old or the new content whole. False on failure (the
// old file stays and no temporary file is left).
bool ReplaceFile(const std::string& path, const void* data, size_t size);

// ---- test hook ----

// Called by ReplaceFile with the path once the new content is written and synced,
// just before it replaces the old file: a test may end the process there, as a kill.
using ReplaceFileHook = std::function<void(const std::string& path)>;
void SetReplaceFileHook(ReplaceFileHook hook);

}  // namespace rtos::host
