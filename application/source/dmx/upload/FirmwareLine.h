// What the firmware task needs of the DMX line: the FIFO the port task fills with
// firmware chunks, a flush that makes the driver deliver a partial chunk, and the
// return of the line to DMX reception. DmxInputLine is the line of the running
// system; tests give the task a line without a driver.
#pragma once

#include "dmx/input/FirmwareReceiveFifo.h"

class DmxInput;

class FirmwareLine {
public:
    virtual ~FirmwareLine() = default;
    virtual FirmwareReceiveFifo& Fifo() = 0;
    virtual void FlushFirmwareReceive() = 0;
    virtual void RestartReceive() = 0;
};

// The DMX input's firmware FIFO and its DMX port. Taking the DMX input creates and
// starts its port tasks.
class DmxInputLine : public FirmwareLine {
public:
    DmxInputLine();
    FirmwareReceiveFifo& Fifo() override;
    void FlushFirmwareReceive() override;
    void RestartReceive() override;

private:
    DmxInput& m_input;
};
