// Hardware layer of the AT91SAM9263 CAN controller: controller set-up, bit timing,
// power mode, the 16 mailboxes and the interrupt dispatch. Used by the CAN device
// "CanDev0" (at91sam9263_can) only.
#pragma once

#include <cstdint>

#include "kernel/src/CanDeviceRecords.h"

struct CanHalConfig {
    uint32_t bitTiming;  // one of the four presets
    uint32_t powerMode;  // 0 off, 1 low power, 2 on
    uint32_t format;     // 1 extended identifiers, else standard
    void (*mailboxCallback)(uint32_t mailbox);
    void (*errorCallback)(uint32_t errorBits);
};

// Once per start of the firmware; a second call returns at once.
void canHal_ConfigNode(const CanHalConfig* config);
// Accepts only the four presets (1, 0.5, 0.25 and 0.125 Mbit/s); 1 for another value.
int canHal_SetBaudrate(uint32_t bitTiming);
// 0 off, 1 low power (waits for the sleep flag), 2 on (waits for wake-up).
void canHal_SetPowermode(uint32_t mode);
void canHal_SetFormat(uint32_t format);
void canHal_UpdateCanPowerMode(uint32_t mode);

// Loads a mailbox from a frame: mode by the frame type (1 transmit, 2 receive,
// 3 consumer, 4 producer, 5 transmit remote), identifier, mask, length and data.
void canHal_SetObj(uint32_t mailbox, const candev::CanFrame* frame);
// Reads a mailbox into a frame; data and length as well when given (at most 8 bytes).
void canHal_GetObj(uint32_t mailbox, candev::CanFrame* frame, uint8_t* data, uint32_t* length);
// Reserves a mailbox: 1 when it was free.
int canHal_RequestObj(uint32_t mailbox);
// The mailbox's ready bit.
int canHal_ChkObjSent(uint32_t mailbox);
// Starts the mailbox's transfer with its length byte and enables its interrupt; on a
// receive mailbox the transfer command frees it for the next frame.
void canHal_ObjTxEnable(uint32_t mailbox);
// Enables the mailbox's interrupt.
void canHal_ObjRxEnable(uint32_t mailbox);
// Disables its interrupt, aborts it, disables the mailbox and releases it.
void canHal_DelObj(uint32_t mailbox);
void canHal_loadData(uint32_t mailbox, const uint8_t data[8]);
void canHal_Interrupt(void* context);

// For tests: interrupts taken since start-up.
uint32_t canHal_InterruptCount();
// A fresh start of the firmware configures the controller again.
void canHal_Reset();
