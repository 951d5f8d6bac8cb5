// The keys of the simulated display from standard input: the target-shell command
// "display INDEX VALUE" is a user setting entry INDEX (0 to 462) of the display's
// parameter table to VALUE on the keys, which the display then sends to the
// controller (for example "display 248 0" chooses the first bank file of a stick).
#pragma once

// Registers the command with the target shell.
void RegisterDisplayKeys();
