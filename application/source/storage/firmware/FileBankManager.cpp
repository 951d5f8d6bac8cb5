/*
 * Installs a bank file: it is checked, unpacked into a new application folder, its image stored in
 * the free NAND slot, the folders swapped and the other slot invalidated. InstallBank guards this
 * with one lock for the whole application and reports the outcome through the error list. The same
 * checking code reads an image from a file before it is stored and from a slot afterwards. Init
 * must run first; it repairs what an interrupted installation left behind. Failing steps leave a
 * text in m_reason for the console, and m_handle ties the progress posts of a run together.
 */
#include "storage/firmware/FileBankManager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>

#include "framework/util/KDUtil.h"
#include "framework/bus/MsgDatabase.h"
#include "framework/tasks/SingletonLock.h"
#include "messages/OtherCtrlMsgs.h"
#include "platform/Console.h"
#include "platform/Semaphores.h"
#include "platform/Tasks.h"
#include "storage/files/KDFile.h"
#include "storage/devices/KD_nandflash.h"
#include "storage/firmware/BankFormat.h"
#include "storage/firmware/FirmwareKeys.h"
#include "storage/firmware/FirmwarePosts.h"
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
    // Two tasks may ask for the lock for the first time at once; without the guard each could
    // create a semaphore of its own and both would install.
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

// Takes the sum so far and returns it extended, so a checksum can run over separate pieces: 0 with
// the bytes 65 and 66 gives 131. It wraps at 32 bits.
uint32_t AddBytes(uint32_t sum, const void* bytes, size_t count)
{
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i) {
        sum += b[i];
    }
    return sum;
}

using FirmwarePosts::LatestInfo;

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

// An entry path for a console line: printable, and long ones shortened.
std::string ShortName(const std::string& path)
{
    constexpr size_t Room = 80;
    const std::string name = PrintableName(path);
    return name.size() <= Room ? name : name.substr(0, Room) + "...";
}

}  // namespace

// A failed allocation leaves m_work null, which CheckImageBytes reports as an error before it
// touches the buffer.
FileBankManager::FileBankManager() : m_work(new (std::nothrow) uint8_t[WorkBufferBytes]) {}

FileBankManager::~FileBankManager() = default;

int32_t FileBankManager::Init()
{
    // The repairs would pull the folders from under an installation that runs.
    rtos::Semaphore lock = InstallationLock();
    if (rtos::TryToClearSemaphore(lock) != rtos::Success) {
        // Set although no repair ran, so that later calls on this object are not turned away with
        // NotInitialised.
        m_initialised = true;
        return InstallationBusy;
    }
    // Folders come before slots, because RepairSlots reads the image in the application folder,
    // which RepairFolders may only now have renamed back.
    const int32_t result = RepairFolders();
    RepairSlots();
    rtos::ReleaseSemaphore(lock);
    m_initialised = true;
    return result;
}

// Judges by the folders present how far an installation came. A new folder was not swapped in yet
// and is deleted. An old folder without an application folder is renamed back. With both there,
// the swap was complete and just the old folder's removal was missing.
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
    // AlreadyExists is the usual answer here and must not replace the result of the steps above.
    if (banks != KDFile::AlreadyExists) {
        result = banks;
    }
    return result;
}

// Hands the code back unchanged, so a caller can record the text and return in one statement. The
// text is cut to the size of m_reason, and a later call replaces it.
int32_t FileBankManager::Fail(int32_t code, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(m_reason, sizeof m_reason, format, arguments);
    va_end(arguments);
    return code;
}

// Walks through the bank once; with a null destination it checks without writing, otherwise it
// also unpacks. A file entry is a path line, a line with 8 hexadecimal digits for the size, the
// data and a line end. A path ending in a slash is a folder and has neither size nor data. The
// checksum record, a name line and 8 digits, closes the bank, and nothing behind it is read.
int32_t FileBankManager::FileBanker(const std::string& name, const char* destination)
{
    m_reason[0] = '\0';
    if (!m_initialised || !KDFile::IsFolder(BanksFolder)) {
        return Fail(NotInitialised, "the bank folder is missing");
    }
    const std::string path = std::string(BanksFolder) + "/" + name;
    uint32_t bankSize = 0;
    if (KDFile::GetFileSize(path.c_str(), &bankSize) != 0 || bankSize == 0) {
        // The size serves the progress display alone, so an assumed one will do, but 0 would be a
        // divisor further down.
        bankSize = AssumedBankBytes;
    }
    if (!KDFile::IsFile(path.c_str())) {
        return Fail(KDFile::Failed, "the bank file does not exist");  // opening would create it
    }
    KDFile bank(false);
    bank.Open(path.c_str(), KDFile::ModeRead);
    if (destination != nullptr) {
        rtos::ConsolePrintf("bank destination path: %s\n", path.c_str());
    }
    if (!bank.IsOpen()) {
        return Fail(KDFile::Failed, "the bank file cannot be opened");
    }
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[PieceBytes]);
    if (!piece) {
        return Fail(KDFile::NoMemory, "no memory");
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
    std::set<std::string> entries;
    std::string line;
    while (result == 0 && !atEnd && !checksumHandled) {
        const int32_t read = ReadLine(bank, line);
        if (read == LineTooLong) {
            rtos::ConsolePrintf("FileBanker: Length of path is too long (%s... -> >%u)\n",
                                PrintableName(line.substr(0, 64)).c_str(), MaximumFolderLength);
            result = Fail(1, "an entry line is longer than %u characters", MaximumLineLength);
            break;
        }
        if (read == KDFile::EndOfFile) {
            // Not a failure yet: the last line may hold text without a line feed and is still
            // handled. Only an empty line at this point means that the bank stopped without its
            // checksum record.
            atEnd = true;
        } else if (read != 0) {
            result = Fail(read, "read error %d", static_cast<int>(read));
            break;
        }
        if ((result = CheckEntryLengths(line)) != 0) {
            Fail(result, "the entry %s is too long", ShortName(line).c_str());
            break;
        }
        if (line.empty()) {
            result = atEnd ? Fail(KDFile::Failed, "no checksum record") : Fail(KDFile::Failed, "an empty entry line");
            break;
        }
        const bool isChecksum = line == ChecksumEntry;
        const std::string entry = StripDotSlash(line);
        const std::string shown = ShortName(line);
        if (!isChecksum && !IsSafeEntryPath(entry)) {
            result = Fail(1, "refused entry path %s (it leaves the application folder or holds a backslash, colon "
                             "or control character)", shown.c_str());
            break;
        }
        // A bank is read by its first descriptor and unpacked by its last: a path
        // given twice would install what the check did not read.
        if (!isChecksum && !entries.insert(EntryKey(entry)).second) {
            result = Fail(1, "the entry path %s appears twice", shown.c_str());
            break;
        }
        const std::string target = destination != nullptr ? std::string(destination) + "/" + entry : std::string();
        if (!isChecksum) {
            // The sum takes the line as it stands in the bank, before "./" is stripped: "./a" adds
            // 46 + 47 + 97 = 190. The checksum record itself stays out, name and digits alike.
            sum = AddBytes(sum, line.data(), line.size());
            if (KDUtil::EndsWithSlash(line)) {
                if (destination != nullptr) {
                    rtos::ConsolePrintf("create dir: %s\n", target.c_str());
                    result = KDFile::MakeFolder(target.c_str());
                    if (result == KDFile::AlreadyExists) {
                        result = 0;
                    } else if (result != 0) {
                        Fail(result, "the folder %s cannot be created (error %d)", shown.c_str(),
                             static_cast<int>(result));
                    }
                }
                // The loop condition looks at result next, so a folder that could not be created
                // ends the run here too.
                continue;
            }
        }
        const char* what = isChecksum ? "the checksum record" : "the size line of";
        const char* of = isChecksum ? "" : shown.c_str();
        char digits[SizeDigits];
        if ((result = bank.ReadAll(digits, SizeDigits)) != 0) {
            Fail(result, "the bank ends inside %s %s", what, of);
            break;
        }
        uint32_t value = 0;
        // The same field is a size for a file and the expected sum for the checksum record:
        // "0000001F" is 31 bytes in the one case and a sum of 31 in the other.
        if (!ParseSizeDigits(digits, &value)) {
            result = Fail(1, "the digits of %s %s are not 8 hexadecimal digits (%s)", what, of,
                          PrintableName(std::string(digits, SizeDigits)).c_str());
            break;
        }
        if (!isChecksum) {
            sum = AddBytes(sum, digits, SizeDigits);
        }
        if ((result = SkipLine(bank)) != 0) {
            Fail(result, "no line feed after %s %s", what, of);
            break;
        }
        if (isChecksum) {
            if (value != sum) {
                // The unpack pass fails a mismatch too: it reads the bank again and a
                // changed bank must not be swapped in.
                rtos::ConsolePrintf("FileBanker: Error in CHKSUM (%u!=%u)\n", value, sum);
                result = Fail(1, "checksum mismatch (%08X in the bank, %08X summed)", value, sum);
            }
            checksumHandled = true;
            break;
        }
        if (value > MaximumFileBytes) {
            rtos::ConsolePrintf("FileBanker: A file was found too big to unpack -> %s (%u kB > %u kB)\n", shown.c_str(),
                                value / 1000, MaximumFileBytes / 1000);
            result = Fail(1, "the file %s is too big (%u > %u bytes)", shown.c_str(), value, MaximumFileBytes);
            break;
        }
        // Stays unopened in the checking pass, where the data is read and summed but not written.
        KDFile out(false);
        if (destination != nullptr) {
            rtos::ConsolePrintf("unpacking file: %s\n", target.c_str());
            if ((result = out.Open(target.c_str(), KDFile::ModeWrite)) != 0) {
                Fail(result, "the file %s cannot be created (error %d)", shown.c_str(), static_cast<int>(result));
                break;
            }
            if (!out.IsOpen()) {
                result = Fail(KDFile::Failed, "the file %s cannot be created", shown.c_str());
                break;
            }
        }
        // A file of size 0 skips this loop, yet it has been created by now and still needs its
        // line end below.
        for (uint32_t left = value; left > 0 && result == 0;) {
            int32_t count = static_cast<int32_t>(std::min(left, PieceBytes));
            const int32_t wanted = count;
            // Read gets the wanted count and changes it to the delivered one. Reaching the end is
            // let through here because the comparison below decides whether bytes are missing.
            if ((result = bank.Read(piece.get(), &count)) != 0 && result != KDFile::EndOfFile) {
                Fail(result, "read error %d in %s", static_cast<int>(result), shown.c_str());
                break;
            }
            if (count < wanted) {
                result = Fail(KDFile::EndOfFile, "the bank ends inside the data of %s", shown.c_str());
                break;
            }
            sum = AddBytes(sum, piece.get(), static_cast<size_t>(count));
            if (destination != nullptr) {
                int32_t written = count;
                if ((result = out.Write(piece.get(), &written)) != 0) {
                    Fail(result, "the file %s cannot be written (error %d)", shown.c_str(), static_cast<int>(result));
                    break;
                }
                // A write can report success and still store less than asked, so the count is
                // compared as well.
                if (written < count) {
                    result = Fail(KDFile::ShortTransfer, "the flash is full writing %s", shown.c_str());
                    break;
                }
            }
            left -= static_cast<uint32_t>(count);
            done += static_cast<uint32_t>(count);
            // File data is set against the size of the whole bank: 500000 of 2000000 bytes give
            // 25. Posting only when the whole number changes keeps small pieces from flooding the
            // message system.
            const uint8_t percent = static_cast<uint8_t>(static_cast<float>(done) / static_cast<float>(bankSize) * 100.0f);
            if (percent != lastPercent) {
                lastPercent = percent;
                post(percent, 1);
            }
        }
        // A break in the data loop ends up here as well, so a file that was only partly written is
        // closed too.
        if (destination != nullptr) {
            out.Close();
            Sync();
        }
        if (result == 0 && (result = SkipLine(bank)) != 0) {
            Fail(result, "no line feed after the data of %s", shown.c_str());
        }
    }
    // Reached when the last line is a folder without a line feed: it is handled normally, and the
    // loop then ends because the bank has.
    if (result == 0 && !checksumHandled) {
        result = Fail(KDFile::Failed, "no checksum record");  // the bank ended before it
    }
    bank.Close();
    post(100, 1);
    // Leaves the full bar visible for half a second before the next post hides it; a failed run
    // ends the same way.
    rtos::usleep(500000);
    post(100, 0);
    return result;
}

// The lock is tried, not waited for, so a second installation fails at once with InstallationBusy.
// Every result after that point either sets or clears InstallationFailedError; a missing Init
// returns before the error list is touched.
int32_t FileBankManager::InstallBank(const std::string& name)
{
    m_handle = UiInfoCtrlMsg::newHandle();
    if (!m_initialised) {
        return NotInitialised;
    }
    m_reason[0] = '\0';
    rtos::Semaphore lock = InstallationLock();
    int32_t result = InstallationBusy;
    if (rtos::TryToClearSemaphore(lock) != rtos::Success) {
        Fail(InstallationBusy, "an installation is already running");
    } else {
        result = Install(name);
        rtos::ReleaseSemaphore(lock);
    }
    if (result == 0) {
        ClearError(InstallationFailedError);
    } else {
        // Some failures return a bare code, such as the final erase in Install, and get a general
        // text here so that the console line is never without a reason.
        if (m_reason[0] == '\0') {
            Fail(result, "error %d", static_cast<int>(result));
        }
        rtos::ConsolePrintf("FileBankManager: bank %s not installed: %s\n", PrintableName(name, true).c_str(),
                            m_reason);
        SetError(InstallationFailedError);
    }
    return result;
}

int32_t FileBankManager::Install(const std::string& name)
{
    Sync();
    ClearError(InstallationFailedError);
    // A leftover folder has to go first, because MakeFolder's AlreadyExists would count as a
    // failure below, and old files would mix with the new ones.
    if (KDFile::IsFolder(NewAppFolder)) {
        if (int32_t result = KDFile::DeleteFolder(NewAppFolder)) {
            return Fail(result, "the folder %s cannot be removed (error %d)", NewAppFolder, static_cast<int>(result));
        }
        Sync();
    }
    if (int32_t result = KDFile::MakeFolder(NewAppFolder)) {
        return Fail(result, "the folder %s cannot be created (error %d)", NewAppFolder, static_cast<int>(result));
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
    // This pass writes nothing, so a damaged bank is found before the flash is filled with its
    // files. The second pass repeats the checks while it unpacks.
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
    // Everything that can fail happens on the unpacked folder and the free slot;
    // "app" changes only when the image is stored and verified.
    std::string image;
    if ((result = GetApplicationBinaryPath(NewAppFolder, image)) != 0) {
        return Fail(result, "its descriptor names no application image in bin/, or that image is missing");
    }
    // Checked while still a file, because StoreImage begins by erasing a slot and a bad image
    // should not cost one.
    if ((result = CheckImageFile(image)) != 0) {
        return result;
    }
    uint32_t target = 0;
    uint32_t other = 0;
    if ((result = StoreImage(image, &target, &other)) != 0) {
        return Fail(result, "the image could not be stored in NAND (error %d)", static_cast<int>(result));
    }
    KD_nandflash& nand = KD_nandflash::Instance();
    if ((result = SwapInNewApp()) != 0) {
        nand.Erase(target, target + KD_nandflash::BlockSize);  // the old folder keeps its image
        return result;
    }
    // Comes last, since until the swap has succeeded the current application folder still belongs
    // to the image in this slot. Erasing the first block removes the header, which is enough to
    // make the slot fail its check.
    return nand.Erase(other, other + KD_nandflash::BlockSize);
}

// Renames app to old and then new to app. If power fails between the two, only the old folder is
// left, and RepairFolders puts it back at the next Init.
int32_t FileBankManager::SwapInNewApp()
{
    if (KDFile::IsFolder(OldAppFolder)) {
        if (int32_t result = KDFile::DeleteFolder(OldAppFolder)) {
            return Fail(result, "the folder %s cannot be removed (error %d)", OldAppFolder, static_cast<int>(result));
        }
        Sync();
    }
    if (KDFile::IsFolder(AppFolder)) {
        if (KDFile::Rename(AppFolder, OldAppFolder) != 0) {
            return Fail(1, "%s cannot be renamed", AppFolder);
        }
        Sync();
    }
    if (KDFile::Rename(NewAppFolder, AppFolder) != 0) {
        // The second rename failed, so the first is undone and the previous application keeps its
        // folder.
        if (KDFile::IsFolder(OldAppFolder)) {
            KDFile::Rename(OldAppFolder, AppFolder);
            Sync();
        }
        return Fail(1, "%s cannot be renamed", NewAppFolder);
    }
    Sync();
    if (KDFile::IsFolder(OldAppFolder)) {
        // The result is not used: the new folder is already in place, and a remainder is removed
        // by the next Init.
        KDFile::DeleteFolder(OldAppFolder);
        Sync();
    }
    return 0;
}

// Takes a bare file name or a path that already begins with the banks folder: the prefix is added
// only where it is missing.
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

// Reads the base name and extension from the folder's descriptor and builds the path under bin/.
// The output is emptied first and filled only on success, so a failing call never leaves an older
// path in it.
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
    // Accepts a non-empty beginning of "bin": "b", "bi" and "bin" pass. "binx" fails, because
    // compare stops at the end of "bin" and finds the lengths unequal.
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

// Stores an image without a folder swap, so the other slot can be invalidated as soon as the new
// image is verified.
int32_t FileBankManager::StoreApplicatinBinaryInNandflash(const std::string& path)
{
    uint32_t target = 0;
    uint32_t other = 0;
    if (int32_t result = StoreImage(path, &target, &other)) {
        return result;
    }
    return KD_nandflash::Instance().Erase(other, other + KD_nandflash::BlockSize);
}

// If both slots are good, or just the first, the second is the target; otherwise it is the first.
// The other slot is reported but left untouched, so the caller can invalidate it once its own
// remaining steps have succeeded.
int32_t FileBankManager::StoreImage(const std::string& path, uint32_t* target, uint32_t* other)
{
    // The target is the slot that does not hold the verified image: a slot that
    // carries the signature but fails its sums (an earlier store cut short) is free.
    const bool slot1Good = CheckImage(Slot1) == 0;
    *target = slot1Good ? Slot2 : Slot1;
    *other = slot1Good ? Slot1 : Slot2;
    rtos::ConsolePrintf("FileBankManager::StoreApplicatinBinaryInNandflash()\n\tstored image at address 0x%x\n"
                        "\tinvalidated image at address 0x%x\n",
                        *target, *other);
    KD_nandflash& nand = KD_nandflash::Instance();
    int32_t result = nand.Erase(*target, *target + SlotBytes);
    if (result == 0) {
        result = nand.WriteFileToFlash(path.c_str(), *target, *target + SlotBytes, ReportImageProgress);
    }
    if (result == 0) {
        // Reads the image back from NAND, so what is checked is what the slot really holds and not
        // what was sent to it.
        result = VerifyImage(*target);
    }
    if (result != 0) {
        // A half-written target must not look like an image to the next start.
        nand.Erase(*target, *target + KD_nandflash::BlockSize);
    }
    return result;
}

// WriteFileToFlash receives this as a plain function, so it has no access to m_handle and keeps
// one handle of its own for all calls. A value above 100 is the signal to hide the display.
void FileBankManager::ReportImageProgress(int32_t percent)
{
    static int32_t handle = -1;
    if (handle < 0) {
        handle = UiInfoCtrlMsg::newHandle();
    }
    if (percent <= 100) {
        FirmwarePosts::PostInfo(TextWritingImage, percent, 1, handle);
    } else {
        FirmwarePosts::PostInfo(TextWritingImage, 0, 0, handle);
    }
}

int32_t FileBankManager::VerifyImage(uint32_t slot)
{
    // Gives the check its own progress display and replaces the handle that the checking and
    // unpacking passes used.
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

// Where the bytes of an image come from: a NAND slot, or an image file before it is
// stored. Begin starts again at the image's first byte.
class FileBankManager::ImageSource {
public:
    virtual ~ImageSource() = default;
    virtual int32_t Begin() = 0;
    // Returns 0 or an error code and goes on where the previous read ended, so a caller gets the
    // image in order between Begin and End.
    virtual int32_t Read(uint8_t* destination, uint32_t count) = 0;
    virtual void End() = 0;
};

class FileBankManager::SlotSource : public ImageSource {
public:
    explicit SlotSource(uint32_t slot) : m_slot(slot) {}
    int32_t Begin() override
    {
        // Sets the position that the following reads advance. End closes the access, so each new
        // run needs Begin again.
        KD_nandflash::Instance().SetAddress(m_slot);
        return 0;
    }
    int32_t Read(uint8_t* destination, uint32_t count) override
    {
        return KD_nandflash::Instance().Read(destination, count);
    }
    void End() override { KD_nandflash::Instance().EndAccess(); }

private:
    uint32_t m_slot;
};

// Reads past the end of the file as zeros, as an erased-then-written slot would
// hold something there too.
class FileBankManager::FileSource : public ImageSource {
public:
    FileSource(KDFile& file, uint32_t size) : m_file(file), m_size(size) {}
    int32_t Begin() override
    {
        m_position = 0;
        return m_file.Seek(0);
    }
    int32_t Read(uint8_t* destination, uint32_t count) override
    {
        // With a file of 1000 bytes and a count of 1024, present is 1000 and the last 24 bytes
        // become zeros. m_position then stands at 1024, past the file, and later reads deliver
        // zeros without touching it.
        const uint32_t present = m_position < m_size ? std::min(count, m_size - m_position) : 0;
        std::memset(destination + present, 0, count - present);
        m_position += count;
        return present > 0 ? m_file.ReadAll(destination, static_cast<int32_t>(present)) : 0;
    }
    void End() override {}

private:
    KDFile& m_file;
    uint32_t m_size;
    uint32_t m_position = 0;
};

// Checks length, "ELF" and sums but not the signature, so a caller that depends on the signature
// has to test it separately.
int32_t FileBankManager::CheckImage(uint32_t slot)
{
    return SumImage(slot, nullptr);
}

int32_t FileBankManager::SumImage(uint32_t slot, UiInfoCtrlMsg* progress)
{
    SlotSource source(slot);
    return CheckImageBytes(source, progress, false, SlotBytes);
}

int32_t FileBankManager::CheckImageFile(const std::string& path)
{
    const std::string shown = PrintableName(KDUtil::FileNameOf(path));
    KDFile file(false);
    if (!KDFile::IsFile(path.c_str()) || file.Open(path.c_str(), KDFile::ModeRead) != 0 || !file.IsOpen()) {
        return Fail(KDFile::Failed, "the image %s cannot be opened", shown.c_str());
    }
    uint32_t size = 0;
    if (int32_t result = file.GetSize(&size)) {
        return Fail(result, "the size of the image %s cannot be read (error %d)", shown.c_str(),
                    static_cast<int>(result));
    }
    // The lower bound guarantees a complete header. The file size is then passed on as the limit,
    // so the length given in the header cannot exceed the bytes that are there.
    if (size < ImageHeaderBytes || size > SlotBytes) {
        return Fail(1, "the image %s has %u bytes, a slot takes %u to %u", shown.c_str(), size, ImageHeaderBytes,
                    SlotBytes);
    }
    FileSource source(file, size);
    const int32_t result = CheckImageBytes(source, nullptr, true, size);
    if (result != 0) {
        char reason[sizeof m_reason];
        // Fail writes into m_reason, so the old text must be copied before it can be an argument.
        // The texts of CheckImageBytes start with a verb for this purpose: "the image a.bin" is
        // joined with "carries no signature".
        std::snprintf(reason, sizeof reason, "%s", m_reason);
        return Fail(result, "the image %s %s", shown.c_str(), reason);
    }
    return 0;
}

// Works in two runs over the source: the first reads 1024 bytes to judge the header and find
// "ELF", the second reads the stated length and forms the sums. limit is the largest length the
// header may give, a whole slot or the size of the file.
int32_t FileBankManager::CheckImageBytes(ImageSource& source, UiInfoCtrlMsg* progress, bool signature,
                                         uint32_t limit)
{
    if (!m_work) {
        return Fail(KDFile::NoMemory, "cannot be checked (no memory)");
    }
    int32_t read = source.Begin();
    if (read == 0) {
        read = source.Read(m_work.get(), ImageProbeBytes);
    }
    source.End();
    if (read != 0) {
        return Fail(read, "cannot be read (error %d)", static_cast<int>(read));
    }
    if (signature && std::memcmp(m_work.get(), FirmwareKeys::Signature, FirmwareKeys::SignatureLength) != 0) {
        return Fail(1, "carries no signature");
    }
    const uint32_t total = LittleEndian32(m_work.get() + 20);
    const uint32_t wantedA = LittleEndian32(m_work.get() + 24);
    const uint32_t wantedB = LittleEndian32(m_work.get() + 28);
    // 0 would divide the progress by zero, more than a slot reads past it.
    if (total < ImageHeaderBytes || total > limit) {
        return Fail(1, "gives a length of %u bytes in its header, outside %u to %u", total, ImageHeaderBytes, limit);
    }
    bool elf = false;
    // The last start tried is 1021, which compares bytes 1021 to 1023 and so ends exactly with the
    // probe.
    for (uint32_t i = 0; i < ElfSearchEnd && !elf; ++i) {
        elf = std::memcmp(m_work.get() + i, "ELF", 3) == 0;
    }
    if (!elf) {
        return Fail(1, "has no \"ELF\" in its first %u bytes", ElfSearchEnd + 2);
    }
    FirmwareKeys::RunningSums sums;
    read = source.Begin();
    uint32_t position = 0;
    while (position < total && read == 0) {
        const uint32_t piece = std::min(total - position, WorkBufferBytes);
        read = source.Read(m_work.get(), piece);
        // The 32 header bytes are left out of the sums because they hold the expected values. A
        // first piece of 1000 bytes would add 968, and later pieces are added whole. The header is
        // read again all the same, since the source delivers its bytes in order.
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
    // Stands behind the loop so that the access is closed after a failed read too.
    source.End();
    if (read != 0) {
        return Fail(read, "cannot be read (error %d)", static_cast<int>(read));
    }
    if (sums.first != wantedA || sums.second != wantedB) {
        return Fail(1, "fails its check values");
    }
    return 0;
}

void FileBankManager::RepairSlots()
{
    // Both slots verified: an installation was cut between storing its image and
    // invalidating the old one. The image to keep is the one the folder carries.
    if (CheckImage(Slot1) != 0 || CheckImage(Slot2) != 0) {
        return;
    }
    std::string path;
    // Without an image in the folder there is nothing to decide by, and both slots are kept.
    if (GetApplicationBinaryPath(AppFolder, path) != 0) {
        return;
    }
    // Comparing headers is enough to tell the images apart in practice, as they contain the length
    // and both check values. Should both slots match, the first one is kept; if neither does,
    // nothing is erased.
    uint8_t header[ImageHeaderBytes] = {};
    {
        KDFile file(false);
        if (file.Open(path.c_str(), KDFile::ModeRead) != 0 || file.ReadAll(header, sizeof header) != 0) {
            return;
        }
    }
    for (const uint32_t slot : {Slot1, Slot2}) {
        SlotSource source(slot);
        uint8_t stored[ImageHeaderBytes] = {};
        source.Begin();
        const int32_t read = source.Read(stored, sizeof stored);
        source.End();
        if (read == 0 && std::memcmp(stored, header, sizeof header) == 0) {
            const uint32_t other = slot == Slot1 ? Slot2 : Slot1;
            rtos::ConsolePrintf("FileBankManager: both slots hold an image, kept the application folder's at 0x%x\n",
                                slot);
            KD_nandflash::Instance().Erase(other, other + KD_nandflash::BlockSize);
            return;
        }
    }
}
