/*
 * A detached thread takes the signals one at a time, records the number for main to read after the
 * run, and posts the stop into the emulation rather than calling it directly.
 */
#include "host/StopSignals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/Emulation.h"

namespace stopsignals {

namespace {

std::atomic<int> received{0};

sigset_t Signals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void Block()
{
    const sigset_t set = Signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void Watch()
{
    std::thread([] {
        const sigset_t set = Signals();
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) continue;
            // exchange returns the number held before, so 0 marks the first signal; a second
            // SIGINT exits with 128 + 2 = 130.
            if (received.exchange(signal) != 0) {
                // Stopping hangs: the second request is not asked twice.
                _exit(128 + signal);
            }
            rtos::emulation::PostFromHost([] { rtos::emulation::Stop(); });
        }
    }).detach();
}

int Received()
{
    return received.load();
}

}  // namespace stopsignals
