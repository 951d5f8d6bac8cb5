#include "storage/firmware/FileBankManager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "framework/KDUtil.h"
#include "framework/MsgDatabase.h"
#include "framework/SingletonLock.h"
#include "messages/OtherCtrlMsgs.h"
#include "platform/Console.h"
#include "platform/Semaphores.h"
#include "platform/Tasks.h"
#include "storage/KDFile.h"
#include "storage/KD_nandflash.h"
#include "storage/firmware/BankFormat.h"
#include "storage/firmware/FirmwareKeys.h"
#include "storage/firmware/ProjectDescriptor.h"

namespace {

using namespace BankFormat;

constexpr uint32_t ImageHeaderBytes = 32;
constexpr uint32_t ImageProbeBytes = 1024;
constexpr uint32_t ElfSearchEnd = 1022;  // "ELF" may start at offsets 0 to 1021

// One installation at a time in the whole application: the folders are shared.
rtos::Semaphore InstallationLock()
{
    static rtos::Semaphore lock = nullptr;
    KDLockGuard guard(SingletonLock::lock());
    if (lock == nullptr) {
        rtos::CreateBinarySemaphore(&lock);
    }
    return lock;
}


void Sync()
{
    KDFile::Sync();
}

uint32_t AddBytes(uint32_t sum, const void* bytes, size_t count)
{
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i) {
        sum += b[i];
    }
    return sum;
}

UiInfoCtrlMsg LatestInfo()
{
    UiInfoCtrlMsg msg;
    TheDatabase.getLatest(msg);
    return msg;
}

// The length checks of an entry line; 0 or 1 with the message printed.
int32_t CheckEntryLengths(const std::string& line)
{
    const std::string name = KDUtil::FileNameOf(line);
    const std::string folder = line.find('/') == std::string::npos ? std::string() : KDUtil::FolderOf(line);
    if (name.size() > MaximumNameLength) {
        rtos::ConsolePrintf("FileBanker: Length of file is too long (%s -> %zu>%u)\n", name.c_str(), name.size(),
                            MaximumNameLength);
        return 1;
    }
    if (folder.size() > MaximumFolderLength) {
        rtos::ConsolePrintf("FileBanker: Length of path is too long (%s -> %zu>%u)\n", folder.c_str(), folder.size(),
                            MaximumFolderLength);
        return 1;
    }
    return 0;
}

}  // namespace

FileBankManager::FileBankManager() : m_work(new (std::nothrow) uint8_t[WorkBufferBytes]) {}

FileBankManager::~FileBankManager() = default;

int32_t FileBankManager::Init()
{
    // The repairs would pull the folders from under an installation that runs.
    rtos::Semaphore lock = InstallationLock();
    if (rtos::TryToClearSemaphore(lock) != rtos::Success) {
        m_initialised = true;
        return InstallationBusy;
    }
    const int32_t result = RepairFolders();
    rtos::ReleaseSemaphore(lock);
    m_initialised = true;
    return result;
}

int32_t FileBankManager::RepairFolders()
{
    int32_t result = 0;
    if (!KDFile::IsFolder(DataFolder)) {
        rtos::ConsolePuts("/data folder does not exist, creating it...\n");
        result = KDFile::MakeFolder(DataFolder);
        Sync();
    }
    if (KDFile::IsFolder(NewAppFolder)) {
        KDFile::DeleteFolder(NewAppFolder);
        Sync();
    }
    if (KDFile::IsFolder(OldAppFolder) && !KDFile::IsFolder(AppFolder)) {
        // Power was lost between the two renames of an installation.
        KDFile::Rename(OldAppFolder, AppFolder);
        Sync();
    }
    if (KDFile::IsFolder(OldAppFolder)) {
        KDFile::DeleteFolder(OldAppFolder);
        Sync();
    }
    if (!KDFile::IsFolder(AppFolder)) {
        result = KDFile::MakeFolder(AppFolder);
        Sync();
    }
    const int32_t banks = KDFile::MakeFolder(BanksFolder);
    Sync();
    if (banks != KDFile::AlreadyExists) {
        result = banks;
    }
    return result;
}

int32_t FileBankManager::FileBanker(const std::string& name, const char* destination)
{
    if (!m_initialised || !KDFile::IsFolder(BanksFolder)) {
        return NotInitialised;
    }
    const std::string path = std::string(BanksFolder) + "/" + name;
    uint32_t bankSize = 0;
    if (KDFile::GetFileSize(path.c_str(), &bankSize) != 0 || bankSize == 0) {
        bankSize = AssumedBankBytes;
    }
    if (!KDFile::IsFile(path.c_str())) {
        return KDFile::Failed;  // opening would create it
    }
    KDFile bank(false);
    bank.Open(path.c_str(), KDFile::ModeRead);
    if (destination != nullptr) {
        rtos::ConsolePrintf("bank destination path: %s\n", path.c_str());
    }
    if (!bank.IsOpen()) {
        return KDFile::Failed;
    }
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[PieceBytes]);
    if (!piece) {
        return KDFile::NoMemory;
    }

    UiInfoCtrlMsg progress = LatestInfo();
    auto post = [&](int32_t value, uint32_t show) {
        progress.setInfo(value, show, m_handle);
        progress.post();
    };
    post(0, 1);

    uint32_t sum = 0;
    uint64_t done = 0;
    uint8_t lastPercent = 0;
    int32_t result = 0;
    bool checksumHandled = false;
    bool atEnd = false;
    std::string line;
    while (result == 0 && !atEnd && !checksumHandled) {
        const int32_t read = ReadLine(bank, line);
        if (read == LineTooLong) {
            rtos::ConsolePrintf("FileBanker: Length of path is too long (%s... -> >%u)\n", line.substr(0, 64).c_str(),
                                MaximumFolderLength);
            result = 1;
            break;
        }
        if (read == KDFile::EndOfFile) {
            atEnd = true;
        } else if (read != 0) {
            result = read;
            break;
        }
        if ((result = CheckEntryLengths(line)) != 0) {
            break;
        }
        if (line.empty()) {
            result = KDFile::Failed;
            break;
        }
        const bool isChecksum = line == ChecksumEntry;
        const std::string entry = StripDotSlash(line);
        if (!isChecksum && !IsSafeEntryPath(entry)) {
            rtos::ConsolePrintf("FileBanker: Refused entry path %s\n", KDUtil::FileNameOf(entry).c_str());
            result = 1;
            break;
        }
        const std::string target = destination != nullptr ? std::string(destination) + "/" + entry : std::string();
        if (!isChecksum) {
            sum = AddBytes(sum, line.data(), line.size());
            if (KDUtil::EndsWithSlash(line)) {
                if (destination != nullptr) {
                    rtos::ConsolePrintf("create dir: %s\n", target.c_str());
                    result = KDFile::MakeFolder(target.c_str());
                    if (result == KDFile::AlreadyExists) {
                        result = 0;
                    }
                }
                continue;
            }
        }
        char digits[SizeDigits];
        if ((result = bank.ReadAll(digits, SizeDigits)) != 0) {
            break;
        }
        uint32_t value = 0;
        if (!ParseSizeDigits(digits, &value)) {
            result = 1;
            break;
        }
        if (!isChecksum) {
            sum = AddBytes(sum, digits, SizeDigits);
        }
        if ((result = SkipLine(bank)) != 0) {
            break;
        }
        if (isChecksum) {
            if (value != sum) {
                // The unpack pass fails a mismatch too: it reads the bank again and a
                // changed bank must not be swapped in.
                rtos::ConsolePrintf("FileBanker: Error in CHKSUM (%u!=%u)\n", value, sum);
                result = 1;
            }
            checksumHandled = true;
            break;
        }
        if (value > MaximumFileBytes) {
            rtos::ConsolePrintf("FileBanker: A file was found too big to unpack -> %s (%u kB > %u kB)\n", line.c_str(),
                                value / 1000, MaximumFileBytes / 1000);
            result = 1;
            break;
        }
        KDFile out(false);
        if (destination != nullptr) {
            rtos::ConsolePrintf("unpacking file: %s\n", target.c_str());
            if ((result = out.Open(target.c_str(), KDFile::ModeWrite)) != 0) {
                break;
            }
            if (!out.IsOpen()) {
                result = KDFile::Failed;
                break;
            }
        }
        for (uint32_t left = value; left > 0 && result == 0;) {
            int32_t count = static_cast<int32_t>(std::min(left, PieceBytes));
            const int32_t wanted = count;
            if ((result = bank.Read(piece.get(), &count)) != 0 && result != KDFile::EndOfFile) {
                break;
            }
            if (count < wanted) {
                result = KDFile::EndOfFile;
                break;
            }
            sum = AddBytes(sum, piece.get(), static_cast<size_t>(count));
            if (destination != nullptr) {
                int32_t written = count;
                if ((result = out.Write(piece.get(), &written)) != 0) {
                    break;
                }
                if (written < count) {
                    result = KDFile::ShortTransfer;
                    break;
                }
            }
            left -= static_cast<uint32_t>(count);
            done += static_cast<uint32_t>(count);
            const uint8_t percent = static_cast<uint8_t>(static_cast<float>(done) / static_cast<float>(bankSize) * 100.0f);
            if (percent != lastPercent) {
                lastPercent = percent;
                post(percent, 1);
            }
        }
        if (destination != nullptr) {
            out.Close();
            Sync();
        }
        if (result == 0) {
            result = SkipLine(bank);
        }
    }
    if (result == 0 && !checksumHandled) {
        result = KDFile::Failed;  // the bank ended before its checksum record
    }
    bank.Close();
    post(100, 1);
    rtos::usleep(500000);
    post(100, 0);
    return result;
}

int32_t FileBankManager::InstallBank(const std::string& name)
{
    m_handle = UiInfoCtrlMsg::newHandle();
    if (!m_initialised) {
        return NotInitialised;
    }
    rtos::Semaphore lock = InstallationLock();
    if (rtos::TryToClearSemaphore(lock) != rtos::Success) {
        rtos::ConsolePuts("FileBankManager: an installation is already running\n");
        return InstallationBusy;
    }
    const int32_t result = Install(name);
    rtos::ReleaseSemaphore(lock);
    if (result == 0) {
        ClearError(InstallationFailedError);
    } else {
        SetError(InstallationFailedError);
    }
    return result;
}

int32_t FileBankManager::Install(const std::string& name)
{
    Sync();
    ClearError(InstallationFailedError);
    if (KDFile::IsFolder(NewAppFolder)) {
        if (int32_t result = KDFile::DeleteFolder(NewAppFolder)) {
            return result;
        }
        Sync();
    }
    if (int32_t result = KDFile::MakeFolder(NewAppFolder)) {
        return result;
    }
    Sync();

    UiInfoCtrlMsg msg = LatestInfo();
    auto announce = [&](int32_t text, uint32_t show) {
        msg.set(text, 0, show, m_handle);
        msg.post();
    };
    auto hide = [&] {
        msg.setInfo(0, 0, m_handle);
        msg.post();
    };
    announce(TextChecking, 0);
    int32_t result = FileBanker(name, nullptr);
    hide();
    if (result != 0) {
        return result;
    }
    announce(TextUnpacking, 0);
    result = FileBanker(name, NewAppFolder);
    hide();
    Sync();
    if (result != 0) {
        return result;
    }
    if (KDFile::IsFolder(OldAppFolder)) {
        if ((result = KDFile::DeleteFolder(OldAppFolder)) != 0) {
            return result;
        }
        Sync();
    }
    if (KDFile::IsFolder(AppFolder)) {
        if (KDFile::Rename(AppFolder, OldAppFolder) != 0) {
            return 1;
        }
        Sync();
    }
    if (KDFile::Rename(NewAppFolder, AppFolder) != 0) {
        return 1;
    }
    Sync();
    if (KDFile::IsFolder(OldAppFolder)) {
        KDFile::DeleteFolder(OldAppFolder);
        Sync();
    }
    std::string image;
    if ((result = GetApplicationBinaryPath(AppFolder, image)) != 0) {
        return result;
    }
    return StoreApplicatinBinaryInNandflash(image);
}

int32_t FileBankManager::RemoveBankFile(const std::string& name)
{
    if (!m_initialised) {
        return NotInitialised;
    }
    const std::string path =
        name.rfind(BanksFolder, 0) == 0 ? name : std::string(BanksFolder) + "/" + name;
    const int32_t result = KDFile::RemoveFile(path.c_str());
    Sync();
    return result;
}

int32_t FileBankManager::GetApplicationBinaryPath(const std::string& folder, std::string& path)
{
    path.clear();
    const std::string descriptorPath = folder + "/" + DescriptorName;
    if (!KDFile::IsFile(descriptorPath.c_str())) {
        return KDFile::Failed;
    }
    KDFile file(false);
    file.Open(descriptorPath.c_str(), KDFile::ModeRead);
    if (!file.IsOpen()) {
        return KDFile::Failed;
    }
    uint32_t size = 0;
    if (int32_t result = file.GetSize(&size)) {
        return result;
    }
    ProjectDescriptor descriptor;
    if (descriptor.Load(file, size) != 0) {
        return 1;
    }
    std::string baseName, extension;
    if (!descriptor.Get("MainApplication", "BaseFileName", baseName) ||
        !descriptor.Get("MainApplication", "BaseFileExtension", extension)) {
        return 1;
    }
    if (extension.empty() || std::string("bin").compare(0, extension.size(), extension) != 0) {
        return 1;
    }
    const std::string candidate = folder + "/bin/" + baseName + "." + extension;
    if (!KDFile::IsFile(candidate.c_str())) {
        return 1;
    }
    path = candidate;
    return 0;
}

int32_t FileBankManager::StoreApplicatinBinaryInNandflash(const std::string& path)
{
    // The target is the slot that does not hold the verified image: a slot that
    // carries the signature but fails its sums (an earlier store cut short) is free.
    const bool slot1Good = CheckImage(Slot1) == 0;
    const uint32_t target = slot1Good ? Slot2 : Slot1;
    const uint32_t other = slot1Good ? Slot1 : Slot2;
    rtos::ConsolePrintf("FileBankManager::StoreApplicatinBinaryInNandflash()\n\tstored image at address 0x%x\n"
                        "\tinvalidated image at address 0x%x\n",
                        target, other);
    KD_nandflash& nand = KD_nandflash::Instance();
    int32_t result = nand.Erase(target, target + SlotBytes);
    if (result == 0) {
        result = nand.WriteFileToFlash(path.c_str(), target, target + SlotBytes, ReportImageProgress);
    }
    if (result == 0) {
        result = VerifyImage(target);
    }
    if (result != 0) {
        // A half-written target must not look like an image to the next start.
        nand.Erase(target, target + KD_nandflash::BlockSize);
        return result;
    }
    return nand.Erase(other, other + KD_nandflash::BlockSize);
}

void FileBankManager::ReportImageProgress(int32_t percent)
{
    static int32_t handle = -1;
    if (handle < 0) {
        handle = UiInfoCtrlMsg::newHandle();
    }
    UiInfoCtrlMsg msg = LatestInfo();
    if (percent <= 100) {
        msg.set(TextWritingImage, percent, 1, handle);
    } else {
        msg.set(TextWritingImage, 0, 0, handle);
    }
    msg.post();
}

int32_t FileBankManager::VerifyImage(uint32_t slot)
{
    m_handle = UiInfoCtrlMsg::newHandle();
    UiInfoCtrlMsg msg = LatestInfo();
    msg.set(TextVerifyingImage, 0, 1, m_handle);
    msg.post();
    const int32_t result = SumImage(slot, &msg);
    msg.setInfo(100, 1, m_handle);
    msg.post();
    msg.setInfo(100, 0, m_handle);
    msg.post();
    return result;
}

int32_t FileBankManager::CheckImage(uint32_t slot)
{
    return SumImage(slot, nullptr);
}

int32_t FileBankManager::SumImage(uint32_t slot, UiInfoCtrlMsg* progress)
{
    if (!m_work) {
        return KDFile::NoMemory;
    }
    KD_nandflash& nand = KD_nandflash::Instance();
    nand.SetAddress(slot);
    int32_t read = nand.Read(m_work.get(), ImageProbeBytes);
    nand.EndAccess();
    if (read != 0) {
        return read;
    }
    const uint32_t total = LittleEndian32(m_work.get() + 20);
    const uint32_t wantedA = LittleEndian32(m_work.get() + 24);
    const uint32_t wantedB = LittleEndian32(m_work.get() + 28);
    // 0 would divide the progress by zero, more than a slot reads past it.
    if (total < ImageHeaderBytes || total > SlotBytes) {
        return 1;
    }
    bool elf = false;
    for (uint32_t i = 0; i < ElfSearchEnd && !elf; ++i) {
        elf = std::memcmp(m_work.get() + i, "ELF", 3) == 0;
    }
    if (!elf) {
        return 1;
    }
    FirmwareKeys::RunningSums sums;
    nand.SetAddress(slot);
    uint32_t position = 0;
    while (position < total && read == 0) {
        const uint32_t piece = std::min(total - position, WorkBufferBytes);
        read = nand.Read(m_work.get(), piece);
        const uint32_t skip = position < ImageHeaderBytes ? ImageHeaderBytes - position : 0;
        if (piece > skip) {
            sums.add(m_work.get() + skip, piece - skip);
        }
        position += piece;
        if (progress != nullptr) {
            progress->setInfo(static_cast<int32_t>(position * 100u / total), 1, m_handle);
            progress->post();
        }
    }
    nand.EndAccess();
    if (read != 0) {
        return read;
    }
    return (sums.first != wantedA || sums.second != wantedB) ? 1 : 0;
}
