// Fixed-buffer message queues of the kernel emulation. All buffers are allocated
// when the queue is created; sending and receiving only move buffer pointers.
#include "platform/MessageQueues.h"

#include <cstring>

#include "platform/detail/KernelState.h"

namespace rtos {

using namespace detail;

struct MessageQueueRecord : KernelObject {
    MessageQueueRecord() : KernelObject(ObjectKind::Queue) {}
    Value count = 0;
    Value size = 0;
    // One block of count * size bytes. It keeps its size after creation, because free, pending and
    // the callers hold pointers into it.
    std::vector<char> storage;
    std::vector<void*> free;      // allocatable buffers
    std::vector<void*> pending;   // sent, not yet received (ring of count entries)
    size_t head = 0;
    size_t pendingCount = 0;
    bool closed = false;
};

namespace {

std::map<std::string, Object>& Registered()
{
    return K().queueNames;
}

// Accepts only the start of a buffer: with 3 buffers of 16 bytes the offsets 0, 16 and 32 pass,
// while 8 and 48 do not.
bool Owns(MessageQueue queue, void* buffer)
{
    const char* p = static_cast<const char*>(buffer);
    const char* base = queue->storage.data();
    return p >= base && p < base + queue->storage.size() && (p - base) % queue->size == 0;
}

void* TakePending(MessageQueue queue)
{
    void* buffer = queue->pending[queue->head];
    // Sent buffers leave in the order they came; with count 4 the head goes from 3 back to 0.
    queue->head = (queue->head + 1) % queue->count;
    --queue->pendingCount;
    return buffer;
}

Error Receive(MessageQueue queue, void** buffer, Ticks relative)
{
    if (queue == nullptr || buffer == nullptr) {
        return ArgumentError;
    }
    if (queue->pendingCount == 0) {
        // A zero time is a poll. It returns before the context check, so it needs no context that
        // may block.
        if (relative == 0) {
            return TimeoutError;
        }
        if (Error error = CheckBlockingContext()) {
            return error;
        }
        Error result = Block(queue, "message queue", relative);
        if (result != Success) {
            return result;
        }
        // A wake-up reserves no buffer. Another receiver may have emptied the queue before this
        // task runs, so the count is read again before TakePending.
        if (queue->pendingCount == 0) {
            return queue->closed ? ObjectClosedError : TimeoutError;
        }
    }
    *buffer = TakePending(queue);
    return Success;
}

}  // namespace

Error CreateMessageQueue(Value count, Value size, Value /*flags*/, MessageQueue* out)
{
    if (count == 0 || size == 0 || out == nullptr) {
        return ArgumentError;
    }
    auto* queue = NewObject<MessageQueueRecord>();
    queue->name = "message queue";
    queue->count = count;
    queue->size = size;
    queue->storage.assign(static_cast<size_t>(count) * size, 0);
    queue->pending.assign(count, nullptr);
    // Filled from the last buffer down, because allocation takes from the back: the first one
    // handed out is at offset 0.
    for (Value i = count; i > 0; --i) {
        queue->free.push_back(queue->storage.data() + static_cast<size_t>(i - 1) * size);
    }
    *out = queue;
    return Success;
}

// Closing stops allocation and sending, but buffers already sent can still be received, and
// release keeps working.
Error CloseMessageQueue(MessageQueue queue)
{
    if (queue == nullptr) {
        return ArgumentError;
    }
    queue->closed = true;
    // The loop ends only because Wake takes the waiter off the list.
    while (TaskRecord* waiter = queue->waiters.first()) {
        Wake(waiter, ObjectClosedError);
    }
    // A queue may be registered under several names, so the whole map is searched. erase returns
    // the next entry, as the erased iterator is no longer valid.
    for (auto it = Registered().begin(); it != Registered().end();) {
        it = it->second == queue ? Registered().erase(it) : std::next(it);
    }
    // The buffers stay valid: a receiver may still hold one.
    return Success;
}

Error RegisterMessageQueue(MessageQueue queue, const char* name)
{
    if (queue == nullptr || name == nullptr) {
        return ArgumentError;
    }
    // emplace leaves an existing entry alone, so a name stays with the queue that took it first.
    if (!Registered().emplace(name, queue).second) {
        return ObjectInUseError;
    }
    return Success;
}

Error OpenRegisteredMessageQueue(const char* name, MessageQueue* out)
{
    if (name == nullptr || out == nullptr) {
        return ArgumentError;
    }
    auto it = Registered().find(name);
    if (it == Registered().end()) {
        return ResourceNotAvailable;
    }
    *out = static_cast<MessageQueue>(it->second);
    return Success;
}

Error AllocateMessageQueueBuffer(MessageQueue queue, void** buffer)
{
    if (queue == nullptr || buffer == nullptr) {
        return ArgumentError;
    }
    if (queue->closed) {
        return ObjectClosedError;
    }
    if (queue->free.empty()) {
        return ResourceNotAvailable;
    }
    *buffer = queue->free.back();
    queue->free.pop_back();
    return Success;
}

Error SendOnMessageQueue(MessageQueue queue, void* buffer)
{
    if (queue == nullptr || buffer == nullptr || !Owns(queue, buffer)) {
        return ArgumentError;
    }
    if (queue->closed) {
        return ObjectClosedError;
    }
    // The slot behind the newest entry: with count 4, head 3 and 2 pending, it is slot 1.
    queue->pending[(queue->head + queue->pendingCount) % queue->count] = buffer;
    ++queue->pendingCount;
    // The buffer is already in the ring here, since the receiver may run before this call returns.
    // Only the first waiter is woken, as one buffer serves one receiver.
    if (TaskRecord* receiver = queue->waiters.first()) {
        Wake(receiver, Success);
        Preempt();
    }
    return Success;
}

Error ReceiveOnMessageQueue(MessageQueue queue, void** buffer)
{
    return Receive(queue, buffer, Forever);
}

Error TimedReceiveOnMessageQueue(MessageQueue queue, void** buffer, const Time* relative)
{
    if (relative == nullptr) {
        return ArgumentError;
    }
    return Receive(queue, buffer, ToTicks(*relative));
}

Error ReleaseMessageQueueBuffer(MessageQueue queue, void* buffer)
{
    if (queue == nullptr || buffer == nullptr || !Owns(queue, buffer)) {
        return ArgumentError;
    }
    // The buffer released last is the next one allocated. Nobody is woken, because allocation
    // never waits for a buffer.
    queue->free.push_back(buffer);
    return Success;
}

Value MessageQueuePending(MessageQueue queue)
{
    return queue != nullptr ? static_cast<Value>(queue->pendingCount) : 0;
}

}  // namespace rtos
