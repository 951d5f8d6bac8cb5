// Start-up of the flash file-system server's address space: configures and runs the
// server (formatting the flash when the first start fails), keeps its state, and
// answers "PJFS_State?" and "PJFS_WLFSFormat" on the connection "PJFSConnection".
#pragma once

#include <cstdint>

#include "platform/Kernel.h"

// Creates and runs the address space's initial task ("PJFSInit"), whose body is
// PJFSInit_Main. Called once by the board's start of the address spaces.
rtos::Error PJFSInit_StartAddressSpace();

// The initial task's body: connection, command task, start-up sequence; returns
// when the start-up sequence is over.
void PJFSInit_Main();

// The server's state (pjfs::State).
uint32_t PJFSInit_State();
