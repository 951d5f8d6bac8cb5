#pragma once

#include "platform/Kernel.h"

// Nothing for 0; otherwise prints "IntegrityError = %u: %s\n" with the code and the
// kernel's name for it, then halts the calling task for good.
void reportIntegrityError(rtos::Error error);
