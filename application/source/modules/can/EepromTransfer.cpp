/*
 * Moves an EEPROM image between a memory buffer and a CAN node by means of a state machine that
 * handles one state per Step() call. A request only records the job under a mutex and is refused
 * while another is pending. Step() picks it up in the idle state, takes the owner's transfer
 * right, walks through the states of that job and ends in Finish(), which gives the right back and
 * clears the request. A new object starts with request 5 pending, so the initial synchronisation
 * has to end before any other job is accepted.
 */
#include "modules/can/EepromTransfer.h"

#include <algorithm>
#include <cstring>

#include "framework/errors/IntegrityError.h"
#include "modules/can/KDBus.h"
#include "modules/can/TResource_CanNode_Base.h"
#include "platform/Semaphores.h"

namespace {

enum : uint32_t {
    WriteWindow = 0x060, EngineStatus = 0x061, ReadWindow = 0x062, Offer = 0x063, ConfirmInternal = 0x064,
    ConfirmExternal = 0x066, BlockReady = 0x081, BlockRelease = 0x084,
};
enum : uint8_t { Done = 0, Busy = 1, Confirming = 0x80 };
// Retry() and Wait() jump to the fail states by number, so these values must match the case labels
// in Step() that call Finish() with the error.
enum : int32_t { Idle = 0, ReadFailState = 6, VerifyFailState = 12, WriteFailState = 18, ConfirmFailState = 22 };
constexpr int32_t Retries = 10;

}  // namespace

// The buffer starts filled with 0xFF, and its size stays fixed at the capacity.
EepromTransfer::EepromTransfer(TResource_CanNode_Base* owner, uint32_t baseIdentifier, int32_t capacity, int32_t select)
    : m_base(baseIdentifier), m_bus(KDBus::GetInstance()), m_capacity(capacity), m_select(select),
      m_buffer(static_cast<size_t>(capacity), 0xFF), m_owner(owner)
{
    reportIntegrityError(rtos::CreateBinarySemaphore(&m_requestMutex));
}

EepromTransfer::~EepromTransfer()
{
    if (m_requestMutex != nullptr) rtos::CloseSemaphore(m_requestMutex);
    KDBus::ReleaseInstance();
}

uint8_t EepromTransfer::GetByte(int32_t index) const
{
    // An index out of range reads as 0, which the caller cannot tell from a stored 0.
    return index >= 0 && index < m_capacity ? m_buffer[static_cast<size_t>(index)] : 0;
}

void EepromTransfer::SetByte(int32_t index, uint8_t value)
{
    if (index >= 0 && index < m_capacity) m_buffer[static_cast<size_t>(index)] = value;
}

bool EepromTransfer::Request(int32_t request, int32_t length)
{
    reportIntegrityError(rtos::SynchronousReceive(m_requestMutex, nullptr));
    bool accepted = m_request == 0;
    if (accepted) {
        m_position = 0;
        m_pointer = 0;
        // A length beyond the buffer is cut: 1000 bytes asked of a capacity of 512 become 512.
        m_remaining = std::min(length, m_capacity);
        m_waits = 0;
        // Step() looks at m_request without taking the mutex, so the job's fields are filled in
        // before it.
        m_request = request;
    }
    reportIntegrityError(rtos::ReleaseSemaphore(m_requestMutex));
    return accepted;
}

bool EepromTransfer::RequestRead(int32_t length)
{
    return Request(1, length);
}

bool EepromTransfer::RequestWrite(int32_t length)
{
    return Request(2, length);
}

bool EepromTransfer::RequestVerify(int32_t length)
{
    // A verify that is too long is refused instead of cut, since comparing only a part would not
    // prove the whole image. The old verdict is cleared as well.
    if (length > m_capacity) {
        m_verifyOk = 0;
        return false;
    }
    return Request(3, length);
}

bool EepromTransfer::RequestConfirm()
{
    return Request(4, 0);
}

void EepromTransfer::Finish(int32_t result)
{
    // Success is passed as -1 and keeps the Ok that an earlier state of the job stored in
    // m_result.
    if (result >= 0) m_result = result;
    m_owner->GiveTransfer();
    reportIntegrityError(rtos::SynchronousReceive(m_requestMutex, nullptr));
    // The state goes back to idle before the request is cleared, so the next accepted request
    // starts from state 0.
    m_state = Idle;
    m_request = 0;
    reportIntegrityError(rtos::ReleaseSemaphore(m_requestMutex));
}

bool EepromTransfer::ReadStatus(uint8_t* status)
{
    uint32_t length = 1;
    return m_bus->Read(m_base | EngineStatus, status, &length) == KDBus::Ok;
}

bool EepromTransfer::ReadReady(uint8_t* ready)
{
    uint32_t length = 1;
    return m_bus->Read(m_base | BlockReady, ready, &length) == KDBus::Ok;
}

void EepromTransfer::SendWindow(uint32_t command, int32_t position, int32_t length)
{
    // The position goes low byte first: 500 is 0x01F4 and is sent as F4 01. The length has a
    // single byte, which is enough because a chunk is at most 248.
    const uint8_t window[4] = {static_cast<uint8_t>(position), static_cast<uint8_t>(position >> 8),
                               static_cast<uint8_t>(length), static_cast<uint8_t>(m_select)};
    m_bus->SendAcknowledged(m_base | command, window, 4);
}

bool EepromTransfer::Retry(int32_t failureState)
{
    // Starting from 10, ten calls return true and the eleventh switches to the failure state.
    if (m_retries-- <= 0) {
        m_state = failureState;
        return false;
    }
    return true;
}

bool EepromTransfer::Wait(int32_t failureState)
{
    // m_waits is cleared only when a request is accepted, so the 200 steps are a budget for the
    // whole job and not for one window.
    if (++m_waits > MaxWaitSteps) {
        m_state = failureState;
        return false;
    }
    return true;
}

void EepromTransfer::Advance()
{
    m_position += m_chunk;
    m_pointer += m_chunk;
    m_remaining -= m_chunk;
}

void EepromTransfer::Step()
{
    uint8_t status = 0;
    uint8_t ready = 0;
    switch (m_state) {
    case 0:
        switch (m_request) {
        case 0: break;
        case 1: m_state = 1; break;
        case 2: m_state = 13; break;
        case 3: m_state = 7; break;
        case 4: m_state = 19; break;
        case 5: m_state = 24; break;
        default: m_request = 0; break;
        }
        break;

    // Read: windows of at most 248 bytes into the block buffer, then read back.
    case 1:
    // Verify uses the read code with state numbers six higher (1 to 3 become 7 to 9), so the
    // relative changes of m_state below serve both jobs. Renumbering one group breaks the other.
    case 7:
        m_retries = Retries;
        // Without the transfer right the state stays as it is, and the next step tries again.
        if (!m_owner->TryTakeTransfer()) break;
        if (m_state == 7) m_verifyOk = 0;
        m_state += 1;
        break;
    case 2:
    case 8: {
        int32_t failure = m_state == 2 ? ReadFailState : VerifyFailState;
        m_result = Ok;
        if (!ReadReady(&ready)) {
            Wait(failure);
        } else if (ready == 1) {
            m_chunk = std::min(m_remaining, MaxChunk);
            SendWindow(ReadWindow, m_position, m_chunk);
            m_state += 1;
        } else if (Retry(failure)) {
            m_owner->WaitReady();
        }
        break;
    }
    case 3:
    case 9: {
        int32_t failure = m_state == 3 ? ReadFailState : VerifyFailState;
        if (!ReadStatus(&status) || status == Busy) {
            Wait(failure);
        } else if (status == Done) {
            m_state += 1;
        } else if (Retry(failure)) {
            // One state back, so the same window is requested again; the position has not moved
            // yet.
            m_state -= 1;
        }
        break;
    }
    case 4:
        if (!m_owner->ReadBlock(m_buffer.data() + m_pointer, static_cast<uint32_t>(m_chunk))) {
            if (Retry(ReadFailState)) m_state = 2;
            break;
        }
        Advance();
        // A read of 600 bytes takes three rounds, with chunks of 248, 248 and 104 at positions 0,
        // 248 and 496.
        m_state = m_remaining == 0 ? 5 : 2;
        break;
    case 5: Finish(-1); break;
    case 6: Finish(ReadFailed); break;
    case 10: {
        uint8_t local[256];
        if (!m_owner->ReadBlock(local, static_cast<uint32_t>(m_chunk))) {
            if (Retry(VerifyFailState)) m_state = 8;
            break;
        }
        if (std::memcmp(local, m_buffer.data() + m_pointer, static_cast<size_t>(m_chunk)) != 0) {
            // A difference ends the job with Result() still Ok and VerifyOk() false. VerifyFailed
            // instead means that the comparison could not be completed.
            m_state = 11;
            break;
        }
        Advance();
        if (m_remaining == 0) {
            m_verifyOk = 1;
            m_state = 11;
        } else {
            m_state = 8;
        }
        break;
    }
    case 11: Finish(-1); break;
    case 12: Finish(VerifyFailed); break;

    // Write: the block buffer is filled, then written into the EEPROM at the window.
    case 13:
        m_retries = Retries;
        if (m_owner->TryTakeTransfer()) m_state = 14;
        break;
    case 14:
        m_result = Ok;
        m_chunk = std::min(m_remaining, MaxChunk);
        // The block has to be in the node before the window command of state 15 starts the write.
        if (m_owner->WriteBlock(m_buffer.data() + m_pointer, static_cast<uint32_t>(m_chunk))) {
            m_state = 15;
        } else if (Retry(WriteFailState)) {
            m_owner->WaitReady();
        }
        break;
    case 15:
        SendWindow(WriteWindow, m_position, m_chunk);
        m_state = 16;
        break;
    case 16:
        if (!ReadStatus(&status) || status == Busy) {
            Wait(WriteFailState);
        } else if (status == Done) {
            // The position moves on only after the node reports Done, so a retry from state 14
            // sends the same bytes again.
            Advance();
            m_state = m_remaining == 0 ? 17 : 14;
        } else if (Retry(WriteFailState)) {
            m_state = 14;
        }
        break;
    case 17: Finish(-1); break;
    case 18: Finish(WriteFailed); break;

    // Confirmation: the bytes the node offers go back to it unchanged.
    case 19:
        if (!m_owner->TryTakeTransfer()) break;
        m_confirmationOk = 0;
        m_state = 20;
        break;
    case 20: {
        m_result = Ok;
        uint8_t offer[8];
        uint32_t length = 8;
        if (m_bus->Read(m_base | Offer, offer, &length) != KDBus::Ok) {
            Wait(ConfirmFailState);
            break;
        }
        // The select value chooses the command: 0 confirms with 0x064, any other value with 0x066.
        m_bus->SendAcknowledged(m_base | (m_select == 0 ? ConfirmInternal : ConfirmExternal), offer, 8);
        m_state = 21;
        break;
    }
    case 21:
        // Only 0x80 or a missing answer counts as waiting here; any other status except 0, even 1,
        // is taken as a rejection.
        if (!ReadStatus(&status) || status == Confirming) {
            Wait(ConfirmFailState);
        } else if (status == Done) {
            m_confirmationOk = 1;
            m_state = 23;
        } else {
            m_state = 22;
        }
        break;
    case 22: Finish(ConfirmRejected); break;
    case 23: Finish(-1); break;

    // Initial synchronisation: wait for the engine to be idle, drop any held block.
    case 24:
        m_retries = Retries;
        if (m_owner->TryTakeTransfer()) m_state = 25;
        break;
    case 25:
        m_result = Ok;
        if (!ReadStatus(&status) || status == Confirming || status == Busy) {
            Wait(30);
        } else if (status == Done) {
            // Status 0 ends the synchronisation. An error status instead leads through states 26
            // to 28, which read two bytes at position 0 and release the block, and then back here
            // for another look.
            m_state = 31;
        } else if (Retry(30)) {
            m_state = 26;
        }
        break;
    case 26:
        if (!ReadReady(&ready)) {
            Wait(29);
        } else if (ready == 1) {
            SendWindow(ReadWindow, 0, 2);
            m_state = 27;
        } else if (Retry(29)) {
            m_owner->WaitReady();
        }
        break;
    case 27:
        if (!ReadStatus(&status) || status == Busy) {
            Wait(29);
        } else if (status == Done) {
            m_state = 28;
        } else if (Retry(29)) {
            m_state = 26;
        }
        break;
    case 28:
        m_bus->SendAcknowledged(m_base | BlockRelease, nullptr, 0);
        m_state = 25;
        break;
    case 29:
    case 30: Finish(SyncFailed); break;
    case 31: Finish(-1); break;
    default:
        m_result = InvalidState;
        m_state = Idle;
        break;
    }
}
