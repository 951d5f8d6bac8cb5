// What the system state sequencer needs from the layers above the framework: the
// tasks it starts, the text table, the module reset, the motor task, the CAN shell
// and the debug LED. The application installs its implementation before it creates
// the sequencer; without one every service does nothing, so the framework's own
// tests can drive the sequencer alone.
#pragma once

#include <cstdint>

class TResource_Ballast;

class SequencerServices {
public:
    virtual ~SequencerServices() = default;

    // Fills the text table; the first thing the sequencer does.
    virtual void initTextTable() {}
    // Creates and starts every task of the application after "Database" in its fixed
    // order (the "Database" task included), with the application image check between.
    virtual void startTasks() {}
    // The product name texts follow the fixture variant.
    virtual void setProductName(int32_t /*variant*/) {}
    // Creates and starts the motor task on the first call; later calls do nothing.
    virtual void startMotorTask() {}
    // Starts a reset of every module (creating the reset task on first use) and
    // tells whether it is still running.
    virtual void startModuleReset() {}
    virtual bool moduleResetBusy() { return false; }
    // Sends a text to the CAN shell output when the CAN bus task exists.
    virtual void sendCanShellText(const char* /*text*/) {}
    // Hands the lamp ballast to the lamp task: 1 when there is one, else 0.
    virtual int32_t setLampResource(TResource_Ballast* /*ballast*/) { return 0; }
    // The debug LED on logical GPIO pin 0.
    virtual void setDebugLed() {}
    virtual void toggleDebugLed() {}
};
