// The guarded double buffer through which a frame source (DMX port, sequence player)
// hands slot values to the decoder: the newest frame and the one before it, so the
// decoder can tell which slots changed.
//
// Cycle: the producer writes, which disarms the buffer and calls the change
// callback; the consumer decodes with compare(), clears the compare flag and arms
// the buffer for the next frame. Writes while disarmed keep the stored frame but
// still call the callback.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Kernel.h"

class DoubleBuffer50 {
public:
    static constexpr uint32_t Capacity = 50;
    using ChangeCallback = void (*)(uint32_t length);

    DoubleBuffer50();
    ~DoubleBuffer50();
    DoubleBuffer50(const DoubleBuffer50&) = delete;
    DoubleBuffer50& operator=(const DoubleBuffer50&) = delete;

    // Keeps at most Capacity bytes. Runs the callback in the caller's thread, after
    // the buffers are released.
    void write(const uint8_t* data, uint32_t length);
    // byte := the newest value of the slot; true when the compare flag is set or the
    // slot differs from the frame before. An index of Capacity or more gives byte 0
    // and false.
    bool compare(uint32_t index, uint8_t& byte);
    // Copies the newest frame into destination (room for Capacity bytes); returns the
    // number of bytes copied.
    uint32_t read(uint8_t* destination);
    // Lets the next write in. Not under the lock: a write that overlaps it may be
    // dropped or taken.
    void arm() { m_armed.store(true, std::memory_order_relaxed); }
    void setCompareFlag(bool compareAll);
    void setCallback(ChangeCallback callback);

private:
    void lock();
    void unlock();

    rtos::Semaphore m_mutex = nullptr;
    ChangeCallback m_callback = nullptr;
    uint8_t m_bufferA[Capacity] = {};
    uint8_t m_bufferB[Capacity] = {};
    uint8_t* m_current = m_bufferA;
    uint8_t* m_previous = m_bufferB;
    uint32_t m_length = 0;
    std::atomic<bool> m_armed{true};
    bool m_compareAll = true;
};
