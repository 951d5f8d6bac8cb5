// Settings of the host program that the platform layer and the simulated board read.
#pragma once

#include <string>

namespace rtos::host {

// Everything the board keeps across restarts lives below this folder (flash volume,
// NAND and EEPROM images, USB sticks). Default "./state"; tests set a temporary one.
const std::string& StateDirectory();
void SetStateDirectory(const std::string& path);

// The folder of the USB sticks: each sub-folder is a stick (its sub-folders 0 to 3
// its partitions, "whole" a stick without partition table). Default: the state
// folder's "usb".
std::string UsbDirectory();
void SetUsbDirectory(const std::string& path);

}  // namespace rtos::host
