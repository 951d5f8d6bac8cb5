/*
 * Builds the shared lock on first call, whatever the static initialisation order.
 */
#include "framework/tasks/SingletonLock.h"

KDLock& SingletonLock::lock()
{
    static KDLock instance;
    return instance;
}
