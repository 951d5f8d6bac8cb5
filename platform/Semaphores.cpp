// Counting semaphores and re-entrant locks of the kernel emulation.
#include "platform/Semaphores.h"

#include "platform/detail/Objects.h"

namespace rtos::detail {

// Gives nullptr both for a free lock and for an object that is no lock, since As checks the kind
// before it casts.
TaskRecord* LockOwner(Object lock)
{
    auto* object = As<LockObject>(lock, ObjectKind::Lock);
    return object != nullptr ? object->owner : nullptr;
}

}  // namespace rtos::detail

namespace rtos {

using namespace detail;

// The kernel's object list owns the new semaphore and the caller gets a plain pointer to it.
// Nothing is written to out when an argument is refused.
Error CreateSemaphore(int initialCount, Semaphore* out)
{
    if (out == nullptr || initialCount < 0) {
        return ArgumentError;
    }
    auto* semaphore = NewObject<CountingSemaphoreObject>();
    semaphore->count = initialCount;
    *out = semaphore;
    return Success;
}

Error CreateBinarySemaphore(Semaphore* out)
{
    if (out == nullptr) {
        return ArgumentError;
    }
    *out = NewObject<LockObject>();
    return Success;
}

Error CloseSemaphore(Semaphore semaphore)
{
    if (semaphore == nullptr ||
        (semaphore->kind != ObjectKind::CountingSemaphore && semaphore->kind != ObjectKind::Lock)) {
        return ObjectTypeError;
    }
    // Wake takes the waiter off the list, so first() moves on to the next one and the loop ends
    // with an empty list. Each waiter's receive returns ObjectClosedError.
    while (TaskRecord* waiter = semaphore->waiters.first()) {
        Wake(waiter, ObjectClosedError);
    }
    return Success;
}

// A positive count means that nobody waits: a task blocks here only at zero, and ReleaseSemaphore
// raises the count only when the list is empty. A take that succeeds at once therefore overtakes
// no waiter.
static Error TakeCounting(CountingSemaphoreObject* semaphore, Ticks relative)
{
    if (semaphore->count > 0) {
        --semaphore->count;
        return Success;
    }
    // Comes before the context check, so that a poll also works in interrupt context, where
    // blocking is refused.
    if (relative == 0) {
        return TimeoutError;
    }
    if (Error error = CheckBlockingContext()) {
        return error;
    }
    // A release hands the count straight to the woken waiter.
    return Block(semaphore, "semaphore", relative);
}

// Once Block returns Success, this task already holds the lock, because ReleaseSemaphore has set
// owner and depth for it; nothing is left to record here.
static Error TakeLock(LockObject* lock, Ticks relative)
{
    TaskRecord* self = K().current;
    // Ownership is recorded against a task, so even a poll is refused in interrupt context, unlike
    // with a counting semaphore.
    if (self == nullptr || K().interruptDepth > 0) {
        return IllegalContextError;
    }
    if (lock->owner == nullptr) {
        lock->owner = self;
        lock->depth = 1;
        return Success;
    }
    if (lock->owner == self) {
        ++lock->depth;
        return Success;
    }
    if (relative == 0) {
        return TimeoutError;
    }
    // Ownership passes to the woken waiter on release.
    return Block(lock, "lock", relative);
}

static Error Receive(Object object, Buffer* buffer, Ticks relative)
{
    if (object == nullptr) {
        return ArgumentError;
    }
    // Interrupt context (alarms, device handlers) may release and notify, never wait.
    if (relative != 0 && K().interruptDepth > 0) {
        return IllegalContextError;
    }
    // The kind decides the cast, so it must match the object's real type. Only a connection is
    // handed the buffer.
    switch (object->kind) {
    case ObjectKind::CountingSemaphore:
        return TakeCounting(static_cast<CountingSemaphoreObject*>(object), relative);
    case ObjectKind::Lock:
        return TakeLock(static_cast<LockObject*>(object), relative);
    case ObjectKind::Device:
        return DeviceWait(static_cast<DeviceObject*>(object), relative);
    case ObjectKind::ConnectionEnd:
        return ConnectionReceive(static_cast<ConnectionEndObject*>(object), buffer, relative);
    default:
        return ObjectTypeError;
    }
}

Error SynchronousReceive(Object object, Buffer* buffer)
{
    return Receive(object, buffer, Forever);
}

Error TimedSynchronousReceive(Object object, Buffer* buffer, const Time* relative)
{
    if (relative == nullptr) {
        return ArgumentError;
    }
    return Receive(object, buffer, ToTicks(*relative));
}

Error ReleaseSemaphore(Semaphore semaphore)
{
    if (semaphore == nullptr) {
        return ArgumentError;
    }
    if (semaphore->kind == ObjectKind::CountingSemaphore) {
        auto* counting = static_cast<CountingSemaphoreObject*>(semaphore);
        // With a waiter the count stays as it is: at 0 with one task waiting, it remains 0 and
        // that task's take succeeds. Raising it too would let two takes through on one release.
        if (TaskRecord* waiter = counting->waiters.first()) {
            Wake(waiter, Success);
            Preempt();
        } else {
            ++counting->count;
        }
        return Success;
    }
    if (semaphore->kind != ObjectKind::Lock) {
        return ObjectTypeError;
    }
    auto* lock = static_cast<LockObject*>(semaphore);
    if (K().interruptDepth > 0) {
        return IllegalContextError;
    }
    if (lock->owner == nullptr || lock->owner != K().current) {
        return NotOwnerError;
    }
    // After two takes by the holder the depth is 2: the first release leaves 1 and the lock stays
    // held, the second reaches 0 and gives it up.
    if (--lock->depth > 0) {
        return Success;
    }
    lock->owner = nullptr;
    if (TaskRecord* waiter = lock->waiters.first()) {
        // Set before Wake and Preempt, so that no task running in between finds the lock free and
        // the waiter resumes as its holder.
        lock->owner = waiter;
        lock->depth = 1;
        Wake(waiter, Success);
        Preempt();
    }
    return Success;
}

Error TryToClearSemaphore(Semaphore semaphore)
{
    if (semaphore == nullptr) {
        return ArgumentError;
    }
    if (semaphore->kind == ObjectKind::CountingSemaphore) {
        return TakeCounting(static_cast<CountingSemaphoreObject*>(semaphore), 0);
    }
    if (semaphore->kind == ObjectKind::Lock) {
        return TakeLock(static_cast<LockObject*>(semaphore), 0);
    }
    return ObjectTypeError;
}

Error GetSemaphoreValue(Semaphore semaphore, int* out)
{
    if (semaphore == nullptr || out == nullptr) {
        return ArgumentError;
    }
    if (semaphore->kind == ObjectKind::CountingSemaphore) {
        *out = static_cast<CountingSemaphoreObject*>(semaphore)->count;
        return Success;
    }
    // The depth plays no part: the holder also reads 0, although its own nested take would
    // succeed.
    if (semaphore->kind == ObjectKind::Lock) {
        *out = static_cast<LockObject*>(semaphore)->owner == nullptr ? 1 : 0;
        return Success;
    }
    return ObjectTypeError;
}

}  // namespace rtos
