// Semaphores. Two kinds:
//  - counting semaphores (CreateSemaphore): events and hand-overs; any task may
//    release, never re-entrant;
//  - locks (CreateBinarySemaphore): mutexes with an owner and a depth; a nested take
//    by the holder succeeds at once and needs its own release; a release by any
//    other task fails with NotOwnerError.
// Waiters are served by priority, then in arrival order; no release is lost.
#pragma once

#include "platform/Kernel.h"

namespace rtos {

Error CreateSemaphore(int initialCount, Semaphore* out);
Error CreateBinarySemaphore(Semaphore* out);
Error CloseSemaphore(Semaphore semaphore);

// Waits on a semaphore (take), an I/O device (its next notification) or a connection
// (one buffer). Semaphores and devices take no buffer (nullptr).
Error SynchronousReceive(Object object, Buffer* buffer);
// As SynchronousReceive with a relative limit; a limit of zero polls.
Error TimedSynchronousReceive(Object object, Buffer* buffer, const Time* relative);

Error ReleaseSemaphore(Semaphore semaphore);
// Takes the semaphore if that needs no wait; TimeoutError otherwise.
Error TryToClearSemaphore(Semaphore semaphore);
// Counting: the count. Lock: 1 when free, 0 when held.
Error GetSemaphoreValue(Semaphore semaphore, int* out);

}  // namespace rtos
