// The application folders on the flash file system and the installation of bank
// files into them: check a bank, unpack it into "newapp", check its application
// image and store it in the free NAND slot, and only then swap "newapp" in as "app".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/errors/ErrorList.h"

class UiInfoCtrlMsg;

class FileBankManager : public ErrorList {
public:
    enum : int32_t { NotInitialised = 11, InstallationBusy = 2 };
    static constexpr int32_t InstallationFailedError = ErrorId::UnableToUnpackBank;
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

    // Repairs the folders a power loss can leave, and when both slots hold a verified
    // image keeps only the one that the application folder carries; the result of
    // the last folder it had to create (0 when none), 2 (no repairs) while an
    // installation runs.
    int32_t Init();
    // 0 when the bank passed its check, was unpacked, its image checked and stored,
    // and the unpacked folder swapped in as "app"; else the first failing step's
    // code, with one console line naming the bank and the reason. Every step that
    // can fail comes before the swap, so a failed or cut installation leaves "app"
    // as it was. One installation at a time in the application: 2 while another
    // one runs.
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
    // 0 when the image file is one a slot takes: a length of 32 to 0x700000 bytes,
    // the signature, "ELF" and check values that hold; else 1 (or the file's code)
    // with the reason kept.
    int32_t CheckImageFile(const std::string& path);
    // 0 when the slot's image is complete and correct, 1 when not, or the NAND error.
    int32_t VerifyImage(uint32_t slot);
    static void ReportImageProgress(int32_t percent);

    // The check of VerifyImage without progress posts.
    int32_t CheckImage(uint32_t slot);

private:
    class ImageSource;
    class SlotSource;
    class FileSource;

    int32_t Install(const std::string& name);
    int32_t SwapInNewApp();
    int32_t RepairFolders();
    void RepairSlots();
    // The store without the erase of the other slot; names both slots.
    int32_t StoreImage(const std::string& path, uint32_t* target, uint32_t* other);
    int32_t SumImage(uint32_t slot, UiInfoCtrlMsg* progress);
    // Length (32 to limit), "ELF" and check values (and with signature set the
    // signature) of the image the source holds; 0, 1 or the read error, with the
    // reason kept.
    int32_t CheckImageBytes(ImageSource& source, UiInfoCtrlMsg* progress, bool signature, uint32_t limit);
    // Keeps the reason of a failure (printf form) and returns code.
    int32_t Fail(int32_t code, const char* format, ...) __attribute__((format(printf, 3, 4)));

    bool m_initialised = false;
    int32_t m_handle = -1;
    std::unique_ptr<uint8_t[]> m_work;
    char m_reason[200] = {};
};
