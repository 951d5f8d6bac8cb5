/*
 * Holds the clock registers and computes the master clock from them on request. Clock enables and
 * the interrupt mask work as pairs of set and clear registers over one stored word, while the PLL
 * and master clock registers are replaced whole. Nothing is cached, so a changed register shows in
 * the next MasterClockHz.
 */
#include "sim/chip/PowerManagement.h"

#include "sim/chip/Chip.h"

namespace sim {

using namespace chip::pmc;

namespace {
// The board runs PLL A at 16367660 Hz / 9 x 110 (200 MHz), the processor on PLL A and
// the master clock at half of it.
constexpr uint32_t BoardPllA = (109u << 16) | (0x3Fu << 8) | 9u;
constexpr uint32_t BoardPllB = (0x2Fu << 16) | (0x3Fu << 8) | 8u;
constexpr uint32_t BoardMasterClock = (1u << 8) | 2u;
}  // namespace

PowerManagement::PowerManagement() : Peripheral("PMC", chip::PmcBase, chip::PmcRegionSize)
{
    SetClockRegisters(BoardPllA, BoardPllB, BoardMasterClock);
}

void PowerManagement::SetClockRegisters(uint32_t pllA, uint32_t pllB, uint32_t masterClock)
{
    m_pllA = pllA;
    m_pllB = pllB;
    m_masterClock = masterClock;
}

// With the board's values, 16367660 / 9 gives 1818628, times 110 is 200049080, and the division by
// two leaves 100024540 Hz. The crystal is divided first, in whole numbers, so the remainder is
// lost before the multiplication.
uint32_t PowerManagement::MasterClockHz() const
{
    auto pll = [](uint32_t reg) -> uint64_t {
        const uint32_t div = reg & 0xFF;
        const uint32_t mul = (reg >> 16) & 0x7FF;
        // A divider field of zero gives 0 Hz instead of a division by zero.
        return div == 0 ? 0 : static_cast<uint64_t>(chip::MainCrystalHz / div) * (mul + 1);
    };
    uint64_t clock = 0;
    switch (m_masterClock & 3u) {
    case 2: clock = pll(m_pllA); break;
    case 3: clock = pll(m_pllB); break;
    default: clock = chip::MainCrystalHz; break;
    }
    // Both fields are powers of two, so a shift divides: 1 halves the clock and 2 quarters it.
    clock >>= (m_masterClock >> 2) & 7u;
    clock >>= (m_masterClock >> 8) & 3u;
    return static_cast<uint32_t>(clock);
}

uint32_t PowerManagement::Read(uint32_t offset)
{
    switch (offset) {
    case SCSR: return m_systemClocks;
    case PCSR: return m_peripheralClocks;
    case MOR: return m_mainOscillator;
    case MCFR: return (1u << 16) | (chip::MainCrystalHz / 2048u);  // main clock ready, frequency count
    case PLLAR: return m_pllA;
    case PLLBR: return m_pllB;
    case MCKR: return m_masterClock;
    // Constant, so a loop that waits for these bits ends at its first read.
    case SR: return 0x0F;  // oscillator, PLLs and master clock ready
    case IMR: return m_interruptMask;
    default: return 0;
    }
}

void PowerManagement::Write(uint32_t offset, uint32_t value)
{
    switch (offset) {
    case SCER: m_systemClocks |= value; break;
    case SCDR: m_systemClocks &= ~value; break;
    case PCER: m_peripheralClocks |= value; break;
    case PCDR: m_peripheralClocks &= ~value; break;
    case MOR: m_mainOscillator = value; break;
    case PLLAR: m_pllA = value; break;
    case PLLBR: m_pllB = value; break;
    case MCKR: m_masterClock = value; break;
    case IER: m_interruptMask |= value; break;
    case IDR: m_interruptMask &= ~value; break;
    default: break;
    }
}

}  // namespace sim
