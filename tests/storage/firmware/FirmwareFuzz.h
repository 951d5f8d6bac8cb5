// Fuzz bodies over the firmware inputs that come from outside the fixture. Each
// takes one input, runs the product code on it in a task of the running emulation
// (booting one with a board and the file servers first when none runs, as a
// libFuzzer target would), returns 0, and aborts when the code wrote a file where
// that input may not reach.
#pragma once

#include <cstddef>
#include <cstdint>

// A bank file: checked, unpacked and installed; its descriptor read.
int FuzzBankFile(const uint8_t* data, size_t size);
// A rescue package in NAND with both image slots empty.
int FuzzRescueHeader(const uint8_t* data, size_t size);
// A project descriptor, inside a bank and as an application folder's descriptor.
int FuzzProjectDescriptor(const uint8_t* data, size_t size);
