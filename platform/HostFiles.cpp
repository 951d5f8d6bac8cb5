/*
 * Replaces a file by filling a temporary neighbour and renaming it over the target. The order
 * carries the guarantee: write, sync, close, hook, rename. A failure in any step removes the
 * temporary file and leaves the target as it was.
 */
#include "platform/HostFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace rtos::host {

namespace {

bool WriteAll(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        ssize_t written = ::write(fd, bytes, size);
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

ReplaceFileHook& Hook()
{
    static ReplaceFileHook hook;
    return hook;
}

}  // namespace

void SetReplaceFileHook(ReplaceFileHook hook)
{
    Hook() = std::move(hook);
}

bool ReplaceFile(const std::string& path, const void* data, size_t size)
{
    const std::string temporary = path + ".new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool written = WriteAll(fd, data, size) && ::fsync(fd) == 0;
    // close stands first so that the descriptor is released even when writing failed.
    written = ::close(fd) == 0 && written;
    if (written && Hook()) Hook()(path);
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace rtos::host
