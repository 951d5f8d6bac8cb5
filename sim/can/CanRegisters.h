// Register map of the AT91SAM9263 CAN controller: the controller registers, the 16
// mailboxes and their bit fields. Shared by the kernel driver and the simulated
// controller so that both sides name the same registers.
#pragma once

#include <cstdint>

namespace chip::can {

constexpr uint32_t Base = 0xFFFAC000;
constexpr uint32_t RegionSize = 0x400;
constexpr uint32_t PeripheralId = 12;  // PMC peripheral clock bit
constexpr uint32_t Vector = 17;        // interrupt vector of the kernel
constexpr uint32_t MailboxCount = 16;

constexpr uint32_t MR = 0x00, IER = 0x04, IDR = 0x08, IMR = 0x0C, SR = 0x10, BR = 0x14;
constexpr uint32_t TIM = 0x18, TIMESTP = 0x1C, ECR = 0x20, TCR = 0x24, ACR = 0x28;

// Mode register.
constexpr uint32_t CANEN = 1u << 0, LPM = 1u << 1;

// Status and interrupt registers: bits 0-15 are the mailboxes.
constexpr uint32_t ERRA = 1u << 16, WARN = 1u << 17, ERRP = 1u << 18, BOFF = 1u << 19;
constexpr uint32_t SLEEP = 1u << 20, WAKEUP = 1u << 21;
constexpr uint32_t CERR = 1u << 24, SERR = 1u << 25, AERR = 1u << 26, FERR = 1u << 27, BERR = 1u << 28;
constexpr uint32_t ErrorBits = 0x1F0F0000;

// Bit timing register fields.
constexpr uint32_t BrPhase2(uint32_t br) { return br & 0x7; }
constexpr uint32_t BrPhase1(uint32_t br) { return (br >> 4) & 0x7; }
constexpr uint32_t BrPropagation(uint32_t br) { return (br >> 8) & 0x7; }
constexpr uint32_t BrPrescaler(uint32_t br) { return (br >> 16) & 0x7F; }

// Mailbox n: eight registers from 0x200 + 0x20 n.
constexpr uint32_t Mailbox(uint32_t n) { return 0x200 + 0x20 * n; }
constexpr uint32_t MMR = 0x00, MAM = 0x04, MID = 0x08, MFID = 0x0C, MSR = 0x10, MDL = 0x14, MDH = 0x18, MCR = 0x1C;

// Mailbox object type (MMR bits 24-26).
constexpr uint32_t MotShift = 24;
enum : uint32_t { MotDisabled = 0, MotReceive = 1, MotReceiveOverwrite = 2, MotTransmit = 3, MotConsumer = 4, MotProducer = 5 };

// Identifier and mask registers: bit 29 is the extended-format bit.
constexpr uint32_t MIDE = 1u << 29;
constexpr uint32_t ExtendedIdMask = 0x1FFFFFFF;

// Mailbox status (MSR) and control (MCR) registers.
constexpr uint32_t MdlcShift = 16;
constexpr uint32_t MRTR = 1u << 20;
constexpr uint32_t MABT = 1u << 22, MRDY = 1u << 23, MMI = 1u << 24;  // status
constexpr uint32_t MACR = 1u << 22, MTCR = 1u << 23;                  // control

// The master clock that feeds the bit timing (PLL A 200 MHz, divided by 2).
constexpr uint32_t MasterClockHz = 100000000;

}  // namespace chip::can
