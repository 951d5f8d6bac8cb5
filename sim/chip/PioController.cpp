/*
 * Models one 32-pin port as bit masks, one bit a pin. Register writes and changes of the external
 * wires end in Settle, which works out all levels again, latches the changes and tells the
 * listeners. Reads return the stored masks, and reading the interrupt status also clears it.
 */
#include "sim/chip/PioController.h"

#include "sim/chip/Chip.h"

namespace sim {

using namespace chip::pio;

PioController::PioController(const char* name, uint32_t base) : Peripheral(name, base, chip::PioRegionSize)
{
    // Nothing is driven yet, so the pins rest at their pull-ups. Starting from there keeps the
    // first Settle from latching a change on every pin.
    m_levels = m_pullUp;
}

uint32_t PioController::Read(uint32_t offset)
{
    switch (offset) {
    case PSR: return m_pioEnabled;
    case OSR: return m_outputEnabled;
    case IFSR: return m_glitchFilter;
    case ODSR: return m_outputData;
    case PDSR: return m_levels;
    case IMR: return m_interruptMask;
    case ISR: {
        uint32_t status = m_interruptStatus;
        // Cleared before the listener runs, so that it sees the line already dropped.
        m_interruptStatus = 0;
        if (m_lineListener) m_lineListener();
        return status;
    }
    case MDSR: return m_multiDriver;
    case PUSR: return ~m_pullUp;  // a set bit means the pull-up is off
    case ABSR: return m_peripheralB;
    case OWSR: return m_outputWrite;
    default: return 0;
    }
}

void PioController::Write(uint32_t offset, uint32_t value)
{
    switch (offset) {
    case PER: m_pioEnabled |= value; break;
    case PDR: m_pioEnabled &= ~value; break;
    case OER: m_outputEnabled |= value; break;
    case ODR: m_outputEnabled &= ~value; break;
    case IFER: m_glitchFilter |= value; break;
    case IFDR: m_glitchFilter &= ~value; break;
    case SODR: m_outputData |= value; break;
    case CODR: m_outputData &= ~value; break;
    // Only pins enabled in the write mask follow: with output 0xF0 and mask 0x3C, writing 0x0F
    // gives 0xCC.
    case ODSR: m_outputData = (m_outputData & ~m_outputWrite) | (value & m_outputWrite); break;
    case IER: m_interruptMask |= value; break;
    case IDR: m_interruptMask &= ~value; break;
    case MDER: m_multiDriver |= value; break;
    case MDDR: m_multiDriver &= ~value; break;
    case PUDR: m_pullUp &= ~value; break;
    case PUER: m_pullUp |= value; break;
    case ASR: m_peripheralB &= ~value; break;
    case BSR: m_peripheralB |= value; break;
    case OWER: m_outputWrite |= value; break;
    case OWDR: m_outputWrite &= ~value; break;
    default: break;
    }
    Settle();
}

void PioController::SetWire(uint32_t pin, bool high)
{
    m_wireDriven |= 1u << pin;
    m_wireLevel = high ? (m_wireLevel | (1u << pin)) : (m_wireLevel & ~(1u << pin));
    Settle();
}

void PioController::ReleaseWire(uint32_t pin)
{
    m_wireDriven &= ~(1u << pin);
    Settle();
}

void PioController::Settle()
{
    uint32_t driven = m_pioEnabled & m_outputEnabled;
    // The three terms cover separate pins, so each pin takes its level from one source.
    uint32_t levels = (driven & m_outputData) | (~driven & m_wireDriven & m_wireLevel) |
                      (~driven & ~m_wireDriven & m_pullUp);
    uint32_t changed = levels ^ m_levels;
    m_interruptStatus |= changed;
    m_levels = levels;
    // Wires that follow this controller's outputs care about what it drives too.
    bool drivingChanged = driven != m_lastDriven || (m_outputData & driven) != m_lastOutput;
    // Stored before the listeners run: one that sets a wire here enters Settle again and must
    // compare with the new state.
    m_lastDriven = driven;
    m_lastOutput = m_outputData & driven;
    if (changed != 0 || drivingChanged) {
        for (auto& listener : m_listeners) listener();
    }
    if (m_lineListener) m_lineListener();
}

}  // namespace sim
