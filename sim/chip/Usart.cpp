/*
 * Simulates a serial port and its DMA counters in virtual time. Register accesses, arriving line
 * segments and a booked wake event all call CatchUp, which finishes a transmission that is due and
 * then consumes received characters, and then Reschedule, which updates the interrupt line and
 * books the next wake. Outgoing bytes leave as one burst; incoming segments wait in a queue until
 * their end times pass. Catching up must come before a register changes, because characters
 * already past belong to the old settings.
 */
#include "sim/chip/Usart.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/DriverServices.h"
#include "sim/chip/DmaAddresses.h"
#include "sim/chip/UsartRegisters.h"

namespace sim {

using namespace chip::usart;
using namespace chip::pdc;

namespace {
constexpr uint64_t Never = std::numeric_limits<uint64_t>::max();
// A break shorter than this many bit periods of the receiver reads as a character
// of zeros with a framing error.
constexpr uint32_t BreakDetectBits = 10;
}  // namespace

Usart::Usart(const char* name, uint32_t base, const Wiring& wiring, std::function<uint32_t()> masterClock)
    : Peripheral(name, base, chip::UsartRegionSize), m_wiring(wiring), m_masterClock(std::move(masterClock))
{
}

Usart::~Usart()
{
    if (m_line != nullptr) m_line->Detach(*this);
    *m_alive = false;
}

void Usart::Connect(DmxLine* line)
{
    if (m_line != nullptr) m_line->Detach(*this);
    m_line = line;
    if (m_line != nullptr) m_line->Attach(*this);
}

uint32_t Usart::Baud() const
{
    // A divider of 25 at a master clock of 100024540 Hz gives 250061 baud. Zero means no clock,
    // and the callers test for a rate of zero.
    const uint32_t cd = m_brgr & 0xFFFF;
    if (cd == 0) return 0;
    return m_masterClock() / (16u * cd);
}

uint64_t Usart::BitTimeNs() const
{
    const uint32_t baud = Baud();
    // Rounds to the nearest nanosecond: 115200 baud gives 8681, not 8680.
    return baud == 0 ? 0 : (1000000000ull + baud / 2) / baud;
}

bool Usart::RateMatches(const LineSegment& segment) const
{
    const uint32_t own = Baud();
    if (own == 0) return false;
    const uint32_t difference = own > segment.baud ? own - segment.baud : segment.baud - own;
    // At an own rate of 250000 baud, a sender up to 10000 baud away is accepted.
    return difference * 25u <= own;  // within 4 %
}

uint32_t Usart::Status() const
{
    // Latched bits stay until a command or a read clears them. The transmitter bits are worked out
    // from the present state, so a disabled transmitter shows neither ready nor empty.
    uint32_t status = m_latched;
    if (m_endRx) status |= ENDRX;
    if (m_rxBuff) status |= RXBUFF;
    if (m_endTx) status |= ENDTX;
    if (m_txBufe) status |= TXBUFE;
    if (m_txEnabled && !m_thrPending) status |= TXRDY;
    if (m_txEnabled && !m_burst.active && !m_thrPending) status |= TXEMPTY;
    return status;
}

uint32_t Usart::Read(uint32_t offset)
{
    CatchUp(NowNs());
    uint32_t value = 0;
    switch (offset) {
    case MR: value = m_mr; break;
    case IMR: value = m_imr; break;
    case CSR: value = Status(); break;
    case RHR:
        value = m_rhr;
        // Taking the character frees the holding register; otherwise the next one would count as
        // an overrun.
        m_latched &= ~RXRDY;
        break;
    case BRGR: value = m_brgr; break;
    case RTOR: value = m_rtor; break;
    case TTGR: value = m_ttgr; break;
    case RPR: value = m_rpr; break;
    case RCR: value = m_rcr; break;
    case RNPR: value = m_rnpr; break;
    case RNCR: value = m_rncr; break;
    case TPR: value = m_tpr; break;
    case TCR: value = m_tcr; break;
    case TNPR: value = m_tnpr; break;
    case TNCR: value = m_tncr; break;
    case PTSR: value = (m_rxDma ? RXTEN : 0) | (m_txDma ? TXTEN : 0); break;
    default: break;
    }
    Reschedule();
    return value;
}

void Usart::Write(uint32_t offset, uint32_t value)
{
    const uint64_t now = NowNs();
    CatchUp(now);
    switch (offset) {
    case CR:
        // The order of these tests decides a write with several bits: resets come before enables,
        // so a reset together with an enable leaves the receiver on, and a disable wins over an
        // enable.
        if (value & RSTRX) {
            m_rxEnabled = false;
            m_latched &= ~(RXRDY | OVRE | FRAME | PARE | RXBRK);
        }
        if (value & RSTTX) {
            // A reset abandons the character in the shift register.
            m_txEnabled = false;
            m_thrPending = false;
            m_burst.active = false;
        }
        if (value & RXEN) m_rxEnabled = true;
        if (value & RXDIS) m_rxEnabled = false;
        if (value & TXEN) m_txEnabled = true;
        if (value & TXDIS) m_txEnabled = false;
        if (value & RSTSTA) m_latched &= ~(RXBRK | OVRE | FRAME | PARE);
        // Arms the time-out without starting it: counting begins at the end of the next character.
        // With a length of zero nothing is armed.
        if (value & STTTO) {
            m_latched &= ~TIMEOUT;
            m_timeoutWaitsForCharacter = m_rtor != 0;
            m_timeoutDeadline = 0;
        }
        // Starts counting at once, without waiting for a character: a length of 10 at 250000 baud
        // expires 40 microseconds from now.
        if (value & RETTO) {
            m_latched &= ~TIMEOUT;
            m_timeoutWaitsForCharacter = false;
            m_timeoutDeadline = m_rtor != 0 ? now + m_rtor * BitTimeNs() : 0;
        }
        break;
    case MR: m_mr = value; break;
    case IER: m_imr |= value; break;
    case IDR: m_imr &= ~value; break;
    case THR:
        m_thr = static_cast<uint8_t>(value);
        // A character written while the transmitter is off is dropped, not kept until it is
        // enabled.
        m_thrPending = m_txEnabled;
        break;
    case BRGR: m_brgr = value; break;
    case RTOR:
        m_rtor = value & 0xFFFF;
        if (m_rtor == 0) {
            m_timeoutWaitsForCharacter = false;
            m_timeoutDeadline = 0;
        }
        break;
    case TTGR: m_ttgr = value; break;
    case RPR: m_rpr = value; break;
    case RCR:
        m_rcr = value & 0xFFFF;
        // A new current count clears both flags, while a new next count clears only the
        // buffer-full flag, because the current buffer is still used up.
        if (m_rcr != 0) m_endRx = m_rxBuff = false;
        break;
    case RNPR: m_rnpr = value; break;
    case RNCR:
        m_rncr = value & 0xFFFF;
        if (m_rncr != 0) m_rxBuff = false;
        break;
    case TPR: m_tpr = value; break;
    case TCR:
        m_tcr = value & 0xFFFF;
        if (m_tcr != 0) m_endTx = m_txBufe = false;
        break;
    case TNPR: m_tnpr = value; break;
    case TNCR:
        m_tncr = value & 0xFFFF;
        if (m_tncr != 0) m_txBufe = false;
        break;
    case PTCR:
        if (value & RXTEN) m_rxDma = true;
        if (value & RXTDIS) m_rxDma = false;
        if (value & TXTEN) m_txDma = true;
        if (value & TXTDIS) m_txDma = false;
        break;
    default: break;
    }
    // Enabling the transmitter, a DMA counter, the DMA enable or the holding register can each be
    // the last thing that sending needs, so the attempt follows every write.
    if (!m_burst.active) StartTransmission(now);
    Reschedule();
}

void Usart::OnSegment(const LineSegment& segment)
{
    const uint64_t now = NowNs();
    CatchUp(now);
    m_segments.push_back(segment);
    // The second pass takes in whatever part of the new segment has already ended.
    CatchUp(now);
    Reschedule();
}

void Usart::CatchUp(uint64_t now)
{
    m_lastCatchUp = now;
    // The transmitter first: its end may start the next transmission.
    CatchUpTransmitter(now);
    CatchUpReceiver(now);
}

// The time of the next thing the receiver has to work on: a break edge, a character,
// or the time-out.
uint64_t Usart::NextReceiveItem() const
{
    // A deadline of zero stands for no time-out running.
    uint64_t next = m_timeoutDeadline != 0 ? m_timeoutDeadline : Never;
    if (m_segments.empty()) return next;
    const LineSegment& front = m_segments.front();
    if (front.kind == LineSegment::Kind::Break) {
        // A long break is worked on twice, at its detection and at its end. At 250000 baud ten
        // bits last 40 microseconds, so a break of 88 is detected at 40 and ends at 88. A shorter
        // one counts only at its end.
        const uint64_t detect = front.start + BreakDetectBits * BitTimeNs();
        const uint64_t edge = !m_breakStartSeen && front.duration >= BreakDetectBits * BitTimeNs() ? detect : front.End();
        return std::min(next, edge);
    }
    return std::min(next, front.CharacterEnd(m_nextCharacter));
}

void Usart::CatchUpReceiver(uint64_t now)
{
    // Works through the items in time order until the next one lies in the future. Each pass must
    // clear the deadline, mark the break or consume characters, or the loop would not end.
    for (;;) {
        const uint64_t item = NextReceiveItem();
        if (item > now || item == Never) return;
        // The time-out goes first on a tie, so a character that ends at the same instant no longer
        // pushes it back.
        if (m_timeoutDeadline != 0 && m_timeoutDeadline == item) {
            m_latched |= TIMEOUT;
            m_timeoutDeadline = 0;
            continue;
        }
        LineSegment& front = m_segments.front();
        if (front.kind == LineSegment::Kind::Break) {
            const bool longBreak = front.duration >= BreakDetectBits * BitTimeNs();
            if (m_rxEnabled) {
                if (!longBreak) {
                    m_latched |= FRAME;
                } else {
                    m_latched |= RXBRK;  // its start, then its end
                }
            }
            // The first pass keeps the segment in the queue so that its end is handled later. This
            // runs with the receiver off too, since the queue must still empty.
            if (longBreak && !m_breakStartSeen) {
                m_breakStartSeen = true;
                continue;
            }
            m_breakStartSeen = false;
            m_segments.pop_front();
            continue;
        }
        // Every character whose stop bits have passed by now, in one go.
        const size_t remaining = front.bytes.size() - m_nextCharacter;
        size_t count = 1;
        if (front.duration > 0) {
            // At 44000 ns a character and 100000 ns since the start, two characters are complete.
            // At least one is taken, because the loop has found one due.
            const uint64_t passed = (now - front.start) / front.duration;  // characters complete by now
            count = std::min<size_t>(remaining, passed > m_nextCharacter ? passed - m_nextCharacter : 1);
        }
        // The time-out can fall between characters only when it is shorter than one.
        if (m_timeoutDeadline != 0 && m_timeoutDeadline < front.CharacterEnd(m_nextCharacter + count - 1)) count = 1;
        ReceiveCharacters(front, m_nextCharacter, count);
        m_nextCharacter += count;
        if (m_nextCharacter >= front.bytes.size()) {
            m_nextCharacter = 0;
            m_segments.pop_front();
        }
    }
}

void Usart::ArmTimeoutAfter(uint64_t characterEnd)
{
    if (m_rtor == 0) return;
    // Each character moves a running deadline back. Once it has expired, characters no longer
    // start it; that takes another start or restart command.
    if (m_timeoutWaitsForCharacter || m_timeoutDeadline != 0) {
        m_timeoutWaitsForCharacter = false;
        m_timeoutDeadline = characterEnd + m_rtor * BitTimeNs();
    }
}

void Usart::ReceiveCharacters(const LineSegment& segment, size_t first, size_t count)
{
    if (!m_rxEnabled) return;
    // At a wrong rate the whole run leaves only a framing error: no data is stored, no counter
    // moves and the time-out is not touched.
    if (!RateMatches(segment)) {
        m_latched |= FRAME;
        return;
    }
    size_t done = 0;
    while (done < count) {
        // Fills the current buffer, then switches to the next one. With counts of 4 and 8, ten
        // characters fill the first, load the second and leave 2 in its counter. When both are
        // used up, the rest falls through to the holding register.
        if (m_rxDma && m_rcr > 0) {
            const size_t chunk = std::min<size_t>(count - done, m_rcr);
            void* target = HostAddressOf(m_rpr, static_cast<uint32_t>(chunk));
            // An address outside the known buffers loses the bytes, but the pointer and counter
            // still advance.
            if (target != nullptr) std::memcpy(target, segment.bytes.data() + first + done, chunk);
            m_rpr += static_cast<uint32_t>(chunk);
            m_rcr -= static_cast<uint32_t>(chunk);
            done += chunk;
            if (m_rcr == 0) {
                m_endRx = true;
                if (m_rncr != 0) {
                    m_rpr = m_rnpr;
                    m_rcr = m_rncr;
                    m_rncr = 0;
                } else {
                    m_rxBuff = true;
                }
            }
        } else {
            // Without DMA only the last character stays in the holding register.
            const size_t rest = count - done;
            // An overrun is either several characters in this run or an earlier one still unread.
            if (rest > 1 || (m_latched & RXRDY)) m_latched |= OVRE;
            m_rhr = segment.bytes[first + count - 1];
            m_latched |= RXRDY;
            done = count;
        }
    }
    ArmTimeoutAfter(segment.CharacterEnd(first + count - 1));
}

void Usart::CatchUpTransmitter(uint64_t now)
{
    if (!m_burst.active) return;
    if (now >= m_burst.endTxAt) {
        m_endTx = true;
        m_txBufe = true;
    }
    if (now >= m_burst.emptyAt) {
        // Cleared first, because StartTransmission returns while a burst is active. The next burst
        // starts where this one ended, not at the present time, so no gap appears between them.
        m_burst.active = false;
        StartTransmission(m_burst.emptyAt);
    }
}

void Usart::StartTransmission(uint64_t at)
{
    if (!m_txEnabled || m_burst.active) return;
    std::vector<uint8_t> bytes;
    // Takes both DMA buffers into one burst, so both counters read zero as soon as sending starts.
    // DMA goes before a character in the holding register.
    if (m_txDma && m_tcr > 0) {
        const uint8_t* source = static_cast<const uint8_t*>(HostAddressOf(m_tpr, m_tcr));
        if (source != nullptr) {
            bytes.assign(source, source + m_tcr);
        } else {
            // Zeros stand in for an address that maps to no buffer, which keeps the length and the
            // timing of the burst.
            bytes.assign(m_tcr, 0);
        }
        m_tpr += m_tcr;
        m_tcr = 0;
        if (m_tncr > 0) {
            const uint8_t* next = static_cast<const uint8_t*>(HostAddressOf(m_tnpr, m_tncr));
            const size_t size = bytes.size();
            bytes.resize(size + m_tncr, 0);
            if (next != nullptr) std::memcpy(bytes.data() + size, next, m_tncr);
            m_tpr = m_tnpr + m_tncr;
            m_tncr = 0;
        }
    } else if (m_thrPending) {
        bytes.push_back(m_thr);
        m_thrPending = false;
    } else {
        return;
    }
    const uint32_t stopBits = ((m_mr & NbStopMask) >> NbStopShift) == 2 ? 2 : 1;
    const uint32_t baud = Baud();
    const uint64_t character = CharacterTimeNs(baud, stopBits);
    m_burst.active = true;
    m_burst.start = at;
    // The end of transfer falls where the last character begins. With 513 bytes of 44 microseconds
    // it comes at 22528 and the transmitter is empty at 22572. There is at least one byte here, so
    // the subtraction cannot wrap.
    m_burst.endTxAt = at + character * (bytes.size() - 1);
    m_burst.emptyAt = at + character * bytes.size();

    PioController& pio = *m_wiring.pio;
    // The pins are sampled once, at the start of the burst. With the driver off or no line
    // connected, the burst still runs its time and sets its flags, but nothing is sent.
    const bool driverEnabled = pio.Level(m_wiring.dePin);
    if (m_line == nullptr || !driverEnabled) return;
    if (pio.PioControlled(m_wiring.txPin)) {
        // The characters only time the PIO's level: low is a break, high is mark.
        if (!pio.Level(m_wiring.txPin)) m_line->Send(this, LineSegment::Break(at, m_burst.emptyAt - at));
        return;
    }
    m_line->Send(this, LineSegment::Characters(at, baud, stopBits, bytes.data(), bytes.size()));
}

// The earliest instant at which a status bit that is enabled would be set.
uint64_t Usart::NextWake() const
{
    // Only looks ahead and changes no state. A wake that is too early costs one more pass, while
    // one that is too late would delay an interrupt.
    uint64_t wake = Never;
    if (m_burst.active) {
        if ((m_imr & (ENDTX | TXBUFE)) && !m_endTx) wake = std::min(wake, m_burst.endTxAt);
        wake = std::min(wake, m_burst.emptyAt);  // the next transmission may start then
    }
    if ((m_imr & TIMEOUT) && m_timeoutDeadline != 0) wake = std::min(wake, m_timeoutDeadline);

    // Walk the pending segments for breaks, framing errors, DMA counters running out
    // and the time-out after the last character.
    uint32_t rcr = m_rcr, rncr = m_rncr;
    const bool dma = m_rxDma;
    bool timeoutCounting = m_timeoutWaitsForCharacter || m_timeoutDeadline != 0;
    const uint64_t bit = BitTimeNs();
    // Only the front segment can be partly consumed, so this offset and the break flag apply to it
    // and are reset for those after it.
    size_t offset = m_nextCharacter;
    bool breakStartSeen = m_breakStartSeen;
    // The end of what the line has brought, so that the clock runs through it even
    // when no status bit is enabled.
    if (!m_segments.empty()) wake = std::min(wake, m_segments.back().End());
    for (const LineSegment& segment : m_segments) {
        // A segment that starts no earlier than the wake found so far cannot bring it forward.
        if (segment.start >= wake) break;
        if (segment.kind == LineSegment::Kind::Break) {
            const bool longBreak = segment.duration >= BreakDetectBits * bit;
            if (m_imr & (longBreak ? RXBRK : FRAME)) {
                const uint64_t edge = longBreak && !breakStartSeen ? segment.start + BreakDetectBits * bit : segment.End();
                wake = std::min(wake, edge);
            }
            breakStartSeen = false;
            offset = 0;
            continue;
        }
        const size_t count = segment.bytes.size() - offset;
        if (count == 0 || !m_rxEnabled) {
            offset = 0;
            continue;
        }
        if (!RateMatches(segment)) {
            if (m_imr & FRAME) wake = std::min(wake, segment.CharacterEnd(offset));
            offset = 0;
            continue;
        }
        if (m_imr & (RXRDY | OVRE)) wake = std::min(wake, segment.CharacterEnd(offset));
        if (dma) {
            // With 4 left in the counter and 2 characters already taken, the buffer fills at the
            // end of character index 5.
            if ((m_imr & ENDRX) && rcr > 0 && rcr <= count) wake = std::min(wake, segment.CharacterEnd(offset + rcr - 1));
            if ((m_imr & RXBUFF) && rcr > 0) {
                // The buffer-full flag needs both counters to run out, hence their sum.
                const uint64_t total = static_cast<uint64_t>(rcr) + rncr;
                if (total <= count) wake = std::min(wake, segment.CharacterEnd(offset + total - 1));
            }
            // What this segment leaves of the counters.
            uint64_t left = count;
            const uint32_t first = static_cast<uint32_t>(std::min<uint64_t>(left, rcr));
            rcr -= first;
            left -= first;
            if (rcr == 0 && rncr > 0) {
                rcr = rncr;
                rncr = 0;
                const uint32_t second = static_cast<uint32_t>(std::min<uint64_t>(left, rcr));
                rcr -= second;
            }
        }
        if ((m_imr & TIMEOUT) && timeoutCounting && m_rtor != 0) {
            // The time-out runs from the last character unless the next segment
            // starts in time.
            wake = std::min(wake, segment.End() + m_rtor * bit);
        }
        offset = 0;
    }
    return wake;
}

void Usart::Reschedule()
{
    UpdateInterruptLine();
    const uint64_t wake = NextWake();
    // Keeps the booked event when the time has not changed, which spares a cancel and a new
    // booking on many register accesses.
    if (wake == m_wakeAt && m_wake != 0) return;
    if (m_wake != 0) rtos::emulation::CancelEvent(m_wake);
    m_wake = 0;
    m_wakeAt = wake;
    if (wake == Never) return;
    const uint64_t at = std::max(wake, m_lastCatchUp);
    // The event shares the alive flag with the port, so one that fires after the destructor
    // returns without touching the object.
    m_wake = rtos::emulation::ScheduleEvent(TimeOfNs(at), [this, alive = m_alive, at] {
        if (!*alive) return;
        // Cleared before Reschedule, which would otherwise take the running event for one still
        // booked.
        m_wake = 0;
        m_wakeAt = 0;
        // Uses at least the booked time, so that a clock reading just below it still handles the
        // item that was due.
        CatchUp(std::max(at, NowNs()));
        Reschedule();
    });
}

void Usart::UpdateInterruptLine()
{
    const bool raised = (Status() & m_imr) != 0;
    // The kernel is told only of changes, not of every evaluation.
    if (raised != m_lineRaised) {
        m_lineRaised = raised;
        rtos::SetInterruptLine(m_wiring.vector, raised);
    }
}

}  // namespace sim
