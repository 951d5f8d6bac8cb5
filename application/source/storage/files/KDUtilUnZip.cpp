#include "storage/files/KDUtilFiles.h"

#include <zlib.h>

#include <cinttypes>
#include <memory>
#include <new>

#include "framework/util/KDUtil.h"
#include "platform/Console.h"
#include "storage/files/KDFile.h"

namespace {

constexpr int32_t HeaderBytes = 10;
constexpr int32_t UnZipFailed = 1;
// The largest file the system stores (a bank): a header announcing more is no file
// of ours, and its size is not allocated.
constexpr uint64_t LargestFile = 10000000;
constexpr const char* TemporarySuffix = ".new";

// The header's leading hexadecimal digits as a number.
uint64_t sizeFromHeader(const char (&header)[HeaderBytes])
{
    uint64_t size = 0;
    for (char digit : header) {
        int value;
        if (digit >= '0' && digit <= '9') {
            value = digit - '0';
        } else if (digit >= 'a' && digit <= 'f') {
            value = digit - 'a' + 10;
        } else if (digit >= 'A' && digit <= 'F') {
            value = digit - 'A' + 10;
        } else {
            break;
        }
        size = size * 16 + static_cast<uint64_t>(value);
    }
    return size;
}

// The unpacked file must fit the destination's volume and be no larger than any file
// the system stores.
bool fitsDestination(uint64_t size, const std::string& destination)
{
    uint64_t freeBytes = 0;
    if (KDFile::GetFreeSpace(KDUtil::FolderOf(destination).c_str(), &freeBytes) != KDFile::Ok) {
        return false;
    }
    return size <= freeBytes && size <= LargestFile;
}

std::unique_ptr<uint8_t[]> allocate(uint64_t bytes)
{
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
}

// Written under a temporary name and renamed over the destination, so that a failed
// write leaves the destination as it was.
int32_t writeFile(const std::string& destination, const uint8_t* data, int32_t length)
{
    const std::string temporary = destination + TemporarySuffix;
    KDFile file(false);
    if (file.Open(temporary.c_str(), KDFile::ModeWrite) != KDFile::Ok) {
        KDFile::RemoveFile(temporary.c_str());
        return UnZipFailed;
    }
    const bool written = length == 0 || file.WriteAll(data, length) == KDFile::Ok;
    if (file.Close() != KDFile::Ok || !written ||
        KDFile::Rename(temporary.c_str(), destination.c_str()) != KDFile::Ok) {
        KDFile::RemoveFile(temporary.c_str());
        return UnZipFailed;
    }
    return 0;
}

}  // namespace

namespace KDUtil {

int32_t UnZip(const std::string& source, const std::string& destination)
{
    // Every open mode creates a missing file: look first, so that a wrong name
    // leaves nothing behind.
    if (!KDFile::IsFile(source.c_str())) {
        return UnZipFailed;
    }
    KDFile file(false);
    if (file.Open(source.c_str(), KDFile::ModeRead) != KDFile::Ok) {
        return UnZipFailed;
    }
    char header[HeaderBytes];
    if (file.ReadAll(header, HeaderBytes) != KDFile::Ok) {
        file.Close();
        return UnZipFailed;
    }
    const uint64_t size = sizeFromHeader(header);
    rtos::ConsolePrintf("KDUtil::UnZip : original size 0x%" PRIx64 "\n", size);
    if (!fitsDestination(size, destination)) {
        file.Close();
        return UnZipFailed;
    }
    std::unique_ptr<uint8_t[]> unpacked = allocate(size);
    uint32_t fileSize = 0;
    if (!unpacked || file.GetSize(&fileSize) != KDFile::Ok) {
        file.Close();
        return UnZipFailed;
    }
    rtos::ConsolePrintf("KDUtil::UnZip : zipped size 0x%" PRIx32 "\n", fileSize);
    if (fileSize <= static_cast<uint32_t>(HeaderBytes) || fileSize - HeaderBytes > static_cast<uint32_t>(INT32_MAX)) {
        file.Close();
        return UnZipFailed;
    }
    const uint32_t packedSize = fileSize - HeaderBytes;
    std::unique_ptr<uint8_t[]> packed = allocate(packedSize);
    const bool read = packed && file.ReadAll(packed.get(), static_cast<int32_t>(packedSize)) == KDFile::Ok;
    file.Close();
    if (!read) {
        return UnZipFailed;
    }

    uLongf unpackedSize = static_cast<uLongf>(size);
    if (uncompress(unpacked.get(), &unpackedSize, packed.get(), packedSize) != Z_OK || unpackedSize != size) {
        return UnZipFailed;
    }
    return writeFile(destination, unpacked.get(), static_cast<int32_t>(size));
}

}  // namespace KDUtil
