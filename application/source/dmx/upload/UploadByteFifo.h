// The byte ring that holds a whole firmware upload (10,000,000 bytes), so that
// inflating and saving happen after reception. One process-wide instance, claimed by
// one decoder at a time; its memory is taken on the first claim.
#pragma once

#include <cstdint>
#include <memory>

class UploadByteFifo {
public:
    static constexpr uint32_t Bytes = 10000000;

    static UploadByteFifo& Instance();

    // False when it is claimed already or its memory cannot be had; else claims and
    // empties it.
    bool Claim();
    void Release();

    void Put(uint8_t byte);
    uint8_t Get();
    // The byte at the scan position, which then advances; nothing is removed.
    uint8_t Scan();
    void Reset();
    // Keeps only the first count bytes held.
    void Truncate(uint32_t count);

    uint32_t Count() const { return m_count; }
    uint32_t Free() const { return Bytes - m_count; }
    // Moves the scan position to the read position plus offset.
    void ScanFrom(uint32_t offset) { m_scan = (m_read + offset) % Bytes; }

private:
    std::unique_ptr<uint8_t[]> m_ring;
    bool m_claimed = false;
    uint32_t m_write = 0;
    uint32_t m_read = 0;
    uint32_t m_scan = 0;
    uint32_t m_count = 0;
};
