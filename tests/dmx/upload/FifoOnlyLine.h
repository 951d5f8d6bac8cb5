// A firmware line without a driver: the FIFO is filled by whoever holds it; flush and
// restart only count.
#pragma once

#include "dmx/upload/FirmwareLine.h"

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
