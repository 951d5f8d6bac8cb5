// The simulated USB host: the sub-folders of the USB folder (rtos::host::UsbDirectory)
// are the plugged sticks. A new sub-folder is a stick plugged in, a vanished one a
// stick pulled out; each stick is one device with one logical unit whose device
// name is the folder's name, at the lowest free address from 1.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

class UsbSticks {
public:
    static constexpr double ScanSeconds = 0.5;
    static constexpr uint16_t VendorId = 0x0781;
    static constexpr uint16_t ProductId = 0x5567;

    // Forgets every stick and looks at the folder now and every ScanSeconds.
    static void Watch();
    // One look at the folder (interrupt context).
    static void Scan();
    // The address of a plugged stick, 0 when it is not plugged.
    static uint32_t AddressOf(const std::string& name);
};

}  // namespace sim
