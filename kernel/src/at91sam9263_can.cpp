/*
 * Turns device calls into mailbox traffic and mailbox interrupts into events. A status write only
 * stores a frame, in the transmit queue or as the pending remote request or single frame; a
 * register write then starts the transfer. Once Kick has started mailbox 1, the interrupt handler
 * loads the following frames until the queue is empty. Answers, received frames and finished
 * singles go through PostEvent into the event ring, which status reads empty one event at a time.
 * Callers and interrupt handlers share theDevice without a lock, so they depend on atomic counts
 * and indices and on the order in which idle flags change.
 */
#include "kernel/src/at91sam9263_can.h"

#include <cstring>

#include "kernel/src/canHal.h"
#include "platform/Console.h"
#include "platform/DriverServices.h"

using candev::CanEvent;
using candev::CanFrame;

namespace {

constexpr uint32_t RingSize = 128;
constexpr uint32_t IndexMask = RingSize - 1;
constexpr uint32_t HalfFull = 64;
// Between 38 and 89 queued frames the last level stays in force, so a count that hovers around one
// limit does not cause an event at every kick.
constexpr uint32_t LevelLow = 38;
constexpr uint32_t LevelHigh = 89;
constexpr uint32_t LevelFull = 127;
constexpr uint32_t StallLimit = 51;  // the 52nd stalled kick resets the transmit path
constexpr uint32_t AllIdentifiers = 0x1FFFFFFF;

enum : uint32_t { QueueMailbox = 1, RemoteMailbox = 2, AnswerMailbox = 3, Receive1 = 4, Receive2 = 5, SingleMailbox = 6 };

struct TransmitQueue {
    volatile rtos::Value readIndex;
    volatile rtos::Value writeIndex;
    volatile rtos::Value count;
    CanFrame frames[RingSize];
};

struct EventRing {
    volatile rtos::Value readIndex;
    volatile rtos::Value writeIndex;
    volatile rtos::Value count;
    uint32_t codes[RingSize];
    CanFrame frames[RingSize];
};

struct CanDevice {
    rtos::IODeviceVector vector;
    TransmitQueue queue;
    EventRing ring;
    CanFrame remoteRequest;
    CanFrame single;
    // The idle flags are nonzero while their mailbox may be claimed. They are cleared before a
    // transfer starts, so that its completion interrupt finds them already down.
    volatile rtos::Value mailbox1Idle;
    volatile rtos::Value remotePairIdle;
    volatile rtos::Value receptionOff;
    volatile rtos::Value singleIdle;
    uint32_t level;
    // The level last posted as an event; Kick posts again only when level differs from it.
    uint32_t reportedLevel;
    uint32_t reserved;
    uint32_t resets;
    volatile rtos::Value sent;
    uint32_t sentAtLastKick;
    uint32_t stalls;
    volatile rtos::Value errorBits;
    uint32_t events;
    CanHalConfig config;
};

CanDevice theDevice;

void Set(volatile rtos::Value* word, rtos::Value value)
{
    rtos::AtomicModify(word, nullptr, ~0u, value);
}

// Adds with wraparound, so -1 cast to unsigned takes one away. The result is the value before the
// change, by which Put and Take recognise a full or an empty ring.
rtos::Value Add(volatile rtos::Value* word, rtos::Value amount)
{
    rtos::Value old = 0;
    rtos::AtomicModify(word, &old, 0, amount);
    return old;
}

// Claims the current slot and moves the index on, with the mask taking 127 back to 0. The claim
// stands only if the exchange replaced the very value that was read; otherwise the loop runs
// again.
rtos::Value NextIndex(volatile rtos::Value* index)
{
    rtos::Value old = 0;
    for (;;) {
        old = *index;
        rtos::Value seen = 0;
        rtos::AtomicModify(index, &seen, ~0u, (old + 1) & IndexMask);
        if (seen == old) return old;
    }
}

// Put and take of both rings: below half full the entry is written before the count
// rises (and taken before it falls), so a reader never sees an entry not yet written.
template <typename Write>
bool Put(volatile rtos::Value* count, volatile rtos::Value* writeIndex, Write write)
{
    // With fewer than 64 entries there is ample room, so the count may rise last, once the entry
    // exists.
    if (*count < HalfFull) {
        write(NextIndex(writeIndex));
        Add(count, 1);
        return true;
    }
    // From 64 entries up the place is reserved first, so two writers cannot both get the last one.
    // With 128 entries Add returns 128, the reservation is undone and the new entry is refused.
    if (Add(count, 1) >= RingSize) {
        Add(count, static_cast<rtos::Value>(-1));
        return false;
    }
    write(NextIndex(writeIndex));
    return true;
}

template <typename Read>
bool Take(volatile rtos::Value* count, volatile rtos::Value* readIndex, Read read)
{
    // Above 64 entries the slot is read before the count falls, so that a writer to a nearly full
    // ring cannot reuse it too early.
    if (*count > HalfFull) {
        read(NextIndex(readIndex));
        Add(count, static_cast<rtos::Value>(-1));
        return true;
    }
    // At 64 or fewer the entry is claimed before it is read, so two readers cannot both get the
    // last one. An old count of 0 means nothing was there, and the decrement is undone.
    if (Add(count, static_cast<rtos::Value>(-1)) == 0) {
        Add(count, 1);
        return false;
    }
    read(NextIndex(readIndex));
    return true;
}

// A null frame, as used for level events, is stored as zeros. When 128 events are unread, Put
// refuses and the new event is dropped, but the events counter still rises and the notification
// still goes out.
void PostEvent(uint32_t code, const CanFrame* frame)
{
    EventRing& ring = theDevice.ring;
    Put(&ring.count, &ring.writeIndex, [&](rtos::Value index) {
        ring.codes[index] = code;
        if (frame != nullptr) {
            ring.frames[index] = *frame;
        } else {
            std::memset(&ring.frames[index], 0, sizeof(CanFrame));
        }
    });
    ++theDevice.events;
    rtos::NotifyIODevice(&theDevice.vector);
}

// Loads the next queued frame into mailbox 1 and starts it; false with an empty queue.
bool SendNextQueued()
{
    // Needs mailbox 1 to be requested already. On false the mailbox is still held, and the caller
    // has to release it and mark it idle.
    TransmitQueue& queue = theDevice.queue;
    CanFrame frame;
    if (!Take(&queue.count, &queue.readIndex, [&](rtos::Value index) { frame = queue.frames[index]; })) return false;
    canHal_SetObj(QueueMailbox, &frame);
    canHal_ObjTxEnable(QueueMailbox);
    return true;
}

void ResetTransmitPath()
{
    theDevice.stalls = 0;
    ++theDevice.resets;
    // Goes first because the interrupt handler ignores mailbox 1 while this flag is set; a late
    // completion then cannot load a frame in the middle of the reset.
    Set(&theDevice.mailbox1Idle, 1);
    canHal_DelObj(QueueMailbox);
    Set(&theDevice.queue.readIndex, 0);
    Set(&theDevice.queue.writeIndex, 0);
    Set(&theDevice.queue.count, 0);
    // Both levels return to low together, so the next Kick sees no change and posts no LevelLow
    // event on account of the reset.
    theDevice.level = LevelLow;
    theDevice.reportedLevel = LevelLow;
    Set(&theDevice.sent, 0);
    theDevice.sentAtLastKick = 0;
}

// Judges the fill level, then starts mailbox 1 if it is idle. For example, a kick at 90 frames
// posts LevelHigh, a later one at 60 posts nothing, and one at 37 posts LevelLow. While mailbox 1
// is busy the result is 0, as the interrupt handler drains the queue; an empty queue or a refused
// mailbox gives 1.
rtos::Error Kick()
{
    uint32_t n = theDevice.queue.count;
    // A Put that is being refused lifts the count above 128 for a moment.
    if (n > RingSize) n = RingSize;
    if (n < LevelLow) {
        theDevice.level = LevelLow;
    } else if (n > LevelHigh) {
        // A kick counts as stalled when more than 89 frames wait and none was sent since the
        // previous kick at such a level.
        if (theDevice.sent == theDevice.sentAtLastKick && ++theDevice.stalls > StallLimit) {
            ResetTransmitPath();
            n = 0;
        }
        theDevice.sentAtLastKick = theDevice.sent;
        if (n > LevelHigh) theDevice.level = n >= LevelFull ? LevelFull : LevelHigh;
    }
    if (theDevice.level != theDevice.reportedLevel) {
        theDevice.reportedLevel = theDevice.level;
        PostEvent(theDevice.level == LevelLow ? candev::LevelLow
                  : theDevice.level == LevelHigh ? candev::LevelHigh
                                                 : candev::LevelFull,
                  nullptr);
    }
    if (!theDevice.mailbox1Idle) return 0;
    if (!canHal_RequestObj(QueueMailbox)) return 1;
    // Must be down before the frame starts, or the handler would ignore the completion and the
    // queue would stand still.
    Set(&theDevice.mailbox1Idle, 0);
    if (!SendNextQueued()) {
        canHal_DelObj(QueueMailbox);
        Set(&theDevice.mailbox1Idle, 1);
        return 1;
    }
    return 0;
}

void ReleasePair()
{
    canHal_DelObj(RemoteMailbox);
    canHal_DelObj(AnswerMailbox);
}

rtos::Error SendRemoteRequest()
{
    if (!theDevice.remotePairIdle) return 1;
    if (!canHal_RequestObj(RemoteMailbox) || !canHal_RequestObj(AnswerMailbox)) {
        ReleasePair();
        return 1;
    }
    // The answer mailbox is armed before the request goes out, so that a quick answer finds it
    // ready. Its full mask compares every identifier bit, unlike the mask 0 of general reception.
    CanFrame answer = theDevice.remoteRequest;
    answer.type = candev::ReceiveData;
    answer.mask = AllIdentifiers;
    canHal_SetObj(AnswerMailbox, &answer);
    canHal_ObjTxEnable(AnswerMailbox);
    CanFrame request = theDevice.remoteRequest;
    request.type = candev::TransmitRemote;
    canHal_SetObj(RemoteMailbox, &request);
    Set(&theDevice.remotePairIdle, 0);
    canHal_ObjTxEnable(RemoteMailbox);
    return 0;
}

void ReceptionOn()
{
    if (!theDevice.receptionOff) return;
    for (uint32_t mailbox : {Receive1, Receive2}) {
        canHal_RequestObj(mailbox);
        CanFrame frame{};
        frame.type = candev::ReceiveData;
        frame.mask = 0;
        canHal_SetObj(mailbox, &frame);
        canHal_ObjTxEnable(mailbox);
    }
    // Cleared last: until then the handler fetches arriving frames but posts no event for them.
    Set(&theDevice.receptionOff, 0);
}

void ReceptionOff()
{
    if (theDevice.receptionOff) return;
    // Set before the mailboxes are released, so an interrupt that still arrives posts nothing.
    Set(&theDevice.receptionOff, 1);
    canHal_DelObj(Receive1);
    canHal_DelObj(Receive2);
}

rtos::Error SendSingle()
{
    // The flag is tested first, so a call during a running transfer is refused without touching
    // the mailbox.
    if (!theDevice.singleIdle || !canHal_RequestObj(SingleMailbox)) return 1;
    Set(&theDevice.singleIdle, 0);
    canHal_SetObj(SingleMailbox, &theDevice.single);
    canHal_ObjTxEnable(SingleMailbox);
    return 0;
}

// Mailbox 2 has no case here, because the remote pair is finished by the answer in mailbox 3.
void can_rxTxInterruptHandler(uint32_t mailbox)
{
    CanFrame frame;
    switch (mailbox) {
    case QueueMailbox:
        if (theDevice.mailbox1Idle || !canHal_ChkObjSent(QueueMailbox)) return;
        Add(&theDevice.sent, 1);
        if (!SendNextQueued()) {
            canHal_DelObj(QueueMailbox);
            Set(&theDevice.mailbox1Idle, 1);
        }
        return;
    case AnswerMailbox:
        if (theDevice.remotePairIdle || !canHal_ChkObjSent(AnswerMailbox)) return;
        // The answer overwrites the stored request. The pair turns idle only after the event is
        // posted, which keeps SendRemoteRequest out until then.
        canHal_GetObj(AnswerMailbox, &theDevice.remoteRequest, nullptr, nullptr);
        ReleasePair();
        PostEvent(candev::RemoteAnswer, &theDevice.remoteRequest);
        Set(&theDevice.remotePairIdle, 1);
        return;
    case Receive1:
    case Receive2:
        canHal_ObjTxEnable(mailbox);
        canHal_GetObj(mailbox, &frame, nullptr, nullptr);
        canHal_ObjTxEnable(mailbox);
        if (!theDevice.receptionOff) PostEvent(candev::Received, &frame);
        return;
    case SingleMailbox:
        canHal_GetObj(SingleMailbox, &frame, nullptr, nullptr);
        canHal_DelObj(SingleMailbox);
        PostEvent(candev::SingleSent, &frame);
        Set(&theDevice.singleIdle, 1);
        return;
    default: return;
    }
}

void can_errorInterruptHandler(uint32_t errorBits)
{
    // Clearing the same bits before adding them makes this an OR: a bit already set does not carry
    // into its neighbour, and errors accumulate.
    rtos::AtomicModify(&theDevice.errorBits, nullptr, errorBits, errorBits);
}

rtos::Error canWriteStatus(rtos::IODeviceVector*, rtos::Value kind, const void* buffer, rtos::Value length)
{
    if (kind == 0) return 0;
    if (kind > candev::status::SingleTransmit || length != sizeof(CanFrame) || buffer == nullptr) return 1;
    CanFrame frame;
    std::memcpy(&frame, buffer, sizeof frame);
    // The data field has 8 bytes, so a length of 12, for instance, is stored as 8. Type and mask
    // from the caller are replaced as well.
    if (frame.length > 8) frame.length = 8;
    frame.mask = AllIdentifiers;
    switch (kind) {
    case candev::status::Queue: {
        frame.type = candev::TransmitData;
        TransmitQueue& queue = theDevice.queue;
        // Queueing starts nothing by itself; the frame waits for a Kick or for the transfer
        // already running. A full queue gives 1.
        return Put(&queue.count, &queue.writeIndex, [&](rtos::Value index) { queue.frames[index] = frame; }) ? 0 : 1;
    }
    case candev::status::RemoteRequest:
        frame.type = candev::ReceivedRemote;
        theDevice.remoteRequest = frame;
        return 0;
    default:
        frame.type = candev::TransmitData;
        theDevice.single = frame;
        return 0;
    }
}

// The register number is the whole command; the written value is ignored.
rtos::Error canWriteRegister(rtos::IODeviceVector*, rtos::Value reg, rtos::Value)
{
    switch (reg) {
    case 0: return 0;
    case candev::reg::Kick: return Kick();
    case candev::reg::SendRemote: return SendRemoteRequest();
    case candev::reg::CloseRemote:
        ReleasePair();
        Set(&theDevice.remotePairIdle, 1);
        return 0;
    case candev::reg::ReceptionOn: ReceptionOn(); return 0;
    case candev::reg::ReceptionOff: ReceptionOff(); return 0;
    case candev::reg::SendSingle: return SendSingle();
    case candev::reg::AbortSingle:
        canHal_DelObj(SingleMailbox);
        Set(&theDevice.singleIdle, 1);
        return 0;
    default: return 1;
    }
}

// Number 0 succeeds without storing a value, and other numbers fail.
rtos::Error canReadRegister(rtos::IODeviceVector*, rtos::Value reg, rtos::Value*)
{
    return reg == 0 ? 0 : 1;
}

// Delivers the oldest unread event. The length must be exactly 28 bytes, and an empty ring gives
// 1, so a reader can repeat the call until it fails.
rtos::Error canReadStatus(rtos::IODeviceVector*, rtos::Value kind, void* buffer, rtos::Value length)
{
    if (kind == 0) return 0;
    if (kind != candev::status::NextEvent || length != sizeof(CanEvent) || buffer == nullptr) return 1;
    EventRing& ring = theDevice.ring;
    CanEvent event;
    if (!Take(&ring.count, &ring.readIndex, [&](rtos::Value index) {
            event.code = ring.codes[index];
            event.frame = ring.frames[index];
        })) {
        return 1;
    }
    std::memcpy(buffer, &event, sizeof event);
    return 0;
}

void can_config()
{
    canHal_ConfigNode(&theDevice.config);
}

}  // namespace

// The four values are read one after another while interrupts may change them, so they need not
// belong to the same moment.
CanFlowCounters can_flowCounters()
{
    return {theDevice.queue.count, theDevice.events, theDevice.resets, theDevice.sent};
}

rtos::Error can_init()
{
    theDevice = CanDevice{};
    canHal_Reset();
    // Flags and levels are ready before can_config hands over the interrupt handlers, and
    // registration comes last, so no device call meets a half-prepared state.
    theDevice.mailbox1Idle = 1;
    theDevice.remotePairIdle = 1;
    theDevice.receptionOff = 1;
    theDevice.singleIdle = 1;
    theDevice.level = LevelLow;
    theDevice.reportedLevel = LevelLow;
    theDevice.config = CanHalConfig{0x00043754, 2, 1, can_rxTxInterruptHandler, can_errorInterruptHandler};
    can_config();
    theDevice.vector.name = "CanDev0";
    theDevice.vector.readRegister = canReadRegister;
    theDevice.vector.writeRegister = canWriteRegister;
    theDevice.vector.readStatus = canReadStatus;
    theDevice.vector.writeStatus = canWriteStatus;
    rtos::Error error = rtos::RegisterIODeviceVector(&theDevice.vector);
    if (error != rtos::Success) rtos::ConsolePrintf("Error %d Registering Can IODeviceVector\n", error);
    return error;
}
