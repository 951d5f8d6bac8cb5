// Decodes a firmware upload from the DMX line into the byte ring: the 72-byte
// upload header, then the payload, with the two running sums over header bytes 32
// to 71 and the payload; inflates a compressed payload once it is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dmx/upload/UploadFormat.h"
#include "storage/firmware/FirmwareKeys.h"

class UploadDataDecoder {
public:
    static constexpr uint32_t ScratchBytes = 8192;

    ~UploadDataDecoder();

    // Releases a held ring; a limit up to the ring's size claims it. Whether the
    // ring was claimed.
    bool Start(uint32_t limit);
    void Feed(const uint8_t* bytes, uint32_t count);
    // Started, header and payload complete, signature matching.
    bool IsComplete() const;
    // The file size when complete, both sums match, the header is sound and the name
    // plain; else 0.
    uint32_t IsValid() const;
    // The name, only when it is a safe file name (the rule of bank entry paths, in
    // one component) of at most 31 characters.
    bool GetFileName(char* destination, size_t capacity) const;
    // The name with every unusual character replaced, for messages.
    void GetCleanedFileName(char* destination, size_t capacity) const;
    float GetProgress() const;
    uint32_t Read(uint8_t* destination, uint32_t count);
    // Leaves exactly the bank file in the ring; false on any zlib error, an inflated
    // size that does not fit the ring or differs from the header's file size.
    bool Decompress();
    void Abort();
    // Why the upload was refused, or why Decompress failed.
    const char* Failure() const;

    bool HeaderComplete() const { return m_headerComplete; }
    bool HeaderRefused() const { return m_refused; }
    uint32_t Type() const;
    uint32_t FileSize() const;
    uint32_t TotalSize() const;

private:
    uint32_t Field(uint32_t offset) const;
    bool SignatureMatches() const;
    bool NameIsPlain() const;
    std::string Name() const;
    void CompleteHeader();
    // Inflates the held payload; with store set into the ring behind it. The inflated
    // size, ZlibError, or TooBig when it outgrows limit.
    static constexpr int64_t ZlibError = -1;
    static constexpr int64_t TooBig = -2;
    int64_t Inflate(uint32_t compressed, bool store, uint32_t limit);

    int32_t m_remaining = 0;
    uint32_t m_limit = 0;
    bool m_headerComplete = false;
    bool m_refused = false;
    bool m_claimed = false;
    const char* m_failure = nullptr;
    FirmwareKeys::RunningSums m_sums;
    uint8_t m_header[UploadFormat::HeaderBytes] = {};
};
