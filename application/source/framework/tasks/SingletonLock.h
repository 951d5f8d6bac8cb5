// The one lock around the check-and-create of the framework's singletons
// (GeneralTimingTask, SystemStateSequencer). Re-entrant for its holder: creating the
// sequencer creates a Timer, which fetches the timing task under the same lock.
#pragma once

#include "framework/tasks/KDLock.h"

class SingletonLock {
public:
    // main creates it before any singleton; a getter that finds it missing creates it.
    static void create() { lock().create(); }
    static KDLock& lock();
};
