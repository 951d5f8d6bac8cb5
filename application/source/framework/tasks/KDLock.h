// A lock over a platform binary semaphore, created when it is first needed: the
// framework's static objects exist before the kernel runs, so none of them may
// create kernel objects from a static initialiser.
#pragma once

#include "platform/Kernel.h"

class KDLock {
public:
    // Creates the semaphore if it does not exist yet (failure to reportIntegrityError).
    void create();
    // Take and release; a nested take by the holder succeeds at once and needs its own release.
    void take();
    void release();
    bool exists() const { return m_semaphore != nullptr; }

private:
    rtos::Semaphore m_semaphore = nullptr;
};

// Holds a KDLock for the lifetime of the guard.
class KDLockGuard {
public:
    explicit KDLockGuard(KDLock& lock) : m_lock(lock) { m_lock.take(); }
    ~KDLockGuard() { m_lock.release(); }
    KDLockGuard(const KDLockGuard&) = delete;
    KDLockGuard& operator=(const KDLockGuard&) = delete;

private:
    KDLock& m_lock;
};
