// A 24LC16 serial EEPROM (2 KB in eight 256-byte blocks) on two PIO lines with
// external pull-ups, modelled at bit level: it watches the lines for start and stop
// conditions and clock edges, acknowledges its address (1010 bbb, bbb = block),
// takes a word address, writes pages of 16 bytes (wrapping inside the page) on the
// stop condition and then refuses its address for a few attempts (the write cycle),
// and reads sequentially. The contents live in a file and survive restarts.
// Faults for tests: a line stuck low, a missing acknowledge in one phase, and a
// clock held low by the device from a given clock pulse on.
#pragma once

#include <array>
#include <string>

#include "sim/chip/PioController.h"

namespace sim {

class Eeprom24LC16 {
public:
    static constexpr uint32_t Size = 2048;
    static constexpr uint32_t PageSize = 16;
    // After each write the device refuses its address for 5 ms (the write cycle). The
    // driver polls without letting time pass, so a few refused attempts end it too.
    static constexpr double WriteCycleSeconds = 0.005;
    static constexpr int WriteCycleRefusals = 3;

    enum class Phase { DeviceAddress, WordAddress, Data };

    Eeprom24LC16(PioController& pio, uint32_t sdaPin, uint32_t sclPin, std::string imagePath);

    uint8_t At(uint32_t address) const { return m_memory[address % Size]; }
    // Changes the contents directly (test set-up), kept in the file.
    void Load(uint32_t address, const uint8_t* data, uint32_t length);
    void Erase();  // all 0xFF

    void StickSdaLow(bool stuck);
    void StickSclLow(bool stuck);
    // The next bytes of that phase are not acknowledged, until cleared.
    void RefuseAcknowledge(Phase phase, bool refuse);
    // From the given number of further clock pulses on, the device holds the clock low.
    void HoldClockAfter(int pulses);
    void ReleaseClock();

    int Writes() const { return m_writes; }

private:
    enum class Mode { Idle, Receive, Transmit, Ignore };

    void OnLines();
    void OnClockRising(bool sda);
    void OnClockFalling();
    void DriveBit();
    bool ByteReceived(uint8_t value);
    void DriveSda(bool low);
    void UpdateWires();
    void Commit();
    void Persist();

    PioController& m_pio;
    uint32_t m_sdaPin;
    uint32_t m_sclPin;
    std::string m_imagePath;
    std::array<uint8_t, Size> m_memory{};

    bool m_scl = true;
    bool m_sda = true;
    Mode m_mode = Mode::Idle;
    int m_bit = 0;  // bits of the current byte clocked so far
    bool m_ackSlot = false;
    uint8_t m_shift = 0;
    bool m_acked = false;
    int m_byteIndex = 0;  // bytes since the device address
    bool m_reading = false;
    uint32_t m_block = 0;
    uint32_t m_address = 0;  // word address inside the device (0..2047)
    std::array<uint8_t, PageSize> m_page{};
    uint32_t m_pageStart = 0;
    uint32_t m_pageFill = 0;  // data bytes received for this write (may exceed the page)
    bool m_pageWritten[PageSize] = {};
    int m_busyRefusals = 0;
    double m_busyUntil = 0;

    bool m_driveSdaLow = false;
    bool m_stuckSda = false;
    bool m_stuckScl = false;
    bool m_refuse[3] = {false, false, false};
    int m_holdAfter = -1;
    bool m_holdingClock = false;
    int m_writes = 0;
};

}  // namespace sim
