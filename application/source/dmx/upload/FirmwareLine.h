// What the firmware task needs of the DMX input: the FIFO its port task fills with
// firmware chunks, a flush that makes the driver deliver a partial chunk, and the
// return of the line to DMX reception. DmxInput provides it; until it does, a line
// of its own (a FIFO that only the tests fill) stands in.
#pragma once

#include "dmx/input/FirmwareReceiveFifo.h"

class FirmwareLine {
public:
    virtual ~FirmwareLine() = default;
    virtual FirmwareReceiveFifo& Fifo() = 0;
    virtual void FlushFirmwareReceive() = 0;
    virtual void RestartReceive() = 0;
};

// A line without a driver: the FIFO is filled by whoever holds it; flush and
// restart only count.
class FifoOnlyLine : public FirmwareLine {
public:
    FirmwareReceiveFifo& Fifo() override { return m_fifo; }
    void FlushFirmwareReceive() override { ++flushes; }
    void RestartReceive() override { ++restarts; }

    int flushes = 0;
    int restarts = 0;

private:
    FirmwareReceiveFifo m_fifo;
};
