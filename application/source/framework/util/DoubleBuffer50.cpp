/*
 * Stores incoming frames alternately in two fixed buffers and tells the consumer through a
 * callback. A binary semaphore guards the buffers, the length, the callback and the compare flag,
 * while the armed flag is atomic and can be set without it. An accepted frame turns the former
 * newest frame into the reference for comparison.
 */
#include "framework/util/DoubleBuffer50.h"

#include <cstring>
#include <utility>

#include "framework/errors/IntegrityError.h"
#include "platform/Semaphores.h"

DoubleBuffer50::DoubleBuffer50()
{
    reportIntegrityError(rtos::CreateBinarySemaphore(&m_mutex));
}

DoubleBuffer50::~DoubleBuffer50()
{
    if (m_mutex != nullptr) {
        rtos::CloseSemaphore(m_mutex);
    }
}

void DoubleBuffer50::lock()
{
    reportIntegrityError(rtos::SynchronousReceive(m_mutex, nullptr));
}

void DoubleBuffer50::unlock()
{
    reportIntegrityError(rtos::ReleaseSemaphore(m_mutex));
}

void DoubleBuffer50::write(const uint8_t* data, uint32_t length)
{
    lock();
    if (m_armed.load(std::memory_order_relaxed)) {
        // Only the pointers change places, so the older frame is the one overwritten. Slots beyond
        // a shorter new frame keep the bytes of that older frame.
        std::swap(m_current, m_previous);
        m_length = length < Capacity ? length : Capacity;
        if (m_length > 0) {
            std::memcpy(m_current, data, m_length);
        }
    }
    // Callback and length are copied under the lock so that the callback can run after unlock and
    // call read or compare itself without blocking on the semaphore.
    const ChangeCallback callback = m_callback;
    const uint32_t stored = m_length;
    unlock();

    if (callback != nullptr) {
        // Disarming comes before the call, so an arm() made inside the callback stays in force.
        // Without a callback the buffer remains armed.
        m_armed.store(false, std::memory_order_relaxed);
        callback(stored);
    }
}

bool DoubleBuffer50::compare(uint32_t index, uint8_t& byte)
{
    if (index >= Capacity) {
        byte = 0;
        return false;
    }
    lock();
    byte = m_current[index];
    const bool changed = m_compareAll || m_current[index] != m_previous[index];
    unlock();
    return changed;
}

uint32_t DoubleBuffer50::read(uint8_t* destination)
{
    lock();
    const uint32_t length = m_length;
    if (length > 0) {
        std::memcpy(destination, m_current, length);
    }
    unlock();
    return length;
}

void DoubleBuffer50::setCompareFlag(bool compareAll)
{
    lock();
    m_compareAll = compareAll;
    unlock();
}

void DoubleBuffer50::setCallback(ChangeCallback callback)
{
    lock();
    m_callback = callback;
    unlock();
}
