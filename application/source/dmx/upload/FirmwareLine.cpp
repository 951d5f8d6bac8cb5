/*
 * Forwards the firmware task's line operations to the DmxInput instance, whose reference is taken
 * once, at construction.
 */
#include "dmx/upload/FirmwareLine.h"

#include "dmx/input/DmxInput.h"

DmxInputLine::DmxInputLine() : m_input(*DmxInput::Instance()) {}

FirmwareReceiveFifo& DmxInputLine::Fifo()
{
    return m_input.FirmwareFifo();
}

void DmxInputLine::FlushFirmwareReceive()
{
    m_input.FlushFirmwareReceive();
}

void DmxInputLine::RestartReceive()
{
    m_input.RestartReceive();
}
