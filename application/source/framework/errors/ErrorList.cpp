/*
 * Keeps the application's active errors as pairs of holder and id in one locked vector, shared by
 * all ErrorList objects. SetError and ClearError change the pairs and post an ErrorStatMsg once
 * the lock is released; the static queries read the same vector. The walk relies on entries of one
 * id being neighbours, which SetError maintains.
 */
#include "framework/errors/ErrorList.h"

#include <vector>

#include "framework/tasks/KDLock.h"
#include "framework/sequencer/SystemMsgs.h"

namespace {

struct Holding {
    const ErrorList* holder;
    int32_t id;
};

// Entries of one id stand next to each other.
struct ActiveErrorRegistry {
    std::vector<Holding> entries;
    KDLock lock;
    uint16_t cursor = 0;
};

ActiveErrorRegistry& registry()
{
    static ActiveErrorRegistry instance;
    return instance;
}

void postError(int32_t id, uint32_t set)
{
    ErrorStatMsg msg;
    msg.errorCode = id;
    msg.errorSet = set;
    msg.post();
}

}  // namespace

ErrorList::ErrorList()
{
    registry().lock.create();
}

void ErrorList::SetError(int32_t id)
{
    ActiveErrorRegistry& r = registry();
    bool becameActive = false;
    {
        KDLockGuard guard(r.lock);
        size_t lastOfId = r.entries.size();
        for (size_t i = 0; i < r.entries.size(); ++i) {
            if (r.entries[i].id != id) {
                continue;
            }
            if (r.entries[i].holder == this) {
                return;
            }
            lastOfId = i;
        }
        // A further holder goes in directly before the last entry of that id, which keeps the
        // group together: ids 5, 41 plus another 5 become 5, 5, 41. Only a new id is appended, and
        // only that posts.
        if (lastOfId < r.entries.size()) {
            r.entries.insert(r.entries.begin() + static_cast<std::ptrdiff_t>(lastOfId), Holding{this, id});
        } else {
            r.entries.push_back(Holding{this, id});
            becameActive = true;
        }
    }
    if (becameActive) {
        postError(id, 1);
    }
}

void ErrorList::ClearError(int32_t id)
{
    ActiveErrorRegistry& r = registry();
    bool removed = false;
    {
        KDLockGuard guard(r.lock);
        for (auto it = r.entries.begin(); it != r.entries.end(); ++it) {
            if (it->holder == this && it->id == id) {
                r.entries.erase(it);
                removed = true;
                break;
            }
        }
    }
    // A posted 0 means that this holder let go. If two objects hold 41 and one clears it,
    // IsErrorActive(41) still answers true.
    if (removed) {
        postError(id, 0);
    }
}

bool ErrorList::IsErrorActive(int32_t id)
{
    ActiveErrorRegistry& r = registry();
    KDLockGuard guard(r.lock);
    for (const Holding& entry : r.entries) {
        if (entry.id == id) {
            return true;
        }
    }
    return false;
}

bool ErrorList::GetFirstError(int32_t& id)
{
    ActiveErrorRegistry& r = registry();
    KDLockGuard guard(r.lock);
    r.cursor = 0;
    if (r.entries.empty()) {
        return false;
    }
    id = r.entries.front().id;
    return true;
}

bool ErrorList::GetNextError(int32_t& id)
{
    ActiveErrorRegistry& r = registry();
    KDLockGuard guard(r.lock);
    // The caller must pass back the id it got last, as entries equal to it are skipped. With 5, 5,
    // 41 the walk gives 5, then passes both to give 41, then answers false and rewinds the cursor.
    for (; r.cursor < r.entries.size(); ++r.cursor) {
        if (r.entries[r.cursor].id != id) {
            id = r.entries[r.cursor].id;
            return true;
        }
    }
    r.cursor = 0;
    return false;
}
