// The hand-over of firmware chunks from the DMX port task to the firmware task: four
// blocks of 512 bytes, filled only while an upload runs; chunks that do not fit are
// counted as dropped (the upload then fails its sums).
#pragma once

#include <cstdint>

#include "platform/Kernel.h"

class FirmwareReceiveFifo {
public:
    static constexpr uint32_t Blocks = 4;
    static constexpr uint32_t BlockBytes = 512;

    FirmwareReceiveFifo();
    ~FirmwareReceiveFifo();
    FirmwareReceiveFifo(const FirmwareReceiveFifo&) = delete;
    FirmwareReceiveFifo& operator=(const FirmwareReceiveFifo&) = delete;

    // The driver accepted a firmware header: empties the blocks and wakes the reader.
    void EnterUploadMode();
    void LeaveUploadMode();
    // Queues one chunk (at most 512 bytes of it) while in upload mode.
    void Push(const uint8_t* source, uint32_t length);
    // Waits up to 1 s for a chunk; the bytes copied (0 with none). newUpload reports
    // and clears an EnterUploadMode since the last call; timedOut is a wait that
    // ended without a chunk during an upload.
    uint32_t Pop(uint8_t* destination, uint32_t capacity, bool* newUpload, bool* timedOut);

    uint32_t Dropped() const { return m_dropped; }
    void ResetDropped() { m_dropped = 0; }
    bool InUploadMode() const { return m_uploadMode; }

private:
    uint32_t m_dropped = 0;
    rtos::Semaphore m_mutex = nullptr;
    rtos::Semaphore m_data = nullptr;
    uint8_t m_blocks[Blocks][BlockBytes] = {};
    uint32_t m_lengths[Blocks] = {};
    bool m_newUpload = false;
    bool m_uploadMode = false;
    uint8_t m_write = 0;
    uint8_t m_read = 0;
    uint8_t m_count = 0;
};
