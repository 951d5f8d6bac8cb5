/*
 * Returns a constant 1 and touches no register.
 */
#include "bsp/kd_at91sam926x_lcd.h"

int AT91SAM926X_InitializeLCD()
{
    return 1;
}
