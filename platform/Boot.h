// The two entry points the host program calls on every start of the firmware.
#pragma once

// The board start-up (driver hooks in their order), run before any task.
void BoardStartup();
// The body of the application's initial task.
void ApplicationMain();
