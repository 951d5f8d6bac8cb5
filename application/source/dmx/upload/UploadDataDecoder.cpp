/*
 * Collects an upload in the shared byte ring, checks it and leaves the bank file there for
 * reading. Start claims the ring; Feed gathers the header, has it moved to m_header and then
 * counts the payload down in m_remaining while the sums run along. Once IsComplete holds, IsValid
 * compares the sums and checks the name, Decompress replaces a compressed payload by its inflated
 * bytes, and Read takes them out. Abort or the destructor releases the ring, so the file has to be
 * read before that.
 */
#include "dmx/upload/UploadDataDecoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dmx/upload/UploadByteFifo.h"
#include "storage/firmware/BankFormat.h"

namespace {

using namespace UploadFormat;

UploadByteFifo& Ring()
{
    return UploadByteFifo::Instance();
}

}  // namespace

UploadDataDecoder::~UploadDataDecoder()
{
    Abort();
}

// Start does not clear m_header, so it holds the previous upload's bytes until CompleteHeader
// overwrites them; m_headerComplete tells whether the fields belong to the current upload.
uint32_t UploadDataDecoder::Field(uint32_t offset) const
{
    return BankFormat::LittleEndian32(m_header + offset);
}

uint32_t UploadDataDecoder::Type() const { return Field(TypeOffset); }
uint32_t UploadDataDecoder::FileSize() const { return Field(FileSizeOffset); }
uint32_t UploadDataDecoder::TotalSize() const { return Field(TotalSizeOffset); }

bool UploadDataDecoder::Start(uint32_t limit)
{
    // A claim this decoder still holds would make Claim fail, so it is released first.
    Abort();
    if (limit <= UploadByteFifo::Bytes && Ring().Claim()) {
        m_claimed = true;
        m_limit = limit;
    }
    // Not zero until CompleteHeader knows the real count, as zero stands for a complete payload.
    m_remaining = 1;
    m_headerComplete = false;
    m_refused = false;
    m_failure = nullptr;
    m_sums = FirmwareKeys::RunningSums{};
    return m_claimed;
}

void UploadDataDecoder::Abort()
{
    if (m_claimed) {
        Ring().Release();
        m_claimed = false;
    }
    m_limit = 0;
}

// The signature is padded with zeros to the 20-byte field, so field bytes beyond it must be zero
// as well.
bool UploadDataDecoder::SignatureMatches() const
{
    uint8_t signature[SignatureBytes] = {};
    std::memcpy(signature, FirmwareKeys::Signature, FirmwareKeys::SignatureBytes);
    return std::memcmp(m_header, signature, SignatureBytes) == 0;
}

void UploadDataDecoder::CompleteHeader()
{
    // Get removes the header from the ring, so Count() gives payload bytes alone from here on.
    for (uint32_t i = 0; i < HeaderBytes; ++i) {
        m_header[i] = Ring().Get();
    }
    m_headerComplete = true;
    // These are 40 bytes, from the name to the file size; the signature, the total size and the
    // check words lie outside the sums.
    m_sums.add(m_header + SummedFrom, HeaderBytes - SummedFrom);
    const uint32_t total = TotalSize();
    const uint32_t type = Type();
    // A foreign signature, an announced size outside what the ring and the limit
    // take, or a type that is not known, is refused before any payload is kept.
    if (!SignatureMatches()) {
        m_failure = "wrong signature";
    } else if (total < HeaderBytes || total > std::min(m_limit, MaximumTotalBytes)) {
        m_failure = "announced size outside what the ring takes";
    } else if (type != TypeStored && type != TypeCompressed) {
        m_failure = "unknown payload type";
    }
    if (m_failure != nullptr) {
        m_refused = true;
        m_remaining = 0;
        Ring().Reset();
        return;
    }
    // With a total of 1072 and a first chunk of 1024 bytes, 1000 payload bytes are expected, 952
    // are held and summed here, and 48 remain.
    const uint32_t expected = total - HeaderBytes;
    const uint32_t held = std::min(Ring().Count(), expected);
    Ring().ScanFrom(0);
    for (uint32_t i = 0; i < held; ++i) {
        const uint8_t byte = Ring().Scan();
        m_sums.add(&byte, 1);
    }
    // Bytes beyond the announced total are not part of the upload.
    Ring().Truncate(held);
    m_remaining = static_cast<int32_t>(expected - held);
}

void UploadDataDecoder::Feed(const uint8_t* bytes, uint32_t count)
{
    if (!m_claimed || m_limit == 0 || count == 0 || bytes == nullptr || m_refused) {
        return;
    }
    if (!m_headerComplete) {
        // The header may arrive in several chunks, and payload may follow it in the same one, so
        // the whole chunk goes to the ring and CompleteHeader separates the two.
        for (uint32_t i = 0; i < count; ++i) {
            Ring().Put(bytes[i]);
        }
        if (Ring().Count() >= HeaderBytes) {
            CompleteHeader();
        }
        return;
    }
    // Bytes after the announced end are neither stored nor summed, as they would spoil the check
    // sums.
    const uint32_t take = std::min(count, static_cast<uint32_t>(std::max(m_remaining, 0)));
    for (uint32_t i = 0; i < take; ++i) {
        Ring().Put(bytes[i]);
    }
    m_sums.add(bytes, take);
    m_remaining -= static_cast<int32_t>(take);
}

bool UploadDataDecoder::IsComplete() const
{
    // A header refused for its size or type also has m_remaining at 0 and a matching signature, so
    // it passes here; IsValid tests m_refused for that reason.
    return m_claimed && m_limit != 0 && m_remaining == 0 && m_headerComplete && SignatureMatches();
}

std::string UploadDataDecoder::Name() const
{
    const char* name = reinterpret_cast<const char*>(m_header + NameOffset);
    // The length is bounded because a name of 32 characters fills the field without a terminating
    // NUL.
    return std::string(name, strnlen(name, NameBytes));
}

bool UploadDataDecoder::NameIsPlain() const
{
    // A name that fills the field has no terminator: it is cut, not plain.
    const std::string name = Name();
    return name.size() < NameBytes && BankFormat::IsSafeFileName(name);
}

uint32_t UploadDataDecoder::IsValid() const
{
    if (!IsComplete() || m_refused || !NameIsPlain()) {
        return 0;
    }
    if (m_sums.first != Field(FirstCheckOffset) || m_sums.second != Field(SecondCheckOffset)) {
        return 0;
    }
    return FileSize();
}

bool UploadDataDecoder::GetFileName(char* destination, size_t capacity) const
{
    if (destination == nullptr || capacity == 0 || !m_headerComplete || !NameIsPlain()) {
        return false;
    }
    const std::string name = Name();
    if (name.size() >= capacity) {
        return false;
    }
    std::memcpy(destination, name.c_str(), name.size() + 1);
    return true;
}

void UploadDataDecoder::GetCleanedFileName(char* destination, size_t capacity) const
{
    if (destination == nullptr || capacity == 0) {
        return;
    }
    std::snprintf(destination, capacity, "%s", BankFormat::PrintableName(Name(), true).c_str());
}

const char* UploadDataDecoder::Failure() const
{
    if (m_failure != nullptr) {
        return m_failure;
    }
    if (!NameIsPlain()) {
        return "the name is not a plain file name";
    }
    return "check words do not match";
}

float UploadDataDecoder::GetProgress() const
{
    if (!m_headerComplete || !SignatureMatches() || TotalSize() == 0) {
        return 0.0f;
    }
    // The count covers the payload while the total includes the header, so a complete upload ends
    // below 100: 1000 payload bytes of 1072 give about 93.3.
    return static_cast<float>(Ring().Count()) * 100.0f / static_cast<float>(TotalSize());
}

uint32_t UploadDataDecoder::Read(uint8_t* destination, uint32_t count)
{
    if (!m_claimed) {
        return 0;
    }
    const uint32_t n = std::min(count, Ring().Count());
    for (uint32_t i = 0; i < n; ++i) {
        destination[i] = Ring().Get();
    }
    return n;
}

// Scans the payload without removing it, so that it can be inflated twice; stored output goes to
// the write position behind it.
int64_t UploadDataDecoder::Inflate(uint32_t compressed, bool store, uint32_t limit)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return -1;
    }
    uint8_t input[ScratchBytes];
    uint8_t output[ScratchBytes];
    uint32_t fed = 0;
    int64_t produced = 0;
    int status = Z_OK;
    Ring().ScanFrom(0);
    while (status != Z_STREAM_END) {
        if (stream.avail_in == 0) {
            // status is still Z_OK here, which the return at the end turns into ZlibError.
            if (fed == compressed) {
                break;  // the stream ends early
            }
            const uint32_t piece = std::min(compressed - fed, ScratchBytes);
            for (uint32_t i = 0; i < piece; ++i) {
                input[i] = Ring().Scan();
            }
            fed += piece;
            stream.next_in = input;
            stream.avail_in = piece;
        }
        stream.next_out = output;
        stream.avail_out = ScratchBytes;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            break;
        }
        const uint32_t out = ScratchBytes - stream.avail_out;
        produced += out;
        // Checked before the piece is stored, because Put drops bytes silently once the ring is
        // full.
        if (produced > limit) {
            break;  // it would not fit behind the payload
        }
        if (store) {
            for (uint32_t i = 0; i < out; ++i) {
                Ring().Put(output[i]);
            }
        }
    }
    inflateEnd(&stream);
    if (produced > limit) {
        return TooBig;
    }
    return status == Z_STREAM_END ? produced : ZlibError;
}

// For a compressed payload the first pass stores nothing and finds the inflated size; the second
// writes the file behind the payload. With 4,000,000 compressed bytes held, the file may have up
// to 6,000,000. Call it once per upload: afterwards the ring holds the file, not the payload.
bool UploadDataDecoder::Decompress()
{
    if (IsValid() == 0) {
        m_failure = "not a valid upload";
        return false;
    }
    const uint32_t held = Ring().Count();
    if (Type() == TypeStored) {
        if (held != FileSize()) {
            m_failure = "the stored payload differs in size from the announced file size";
            return false;
        }
        return true;
    }
    const int64_t size = Inflate(held, false, Ring().Free());
    if (size == TooBig) {
        m_failure = "the inflated payload would not fit the ring";
        return false;
    }
    if (size < 0) {
        m_failure = "the payload does not inflate";
        return false;
    }
    if (static_cast<uint64_t>(size) != FileSize()) {
        m_failure = "the payload inflates to another size than the announced file size";
        return false;
    }
    if (Inflate(held, true, Ring().Free()) != size) {
        m_failure = "the payload does not inflate";
        return false;
    }
    // The payload goes after the second pass, since both passes read it; the read position then
    // stands at the file's first byte.
    for (uint32_t i = 0; i < held; ++i) {
        Ring().Get();
    }
    return true;
}
