/*
 * Models the CAN controller's registers and mailboxes as one station on a CanBus. Register writes
 * configure mailboxes or mark them pending and wake the bus, which later asks NextFrame for a
 * frame, reports its completion through FrameSent and hands over other stations' frames through
 * FrameReceived. Mailbox readiness is mirrored in m_readyMask, from which Status and the interrupt
 * mask give the interrupt line. Code that changes any of these must end in UpdateLine, or the
 * kernel keeps the old level.
 */
#include "sim/can/CanController.h"

#include "platform/DriverServices.h"
#include "sim/chip/PowerManagement.h"
#include "sim/can/CanRegisters.h"

namespace sim {

namespace can = chip::can;
using namespace chip::can;

namespace {

// The first byte goes into the lowest bits: 01 02 03 04 becomes 0x04030201. Unpack is the inverse.
uint32_t Pack(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void Unpack(uint32_t word, uint8_t* bytes)
{
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(word >> (8 * i));
}

// The identifier a mailbox register holds, as it goes on the wire (extended format
// with MIDE, else the 11-bit identifier in bits 18-28).
uint32_t WireId(uint32_t reg)
{
    // A standard identifier 0x123 is held as 0x048C0000 and comes out as 0x123 again.
    return (reg & MIDE) ? (reg & ExtendedIdMask) : ((reg >> 18) & 0x7FF);
}

}  // namespace

// The bus keeps a pointer to this station until the destructor detaches it, so the bus must
// outlive the controller.
CanController::CanController(CanBus& bus, const PowerManagement& pmc)
    : Peripheral("CAN", can::Base, can::RegionSize), m_bus(bus), m_pmc(pmc)
{
    m_bus.Attach(*this);
}

CanController::~CanController()
{
    m_bus.Detach(*this);
}

// The clock gate is read from the power management model at each call, so no copy of it has to be
// kept current here.
bool CanController::Enabled() const
{
    return (m_mode & CANEN) && !(m_mode & LPM) && (m_pmc.PeripheralClocks() & (1u << PeripheralId));
}

uint32_t CanController::BitRate() const
{
    // Rate 0 differs from the bus rate, which keeps a disabled controller out of arbitration,
    // reception and acknowledgement.
    if (!Enabled()) return 0;
    // One fixed quantum plus three segments, each stored as one less than its length: values 2, 3
    // and 3 give 1 + 3 + 4 + 4 = 12 quanta. With a prescaler value of 7 the master clock is
    // divided by 8 * 12 = 96. The bus compares rates for equality, so a near match is still off
    // the bus.
    uint32_t quanta = 1 + (BrPropagation(m_bitTiming) + 1) + (BrPhase1(m_bitTiming) + 1) + (BrPhase2(m_bitTiming) + 1);
    return MasterClockHz / ((BrPrescaler(m_bitTiming) + 1) * quanta);
}

uint32_t CanController::Status() const
{
    uint32_t status = m_readyMask;
    if (m_mode & LPM) status |= SLEEP;
    if (Enabled()) status |= WAKEUP;
    return status;
}

// Keeps the mailbox flag and its bit in m_readyMask equal, so readiness must be changed only
// through here. The interrupt line is left to the caller.
void CanController::SetReady(uint32_t n, bool ready)
{
    m_mailbox[n].ready = ready;
    if (ready) {
        m_readyMask |= 1u << n;
    } else {
        m_readyMask &= ~(1u << n);
    }
}

bool CanController::LineRaised() const
{
    return (Status() & m_interruptMask) != 0;
}

void CanController::UpdateLine()
{
    bool raised = LineRaised();
    // Only a change of level is passed on; repeated calls with the same state cost nothing.
    if (raised != m_lineRaised) {
        m_lineRaised = raised;
        rtos::SetInterruptLine(Vector, raised);
    }
}

uint32_t CanController::Read(uint32_t offset)
{
    if (offset >= can::Mailbox(0)) {
        // Each mailbox has a window of 0x20 bytes: offset 0x44 past the first mailbox is register
        // 0x04 of mailbox 2. Windows past the last mailbox read as zero and ignore writes.
        uint32_t n = (offset - can::Mailbox(0)) / 0x20;
        uint32_t value = 0;
        if (n < MailboxCount) ReadMailbox(n, (offset - can::Mailbox(0)) % 0x20, &value);
        return value;
    }
    switch (offset) {
    case MR: return m_mode;
    case IMR: return m_interruptMask;
    case SR: return Status();
    case BR: return m_bitTiming;
    default: return 0;
    }
}

void CanController::Write(uint32_t offset, uint32_t value)
{
    if (offset >= can::Mailbox(0)) {
        uint32_t n = (offset - can::Mailbox(0)) / 0x20;
        if (n < MailboxCount) WriteMailbox(n, (offset - can::Mailbox(0)) % 0x20, value);
        UpdateLine();
        return;
    }
    switch (offset) {
    case MR: m_mode = value & 0xFF; break;
    case IER: m_interruptMask |= value; break;
    case IDR: m_interruptMask &= ~value; break;
    case BR: m_bitTiming = value & 0x017F7777; break;
    case TCR:
        // One bit per mailbox, so 0x5 starts mailboxes 0 and 2. Length and remote flag stay as
        // last set, since this register carries neither.
        for (uint32_t n = 0; n < MailboxCount; ++n) {
            if (value & (1u << n)) Transfer(n, false, 0);
        }
        break;
    case ACR:
        for (uint32_t n = 0; n < MailboxCount; ++n) {
            if (value & (1u << n)) Abort(n);
        }
        break;
    default: break;
    }
    UpdateLine();
    // A new mode or bit timing can bring the controller onto the bus, which lets its pending
    // frames go out and also gives another station the listener its own frame was waiting for.
    if (offset == MR || offset == BR) m_bus.Wake();
}

void CanController::ReadMailbox(uint32_t n, uint32_t reg, uint32_t* value) const
{
    const Mailbox& box = m_mailbox[n];
    switch (reg) {
    case MMR: *value = box.mode; break;
    case MAM: *value = box.mask; break;
    case MID: *value = box.id; break;
    case MFID: *value = box.family; break;
    case MSR:
        *value = (box.length << MdlcShift) | (box.remote ? MRTR : 0) | (box.aborted ? MABT : 0) | (box.ready ? MRDY : 0);
        break;
    case MDL: *value = box.dataLow; break;
    case MDH: *value = box.dataHigh; break;
    default: *value = 0; break;
    }
}

void CanController::WriteMailbox(uint32_t n, uint32_t reg, uint32_t value)
{
    Mailbox& box = m_mailbox[n];
    switch (reg) {
    case MMR:
        box.mode = value;
        box.pending = false;
        box.aborted = false;
        box.remote = false;
        // A transmit or producer mailbox is idle and reads ready; a receive mailbox is free.
        SetReady(n, Type(n) == MotTransmit || Type(n) == MotProducer);
        // If this mailbox's frame is already on the wire, FrameSent must not mark the newly
        // configured mailbox as done.
        if (m_offered == static_cast<int>(n)) m_offered = -1;
        break;
    case MAM: box.mask = value & (ExtendedIdMask | MIDE); break;
    case MID: box.id = value & (ExtendedIdMask | MIDE); break;
    case MDL: box.dataLow = value; break;
    case MDH: box.dataHigh = value; break;
    case MCR:
        // Abort runs first, so a write with both bits drops the old request and then starts the
        // new one.
        if (value & MACR) Abort(n);
        if (value & MTCR) Transfer(n, true, value);
        break;
    default: break;
    }
}

void CanController::Transfer(uint32_t n, bool fromControl, uint32_t control)
{
    Mailbox& box = m_mailbox[n];
    switch (Type(n)) {
    case MotReceive:
    case MotReceiveOverwrite:
        SetReady(n, false);  // free for the next frame
        break;
    case MotTransmit:
    case MotConsumer:
        if (fromControl) {
            box.length = (control >> MdlcShift) & 0xF;
            box.remote = (control & MRTR) != 0 || Type(n) == MotConsumer;
        }
        SetReady(n, false);
        box.aborted = false;
        box.pending = true;
        // Wake only schedules an arbitration, or does nothing while a frame is on the wire; the
        // end of that frame wakes the bus again, so the pending flag is enough to get this one
        // offered.
        m_bus.Wake();
        break;
    default: break;
    }
}

void CanController::Abort(uint32_t n)
{
    Mailbox& box = m_mailbox[n];
    // Only a request still pending is marked aborted. A consumer whose remote frame has gone out
    // is no longer pending and goes on waiting for its answer.
    if (box.pending) {
        box.pending = false;
        box.aborted = true;
        if (Type(n) == MotTransmit) SetReady(n, true);
    }
    // The bus holds its own copy of a frame under way and still delivers it; clearing m_offered
    // makes FrameSent ignore that completion.
    if (m_offered == static_cast<int>(n)) m_offered = -1;
}

BusFrame CanController::ToFrame(const Mailbox& box, bool remote)
{
    BusFrame frame;
    frame.id = WireId(box.id);
    frame.remote = remote;
    frame.length = static_cast<uint8_t>(box.length);
    Unpack(box.dataLow, frame.data);
    Unpack(box.dataHigh, frame.data + 4);
    return frame;
}

// Offers the pending mailbox with the lowest number, whatever its identifier, and remembers it for
// FrameSent. The mailbox stays pending, so a frame that loses arbitration or finds no second
// station is offered again.
bool CanController::NextFrame(BusFrame& frame)
{
    m_offered = -1;
    if (!Enabled()) return false;
    for (uint32_t n = 0; n < MailboxCount; ++n) {
        const Mailbox& box = m_mailbox[n];
        if (box.pending) {
            frame = ToFrame(box, box.remote);
            m_offered = static_cast<int>(n);
            return true;
        }
    }
    return false;
}

void CanController::FrameSent(const BusFrame&)
{
    if (m_offered < 0) return;  // aborted while on the wire
    Mailbox& box = m_mailbox[m_offered];
    box.pending = false;
    // A consumer waits for the answer to its remote frame; a transmit mailbox is done.
    if (Type(m_offered) != MotConsumer) SetReady(static_cast<uint32_t>(m_offered), true);
    m_offered = -1;
    UpdateLine();
}

// The first mailbox in number order that accepts the frame takes it, and no other gets a copy.
void CanController::FrameReceived(const BusFrame& frame)
{
    for (uint32_t n = 0; n < MailboxCount; ++n) {
        Mailbox& box = m_mailbox[n];
        uint32_t type = Type(n);
        bool receiver = type == MotReceive || type == MotReceiveOverwrite || (type == MotConsumer && !box.pending);
        // A ready mailbox still holds a frame the driver has not released, and only the overwrite
        // type may replace it. A consumer listens once its own remote frame has been sent.
        if (!receiver || (box.ready && type != MotReceiveOverwrite)) continue;
        if (type == MotConsumer && frame.remote) continue;
        uint32_t wire = frame.id | MIDE;
        // Only bits set in the mask must match: with identifier 0x100 and mask 0x1FFFFFF0, frame
        // 0x105 passes and 0x110 does not. A zero mask accepts every identifier.
        if (((wire ^ box.id) & box.mask) != 0) continue;
        // The masked bits are already equal, so storing the received identifier leaves the filter
        // as it was.
        box.id = (box.id & ~ExtendedIdMask) | frame.id | MIDE;
        box.family = frame.id & box.mask;
        box.length = frame.length;
        box.remote = frame.remote;
        // Bytes beyond the frame's length read as zero, and a length code above 8 still copies
        // only eight.
        uint8_t data[8] = {};
        for (uint32_t i = 0; i < 8 && i < frame.length; ++i) data[i] = frame.data[i];
        box.dataLow = Pack(data);
        box.dataHigh = Pack(data + 4);
        SetReady(n, true);
        UpdateLine();
        return;
    }
    // Reached when no mailbox took the frame, whether the filters did not match or the matching
    // mailboxes were still full.
    ++m_overruns;
}

}  // namespace sim
