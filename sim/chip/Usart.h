// One USART of the chip with its DMA channel, as the DMX driver uses it: receiver and
// transmitter with their status flags (level-triggered interrupt while a status bit
// is set and enabled), the receive time-out in bit periods, breaks seen at their
// start and at their end, a framing error for characters at another rate, and DMA
// pointers and counters with next-buffer reload.
//
// The transmit pin belongs to the PIO controller while the PIO holds it: characters
// still shift then, but the line carries the PIO's level instead (low: a break; high:
// mark). Nothing reaches the line while the driver-enable pin is low.
//
// Reception is lazy: the model works through the line segments up to "now" before
// every register access and wakes itself only when an enabled status bit is due, so
// a frame costs a handful of events rather than one per character.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "platform/Emulation.h"
#include "sim/chip/Peripheral.h"
#include "sim/chip/PioController.h"
#include "sim/dmx/DmxLine.h"

namespace sim {

class Usart : public Peripheral, public DmxLineTap {
public:
    struct Wiring {
        uint32_t vector;  // interrupt vector of the port
        PioController* pio;
        uint32_t txPin;
        uint32_t dePin;
    };

    Usart(const char* name, uint32_t base, const Wiring& wiring, std::function<uint32_t()> masterClock);
    ~Usart() override;

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    // Attaches the port to a line (nullptr: none).
    void Connect(DmxLine* line);
    void OnSegment(const LineSegment& segment) override;

    // The programmed baud rate (master clock / 16 / CD); 0 without a divisor.
    uint32_t Baud() const;
    bool ReceiverEnabled() const { return m_rxEnabled; }

private:
    struct TxBurst {
        uint64_t start = 0;
        uint64_t endTxAt = 0;
        uint64_t emptyAt = 0;
        bool active = false;
    };

    void CatchUp(uint64_t now);
    void CatchUpReceiver(uint64_t now);
    void CatchUpTransmitter(uint64_t now);
    void ReceiveCharacters(const LineSegment& segment, size_t first, size_t count);
    void ReceiveOneWithoutDma(uint8_t byte);
    void StartTransmission(uint64_t at);
    uint64_t NextReceiveItem() const;
    uint64_t NextWake() const;
    void Reschedule();
    void UpdateInterruptLine();
    uint32_t Status() const;
    uint64_t BitTimeNs() const;
    bool RateMatches(const LineSegment& segment) const;
    void ArmTimeoutAfter(uint64_t characterEnd);

    Wiring m_wiring;
    std::function<uint32_t()> m_masterClock;
    DmxLine* m_line = nullptr;

    // USART registers.
    uint32_t m_mr = 0;
    uint32_t m_imr = 0;
    uint32_t m_latched = 0;  // RXRDY, RXBRK, OVRE, FRAME, PARE, TIMEOUT
    uint32_t m_rhr = 0;
    uint32_t m_brgr = 0;
    uint32_t m_rtor = 0;
    uint32_t m_ttgr = 0;
    bool m_rxEnabled = false;
    bool m_txEnabled = false;

    // DMA channel and its end flags (set when a counter runs out, cleared when the
    // processor writes a non-zero counter).
    uint32_t m_rpr = 0, m_rcr = 0, m_rnpr = 0, m_rncr = 0;
    uint32_t m_tpr = 0, m_tcr = 0, m_tnpr = 0, m_tncr = 0;
    bool m_rxDma = false;
    bool m_txDma = false;
    bool m_endRx = true, m_rxBuff = true, m_endTx = true, m_txBufe = true;

    // Receive side: segments from the line not yet worked through.
    std::deque<LineSegment> m_segments;
    size_t m_nextCharacter = 0;   // in the front segment
    bool m_breakStartSeen = false;  // of the front segment
    bool m_timeoutWaitsForCharacter = false;
    uint64_t m_timeoutDeadline = 0;  // 0: not counting

    // Transmit side.
    TxBurst m_burst;
    bool m_thrPending = false;
    uint8_t m_thr = 0;

    uint64_t m_lastCatchUp = 0;
    rtos::emulation::EventId m_wake = 0;
    uint64_t m_wakeAt = 0;
    bool m_lineRaised = false;
    // Pending wake-ups outlive the model (and a kernel restart): they check this first.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace sim
