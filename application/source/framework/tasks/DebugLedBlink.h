// Blinks the debug LED: on for the first 10 s, then toggled every 500 ms.
#pragma once

#include "framework/tasks/GeneralTask.h"

class DebugLedBlink : public GeneralTask {
public:
    DebugLedBlink() : GeneralTask("DebugLedBlink") {}
    void run() override;
};
