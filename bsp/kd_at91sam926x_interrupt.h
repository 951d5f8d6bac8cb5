// The interrupt controllers: the AIC with its 32 sources, and the PIO controllers A, B
// and D chained behind AIC vectors 7, 8 and 9, each demultiplexing its pins onto 32
// vectors of its own (37-68, 69-100, 101-132).
#pragma once

#include "platform/Kernel.h"

// Fails when a chained vector cannot be installed.
rtos::Error AT91SAM926X_InterruptControllerInit();
