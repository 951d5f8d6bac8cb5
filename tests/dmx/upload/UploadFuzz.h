// Fuzz body over a DMX upload stream (what follows the synchronisation pattern):
// decoded, and when valid inflated, saved, checked and installed in a task of the
// running emulation (booted first when none runs). Returns 0; aborts when a file
// was written outside the bank and application folders.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzUploadStream(const uint8_t* data, size_t size);
