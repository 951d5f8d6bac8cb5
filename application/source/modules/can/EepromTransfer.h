// The byte transport of one module EEPROM image: reads, writes, verifies and
// confirms windows of the node's EEPROM through the node's EEPROM commands
// (0x060-0x066) and its 256-byte block buffer, one bus exchange per step, in the
// node's task. A request that the node leaves unanswered or busy for too long fails.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Kernel.h"

class KDBus;
class TResource_CanNode_Base;

class EepromTransfer {
public:
    // Results of the last request.
    enum : int32_t {
        Ok = 0,
        InvalidState = 1,
        SyncFailed = 2,
        ReadFailed = 3,
        VerifyFailed = 4,
        WriteFailed = 5,
        ConfirmRejected = 6,
    };
    // Steps a request may wait on a node that does not answer or stays busy.
    static constexpr int32_t MaxWaitSteps = 200;
    static constexpr int32_t MaxChunk = 248;

    EepromTransfer(TResource_CanNode_Base* owner, uint32_t baseIdentifier, int32_t capacity, int32_t select);
    ~EepromTransfer();
    EepromTransfer(const EepromTransfer&) = delete;
    EepromTransfer& operator=(const EepromTransfer&) = delete;

    bool RequestRead(int32_t length);
    bool RequestWrite(int32_t length);
    bool RequestVerify(int32_t length);
    bool RequestConfirm();
    void Step();

    bool Pending() const { return m_request != 0; }
    int32_t Result() const { return m_result; }
    bool VerifyOk() const { return m_verifyOk != 0; }
    bool ConfirmationOk() const { return m_confirmationOk != 0; }
    int32_t Capacity() const { return m_capacity; }
    uint8_t GetByte(int32_t index) const;
    void SetByte(int32_t index, uint8_t value);

private:
    bool Request(int32_t request, int32_t length);
    void Finish(int32_t result);
    // A status read of 0x061; false when the node did not answer.
    bool ReadStatus(uint8_t* status);
    bool ReadReady(uint8_t* ready);
    void SendWindow(uint32_t command, int32_t position, int32_t length);
    // Counts a retry: false (and the failure state) when none is left.
    bool Retry(int32_t failureState);
    // Counts a step spent waiting: false (and the failure state) past the bound.
    bool Wait(int32_t failureState);
    void Advance();

    uint32_t m_base;
    KDBus* m_bus;
    int32_t m_capacity;
    int32_t m_select;
    std::vector<uint8_t> m_buffer;
    TResource_CanNode_Base* m_owner;
    int32_t m_state = 0;
    int32_t m_result = 0;
    volatile int32_t m_request = 5;
    rtos::Semaphore m_requestMutex = nullptr;
    int32_t m_retries = 10;
    int32_t m_waits = 0;
    int32_t m_position = 0;
    int32_t m_pointer = 0;  // offset into the buffer
    int32_t m_remaining = 0;
    int32_t m_chunk = 0;
    uint8_t m_verifyOk = 0;
    uint8_t m_confirmationOk = 0;
};
