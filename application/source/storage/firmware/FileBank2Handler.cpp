/*
 * Looks at start for an image slot that can be used and, if neither can, unpacks the rescue
 * package from raw NAND into the file system. VerifyNandBank has to come first there: it leaves
 * the package header in m_header, from which the later steps take the entry count and payload
 * length. The package is then copied to a temporary file, and its entries are read and extracted
 * by seeking in that file. Verifying, copying and extracting share m_buffer, so they must run one
 * after the other. A token file written at the end keeps later starts from unpacking again.
 */
#include "storage/firmware/FileBank2Handler.h"

#include <algorithm>
#include <cstring>

#include "platform/Console.h"
#include "storage/files/KDFile.h"
#include "storage/devices/KD_nandflash.h"
#include "storage/firmware/BankFormat.h"
#include "storage/firmware/FileBankManager.h"
#include "storage/firmware/FirmwareKeys.h"

namespace {

using BankFormat::LittleEndian32;

constexpr int VerifyTries = 3;


}  // namespace

uint16_t FileBank2Handler::EntryCount() const
{
    return static_cast<uint16_t>(m_header[32] | m_header[33] << 8);
}

uint32_t FileBank2Handler::PayloadLength() const
{
    return LittleEndian32(m_header + 34);
}

// The bound on the payload also keeps HeaderBytes + PayloadLength() within 32 bits for the copy.
// The entry table is part of the payload: 3 entries need 792 bytes, so a payload of 791 is
// refused.
bool FileBank2Handler::IsHeaderSound() const
{
    const uint32_t payload = PayloadLength();
    if (payload == 0xFFFFFFFFu || payload > MaximumPayloadBytes) {
        return false;  // erased, or past the chip
    }
    return static_cast<uint64_t>(EntryCount()) * EntryBytes <= payload;
}

bool FileBank2Handler::IsEntrySound(const Entry& entry) const
{
    // Offsets count from the start of the package, header included, and last is inclusive. With 2
    // entries and a payload of 1000, contents is 42 + 528 = 570 and end is 1042, so first may be
    // 570 at the lowest and last 1041 at the highest.
    const uint64_t contents = HeaderBytes + static_cast<uint64_t>(EntryCount()) * EntryBytes;
    const uint64_t end = HeaderBytes + static_cast<uint64_t>(PayloadLength());
    if (entry.first < contents || entry.first > entry.last || entry.last >= end) {
        return false;
    }
    // A path that fills its field has no terminating zero and is refused, because ExtractEntry
    // passes entry.path on as a C string.
    const size_t length = strnlen(entry.path, EntryPathBytes);
    if (length == EntryPathBytes) {
        return false;
    }
    const std::string path(entry.path, length);
    const size_t root = std::strlen(RescueRoot);
    return path.size() > root && path.compare(0, root, RescueRoot) == 0 &&
           BankFormat::IsSafeEntryPath(path.substr(root)) && path.back() != '/';
}

bool FileBank2Handler::IsImageValid(uint32_t slot)
{
    KD_nandflash& nand = KD_nandflash::Instance();
    uint8_t header[32] = {};
    nand.SetAddress(slot);
    const int32_t result = nand.Read(header, sizeof header);
    nand.EndAccess();
    return result == 0 && std::memcmp(header, FirmwareKeys::Signature, FirmwareKeys::SignatureLength) == 0;
}

void FileBank2Handler::Startup()
{
    KDFile::WaitForFileSystemInit();
    CheckImagesAndRescue();
}

void FileBank2Handler::CheckImagesAndRescue()
{
    // A slot counts when its sums hold too: a store cut short by a power loss leaves
    // the signature of a partial image.
    FileBankManager images;
    // The short signature test goes first, so CheckImage reads through a slot only when the
    // signature is there.
    if (IsImageValid(FileBankManager::Slot1) && images.CheckImage(FileBankManager::Slot1) == 0) {
        rtos::ConsolePuts("FileBank2Handler::Startup() - application image 1 is valid\n");
        return;
    }
    if (IsImageValid(FileBankManager::Slot2) && images.CheckImage(FileBankManager::Slot2) == 0) {
        rtos::ConsolePuts("FileBank2Handler::Startup() - application image 2 is valid\n");
        return;
    }
    rtos::ConsolePuts("FileBank2Handler::Startup() - no valid application images found -> rescue image running\n");
    SetError(NoValidImageError);
    KDFile::ListFolder("i:/vol0/data/app/");
    UnpackBankFromNandFlash();
}

void FileBank2Handler::UnpackBankFromNandFlash()
{
    if (RescueTokenExists()) {
        return;
    }
    if (!VerifyNandBank()) {
        return;
    }
    rtos::ConsolePuts("FileBank2Handler::UnpackBankFromNandFlash() - unpacking binary files from nandflash\n");
    CopyNandBankToFile();
    // A table entry that cannot be read ends the loop, while one that is merely unsound is skipped
    // and the next is tried.
    for (uint32_t index = 0; index < EntryCount(); ++index) {
        Entry entry;
        if (ReadEntry(index, entry) != 0) {
            break;
        }
        if (!IsEntrySound(entry)) {
            rtos::ConsolePrintf("FileBank2Handler::UnpackBankFromNandFlash() - refused entry %u\n", index);
            continue;
        }
        CreateFolder(entry);
        ExtractEntry(entry);
    }
    // Written after the loop, so that an unpacking cut by a power loss leaves no token and the
    // next start without a valid image begins again.
    AddRecueToken();
    KDFile::RemoveFile(TempBankPath);
    KDFile::Sync();
}

bool FileBank2Handler::VerifyNandBank()
{
    KD_nandflash& nand = KD_nandflash::Instance();
    for (int attempt = 0; attempt < VerifyTries; ++attempt) {
        nand.SetAddress(RescueAddress);
        int32_t result = nand.Read(m_buffer, BufferBytes);
        // Saved now because the reads below overwrite m_buffer, and the expected sum at offset 38
        // is needed after them.
        std::memcpy(m_header, m_buffer, HeaderBytes);
        if (result != 0 || !IsHeaderSound()) {
            nand.EndAccess();
            // A header that was read but is not sound ends the check at once; only failed reads
            // and wrong sums use up another try.
            if (result == 0) {
                return false;  // no package, or a header that cannot describe one
            }
            continue;
        }
        const uint32_t payload = PayloadLength();
        // The first read already holds payload behind the header, up to 131072 - 42 = 131030
        // bytes. A payload of 200000 is summed as 131030 here and 68970 in the loop, which reads
        // on from where the first read stopped.
        uint32_t inFirst = std::min(payload, BufferBytes - HeaderBytes);
        uint32_t sum = 0;
        for (uint32_t i = 0; i < inFirst; ++i) {
            sum += m_buffer[HeaderBytes + i];
        }
        for (uint32_t done = inFirst; done < payload && result == 0;) {
            const uint32_t piece = std::min(payload - done, BufferBytes);
            result = nand.Read(m_buffer, piece);
            for (uint32_t i = 0; i < piece; ++i) {
                sum += m_buffer[i];
            }
            done += piece;
        }
        nand.EndAccess();
        if (result == 0 && sum == LittleEndian32(m_header + 38)) {
            return true;
        }
    }
    return false;
}

// The header is copied too, so an offset in the file equals the offset in the package and
// entry.first can be passed to Seek unchanged.
void FileBank2Handler::CopyNandBankToFile()
{
    KDFile out(false);
    out.Open(TempBankPath, KDFile::ModeWrite);
    KD_nandflash& nand = KD_nandflash::Instance();
    nand.SetAddress(RescueAddress);
    const uint32_t total = HeaderBytes + PayloadLength();
    for (uint32_t done = 0; done < total;) {
        const uint32_t piece = std::min(total - done, BufferBytes);
        nand.Read(m_buffer, piece);
        out.WriteAll(m_buffer, static_cast<int32_t>(piece));
        done += piece;
    }
    nand.EndAccess();
    out.Close();
    KDFile::Sync();
}

int32_t FileBank2Handler::ReadEntry(uint32_t index, Entry& entry)
{
    KDFile file(false);
    if (!KDFile::IsFile(TempBankPath)) {
        return KDFile::NotOpen;
    }
    file.Open(TempBankPath, KDFile::ModeRead);
    uint8_t bytes[EntryBytes];
    // The table follows the header directly: entry 2 starts at 42 + 2 * 264 = 570.
    int32_t result = file.Seek(static_cast<int32_t>(HeaderBytes + EntryBytes * index));
    if (result == 0) {
        result = file.ReadAll(bytes, EntryBytes);
    }
    file.Close();
    if (result != 0) {
        return result;
    }
    entry.first = LittleEndian32(bytes);
    entry.last = LittleEndian32(bytes + 4);
    std::memcpy(entry.path, bytes + 8, EntryPathBytes);
    return 0;
}

// Creates the path one level at a time: "i:/vol0/data/app/" is tried as "i:/", "i:/vol0/",
// "i:/vol0/data/" and then in full. Text behind the last slash is ignored, so callers pass a
// trailing slash. A level that fails is printed and the next one is still tried.
void FileBank2Handler::MakeFolders(const std::string& folder)
{
    std::string built;
    size_t start = 0;
    while (start < folder.size()) {
        size_t slash = folder.find('/', start);
        if (slash == std::string::npos) {
            break;
        }
        built += folder.substr(start, slash - start) + "/";
        start = slash + 1;
        if (KDFile::IsFolder(built.c_str())) {
            rtos::ConsolePrintf("path exists: %s\n", built.c_str());
        } else if (KDFile::MakeFolder(built.c_str()) == 0) {
            rtos::ConsolePrintf("created path: %s\n", built.c_str());
        } else {
            rtos::ConsolePrintf("create path:%s failed\n", built.c_str());
        }
    }
    KDFile::Sync();
}

void FileBank2Handler::CreateFolder(const Entry& entry)
{
    const std::string path(entry.path, strnlen(entry.path, EntryPathBytes));
    if (path.rfind(BankFormat::DataFolder, 0) != 0) {
        rtos::ConsolePrintf("FileBank2Handler::CreateFolder - ignored folder %s\n", path.c_str());
        return;
    }
    MakeFolders(path.substr(0, path.rfind('/') + 1));
}

void FileBank2Handler::ExtractEntry(const Entry& entry)
{
    if (!KDFile::IsFile(TempBankPath)) {
        return;
    }
    KDFile in(false);
    KDFile out(false);
    in.Open(TempBankPath, KDFile::ModeRead);
    out.Open(entry.path, KDFile::ModeWrite);
    in.Seek(static_cast<int32_t>(entry.first));
    // Both ends are inclusive: first 570 and last 579 make 10 bytes. IsEntrySound has made sure
    // that first is not above last, else this would wrap.
    const uint32_t total = entry.last - entry.first + 1;
    for (uint32_t done = 0; done < total;) {
        int32_t piece = static_cast<int32_t>(std::min(total - done, BufferBytes));
        // Read changes piece to the count it delivered; without the stop at 0 a file that ends
        // early would loop forever.
        in.Read(m_buffer, &piece);
        if (piece <= 0) {
            break;
        }
        out.WriteAll(m_buffer, piece);
        done += static_cast<uint32_t>(piece);
    }
    in.Close();
    out.Close();
    KDFile::Sync();
}

// The token is an empty file whose existence is the whole message, and its folder is created first
// because the package may not have brought it.
void FileBank2Handler::AddRecueToken()
{
    const std::string token = RescueTokenPath;
    const std::string folder = token.substr(0, token.rfind('/') + 1);
    MakeFolders(folder);
    KDFile file(false);
    file.Open(RescueTokenPath, KDFile::ModeWrite);
    file.Close();
    rtos::ConsolePrintf("Filebank2Handler::AddRecueToken() called : created %s\npath: %s\n", RescueTokenPath,
                        folder.c_str());
    KDFile::Sync();
    KDFile::ListFolder(folder.c_str());
}

bool FileBank2Handler::RescueTokenExists()
{
    const bool exists = KDFile::IsFile(RescueTokenPath);
    rtos::ConsolePrintf("Filebank2Handler::RescueTokenExists() returned %s\n", exists ? "true" : "false");
    return exists;
}
