#include "platform/HostSettings.h"

namespace rtos::host {

namespace {
std::string& Directory()
{
    static std::string directory = "./state";
    return directory;
}
}  // namespace

const std::string& StateDirectory()
{
    return Directory();
}

void SetStateDirectory(const std::string& path)
{
    Directory() = path;
}

}  // namespace rtos::host
