// The path mapper of the file servers: paths from bank files, USB sticks and name files.
// A mapped path must stay below its volume's root whatever the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/FileServerPaths.h"

namespace {

// Splits the path at each '/' and refuses empty, "." and ".." components: "a/../b" passes on "a"
// and fails on "..". An empty path passes, as it names the root itself.
bool staysBelowRoot(const std::string& relative)
{
    if (relative.find('\0') != std::string::npos || relative.find('\\') != std::string::npos) {
        return false;
    }
    // A leading slash would make the path absolute when it is joined to a root.
    if (!relative.empty() && (relative.front() == '/' || relative.back() == '/')) {
        return false;
    }
    size_t start = 0;
    while (start <= relative.size() && !relative.empty()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string_view component = std::string_view(relative).substr(start, end - start);
        if (component.empty() || component == "." || component == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static, so the table is built once and outlives the pointer to it in roots.
    static const std::vector<rtos::fs::MountEntry> mounts = {
        {"/usb/1/0/0", "/host/usb/1/0/0"},
        {"/usb/1/0/1", "/host/usb/1/0/1"},
        {"/usb/2", "/host/usb/2"},
    };
    const rtos::fs::VolumeRoots roots{"/host/flash/vol0", "/host/ramdisk", &mounts};
    rtos::fs::MappedPath mapped;
    // A nonzero result means the mapper refused the path, which is a valid outcome here.
    if (rtos::fs::MapPath(fuzz::Bytes(data, size), roots, &mapped) != 0) {
        return 0;
    }
    if (!staysBelowRoot(mapped.relative)) {
        // The trap kills the process, so the fuzzer keeps the input that escaped.
        __builtin_trap();
    }
    return 0;
}
