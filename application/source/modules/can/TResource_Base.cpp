/*
 * Links resources into a tree of parents and doubly linked siblings, and retries their register
 * access over the bus. All trees share one lock, one changed flag and one count of live resources.
 * A resource deletes itself once it has neither references nor children, and the removal can climb
 * to its parent. Register access loops until it succeeds, runs out of tries, or finds the resource
 * disabled or unreachable.
 */
#include "modules/can/TResource_Base.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/errors/IntegrityError.h"
#include "modules/can/KDBus.h"
#include "platform/Console.h"
#include "platform/Semaphores.h"
#include "platform/Tasks.h"

namespace {

constexpr int FailuresPerPause = 3;
constexpr rtos::Value PauseMicros = 10000;

struct TreeState {
    rtos::Semaphore lock = nullptr;
    volatile bool changed = false;
    int32_t live = 0;
};

// A local static is built on first use, so resources created during static initialisation find it
// ready.
TreeState& Tree()
{
    static TreeState state;
    return state;
}

// Holds the tree lock for one scope. AddRef takes no lock itself, so AddChild may call it inside
// such a scope.
class TreeLock {
public:
    TreeLock() { reportIntegrityError(rtos::SynchronousReceive(Tree().lock, nullptr)); }
    ~TreeLock() { reportIntegrityError(rtos::ReleaseSemaphore(Tree().lock)); }
};

// Counts a failed exchange; every third in a row pauses 10 ms. False once the bound is reached.
bool CountFailure(int* inRow, int* total)
{
    // The bound is tested before the pause: with 9 failures allowed, the pauses follow failures 3
    // and 6, and the ninth returns at once.
    if (++*total >= TResource_Base::MaxFailures) return false;
    if (++*inRow >= FailuresPerPause) {
        rtos::usleep(PauseMicros);
        *inRow = 0;
    }
    return true;
}

}  // namespace

TResource_Base::TResource_Base(uint32_t identifier) : m_identifier(identifier), m_bus(KDBus::GetInstance())
{
    TreeState& tree = Tree();
    // The first live resource creates the lock and the last one closes it, so a tree built later
    // starts with a new lock.
    if (tree.lock == nullptr) reportIntegrityError(rtos::CreateBinarySemaphore(&tree.lock));
    ++tree.live;
    std::strcpy(m_name, "No resource name set");
}

TResource_Base::~TResource_Base()
{
    m_enabled = false;
    TreeState& tree = Tree();
    if (--tree.live == 0 && tree.lock != nullptr) {
        rtos::CloseSemaphore(tree.lock);
        tree.lock = nullptr;
    }
}

TResource_Can::TResource_Can() : TResource_Base(0)
{
    // Not exclusive, so binding leaves it unclaimed and several drivers can hold it together.
    m_exclusive = false;
    SetName("Can resource");
}

void TResource_Base::SetName(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(m_name, sizeof m_name, format, arguments);
    va_end(arguments);
}

bool TResource_Base::TreeChanged()
{
    return Tree().changed;
}

void TResource_Base::ClearTreeChanged()
{
    Tree().changed = false;
}

int32_t TResource_Base::LiveResources()
{
    return Tree().live;
}

void TResource_Base::AddChild(TResource_Base* parent, TResource_Base* child)
{
    {
        TreeLock lock;
        child->AddRef();
        child->m_parent = parent;
        // The old sibling links are overwritten, so the child must not be in a tree already.
        child->m_nextSibling = nullptr;
        if (parent->m_firstChild == nullptr) {
            parent->m_firstChild = child;
            child->m_previousSibling = nullptr;
        } else {
            TResource_Base* last = parent->m_firstChild;
            while (last->m_nextSibling != nullptr) last = last->m_nextSibling;
            last->m_nextSibling = child;
            child->m_previousSibling = last;
        }
    }
    Tree().changed = true;
}

void TResource_Base::AddRef()
{
    ++m_references;
    Tree().changed = true;
}

// A release at zero references is logged and the count stays at zero. Detach may delete this
// object, so nothing may touch a member after it.
void TResource_Base::Release(int)
{
    if (m_references > 0) {
        --m_references;
    } else {
        rtos::ConsolePrintf("Resource %x detach overrun !\n", static_cast<unsigned>(m_identifier));
    }
    Detach();
}

void TResource_Base::Detach()
{
    TResource_Base* resource = this;
    while (resource != nullptr) {
        TResource_Base* parent = nullptr;
        bool remove = false;
        {
            TreeLock lock;
            if (resource->m_references == 0 && resource->m_firstChild == nullptr) {
                if (resource->m_previousSibling != nullptr) {
                    resource->m_previousSibling->m_nextSibling = resource->m_nextSibling;
                    if (resource->m_nextSibling != nullptr) resource->m_nextSibling->m_previousSibling = resource->m_previousSibling;
                } else if (resource->m_parent != nullptr) {
                    resource->m_parent->m_firstChild = resource->m_nextSibling;
                    if (resource->m_nextSibling != nullptr) {
                        resource->m_nextSibling->m_previousSibling = nullptr;
                    } else {
                        // The last child has gone, so the loop looks at the parent next; it is
                        // deleted too if nothing references it.
                        parent = resource->m_parent;
                    }
                }
                remove = true;
            }
        }
        Tree().changed = true;
        // Deleted outside the lock scope, because the destructor of the last live resource closes
        // the very semaphore that TreeLock would still have to release.
        if (remove) delete resource;
        resource = parent;
    }
}

void TResource_Base::Notify()
{
    Start();
    for (TResource_Base* child = m_firstChild; child != nullptr; child = child->m_nextSibling) child->Notify();
}

bool TResource_Base::Poll()
{
    bool pending = false;
    // There is no early exit, so each child is polled on every call even after one has reported
    // pending work.
    for (TResource_Base* child = m_firstChild; child != nullptr; child = child->m_nextSibling) {
        if (child->Poll()) pending = true;
    }
    return pending;
}

// A write to command 0x10 is verified by reading 0x11. If the read-back fails or differs, the
// value is written again before the next read. The length must not exceed the 8 bytes of the
// read-back buffer.
bool TResource_Base::WriteRegister(uint32_t command, const uint8_t data[], uint32_t length, bool verify)
{
    int inRow = 0;
    int failures = 0;
    int mismatches = 0;
    while (m_enabled && Reachable()) {
        uint8_t readBack[8] = {};
        int32_t sent = verify ? m_bus->SendAcknowledged(m_identifier | command, data, length)
                              : m_bus->Send(m_identifier | command, data, length);
        if (sent != KDBus::Ok) {
            if (!CountFailure(&inRow, &failures)) break;
            continue;
        }
        if (!verify) return true;
        uint32_t wanted = length;
        if (m_bus->Read(m_identifier | (command + 1), readBack, &wanted) != KDBus::Ok) {
            if (!CountFailure(&inRow, &failures)) break;
            continue;
        }
        // Only the pause counter starts over here; the failures keep adding up across the whole
        // call.
        inRow = 0;
        if (length == 0 || std::memcmp(readBack, data, length) == 0) return true;
        if (++mismatches >= MaxMismatches) return false;
    }
    // Differing read-backs return earlier without a report, since a node that answers is not lost.
    if (failures >= MaxFailures) ReportUnreachable();
    return false;
}

bool TResource_Base::ReadRegister(uint32_t command, uint8_t data[], uint32_t length)
{
    int inRow = 0;
    int failures = 0;
    while (m_enabled && Reachable()) {
        uint32_t wanted = length;
        if (m_bus->Read(m_identifier | command, data, &wanted) == KDBus::Ok) return true;
        if (!CountFailure(&inRow, &failures)) break;
    }
    // No bytes were read: the caller gets zeros, not what its buffer held before.
    if (data != nullptr) std::memset(data, 0, length);
    return false;
}
