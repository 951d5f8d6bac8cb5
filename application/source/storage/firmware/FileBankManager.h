// The application folders on the flash file system and the installation of bank
// files into them: check a bank, unpack it into "newapp", swap that in as "app" and
// store the controller's application image in the free NAND slot.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/ErrorList.h"

class UiInfoCtrlMsg;

class FileBankManager : public ErrorList {
public:
    enum : int32_t { NotInitialised = 11, InstallationBusy = 2 };
    static constexpr int32_t InstallationFailedError = 13;
    static constexpr int32_t TextChecking = 794;
    static constexpr int32_t TextUnpacking = 793;
    static constexpr int32_t TextWritingImage = 795;
    static constexpr int32_t TextVerifyingImage = 796;

    static constexpr uint32_t Slot1 = 0x800000;
    static constexpr uint32_t Slot2 = 0x1000000;
    static constexpr uint32_t SlotBytes = 0x700000;
    static constexpr uint32_t WorkBufferBytes = 131072;
    static constexpr uint32_t PieceBytes = 65536;
    static constexpr uint32_t AssumedBankBytes = 0x500000;

    FileBankManager();
    ~FileBankManager();
    FileBankManager(const FileBankManager&) = delete;
    FileBankManager& operator=(const FileBankManager&) = delete;

    // Repairs the folders a power loss can leave; the result of the last folder it
    // had to create (0 when none), 2 (no repairs) while an installation runs.
    int32_t Init();
    // 0 when the bank passed its check, was unpacked and swapped in, and its image
    // stored; else the first failing step's code. One installation at a time in the
    // application: 2 while another one runs.
    int32_t InstallBank(const std::string& name);
    // One pass over "i:/vol0/data/banks/" + name: a check without a destination, an
    // unpack into the destination folder with one.
    int32_t FileBanker(const std::string& name, const char* destination);
    int32_t RemoveBankFile(const std::string& name);
    // folder + "/bin/" + BaseFileName + "." + BaseFileExtension from the folder's
    // descriptor; 0, 6 when the descriptor cannot be opened, 1 otherwise (path empty).
    int32_t GetApplicationBinaryPath(const std::string& folder, std::string& path);

    // Writes the image into the slot that does not hold the verified image, verifies
    // it there and only then erases the other slot's first block.
    int32_t StoreApplicatinBinaryInNandflash(const std::string& path);
    // 0 when the slot's image is complete and correct, 1 when not, or the NAND error.
    int32_t VerifyImage(uint32_t slot);
    static void ReportImageProgress(int32_t percent);

    // The check of VerifyImage without progress posts.
    int32_t CheckImage(uint32_t slot);

private:
    int32_t Install(const std::string& name);
    int32_t RepairFolders();
    int32_t SumImage(uint32_t slot, UiInfoCtrlMsg* progress);

    bool m_initialised = false;
    int32_t m_handle = -1;
    std::unique_ptr<uint8_t[]> m_work;
};
