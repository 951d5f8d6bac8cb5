/*
 * Keeps a map from folder name to device address in step with the USB folder and reports each
 * difference to the USB host. Watch empties the map and starts a timed event that scans, then
 * schedules itself again. A scan lists the folder, detaches what vanished and attaches what is
 * new.
 */
#include "sim/usb/UsbSticks.h"

#include <filesystem>
#include <map>
#include <set>

#include "platform/Emulation.h"
#include "platform/HostSettings.h"
#include "platform/UsbHost.h"

namespace sim {

namespace {

std::map<std::string, uint32_t>& plugged()
{
    static std::map<std::string, uint32_t> sticks;
    return sticks;
}

// With addresses 1 and 3 taken this gives 2; 0 is left out, as AddressOf returns it for an absent
// stick.
uint32_t FreeAddress()
{
    std::set<uint32_t> used;
    for (const auto& [name, address] : plugged()) used.insert(address);
    uint32_t address = 1;
    while (used.count(address) != 0) ++address;
    return address;
}

void ScanAndReschedule()
{
    UsbSticks::Scan();
    rtos::emulation::ScheduleEvent(
        rtos::emulation::AddTime(rtos::emulation::Now(), rtos::emulation::TimeFromSeconds(UsbSticks::ScanSeconds)),
        ScanAndReschedule);
}

}  // namespace

void UsbSticks::Watch()
{
    plugged().clear();
    rtos::usb::host::Reset();
    rtos::emulation::ScheduleEvent(rtos::emulation::Now(), ScanAndReschedule);
}

void UsbSticks::Scan()
{
    namespace fs = std::filesystem;
    std::set<std::string> present;
    // A folder that cannot be opened lists nothing, so every plugged stick is detached.
    std::error_code failure;
    for (fs::directory_iterator it(rtos::host::UsbDirectory(), failure), end; !failure && it != end;
         it.increment(failure)) {
        if (it->is_directory()) present.insert(it->path().filename().string());
    }
    // Detaching first lets a new stick take an address freed in the same scan.
    for (auto it = plugged().begin(); it != plugged().end();) {
        if (present.count(it->first) == 0) {
            rtos::usb::host::Detach(it->second);
            it = plugged().erase(it);
        } else {
            ++it;
        }
    }
    for (const std::string& name : present) {
        if (plugged().count(name) == 0) {
            const uint32_t address = FreeAddress();
            plugged()[name] = address;
            rtos::usb::host::Attach(address, {name}, {VendorId, ProductId, 0x0100});
        }
    }
}

uint32_t UsbSticks::AddressOf(const std::string& name)
{
    auto found = plugged().find(name);
    return found == plugged().end() ? 0 : found->second;
}

}  // namespace sim
