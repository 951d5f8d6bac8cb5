// The entry points the host program calls on every start of the firmware.
#pragma once

// The board start-up (driver hooks in their order), run before any task.
void BoardStartup();
// The body of the application's initial task.
void ApplicationMain();

// A developer's self-test ("file", "nand" or "eeprom-dump"), run beside the
// application; confirmed lets the EEPROM read-out give a blank store its default
// contents. StartSelfTest is the body of a task and returns once the test runs.
bool IsSelfTest(const char* name);
void StartSelfTest(const char* name, bool confirmed);
