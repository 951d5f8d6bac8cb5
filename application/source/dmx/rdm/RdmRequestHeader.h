// The decoded header of an RDM message as the kernel DMX driver leaves it in the port's
// shared region (offset 512, parameter data behind it). The driver's device contract
// holds the one definition.
#pragma once

#include "contracts/DmxDeviceRegisters.h"

using RdmRequestHeader = dmxdev::RdmRequestHeader;
