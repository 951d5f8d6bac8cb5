/*
 * Keeps two tables of parameters, the controller's and the display's, in step over the CAN bus.
 * Each entry packs a value and a sequence number into one atomic word, so tasks can exchange
 * entries without a lock and the later stamp wins where the values differ. SetParam and Store mark
 * the tables dirty, and the proxy's task then walks them in short rounds, sending controller
 * changes and applying display changes. At start it reads the display's values and finishes a
 * first pass before it adds the frame observers, then brings the shown errors up to date.
 */
#include "ui/UiProxy.h"

#include "framework/errors/KDRequire.h"
#include "framework/bus/MsgDatabase.h"
#include "modules/can/KDBus.h"
#include "platform/Console.h"
#include "platform/Tasks.h"
#include "ui/UiIndex.h"

namespace {

using namespace UiIndex;

constexpr uint32_t ErrorSlots = 20;
constexpr rtos::Value TenMs = 10000;
constexpr rtos::Value RoundPause = 2000;
// The index bits of a frame: the range bits 16, 17 and 21 are the only others set.
constexpr uint32_t FrameRangeBit = 1u << 17;
constexpr uint32_t RequestRangeBit = 1u << 16;
constexpr uint32_t NodeRangeBit = 1u << 21;

// One counter stamps both tables, so their entries can be compared by age. The first stamp given
// is 1, which leaves 0 for an entry that nobody has stamped.
std::atomic<uint32_t> sequenceCounter{0};

void PutLe32(uint8_t* p, int32_t value)
{
    // Low byte first: 0x12345678 goes out as 78 56 34 12.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

int32_t Le32(const uint8_t* p)
{
    // The top byte is widened to unsigned first, since 0x80 or more shifted by 24 would not fit an
    // int.
    return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

UiProxyServices& UiProxyServices::Installed()
{
    static UiProxyServices services;
    return services;
}

UiProxy::UiProxy() : GeneralTask(TaskName), m_bus(KDBus::GetInstance()), m_stick(*this)
{
    AddCopies();
    for (auto& table : m_tables) {
        for (auto& entry : table) entry.store(0);
    }
}

// The bus keeps a subscriber until it unsubscribes: a proxy that is destroyed (at the
// next mains initialisation) must leave no subscription behind.
UiProxy::~UiProxy()
{
    unsubscribeAll();
    if (m_frameObserver >= 0) m_bus->RemoveObserver(&m_frameObserver);
    if (m_requestObserver >= 0) m_bus->RemoveObserver(&m_requestObserver);
    // Released last, because removing the observers still needs the bus.
    KDBus::ReleaseInstance();
}

uint64_t UiProxy::Pack(int32_t value, uint32_t sequence)
{
    // Value 5 with sequence 3 gives 0x0000000300000005. Without the inner cast the sign bits of a
    // negative value would overwrite the sequence.
    return static_cast<uint64_t>(sequence) << 32 | static_cast<uint32_t>(value);
}

uint32_t UiProxy::NextSequence()
{
    return sequenceCounter.fetch_add(1) + 1;
}

UiParam UiProxy::Entry(Table table, uint32_t index) const
{
    KD_REQUIRE(index < ParamCount);
    uint64_t word = m_tables[table][index].load();
    return UiParam{static_cast<int32_t>(static_cast<uint32_t>(word)), static_cast<uint32_t>(word >> 32)};
}

int32_t UiProxy::GetParam(Table table, uint32_t index) const
{
    return Entry(table, index).value;
}

void UiProxy::SetParam(Table table, uint32_t index, int32_t value)
{
    KD_REQUIRE(index < ParamCount);
    // The entry is stored before the flag is set: the other way round, a pass could clear the flag
    // and go by the entry while it still held the old value.
    m_tables[table][index].store(Pack(value, NextSequence()));
    m_dirty.store(true);
}

void UiProxy::Store(Table table, uint32_t index, UiParam entry)
{
    KD_REQUIRE(index < ParamCount);
    // Unlike SetParam, this keeps the stamp the entry came with, so its age against the other
    // table is preserved.
    m_tables[table][index].store(Pack(entry.value, entry.sequence));
    m_dirty.store(true);
}

void UiProxy::SetBothParams(uint32_t index, int32_t value)
{
    KD_REQUIRE(index < ParamCount);
    // Equal values with stamp 0 look in step to SyncEntry, so no pass sends them; SetUiMode
    // therefore sends the value itself. Any later stamped change wins over them.
    m_tables[Display][index].store(Pack(value, 0));
    m_tables[Controller][index].store(Pack(value, 0));
}

void UiProxy::SetUiMode(int32_t mode)
{
    SetBothParams(UiMode, mode);
    SendParam(UiMode, mode);
}

int32_t UiProxy::ReadUiParam(uint32_t index, UiParam& entry)
{
    uint8_t data[8] = {};
    uint32_t length = 4;
    int32_t result = m_bus->Read(m_identifierBase | FromDisplay | index, data, &length);
    if (result == KDBus::Ok) entry.value = Le32(data);
    return result;
}

int32_t UiProxy::SendParam(uint32_t index, int32_t value)
{
    uint8_t data[4];
    PutLe32(data, value);
    return m_bus->SendAcknowledged(m_identifierBase | ToDisplay | index, data, 4);
}

void UiProxy::PostUiEvent()
{
    UiEventStatMsg msg;
    // Starting from the latest message keeps its other fields as they were; only the event is set.
    TheDatabase.getLatest(msg);
    msg.event = 1;
    msg.post();
}

void UiProxy::run()
{
    SubscribeAll();
    InitConfParams();
    InitUiPcbParamDB();
    InitCalParams();
    SyncAll();
    m_bus->AddObserver(m_identifierBase | FromDisplay, FromDisplay, CanObserverCallback::bind<&UiProxy::OnUiParamFrame>(this),
                       &m_frameObserver);
    m_bus->AddObserver(m_identifierBase | ToDisplay, ToDisplay, CanObserverCallback::bind<&UiProxy::OnParamRequest>(this),
                       &m_requestObserver);
    // Comes after the frame observer is added, because SendError looks for its result in the
    // Display table, which the display's frames update.
    SyncErrors();
    m_synchronized.store(true);
    for (;;) {
        // An unfinished pass goes on after a short break. After a failed send the wait is limited
        // to ResendMs and the tables are marked dirty, so a full pass tries again. Otherwise the
        // task sleeps until a message comes, which is why a display frame has to post one.
        if (IsSyncing()) {
            BetweenRounds();
        } else if (m_unsent) {
            ServeQueue(ResendMs);
            m_unsent = false;
            m_dirty.store(true);
        } else {
            ServeQueue(WaitForever);
        }
        Sync();
    }
}

// Between two rounds of a pass the tasks below run, then every message that came
// meanwhile is handled: a display change applied posts its message, which comes back
// to this queue too, and no poster may wait for room.
void UiProxy::BetweenRounds()
{
    rtos::usleep(RoundPause);
    ServeQueue(0);
}

void UiProxy::ServeQueue(int32_t timeoutMs)
{
    // Only the first receive may wait; the loop then takes what is already queued.
    if (receive(timeoutMs) == 1) {
        while (receive(0) == 1) {
        }
    }
}

void UiProxy::InitUiPcbParamDB()
{
    for (auto& entry : m_tables[Display]) entry.store(0);
    for (uint32_t index = 0; index < ParamCount; ++index) {
        UiParam entry{0, 0};
        if (ReadUiParam(index, entry) == KDBus::Ok) {
            // A value that was read gets a fresh stamp. One that could not be read stays 0 with
            // stamp 0, so any stamped controller value that differs wins over it.
            SetParam(Display, index, entry.value);
        } else {
            KDBus::Printf("UiProxy::InitUiPcbParamDB ERROR!!! paramIdx = 0x%X, value = 0x%X", index,
                          static_cast<unsigned>(entry.value));
            rtos::usleep(TenMs);
        }
    }
}

void UiProxy::Sync()
{
    if (!IsSyncing()) {
        // Both flags are cleared before the walk begins: a change that lands behind the walk sets
        // them again and gets a pass of its own.
        if (!m_dirty.exchange(false)) return;
        m_wakePending.store(false);
        m_nextIndex = 0;
    }
    uint32_t work = 0;
    // Entries already in step cost nothing; the round ends after SyncRound entries that differed,
    // and m_nextIndex keeps the place for the next call.
    while (m_nextIndex < ParamCount && work < SyncRound) {
        if (SyncEntry(m_nextIndex)) ++work;
        ++m_nextIndex;
    }
}

void UiProxy::SyncAll()
{
    for (Sync(); IsSyncing(); Sync()) BetweenRounds();
}

bool UiProxy::SyncEntry(uint32_t index)
{
    UiParam k = Entry(Controller, index);
    UiParam d = Entry(Display, index);
    if (k.value == d.value) {
        // With stamps 7 and 9 both sides end at 9. The display side is exchanged only if unchanged
        // since it was read, as a frame may have stored a newer value meanwhile.
        uint32_t larger = k.sequence > d.sequence ? k.sequence : d.sequence;
        uint64_t expected = Pack(d.value, d.sequence);
        m_tables[Controller][index].store(Pack(k.value, larger));
        m_tables[Display][index].compare_exchange_strong(expected, Pack(d.value, larger));
        return false;
    }
    // Controller stamp 7 against display stamp 4 sends the controller's value; 4 against 7, or
    // equal stamps, takes the display's value further down.
    if (d.sequence < k.sequence) {
        if (index == UsbAttachment) {
            rtos::ConsolePrintf("UiProxy: PARAM_USB_ATTACHMENT = %x\n", static_cast<unsigned>(k.value));
        }
        if (SendParam(index, k.value) != KDBus::Ok) {
            // The display did not take it: the entry stays as it was for the next pass.
            m_unsent = true;
            return true;
        }
        // Unless the display reported a change of its own meanwhile, which the next pass takes.
        uint64_t expected = Pack(d.value, d.sequence);
        m_tables[Display][index].compare_exchange_strong(expected, Pack(k.value, k.sequence));
        return true;
    }
    // The display's stamp is copied, not renewed, so both entries become identical and the change
    // is not sent back.
    m_tables[Controller][index].store(Pack(d.value, d.sequence));
    if (!IsSynchronized() && k.sequence != 0) ReportOverride(index, k.value, d.value);
    ApplyUiChange(index, d.value, d.sequence, k.value);
    return true;
}

void UiProxy::OnUiParamFrame(const CanFrame& frame)
{
    // Le32 reads four bytes, so a frame of any other length is ignored.
    if (frame.length != 4) return;
    // Identifier 0x220105 loses bits 17 and 21 and leaves index 0x105.
    uint32_t index = frame.identifier & ~(FrameRangeBit | NodeRangeBit);
    if (index >= ParamCount) return;
    SetParam(Display, index, Le32(frame.data));
    // One wake-up at a time: the pass it starts takes every change stamped before it.
    if (!m_wakePending.exchange(true)) PostUiEvent();
}

// Answered with a plain send: the bus task cannot see the end of its own
// acknowledged send, which would hold it for the whole 50 ms time-out.
void UiProxy::OnParamRequest(const CanFrame& frame)
{
    if (frame.type != CanFrameType::ReceivedRemote) return;
    uint32_t index = frame.identifier & ~(RequestRangeBit | NodeRangeBit);
    if (index >= ParamCount) return;
    uint8_t data[4];
    // Answered from the table, since a read from the display would have to wait on the bus.
    PutLe32(data, GetParam(Display, index));
    m_bus->Send(frame.identifier | ToDisplay, data, 4);
}

// Judges success by the display's error slots, not by the result of the send: after each attempt
// it sleeps 10 ms, in which the display's frames can update the table, and then looks for the id.
// Removing NoError counts as done when all 20 slots read NoError. It blocks the calling task for
// up to SendErrorAttempts rounds.
bool UiProxy::SendError(int32_t id, bool raise)
{
    auto listed = [this](int32_t wanted) {
        for (uint32_t slot = 0; slot < ErrorSlots; ++slot) {
            if (GetParam(Display, FirstErrorSlot + slot) == wanted) return true;
        }
        return false;
    };
    auto cleared = [&] {
        if (id != NoError) return !listed(id);
        for (uint32_t slot = 0; slot < ErrorSlots; ++slot) {
            if (GetParam(Display, FirstErrorSlot + slot) != NoError) return false;
        }
        return true;
    };
    for (int attempt = 0; attempt < SendErrorAttempts; ++attempt) {
        SendParam(raise ? ShowError : RemoveError, id);
        rtos::usleep(TenMs);
        if (raise ? listed(id) : cleared()) return true;
    }
    rtos::ConsolePrintf("UiProxy::SendError: the display did not %s error %d\n", raise ? "show" : "remove",
                        static_cast<int>(id));
    return false;
}

void UiProxy::OnErrorStatMsg(const ErrorStatMsg& msg)
{
    SendError(msg.errorCode, msg.errorSet != 0);
}

// Empty because the message is just a wake-up: its arrival ends the wait in ServeQueue, and the
// Sync that follows does the work.
void UiProxy::OnUiEventStatMsg(const UiEventStatMsg&) {}

void UiProxy::SyncErrors()
{
    // Clearing first removes errors the display still shows but the controller no longer has; the
    // current ones are then raised one by one.
    SendError(NoError, false);
    int32_t id = 0;
    for (bool more = GetFirstError(id); more; more = GetNextError(id)) SendError(id, true);
}
