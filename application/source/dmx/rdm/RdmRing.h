// A fixed ring of records with a lock of its own: the "FixtureRdm" task pushes while
// the port task pops.
#pragma once

#include <cstdint>

#include "dmx/rdm/RdmDefinitions.h"
#include "framework/tasks/KDLock.h"

template <typename Record, uint32_t Capacity>
class RdmRing {
public:
    // StoreOk, or StoreFull (the record is dropped).
    uint32_t push(const Record& record)
    {
        KDLockGuard guard(m_lock);
        if (m_count == Capacity) {
            return rdm::StoreFull;
        }
        m_slots[(m_head + m_count) % Capacity] = record;
        ++m_count;
        return rdm::StoreOk;
    }

    // A copy of the oldest record, which stays in the ring; false when empty.
    bool peek(Record& record)
    {
        KDLockGuard guard(m_lock);
        if (m_count == 0) {
            return false;
        }
        record = m_slots[m_head];
        return true;
    }

    bool pop(Record& record)
    {
        KDLockGuard guard(m_lock);
        if (m_count == 0) {
            return false;
        }
        record = m_slots[m_head];
        drop();
        return true;
    }

    void popFront()
    {
        KDLockGuard guard(m_lock);
        if (m_count != 0) {
            drop();
        }
    }

    void clear()
    {
        KDLockGuard guard(m_lock);
        m_head = 0;
        m_count = 0;
    }

    uint32_t count()
    {
        KDLockGuard guard(m_lock);
        return m_count;
    }

private:
    void drop()
    {
        m_head = (m_head + 1) % Capacity;
        --m_count;
    }

    KDLock m_lock;
    Record m_slots[Capacity] = {};
    uint32_t m_head = 0;
    uint32_t m_count = 0;
};
