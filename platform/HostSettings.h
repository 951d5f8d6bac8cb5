// Settings of the host program that the platform layer and the simulated board read.
#pragma once

#include <string>

namespace rtos::host {

// Everything the board keeps across restarts lives below this folder (flash volume,
// NAND and EEPROM images, USB sticks). Default "./state"; tests set a temporary one.
const std::string& StateDirectory();
void SetStateDirectory(const std::string& path);

}  // namespace rtos::host
