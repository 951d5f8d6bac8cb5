/*
 * Holds the two folder settings in function-local statics, which exist from their first use, even
 * during the start-up of other globals.
 */
#include "platform/HostSettings.h"

namespace rtos::host {

namespace {
std::string& Directory()
{
    static std::string directory = "./state";
    return directory;
}
std::string& Usb()
{
    static std::string directory;
    return directory;
}
}  // namespace

std::string UsbDirectory()
{
    // Built anew at each call, so it follows a later SetStateDirectory until a USB folder is set.
    return Usb().empty() ? Directory() + "/usb" : Usb();
}

void SetUsbDirectory(const std::string& path)
{
    Usb() = path;
}

const std::string& StateDirectory()
{
    return Directory();
}

void SetStateDirectory(const std::string& path)
{
    Directory() = path;
}

}  // namespace rtos::host
