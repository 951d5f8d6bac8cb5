/*
 * Simulates a two-wire serial EEPROM at the level of its pins, with the contents kept in an image
 * file. Each level change enters OnLines, which recognises start and stop conditions and hands
 * clock edges on: rising edges sample, falling edges change the data line and the mode.
 * ByteReceived interprets whole bytes and gathers written data in a page buffer, which reaches the
 * memory and the file only when a stop condition calls Commit. The mode, the bit count and the
 * acknowledge slot flag are shared by the edge handlers and reset by every start.
 */
#include "sim/memory/Eeprom24LC16.h"

#include <cstdio>
#include <cstring>

#include "platform/Emulation.h"
#include "platform/HostFiles.h"

namespace sim {

Eeprom24LC16::Eeprom24LC16(PioController& pio, uint32_t sdaPin, uint32_t sclPin, std::string imagePath)
    : m_pio(pio), m_sdaPin(sdaPin), m_sclPin(sclPin), m_imagePath(std::move(imagePath))
{
    // Without an image file the memory stays erased, all 0xFF.
    m_memory.fill(0xFF);
    if (FILE* file = std::fopen(m_imagePath.c_str(), "rb")) {
        size_t got = std::fread(m_memory.data(), 1, m_memory.size(), file);
        (void)got;  // a short file leaves the rest erased
        std::fclose(file);
    }
    // The wires are released before their levels are read, and the callback is registered last, so
    // this first settling is not taken for a start or a clock edge.
    UpdateWires();
    m_scl = m_pio.Level(m_sclPin);
    m_sda = m_pio.Level(m_sdaPin);
    m_pio.OnLevelChange([this] { OnLines(); });
}

void Eeprom24LC16::Load(uint32_t address, const uint8_t* data, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i) m_memory[(address + i) % Size] = data[i];
    Persist();
}

void Eeprom24LC16::Erase()
{
    m_memory.fill(0xFF);
    Persist();
}

void Eeprom24LC16::StickSdaLow(bool stuck)
{
    m_stuckSda = stuck;
    UpdateWires();
}

void Eeprom24LC16::StickSclLow(bool stuck)
{
    m_stuckScl = stuck;
    UpdateWires();
}

void Eeprom24LC16::RefuseAcknowledge(Phase phase, bool refuse)
{
    m_refuse[static_cast<int>(phase)] = refuse;
}

// The count drops on rising edges and the clock is held from the falling edge that finds it at 0:
// a value of 1 lets one more pulse through. A negative count never holds.
void Eeprom24LC16::HoldClockAfter(int pulses)
{
    m_holdAfter = pulses;
}

void Eeprom24LC16::ReleaseClock()
{
    m_holdAfter = -1;
    m_holdingClock = false;
    UpdateWires();
}

void Eeprom24LC16::DriveSda(bool low)
{
    if (m_driveSdaLow == low) return;
    m_driveSdaLow = low;
    UpdateWires();
}

void Eeprom24LC16::UpdateWires()
{
    // The lines are pulled up on the board; the device can only pull them low.
    m_pio.SetWire(m_sclPin, !(m_stuckScl || m_holdingClock));
    m_pio.SetWire(m_sdaPin, !(m_stuckSda || m_driveSdaLow));
}

void Eeprom24LC16::OnLines()
{
    bool scl = m_pio.Level(m_sclPin);
    bool sda = m_pio.Level(m_sdaPin);
    bool oldScl = m_scl;
    bool oldSda = m_sda;
    // Stored before any handler runs, so that if driving a wire leads back into this method, it
    // compares with the current levels.
    m_scl = scl;
    m_sda = sda;
    // Data may change only while the clock is low; a change while it stays high is a start or a
    // stop. A start keeps m_address, which lets a read follow an address write, but drops page
    // data not yet committed.
    if (scl && oldScl && sda != oldSda) {
        if (!sda) {  // start (or repeated start)
            m_mode = Mode::Receive;
            m_bit = 0;
            m_ackSlot = false;
            m_shift = 0;
            m_byteIndex = 0;
            m_pageFill = 0;
            DriveSda(false);
        } else {  // stop
            // Mode Ignore also commits: if the third data byte was refused, the first two are
            // still written.
            if (m_mode != Mode::Idle && !m_reading && m_pageFill > 0) Commit();
            m_mode = Mode::Idle;
            m_pageFill = 0;
            DriveSda(false);
        }
        return;
    }
    if (scl && !oldScl) OnClockRising(sda);
    if (!scl && oldScl) OnClockFalling();
}

// Bits count on rising clock edges; the device changes its data line only while the
// clock is low, on falling edges.
void Eeprom24LC16::OnClockRising(bool sda)
{
    if (m_holdAfter > 0) --m_holdAfter;
    if (m_mode == Mode::Receive && !m_ackSlot) {
        m_shift = static_cast<uint8_t>((m_shift << 1) | (sda ? 1 : 0));
        ++m_bit;
    } else if (m_mode == Mode::Transmit) {
        if (m_bit < 8) {
            ++m_bit;
        } else {
            // The ninth clock belongs to the master, and a low data line means it acknowledges.
            m_acked = !sda;
            m_ackSlot = true;
        }
    }
}

void Eeprom24LC16::DriveBit()
{
    // Most significant bit first. A 1 is sent by releasing the line, since the device can only
    // pull it low.
    DriveSda(!((m_memory[m_address] >> (7 - m_bit)) & 1));
}

void Eeprom24LC16::OnClockFalling()
{
    if (m_holdAfter == 0 && !m_holdingClock) {
        m_holdingClock = true;
        UpdateWires();
    }
    if (m_mode == Mode::Receive) {
        if (!m_ackSlot) {
            // The falling edge after the eighth bit starts the acknowledge slot and the next one
            // ends it. The ninth rising edge in between is not shifted in.
            if (m_bit == 8) {
                DriveSda(ByteReceived(m_shift));
                m_ackSlot = true;
            }
            return;
        }
        // End of the acknowledge slot.
        DriveSda(false);
        m_ackSlot = false;
        m_bit = 0;
        m_shift = 0;
        if (!m_acked) {
            m_mode = Mode::Ignore;
        } else if (m_reading) {
            m_mode = Mode::Transmit;
            // The first data bit has to go out on this same edge, because the master samples it on
            // the next rising one.
            DriveBit();
        }
    } else if (m_mode == Mode::Transmit) {
        if (!m_ackSlot) {
            if (m_bit < 8) {
                DriveBit();
            } else {
                DriveSda(false);  // the master acknowledges
            }
            return;
        }
        m_ackSlot = false;
        m_bit = 0;
        if (!m_acked) {
            m_mode = Mode::Ignore;
            return;
        }
        m_address = (m_address + 1) % Size;
        DriveBit();
    }
}

bool Eeprom24LC16::ByteReceived(uint8_t value)
{
    int index = m_byteIndex++;
    if (index == 0) {
        // The result is also kept in m_acked, which OnClockFalling reads at the end of the
        // acknowledge slot to go on or to ignore the rest.
        if ((value & 0xF0) != 0xA0 || m_refuse[0]) return m_acked = false;
        // The busy state after a write ends when its refusals are used up or its time has passed,
        // whichever comes first.
        if (m_busyRefusals > 0 && rtos::emulation::NowSeconds() < m_busyUntil) {
            --m_busyRefusals;
            return m_acked = false;
        }
        // 0xA3 selects block 1 for reading: the address becomes 0x100 plus the low eight bits left
        // by the previous transfer.
        m_block = (value >> 1) & 7;
        m_reading = value & 1;
        if (m_reading) m_address = (m_block << 8) | (m_address & 0xFF);
        return m_acked = true;
    }
    if (index == 1) {
        if (m_refuse[1]) return m_acked = false;
        m_address = (m_block << 8) | value;
        m_pageStart = m_address & ~(PageSize - 1);
        // Clears marks left by a write that a repeated start abandoned, which Commit would
        // otherwise store in the new page.
        std::memset(m_pageWritten, 0, sizeof m_pageWritten);
        return m_acked = true;
    }
    if (m_refuse[2]) return m_acked = false;
    // Data bytes of a write wrap inside the 16-byte page.
    uint32_t slot = (m_address + m_pageFill) % PageSize;
    m_page[slot] = value;
    m_pageWritten[slot] = true;
    ++m_pageFill;
    return m_acked = true;
}

void Eeprom24LC16::Commit()
{
    for (uint32_t slot = 0; slot < PageSize; ++slot) {
        if (m_pageWritten[slot]) m_memory[m_pageStart + slot] = m_page[slot];
    }
    std::memset(m_pageWritten, 0, sizeof m_pageWritten);
    // Uses the fill count of the finished write, so it must run before OnLines clears that. In the
    // example above the address moves on to 0x11.
    m_address = m_pageStart + ((m_address + m_pageFill) % PageSize);
    m_busyRefusals = WriteCycleRefusals;
    m_busyUntil = rtos::emulation::NowSeconds() + WriteCycleSeconds;
    ++m_writes;
    Persist();
}

// A kill or a full disk while saving must not empty the image: the new image
// replaces the old one whole or not at all.
void Eeprom24LC16::Persist()
{
    // A failed save is only reported; the contents in memory stay valid and the next save writes
    // them whole.
    if (!rtos::host::ReplaceFile(m_imagePath, m_memory.data(), m_memory.size())) {
        std::fprintf(stderr, "sim: cannot write the EEPROM image %s\n", m_imagePath.c_str());
    }
}

}  // namespace sim
