/*
 * Gives the tasks of the system shared access to one CAN device through a single counted instance,
 * whose own task fetches the device's events. Senders hand a frame to the device and then write a
 * register to set it going; SendAcknowledged and Read also block on a semaphore that the bus task
 * releases when the matching event arrives. Received frames go to the observers inside the bus
 * task, so a slow callback delays every other event. The locks, semaphores and awaited values sit
 * in a static state that outlives the instance.
 */
#include "modules/can/KDBus.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/util/CanTextChannel.h"
#include "framework/errors/IntegrityError.h"
#include "framework/tasks/KDLock.h"
#include "framework/errors/KDRequire.h"
#include "platform/Console.h"
#include "platform/Resources.h"
#include "platform/Semaphores.h"
#include "platform/Tasks.h"

namespace {

constexpr uint32_t TextFrameId = 0x6000;
constexpr uint32_t TextLastFrameId = 0x6002;
// With 10 ms for each reply, a node that stays silent costs a reader about 60 ms.
constexpr int ReadAttempts = 6;
// The second field counts in units of 1/2^32 second: 0x0CCCCCCC is 214748364, and divided by
// 4294967296 that gives 0.05 s.
constexpr rtos::Time AcknowledgeTimeout = {0, 0x0CCCCCCC};  // 50 ms
constexpr rtos::Time ReplyTimeout = {0, 0x028F5C28};        // 10 ms
// This is 2^29, so a mask may use only the 29 bits of an extended identifier.
constexpr uint32_t ExtendedMaskLimit = 0x20000000;

// Status writes, register writes and status reads are numbered separately, which is why the value
// 1 can appear three times.
enum : rtos::Value {
    StatusQueue = 1,
    StatusRemoteRequest = 2,
    StatusSingle = 3,
    RegKick = 1,
    RegSendRemote = 2,
    RegCloseRemote = 3,
    RegReceptionOn = 4,
    RegReceptionOff = 5,
    RegSendSingle = 6,
    RegAbortSingle = 7,
    StatusNextEvent = 1,
};

// One set for the whole system, created by the first constructor.
struct ClassState {
    rtos::IODevice device = nullptr;
    KDBus* instance = nullptr;
    KDLock observerLock;
    KDLock textLock;
    rtos::Semaphore replyEvent = nullptr;
    rtos::Semaphore acknowledgeEvent = nullptr;
    volatile bool acknowledgeAwaited = false;
    volatile bool replyAwaited = false;
    KDLock acknowledgedSendLock;
    KDLock sendLock;
    KDLock readLock;
    CanFrame replyFrame{};
    uint32_t awaitedIdentifier = 0;
    uint32_t awaitedLength = 0;
    int32_t useCount = 0;
    int32_t nextObserverHandle = 0;
    rtos::Task busTask = nullptr;
};

ClassState& S()
{
    static ClassState state;
    return state;
}

void ClearStale(rtos::Semaphore event)
{
    // A reply that came after its waiter had given up leaves the semaphore released; without this
    // drain the next wait would end at once with old data.
    while (rtos::TryToClearSemaphore(event) == rtos::Success) {
    }
}

CanFrame MakeFrame(uint32_t identifier, const uint8_t data[], uint32_t length)
{
    CanFrame frame{};
    frame.identifier = identifier;
    frame.length = static_cast<uint8_t>(length);
    // The length is not checked here, so callers must keep it to 8 or less. Null data with a
    // length gives a request frame that names the size but carries zeros.
    if (data != nullptr) std::memcpy(frame.data, data, length);
    return frame;
}

int32_t TextSink(const char* text)
{
    return KDBus::SendText(text);
}

}  // namespace

KDBus::KDBus() : GeneralTask("KDBus Task")
{
    ClassState& s = S();
    reportIntegrityError(rtos::RequestResource(&s.device, "CanDev0", rtos::ResourceManagerPassword()));
    s.sendLock.create();
    s.acknowledgedSendLock.create();
    s.readLock.create();
    s.observerLock.create();
    // The semaphores survive the instance, so a later instance takes them over instead of creating
    // new ones.
    if (s.replyEvent == nullptr) reportIntegrityError(rtos::CreateSemaphore(0, &s.replyEvent));
    if (s.acknowledgeEvent == nullptr) reportIntegrityError(rtos::CreateSemaphore(0, &s.acknowledgeEvent));
}

KDBus::~KDBus()
{
    SetCanTextSink(nullptr);
    while (m_observers != nullptr) {
        Observer* next = m_observers->next;
        delete m_observers;
        m_observers = next;
    }
    m_observerCount = 0;
}

// Every call raises the use count and needs one ReleaseInstance() in return. The bus task is not
// started here, and until it runs Read and SendAcknowledged can only time out.
KDBus* KDBus::GetInstance()
{
    ClassState& s = S();
    if (s.instance == nullptr) {
        s.instance = new KDBus();
        SetCanTextSink(TextSink);
    }
    ++s.useCount;
    return s.instance;
}

void KDBus::ReleaseInstance()
{
    ClassState& s = S();
    // With two users the first release only lowers the count to 1; the second deletes the
    // instance.
    if (--s.useCount > 0) return;
    s.useCount = 0;
    if (s.instance == nullptr) {
        rtos::ConsolePuts("KDBus: Warning no KDBus instance allocated\n");
        return;
    }
    delete s.instance;
    s.instance = nullptr;
}

void KDBus::run()
{
    ClassState& s = S();
    s.busTask = rtos::CurrentTask();
    rtos::ConsolePuts("KDBus task started...\n");
    for (;;) {
        CanEvent event;
        // Events are read until none is left, and only then does the task block on the device.
        if (rtos::ReadIODeviceStatus(s.device, StatusNextEvent, &event, sizeof event) != rtos::Success) {
            rtos::SynchronousReceive(s.device, nullptr);
            continue;
        }
        switch (event.code) {
        case CanEventCode::RemoteReply:
            // A reply that arrives after the reader timed out finds the flag cleared and is
            // dropped.
            if (s.replyAwaited) {
                s.replyFrame = event.frame;
                rtos::ReleaseSemaphore(s.replyEvent);
            }
            break;
        case CanEventCode::Received: Dispatch(event.frame); break;
        case CanEventCode::TransmitDone:
            // Identifier and length must both match, so that the completion of some other frame is
            // not taken for the awaited one.
            if (s.acknowledgeAwaited && event.frame.identifier == s.awaitedIdentifier &&
                event.frame.length == s.awaitedLength) {
                rtos::ReleaseSemaphore(s.acknowledgeEvent);
            }
            break;
        default: break;
        }
    }
}

void KDBus::Dispatch(const CanFrame& frame)
{
    // The lock is held across the callbacks, so other tasks that add or remove observers wait
    // until the whole list has been walked.
    KDLockGuard guard(S().observerLock);
    for (Observer* observer = m_observers; observer != nullptr; observer = observer->next) {
        // Only the bits set in the mask are compared: 0x6004 with mask 0x1FFFFFFD also accepts
        // 0x6006, while 0x1FFFFFFF demands an exact match.
        if ((observer->identifier & observer->mask) == (frame.identifier & observer->mask) && !observer->callback.null()) {
            observer->callback(frame);
        }
    }
}

int32_t KDBus::Send(uint32_t identifier, const uint8_t data[], uint32_t length)
{
    if (length > 8 || data == nullptr) return BadArguments;
    ClassState& s = S();
    KDLockGuard guard(s.sendLock);
    CanFrame frame = MakeFrame(identifier, data, length);
    // Ok means that the device took the frame into its queue, not that it has been sent.
    int32_t result = rtos::WriteIODeviceStatus(s.device, StatusQueue, &frame, sizeof frame) == rtos::Success ? Ok : DeviceError;
    rtos::WriteIODeviceRegister(s.device, RegKick, 0);
    return result;
}

int32_t KDBus::SendAcknowledged(uint32_t identifier, const uint8_t data[], uint32_t length)
{
    ClassState& s = S();
    // The bus task must not call this, because it would wait for an event that only it can fetch.
    KD_REQUIRE(s.busTask == nullptr || rtos::CurrentTask() != s.busTask);
    if (length > 8 || (data == nullptr && length != 0)) return BadArguments;
    KDLockGuard guard(s.acknowledgedSendLock);
    // The flag goes down before the drain, so a late event does not fill the semaphore again.
    s.acknowledgeAwaited = false;
    ClearStale(s.acknowledgeEvent);
    CanFrame frame = MakeFrame(identifier, data, length);
    int32_t result = NoAnswer;
    if (rtos::WriteIODeviceStatus(s.device, StatusSingle, &frame, sizeof frame) == rtos::Success) {
        // The awaited values are set before the flag, and the flag before the send is started, so
        // even an immediate completion event finds everything in place.
        s.awaitedIdentifier = identifier;
        s.awaitedLength = length;
        s.acknowledgeAwaited = true;
        if (rtos::WriteIODeviceRegister(s.device, RegSendSingle, 0) != rtos::Success) {
            rtos::WriteIODeviceRegister(s.device, RegAbortSingle, 0);
        } else if (rtos::TimedSynchronousReceive(s.acknowledgeEvent, nullptr, &AcknowledgeTimeout) != rtos::Success) {
            rtos::WriteIODeviceRegister(s.device, RegAbortSingle, 0);
        } else {
            result = Ok;
        }
    }
    s.acknowledgeAwaited = false;
    return result;
}

int32_t KDBus::Read(uint32_t identifier, uint8_t data[], uint32_t* length)
{
    // *length is only read: it gives the size wanted, and a reply of another size shows in the
    // return value instead.
    if (length == nullptr || *length > 8 || (data == nullptr && *length != 0)) return BadArguments;
    ClassState& s = S();
    KDLockGuard guard(s.readLock);
    const uint32_t wanted = *length;
    int32_t result = NoAnswer;
    // Any failure, a wrong length included, leads to another attempt; the caller gets the result
    // of the last one.
    for (int attempt = 0; attempt < ReadAttempts; ++attempt) {
        result = Ok;
        s.replyAwaited = false;
        ClearStale(s.replyEvent);
        CanFrame request = MakeFrame(identifier, nullptr, wanted);
        if (rtos::WriteIODeviceStatus(s.device, StatusRemoteRequest, &request, sizeof request) != rtos::Success) {
            result = NoAnswer;
            continue;
        }
        s.replyAwaited = true;
        if (rtos::WriteIODeviceRegister(s.device, RegSendRemote, 0) != rtos::Success) {
            rtos::WriteIODeviceRegister(s.device, RegCloseRemote, 0);
            result = NoAnswer;
            s.replyAwaited = false;
            continue;
        }
        if (rtos::TimedSynchronousReceive(s.replyEvent, nullptr, &ReplyTimeout) != rtos::Success) {
            rtos::WriteIODeviceRegister(s.device, RegCloseRemote, 0);
            result = NoAnswer;
        } else {
            // The bytes are copied before the reply is checked, so after an error data may hold a
            // reply that does not fit.
            if (wanted > 0) std::memcpy(data, s.replyFrame.data, wanted);
            if (s.replyFrame.length != wanted) result = LengthDiffers;
            // This check comes last, so a reply with both a wrong length and a wrong identifier
            // counts as NoAnswer.
            if (s.replyFrame.identifier != identifier) result = NoAnswer;
        }
        s.replyAwaited = false;
        if (result == Ok) break;
    }
    return result;
}

int32_t KDBus::AddObserver(uint32_t identifier, uint32_t mask, CanObserverCallback callback, int32_t* handle)
{
    if (handle == nullptr || mask >= ExtendedMaskLimit || callback.null()) return BadArguments;
    ClassState& s = S();
    KDLockGuard guard(s.observerLock);
    // Handles count up and are not reused after a removal. The new observer becomes the head of
    // the list, so it is called before the older ones.
    Observer* observer = new Observer{s.nextObserverHandle++, identifier, mask, callback, nullptr, m_observers};
    *handle = observer->handle;
    if (m_observers != nullptr) m_observers->previous = observer;
    m_observers = observer;
    ++m_observerCount;
    return rtos::WriteIODeviceRegister(s.device, RegReceptionOn, 0) == rtos::Success ? Ok : NoAnswer;
}

int32_t KDBus::RemoveObserver(int32_t* handle)
{
    ClassState& s = S();
    KDLockGuard guard(s.observerLock);
    int32_t result = NoAnswer;
    for (Observer* observer = m_observers; observer != nullptr; observer = observer->next) {
        // Handles start at 0, so the -1 left by an earlier removal matches nothing and a second
        // removal returns NoAnswer.
        if (handle != nullptr && observer->handle == *handle) {
            *handle = -1;
            if (observer->previous != nullptr) observer->previous->next = observer->next;
            if (observer->next != nullptr) observer->next->previous = observer->previous;
            if (m_observers == observer) m_observers = observer->next;
            delete observer;
            --m_observerCount;
            result = Ok;
            break;
        }
    }
    // Reception is turned off once the last observer is gone; AddObserver turns it on again.
    if (m_observerCount == 0 && rtos::WriteIODeviceRegister(s.device, RegReceptionOff, 0) != rtos::Success) {
        result = NoAnswer;
    }
    return result;
}

int32_t KDBus::SendText(const char text[])
{
    ClassState& s = S();
    if (s.instance == nullptr) return NoInstance;
    s.textLock.create();
    KDLockGuard guard(s.textLock);
    const size_t n = std::strlen(text);
    int32_t result = Ok;
    // The bound includes n so that a text always ends with a 0x6002 frame. Eight characters give
    // one full 0x6000 frame and then a last frame of zeros; an empty text gives just the last
    // frame.
    for (size_t offset = 0; offset <= n && result == Ok; offset += 8) {
        uint8_t buffer[8] = {};
        size_t remaining = n - offset;
        if (remaining < 8) {
            std::memcpy(buffer, text + offset, remaining);
            buffer[remaining] = 0;
            result = s.instance->Send(TextLastFrameId, buffer, 8);
        } else {
            std::memcpy(buffer, text + offset, 8);
            result = s.instance->Send(TextFrameId, buffer, 8);
        }
    }
    return result;
}

int32_t KDBus::Printf(const char* format, ...)
{
    char text[252];
    va_list arguments;
    va_start(arguments, format);
    // Output longer than 251 characters is cut to fit the buffer and its closing zero.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return SendText(text);
}
