/*
 * Drives the debug LED through the sequencer's services; run never returns, and a full on-off
 * cycle lasts about one second.
 */
#include "framework/tasks/DebugLedBlink.h"

#include "framework/sequencer/SequencerServices.h"
#include "framework/sequencer/SystemStateSequencer.h"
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
