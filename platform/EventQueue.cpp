// The timed-event queue of the kernel emulation.
#include "platform/detail/EventQueue.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace rtos::detail {

namespace {
// Keeps pending timed events in a binary heap ordered by before(), while their data stays in slots
// reused through a free list. Each slot records its heap position, so remove can cancel an event
// in the middle without a search. add hands out the id that remove needs. takeFirst pops the front
// and must not be called on an empty queue.
constexpr unsigned SlotBits = 24;
constexpr uint64_t SlotMask = (uint64_t{1} << SlotBits) - 1;
// Counts the events of every kernel of the process, so that the name of an event of
// a kernel that was shut down names no event of the next.
uint64_t g_events = 0;
}  // namespace

EventQueue::Id EventQueue::add(Ticks when, uint64_t sequence, std::function<void()> action, TaskRecord* wakeTask)
{
    uint32_t handle = 0;
    if (m_free.empty()) {
        if (m_slots.size() > SlotMask) {
            std::fprintf(stderr, "rtos: more than %llu timed events pending\n", static_cast<unsigned long long>(SlotMask));
            std::abort();
        }
        handle = static_cast<uint32_t>(m_slots.size());
        m_slots.emplace_back();
    } else {
        handle = m_free.back();
        m_free.pop_back();
    }
    Event& event = m_slots[handle];
    event.when = when;
    event.sequence = sequence;
    event.action = std::move(action);
    event.wakeTask = wakeTask;
    event.pending = true;
    event.use = ++g_events;
    m_heap.push_back(Entry{when, sequence, handle});
    event.place = static_cast<uint32_t>(m_heap.size() - 1);
    siftUp(event.place);
    // The use count sits above the 24 slot bits: use 5 in slot 3 gives 5 * 16777216 + 3 =
    // 83886083. A reused slot gets a new count, so an old id no longer matches in remove.
    return event.use << SlotBits | handle;
}

void EventQueue::remove(Id id)
{
    const uint64_t handle = id & SlotMask;
    if (handle >= m_slots.size()) return;
    const Event& event = m_slots[handle];
    if (!event.pending || (event.use << SlotBits | handle) != id) return;
    removeAt(event.place);
}

EventQueue::Event EventQueue::takeFirst()
{
    const uint32_t handle = m_heap.front().handle;
    Event event;
    event.when = m_slots[handle].when;
    event.sequence = m_slots[handle].sequence;
    // The action is moved out before removeAt, which clears the slot and puts it on the free list.
    event.action = std::move(m_slots[handle].action);
    event.wakeTask = m_slots[handle].wakeTask;
    removeAt(0);
    return event;
}

void EventQueue::removeAt(uint32_t at)
{
    Event& gone = m_slots[m_heap[at].handle];
    gone.pending = false;
    gone.action = nullptr;
    gone.wakeTask = nullptr;
    m_free.push_back(m_heap[at].handle);
    const Entry last = m_heap.back();
    m_heap.pop_back();
    if (at == m_heap.size()) return;
    place(at, last);
    siftUp(at);
    // The entry that fills the gap comes from the end of the heap and may belong higher or lower.
    // siftUp may already have moved it, so siftDown starts at the place its slot records now.
    siftDown(m_slots[last.handle].place);
}

void EventQueue::place(uint32_t at, const Entry& entry)
{
    m_heap[at] = entry;
    m_slots[entry.handle].place = at;
}

void EventQueue::siftUp(uint32_t at)
{
    const Entry entry = m_heap[at];
    while (at > 0) {
        const uint32_t parent = (at - 1) / 2;
        if (!before(entry, m_heap[parent])) break;
        place(at, m_heap[parent]);
        at = parent;
    }
    place(at, entry);
}

void EventQueue::siftDown(uint32_t at)
{
    const Entry entry = m_heap[at];
    const auto size = static_cast<uint32_t>(m_heap.size());
    for (;;) {
        uint32_t child = 2 * at + 1;
        if (child >= size) break;
        if (child + 1 < size && before(m_heap[child + 1], m_heap[child])) ++child;
        if (!before(m_heap[child], entry)) break;
        place(at, m_heap[child]);
        at = child;
    }
    place(at, entry);
}

}  // namespace rtos::detail
