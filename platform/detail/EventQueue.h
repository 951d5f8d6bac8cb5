// The kernel emulation's timed events: simulated hardware, alarms and the time-outs of
// waiting tasks, due in order of their instant, then of their scheduling. A binary
// heap over a pool of slots: each slot knows its place in the heap, so that an event
// is cancelled without a search, and slots are reused, so that a steady load of
// events allocates nothing once the pool has grown to it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace rtos {
struct TaskRecord;
}

namespace rtos::detail {

class EventQueue {
public:
    using Ticks = uint64_t;

    struct Event {
        Ticks when = 0;
        uint64_t sequence = 0;         // order among events of one instant
        std::function<void()> action;  // runs in interrupt context
        TaskRecord* wakeTask = nullptr;  // or: time-out / sleep end of this task
        uint32_t place = 0;            // index in the heap
        uint64_t use = 0;              // which of the process's events the slot holds
        bool pending = false;
    };

    // An event's name for removing it: its slot and its number among the process's
    // events; never 0, never the name of another event, also of another kernel.
    using Id = uint64_t;

    // Adds an event. Sequences increase from one event to the next.
    Id add(Ticks when, uint64_t sequence, std::function<void()> action, TaskRecord* wakeTask);
    // Removes an event if it is still pending (it may have run or gone).
    void remove(Id id);

    bool empty() const { return m_heap.empty(); }
    // The first event due: the earliest instant, the earliest scheduled at it.
    const Event& first() const { return m_slots[m_heap.front().handle]; }
    // Takes the first event out of the queue.
    Event takeFirst();

private:
    // A pending event in the heap, with its order at hand.
    struct Entry {
        Ticks when;
        uint64_t sequence;
        uint32_t handle;
    };
    static bool before(const Entry& a, const Entry& b)
    {
        return a.when != b.when ? a.when < b.when : a.sequence < b.sequence;
    }
    void place(uint32_t at, const Entry& entry);
    void siftUp(uint32_t at);
    void siftDown(uint32_t at);
    void removeAt(uint32_t at);

    std::vector<Event> m_slots;
    std::vector<Entry> m_heap;
    std::vector<uint32_t> m_free;  // handles of unused slots
};

}  // namespace rtos::detail
