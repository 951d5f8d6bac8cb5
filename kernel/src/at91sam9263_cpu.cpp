/*
 * Offers processor reset, peripheral reset and shutdown as register writes of one device, and
 * detects two optional wire links on port B. The links are probed once during cpuDeviceInit,
 * before the device is registered; later reads return the stored result and do not touch the pins.
 */
#include "kernel/src/at91sam9263_cpu.h"

#include "platform/Console.h"
#include "platform/DriverServices.h"
#include "sim/chip/Chip.h"
#include "sim/chip/RegisterAccess.h"

namespace {

namespace pio = chip::pio;
constexpr uint32_t PioB = chip::PioBase[1];

// Reset controller words (key 0xA5 in the top byte).
constexpr uint32_t ResetMode = 0xA5000F01;  // user reset enabled, longest external reset pulse
constexpr uint32_t ResetAll = 0xA500000D;   // processor, peripherals and external line
constexpr uint32_t ResetExternal = 0xA5000008;
constexpr uint32_t ResetProcessor = 0xA5000001;
constexpr uint32_t ResetBit1 = 0xA5000002;
constexpr uint32_t ShutdownControl = 0xA5000001;
constexpr uint32_t ShutdownMode = 0xF002;

struct CpuDevice {
    rtos::IODeviceVector vector;
    uint32_t bootPins;
};

CpuDevice theDevice;

bool PinHigh(uint32_t pin)
{
    return (hw::Read32(PioB + pio::PDSR) >> pin) & 1u;
}

// A link from an output to an input shows when the input follows the output high.
uint32_t ProbeLink(uint32_t input, uint32_t output)
{
    // The input has a pull-up and the output starts low. Without a wire the input is already high,
    // which means no link. With a wire it starts low and rises with the output, giving 1; an input
    // held low from elsewhere stays low and gives 0.
    if (PinHigh(input)) return 0;
    hw::Write32(PioB + pio::SODR, 1u << output);
    return PinHigh(input) ? 1 : 0;
}

rtos::Error cpuCreate(rtos::IODeviceVector*)
{
    return 0;
}

// Numbers up to 2 succeed, but only BootPins stores a value; for the others the caller's variable
// stays as it was.
rtos::Error cpuReadRegister(rtos::IODeviceVector*, rtos::Value reg, rtos::Value* value)
{
    if (reg > 2) return 1;
    if (reg == cpudev::BootPins) *value = theDevice.bootPins;
    return 0;
}

rtos::Error cpuWriteRegister(rtos::IODeviceVector*, rtos::Value reg, rtos::Value)
{
    const uint32_t rstc = chip::RstcBase;
    const uint32_t shdwc = chip::ShdwcBase;
    switch (reg) {
    case cpudev::FullReset:
        // The mode goes in before the command, so the external pulse length is set when the reset
        // begins.
        hw::Write32(rstc + chip::rstc::MR, ResetMode);
        hw::Write32(rstc + chip::rstc::CR, ResetAll);
        return 0;
    case cpudev::ExternalReset:
        hw::Write32(rstc + chip::rstc::MR, ResetMode);
        hw::Write32(rstc + chip::rstc::CR, ResetExternal);
        return 0;
    case cpudev::ProcessorReset: hw::Write32(rstc + chip::rstc::CR, ResetProcessor); return 0;
    case cpudev::ResetBit1: hw::Write32(rstc + chip::rstc::CR, ResetBit1); return 0;
    case cpudev::Shutdown:
        hw::Write32(shdwc + chip::shdwc::CR, ShutdownControl);
        hw::Write32(shdwc + chip::shdwc::MR, ShutdownMode);
        hw::Read32(shdwc + chip::shdwc::MR);
        hw::Read32(shdwc + chip::shdwc::SR);
        return 0;
    default: return 1;
    }
}

}  // namespace

uint32_t GetCpuBootPinConfig()
{
    const uint32_t inputs = (1u << 12) | (1u << 14);
    const uint32_t outputs = (1u << 13) | (1u << 18);
    hw::Write32(chip::Spi1Base + chip::spi::CR, chip::spi::SPIDIS);
    hw::Write32(PioB + pio::IDR, inputs | outputs);
    hw::Write32(PioB + pio::ODR, inputs);
    hw::Write32(PioB + pio::PER, inputs);
    hw::Write32(PioB + pio::PUER, inputs);
    // The complement covers all other pins of port B, so their pull-ups go off too, not just those
    // of the two outputs.
    hw::Write32(PioB + pio::PUDR, ~inputs);
    // The low level is set before the outputs are enabled, so they never start high and spoil the
    // first reading in ProbeLink.
    hw::Write32(PioB + pio::CODR, outputs);
    hw::Write32(PioB + pio::OER, outputs);
    hw::Write32(PioB + pio::PER, outputs);
    // Both links present give 1 | 2 = 3; only the PB14-PB18 link gives 2.
    return ProbeLink(12, 13) | (ProbeLink(14, 18) << 1);
}

rtos::Error cpuDeviceInit()
{
    theDevice = CpuDevice{};
    theDevice.vector.name = "CpuDev";
    theDevice.vector.create = cpuCreate;
    theDevice.vector.readRegister = cpuReadRegister;
    theDevice.vector.writeRegister = cpuWriteRegister;
    theDevice.bootPins = GetCpuBootPinConfig();
    rtos::Error error = rtos::RegisterIODeviceVector(&theDevice.vector);
    if (error != rtos::Success) rtos::ConsolePrintf("Error %d Registering CpuDev IODeviceVector\n\r", error);
    return error;
}
