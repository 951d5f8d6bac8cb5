// SIGINT and SIGTERM end the host program cleanly: the run stops at the emulation's
// next scheduling point and main writes out its logs and removes its socket. No
// signal handler runs: the signals are blocked in every thread and taken by sigwait
// on a thread of their own. A second signal ends the program at once.
#pragma once

namespace stopsignals {

// Blocks the signals in the calling thread, and so in every thread it starts later;
// call first in main.
void Block();
// Starts the thread that waits for them; after the emulation is booted.
void Watch();
// The signal that stopped the run, or 0.
int Received();

}  // namespace stopsignals
