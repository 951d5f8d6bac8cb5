/*
 * Drives the CAN controller's mailboxes through its memory-mapped registers, keeping its own
 * bookkeeping in one static state object that the calls and the interrupt handler share.
 * Configuration comes first, as it stores the frame format and callbacks that later steps use. A
 * mailbox is then reserved, loaded with identifier, mask and type, and enabled for sending or
 * receiving. Its interrupt ends in the configured callback, from which the frame can be read out,
 * and deleting the mailbox gives the reservation back.
 */
#include "kernel/src/canHal.h"

#include "platform/Console.h"
#include "platform/DriverServices.h"
#include "sim/chip/Chip.h"
#include "sim/chip/RegisterAccess.h"
#include "sim/can/CanRegisters.h"

namespace can = chip::can;

namespace {

// Bit timing words accepted by canHal_SetBaudrate, compared as whole values; a word that differs
// in one bit is refused.
constexpr uint32_t Presets[] = {0x00043754, 0x00093376, 0x00183165, 0x00313066};
constexpr uint32_t CanPins = (1u << 13) | (1u << 14);  // PA13 and PA14, peripheral A
// Polls of the wake-up and sleep flags before the controller counts as not answering.
constexpr int FlagPolls = 100000;

struct CanHalState {
    void (*mailboxCallback)(uint32_t);
    void (*errorCallback)(uint32_t);
    // Nonzero while a mailbox is taken. It is changed by atomic kernel calls once the node is
    // running, so two tasks cannot both win the same mailbox.
    volatile rtos::Value reserved[can::MailboxCount];
    uint8_t lengthByte[can::MailboxCount];  // data length, + 0x10 for a remote frame
    CanHalConfig config;
    bool configured;
    uint32_t interrupts;
};

CanHalState hal;

uint32_t Read(uint32_t offset)
{
    return hw::Read32(can::Base + offset);
}

void Write(uint32_t offset, uint32_t value)
{
    hw::Write32(can::Base + offset, value);
}

uint32_t MailboxRead(uint32_t mailbox, uint32_t reg)
{
    return Read(can::Mailbox(mailbox) + reg);
}

void MailboxWrite(uint32_t mailbox, uint32_t reg, uint32_t value)
{
    Write(can::Mailbox(mailbox) + reg, value);
}

// Busy-waits for a status bit and gives up after FlagPolls reads, so a dead controller delays the
// caller but cannot hang it.
bool WaitForStatus(uint32_t bit)
{
    for (int i = 0; i < FlagPolls; ++i) {
        if (Read(can::SR) & bit) return true;
    }
    return false;
}

}  // namespace

// Clears the software state only: registers and the installed handler stay as they are. With the
// configured flag gone, the next canHal_ConfigNode takes effect again.
void canHal_Reset()
{
    hal = CanHalState{};
}

uint32_t canHal_InterruptCount()
{
    return hal.interrupts;
}

void canHal_UpdateCanPowerMode(uint32_t mode)
{
    switch (mode) {
    case 2:
        // The peripheral clock has to run before the controller can act on the mode change below.
        hw::Write32(chip::PmcBase + chip::pmc::PCER, 1u << can::PeripheralId);
        Write(can::MR, (Read(can::MR) & ~can::LPM) | can::CANEN);
        if (!WaitForStatus(can::WAKEUP)) rtos::ConsolePrintf("canHal: controller does not wake up\n");
        break;
    case 1:
        Write(can::MR, Read(can::MR) | can::LPM);
        if (!WaitForStatus(can::SLEEP)) rtos::ConsolePrintf("canHal: controller does not go to sleep\n");
        break;
    default: Write(can::MR, Read(can::MR) & ~can::CANEN); break;
    }
}

void canHal_SetPowermode(uint32_t mode)
{
    hal.config.powerMode = mode;
    canHal_UpdateCanPowerMode(mode);
}

// Returns 0 when the word is a preset and 1 otherwise, in which case the old timing stays. The
// controller is off while the timing register changes, and the stored power mode is reapplied on
// both paths.
int canHal_SetBaudrate(uint32_t bitTiming)
{
    Write(can::MR, Read(can::MR) & ~can::CANEN);
    int result = 1;
    for (uint32_t preset : Presets) {
        if (preset == bitTiming) {
            Write(can::BR, bitTiming);
            hal.config.bitTiming = bitTiming;
            result = 0;
        }
    }
    canHal_UpdateCanPowerMode(hal.config.powerMode);
    return result;
}

void canHal_SetFormat(uint32_t format)
{
    hal.config.format = format;
}

// Only the first call has an effect; later ones return at once, even with different settings.
void canHal_ConfigNode(const CanHalConfig* config)
{
    if (hal.configured) return;
    hal.configured = true;
    // Copied before the baud rate call, which reads the power mode from this copy.
    hal.config = *config;
    hw::Write32(chip::PmcBase + chip::pmc::MOR, hw::Read32(chip::PmcBase + chip::pmc::MOR) | 1u);
    canHal_SetBaudrate(config->bitTiming);
    canHal_SetPowermode(config->powerMode);
    canHal_SetFormat(config->format);
    hw::Write32(chip::PioBase[0] + chip::pio::PDR, CanPins);
    hw::Write32(chip::PioBase[0] + chip::pio::ASR, CanPins);
    // Masks every source, so nothing is pending delivery until the callbacks are stored and a
    // mailbox is enabled.
    Write(can::IDR, 0xFFFFFFFF);
    for (uint32_t mailbox = 0; mailbox < can::MailboxCount; ++mailbox) {
        for (uint32_t reg : {can::MMR, can::MAM, can::MID, can::MDL, can::MDH, can::MCR}) MailboxWrite(mailbox, reg, 0);
        hal.reserved[mailbox] = 0;
    }
    hal.mailboxCallback = config->mailboxCallback;
    hal.errorCallback = config->errorCallback;
    rtos::InstallInterruptHandler(can::Vector, "canHal_Interrupt", canHal_Interrupt, nullptr);
    rtos::EnableInterruptVector(can::Vector);
}

// Packs the bytes lowest first: 11 22 33 44 (hex) becomes 0x44332211 in the low register. All
// eight bytes are read, whatever the frame length.
void canHal_loadData(uint32_t mailbox, const uint8_t data[8])
{
    uint32_t low = 0, high = 0;
    for (int i = 0; i < 4; ++i) {
        low |= static_cast<uint32_t>(data[i]) << (8 * i);
        high |= static_cast<uint32_t>(data[4 + i]) << (8 * i);
    }
    MailboxWrite(mailbox, can::MDL, low);
    MailboxWrite(mailbox, can::MDH, high);
}

void canHal_SetObj(uint32_t mailbox, const candev::CanFrame* frame)
{
    // Takes the mailbox out of use while its identifier and mask change; the real mode is written
    // last, once everything else is in place.
    MailboxWrite(mailbox, can::MMR, 0);
    bool extended = hal.config.format == 1;
    // A standard identifier sits 18 bits up in the register: 0x123 is written as 0x048C0000.
    MailboxWrite(mailbox, can::MID, extended ? (frame->identifier | can::MIDE) : (frame->identifier << 18));
    // Setting MIDE in the mask makes the identifier kind part of the match, so standard and
    // extended frames are not mixed up.
    MailboxWrite(mailbox, can::MAM, (extended ? frame->mask : (frame->mask << 18)) | can::MIDE);
    uint32_t mode = can::MotDisabled;
    switch (frame->type) {
    case candev::TransmitData: mode = can::MotTransmit; break;
    case candev::ReceiveData: mode = can::MotReceive; break;
    case candev::ReceivedRemote: mode = can::MotConsumer; break;
    case candev::Producer: mode = can::MotProducer; break;
    case candev::TransmitRemote: mode = can::MotTransmit; break;
    default: break;
    }
    // Kept for canHal_ObjTxEnable, because the length goes out with the transfer command. A remote
    // frame of length 8 is stored as 0x18.
    hal.lengthByte[mailbox] = static_cast<uint8_t>((frame->length & 0xF) | (frame->type == candev::TransmitRemote ? 0x10 : 0));
    if (frame->type == candev::TransmitData || frame->type == candev::Producer) canHal_loadData(mailbox, frame->data);
    MailboxWrite(mailbox, can::MMR, mode << can::MotShift);
}

// Both data and length may be null, but frame may not. The frame's unused bytes are zeroed, while
// data receives just the counted bytes and leaves the rest untouched.
void canHal_GetObj(uint32_t mailbox, candev::CanFrame* frame, uint8_t* data, uint32_t* length)
{
    uint32_t status = MailboxRead(mailbox, can::MSR);
    uint32_t id = MailboxRead(mailbox, can::MID);
    // A length code above 8 still carries 8 data bytes.
    uint32_t count = (status >> can::MdlcShift) & 0xF;
    if (count > 8) count = 8;
    uint8_t bytes[8];
    uint32_t low = MailboxRead(mailbox, can::MDL);
    uint32_t high = MailboxRead(mailbox, can::MDH);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(low >> (8 * i));
        bytes[4 + i] = static_cast<uint8_t>(high >> (8 * i));
    }
    frame->type = (status & can::MRTR) ? candev::ReceivedRemote : candev::ReceiveData;
    frame->identifier = hal.config.format == 1 ? (id & ~can::MIDE) : ((id >> 18) & 0x7FF);
    frame->mask = MailboxRead(mailbox, can::MAM);
    frame->length = static_cast<uint8_t>(count);
    for (uint32_t i = 0; i < 8; ++i) frame->data[i] = i < count ? bytes[i] : 0;
    if (data != nullptr) {
        for (uint32_t i = 0; i < count; ++i) data[i] = bytes[i];
    }
    if (length != nullptr) *length = count;
}

// Returns 1 if the caller now owns the mailbox, 0 if it was already taken. The index is not
// checked and must be below MailboxCount.
int canHal_RequestObj(uint32_t mailbox)
{
    return rtos::TestAndSet(&hal.reserved[mailbox]) == rtos::Success ? 1 : 0;
}

int canHal_ChkObjSent(uint32_t mailbox)
{
    return (MailboxRead(mailbox, can::MSR) & can::MRDY) ? 1 : 0;
}

// Needs a prior canHal_SetObj, whose stored length byte is split here: 0x18 gives length 8 plus
// the remote flag. The interrupt is enabled anew for each send because the handler masks it.
void canHal_ObjTxEnable(uint32_t mailbox)
{
    uint8_t lengthByte = hal.lengthByte[mailbox];
    MailboxWrite(mailbox, can::MCR,
                 can::MTCR | ((lengthByte & 0xFu) << can::MdlcShift) | ((lengthByte & 0x10) ? can::MRTR : 0));
    Write(can::IER, 1u << mailbox);
}

void canHal_ObjRxEnable(uint32_t mailbox)
{
    Write(can::IER, 1u << mailbox);
}

// The reservation is released last, so a new owner cannot have its setup wiped by the abort and
// mode reset.
void canHal_DelObj(uint32_t mailbox)
{
    Write(can::IDR, 1u << mailbox);
    Write(can::ACR, 1u << mailbox);
    MailboxWrite(mailbox, can::MMR, 0);
    rtos::AtomicModify(&hal.reserved[mailbox], nullptr, ~0u, 0);
}

void canHal_Interrupt(void*)
{
    ++hal.interrupts;
    uint32_t status = Read(can::SR) & Read(can::IMR);
    for (uint32_t mailbox = 0; mailbox < can::MailboxCount; ++mailbox) {
        uint32_t bit = 1u << mailbox;
        if (status & bit) {
            // Masked before the callback runs, so a ready flag that is still set does not
            // interrupt again, and the callback can itself re-enable the mailbox.
            Write(can::IDR, bit);
            status &= ~bit;
            if (hal.mailboxCallback != nullptr) hal.mailboxCallback(mailbox);
        }
    }
    uint32_t errors = status & can::ErrorBits;
    // Walks the upper half of the word and stops when no errors remain or the bit shifts out to
    // zero. The callback receives the bit itself, such as 0x00100000 for bit 20, whereas the
    // mailbox callback receives an index.
    for (uint32_t bit = 1u << 16; bit != 0 && errors != 0; bit <<= 1) {
        if (errors & bit) {
            Write(can::IDR, bit);
            errors &= ~bit;
            if (hal.errorCallback != nullptr) hal.errorCallback(bit);
        }
    }
}
