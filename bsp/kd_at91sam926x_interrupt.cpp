/*
 * Disables and clears the AIC's sources, then hooks one shared handler onto the three chained
 * lines. Each line passes its own table row as the handler's context, which tells it whose
 * registers to read and where that controller's vectors start.
 */
#include "bsp/kd_at91sam926x_interrupt.h"

#include "platform/DriverServices.h"
#include "sim/chip/Chip.h"
#include "sim/chip/RegisterAccess.h"

namespace {

struct ChainedController {
    const char* name;
    uint32_t base;
    rtos::Value vector;       // the controller's line on the AIC
    rtos::Value firstVector;  // vector of its pin 0
};

const ChainedController chained[] = {
    {"PIOA", chip::PioBase[0], 7, 37},
    {"PIOB", chip::PioBase[1], 8, 69},
    {"PIOD", chip::PioBase[3], 9, 101},
};

// Reading the status acknowledges every latched change; the highest-numbered pending
// and enabled pin is served first.
void ChainedInterrupt(void* context)
{
    const ChainedController& controller = *static_cast<const ChainedController*>(context);
    uint32_t pending = hw::Read32(controller.base + chip::pio::ISR);
    pending &= hw::Read32(controller.base + chip::pio::IMR);
    for (int pin = 31; pin >= 0; --pin) {
        // Pin 3 of PIOB goes to vector 69 + 3 = 72.
        if (pending & (1u << pin)) rtos::DispatchInterruptVector(controller.firstVector + static_cast<uint32_t>(pin));
    }
}

}  // namespace

rtos::Error AT91SAM926X_InterruptControllerInit()
{
    // Sources are disabled before their latched requests are cleared, so a stale request does not
    // fire during set-up.
    hw::Write32(chip::AicBase + chip::aic::IDCR, 0xFFFFFFFF);
    hw::Write32(chip::AicBase + chip::aic::ICCR, 0xFFFFFFFF);
    for (const ChainedController& controller : chained) {
        rtos::Error error = rtos::InstallInterruptHandler(controller.vector, controller.name, ChainedInterrupt,
                                                          const_cast<ChainedController*>(&controller));
        if (error != rtos::Success) return error;
        // AIC vectors start at 5, so PIOA's vector 7 sets bit 2. The handler is already installed
        // when the source opens.
        hw::Write32(chip::AicBase + chip::aic::IECR, 1u << (controller.vector - 5));
        error = rtos::EnableInterruptVector(controller.vector);
        if (error != rtos::Success) return error;
    }
    return rtos::Success;
}
