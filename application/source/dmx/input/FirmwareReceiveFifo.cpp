/*
 * Passes firmware chunks from one task to another through a ring of fixed blocks. Push fills a
 * block under m_mutex and then releases m_data once; Pop waits on m_data first and takes the mutex
 * only to copy the block out. EnterUploadMode has to come before the first Push, as chunks outside
 * an upload are merely counted as dropped.
 */
#include "dmx/input/FirmwareReceiveFifo.h"

#include <cstring>

#include "framework/errors/IntegrityError.h"
#include "platform/Console.h"
#include "platform/Semaphores.h"
#include "platform/Tasks.h"

namespace {

class Guard {
public:
    explicit Guard(rtos::Semaphore mutex) : m_mutex(mutex) { reportIntegrityError(rtos::SynchronousReceive(m_mutex, nullptr)); }
    ~Guard() { reportIntegrityError(rtos::ReleaseSemaphore(m_mutex)); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    rtos::Semaphore m_mutex;
};

}  // namespace

FirmwareReceiveFifo::FirmwareReceiveFifo()
{
    reportIntegrityError(rtos::CreateBinarySemaphore(&m_mutex));
    reportIntegrityError(rtos::CreateSemaphore(0, &m_data));
}

FirmwareReceiveFifo::~FirmwareReceiveFifo()
{
    rtos::CloseSemaphore(m_mutex);
    rtos::CloseSemaphore(m_data);
}

void FirmwareReceiveFifo::EnterUploadMode()
{
    {
        Guard guard(m_mutex);
        m_newUpload = true;
        m_uploadMode = true;
        std::memset(m_lengths, 0, sizeof m_lengths);
        m_write = m_read = m_count = 0;
    }
    // Wakes a waiting Pop although no block is queued yet: it returns 0 bytes with newUpload set,
    // so the reader can learn of the upload before its first chunk.
    reportIntegrityError(rtos::ReleaseSemaphore(m_data));
}

void FirmwareReceiveFifo::LeaveUploadMode()
{
    Guard guard(m_mutex);
    m_uploadMode = false;
    m_newUpload = false;
}

void FirmwareReceiveFifo::Push(const uint8_t* source, uint32_t length)
{
    bool queued = false;
    {
        Guard guard(m_mutex);
        if (!m_uploadMode || m_count >= Blocks) {
            m_dropped += length;
            return;
        }
        if (length > BlockBytes) {
            // A chunk of 600 bytes keeps its first 512 and adds 88 to the count.
            m_dropped += length - BlockBytes;
            length = BlockBytes;
        }
        if (length > 0 && source != nullptr) {
            std::memcpy(m_blocks[m_write], source, length);
            m_lengths[m_write] = length;
            m_write = static_cast<uint8_t>((m_write + 1) % Blocks);
            ++m_count;
            queued = true;
        }
    }
    if (queued) {
        reportIntegrityError(rtos::ReleaseSemaphore(m_data));
    }
}

uint32_t FirmwareReceiveFifo::Pop(uint8_t* destination, uint32_t capacity, bool* newUpload, bool* timedOut)
{
    *newUpload = false;
    *timedOut = false;
    if (capacity < BlockBytes) {
        rtos::ConsolePuts("Firmware receive buffer to small...\n");
        rtos::sleep(10);
        return 0;
    }
    const rtos::Time second{1, 0};
    // The wait has to come before the lock; a reader waiting with the mutex held would keep Push
    // from queuing anything.
    const bool waitTimedOut = rtos::TimedSynchronousReceive(m_data, nullptr, &second) != rtos::Success;
    Guard guard(m_mutex);
    *timedOut = waitTimedOut && m_uploadMode;
    *newUpload = m_newUpload;
    m_newUpload = false;
    // m_data can hold more releases than there are blocks, since EnterUploadMode empties the ring
    // but not the semaphore; a surplus one ends here with 0 bytes.
    if (!m_uploadMode || m_count == 0) {
        return 0;
    }
    const uint32_t length = m_lengths[m_read];
    std::memcpy(destination, m_blocks[m_read], length);
    m_lengths[m_read] = 0;
    m_read = static_cast<uint8_t>((m_read + 1) % Blocks);
    --m_count;
    return length;
}
