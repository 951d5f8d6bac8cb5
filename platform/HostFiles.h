// Files of the host that the simulated board keeps its chips in.
#pragma once

#include <cstddef>
#include <string>

namespace rtos::host {

// Replaces the file at path by size bytes of data as the settings are saved: written
// to path + ".new", synced, then renamed over the old file, so that a failure or a
// kill at any point leaves the old or the new content whole. False on failure (the
// old file stays and no temporary file is left).
bool ReplaceFile(const std::string& path, const void* data, size_t size);

}  // namespace rtos::host
