#include "bsp/at91sam926x.h"

#include <cstdio>
#include <cstdlib>

#include "bsp/at91sam9263_sw_i2c.h"
#include "bsp/kd_at91sam926x_interrupt.h"
#include "bsp/kd_at91sam926x_lcd.h"
#include "bsp/kd_at91sam926x_spi.h"
#include "kernel/src/KernelClock.h"
#include "platform/Console.h"
#include "sim/chip/Chip.h"
#include "sim/chip/RegisterAccess.h"

namespace {

constexpr const char* TargetName = "VO91DEZ9263-ODAZIR";
constexpr uint32_t DefaultPriority = 1;
constexpr uint32_t SystemControllerPriority = 7;
constexpr uint32_t SystemControllerSource = 1;  // vector 6

uint32_t processorClockHz;
uint32_t masterClockHz;
char targetName[64];

uint32_t Pll(uint32_t reg)
{
    uint32_t divider = reg & 0xFF;
    uint32_t multiplier = (reg >> 16) & 0x7FF;
    if (divider == 0 || multiplier == 0) return 0;
    return static_cast<uint32_t>(uint64_t{chip::MainCrystalHz / divider} * (multiplier + 1));
}

void Write(uint32_t address, uint32_t value)
{
    hw::Write32(address, value);
}

}  // namespace

void BSP_Panic(const char* reason)
{
    rtos::ConsolePrintf("PANIC: %s\n", reason);
    std::fflush(stdout);
    std::abort();
}

void CalculatePLLSettings()
{
    uint32_t master = hw::Read32(chip::PmcBase + chip::pmc::MCKR);
    uint32_t source = master & 0x3;
    uint32_t prescaler = (master >> 2) & 0x7;
    uint32_t divider = (master >> 8) & 0x3;
    uint32_t pll = 0;
    if (source == 2) pll = Pll(hw::Read32(chip::PmcBase + chip::pmc::PLLAR));
    if (source == 3) pll = Pll(hw::Read32(chip::PmcBase + chip::pmc::PLLBR));
    processorClockHz = prescaler < 7 ? pll >> prescaler : 0;
    masterClockHz = processorClockHz >> divider;
    SetKernelMasterClock(masterClockHz);
}

uint32_t GetProcessorClock()
{
    return processorClockHz;
}

uint32_t GetMasterClock()
{
    return masterClockHz;
}

const char* RTOS_TargetName()
{
    if (processorClockHz == 0) return TargetName;
    if (targetName[0] == '\0') {
        std::snprintf(targetName, sizeof targetName, "%s @ %d MHz", TargetName,
                      static_cast<int>((processorClockHz + 500000u) / 1000000u));
    }
    return targetName;
}

rtos::Error BSP_GetMemoryBankSize(uint32_t bank, uint32_t* kilobytes)
{
    if (bank != 0) return 1;
    const uint32_t pioD = chip::PioBase[3];
    uint32_t onPeripheralB = ~hw::Read32(pioD + chip::pio::PSR) & hw::Read32(pioD + chip::pio::ABSR);
    *kilobytes = (onPeripheralB & 0xFFFF0000u) != 0 ? 0x8000 : 0x10000;
    return 0;
}

void BSP_Initialize()
{
    // A fresh start computes the clocks and the target name anew.
    processorClockHz = 0;
    masterClockHz = 0;
    targetName[0] = '\0';
    CalculatePLLSettings();

    const uint32_t aic = chip::AicBase;
    Write(chip::PmcBase + chip::pmc::PCER, (1u << chip::pid::PIOA) | (1u << chip::pid::PIOB) | (1u << chip::pid::PIOCDE));
    for (uint32_t source = 0; source < 32; ++source) {
        Write(aic + chip::aic::SMR0 + 4 * source, 0);
        Write(aic + chip::aic::SVR0 + 4 * source, 0);
    }
    for (uint32_t rtt : {chip::Rtt0Base, chip::Rtt1Base}) {
        uint32_t mode = hw::Read32(rtt + chip::rtt::MR);
        Write(rtt + chip::rtt::MR, mode & ~(chip::rtt::ALMIEN | chip::rtt::RTTINCIEN));
    }
    Write(chip::WdtBase + chip::wdt::MR, chip::wdt::WDDIS);
    uint32_t resetMode = hw::Read32(chip::RstcBase + chip::rstc::MR) & 0x00FFFFFFu;
    Write(chip::RstcBase + chip::rstc::MR, chip::rstc::Key | (resetMode & ~chip::rstc::URSTIEN));
    Write(chip::PmcBase + chip::pmc::IDR, 0xF0F);
    for (uint32_t port = 0; port < chip::PioCount; ++port) hw::Read32(chip::PioBase[port] + chip::pio::ISR);

    if (AT91SAM926X_InterruptControllerInit() != rtos::Success) BSP_Panic("interrupt controller start-up failed");

    for (uint32_t source = 0; source < 32; ++source) {
        uint32_t mode = hw::Read32(aic + chip::aic::SMR0 + 4 * source);
        Write(aic + chip::aic::SMR0 + 4 * source, (mode & ~7u) | DefaultPriority);
    }
    // The kernel tick and the high-resolution clock are the host platform's.
    AT91SAM926X_SpiInit(masterClockHz);

    dev_at91sam926x_twi_init(1);
    twiLoadNetParameters();

    uint32_t sysc = aic + chip::aic::SMR0 + 4 * SystemControllerSource;
    Write(sysc, (hw::Read32(sysc) & ~7u) | SystemControllerPriority);
    Write(aic + chip::aic::IECR, 1u << SystemControllerSource);
    for (int i = 0; i < 8; ++i) Write(aic + chip::aic::EOICR, 0);
}

void BSP_InitializeDevices()
{
    // The console (serial port 0 at 115200 baud) and the USB host and device stacks
    // are the host platform's.
    AT91SAM926X_InitializeLCD();
}
