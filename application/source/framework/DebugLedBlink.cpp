/*
 * Lights the debug LED once, then after an initial sleep toggles it every 500 ms and does not
 * return.
 */
#include "framework/DebugLedBlink.h"

#include "framework/SequencerServices.h"
#include "framework/SystemStateSequencer.h"
#include "platform/Tasks.h"

void DebugLedBlink::run()
{
    SequencerServices& services = SystemStateSequencer::services();
    services.setDebugLed();
    rtos::sleep(10);
    for (;;) {
        rtos::usleep(500000);
        services.toggleDebugLed();
    }
}
