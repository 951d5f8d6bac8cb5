/*
 * Keeps bytes in arrival order in a ring with separate write, read and scan positions, where
 * m_count alone tells full from empty. A claim empties the ring; Release leaves the memory
 * allocated for the next claim.
 */
#include "dmx/upload/UploadByteFifo.h"

#include <new>

UploadByteFifo& UploadByteFifo::Instance()
{
    static UploadByteFifo instance;
    return instance;
}

bool UploadByteFifo::Claim()
{
    if (m_claimed) {
        return false;
    }
    if (!m_ring) {
        m_ring.reset(new (std::nothrow) uint8_t[Bytes]);
        if (!m_ring) {
            return false;
        }
    }
    m_claimed = true;
    Reset();
    return true;
}

void UploadByteFifo::Release()
{
    m_claimed = false;
}

void UploadByteFifo::Put(uint8_t byte)
{
    if (m_count >= Bytes) {
        return;  // full: the byte is lost, as the sums will show
    }
    m_ring[m_write] = byte;
    m_write = (m_write + 1) % Bytes;
    ++m_count;
}

uint8_t UploadByteFifo::Get()
{
    if (m_count == 0) {
        return 0;
    }
    const uint8_t byte = m_ring[m_read];
    m_read = (m_read + 1) % Bytes;
    --m_count;
    return byte;
}

uint8_t UploadByteFifo::Scan()
{
    // Nothing is checked against m_count here, so callers scan at most Count() bytes after
    // ScanFrom.
    const uint8_t byte = m_ring[m_scan];
    m_scan = (m_scan + 1) % Bytes;
    return byte;
}

void UploadByteFifo::Reset()
{
    m_write = m_read = m_scan = m_count = 0;
}

void UploadByteFifo::Truncate(uint32_t count)
{
    if (count < m_count) {
        m_count = count;
        // With m_read at 9,999,990, keeping 100 bytes puts the write position at 90.
        m_write = (m_read + count) % Bytes;
    }
}
