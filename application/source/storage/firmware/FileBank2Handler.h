// The check of the two application image slots at start, and the rescue package in
// raw NAND: when no slot holds a valid image the controller runs the rescue
// application, and the package's files restore the application folder.
#pragma once

#include <cstdint>
#include <string>

#include "framework/errors/ErrorList.h"

class FileBank2Handler : public ErrorList {
public:
    static constexpr uint32_t RescueAddress = 0x1800000;
    static constexpr uint32_t HeaderBytes = 42;
    static constexpr uint32_t EntryBytes = 264;
    static constexpr uint32_t EntryPathBytes = 256;
    static constexpr uint32_t BufferBytes = 131072;
    // The package cannot reach past the raw area of the chip (blocks 0 to 511); the
    // page device refuses anything beyond, and a refused read stops the task.
    static constexpr uint32_t RawAreaEnd = 0x4000000;
    static constexpr uint32_t MaximumPayloadBytes = RawAreaEnd - RescueAddress - HeaderBytes;
    static constexpr int32_t NoValidImageError = ErrorId::NewFirmwareRequired;
    static constexpr char TempBankPath[] = "i:/vol0/tempbankfile.bin";
    static constexpr char RescueTokenPath[] = "i:/vol0/data/app/rescue_token.txt";
    static constexpr char RescueRoot[] = "i:/vol0/data/";

    struct Entry {
        uint32_t first = 0;
        uint32_t last = 0;
        char path[EntryPathBytes] = {};
    };

    void Startup();
    // Startup once the file system is up.
    void CheckImagesAndRescue();
    // The signature test alone.
    bool IsImageValid(uint32_t slot);

    void UnpackBankFromNandFlash();
    // The header is sound and the payload sum matches (three tries).
    bool VerifyNandBank();
    void CopyNandBankToFile();
    int32_t ReadEntry(uint32_t index, Entry& entry);
    void CreateFolder(const Entry& entry);
    void ExtractEntry(const Entry& entry);
    void AddRecueToken();
    bool RescueTokenExists();

    // The header fields, once VerifyNandBank has read them.
    uint16_t EntryCount() const;
    uint32_t PayloadLength() const;
    // An entry may be extracted: offsets inside the payload behind the entry table,
    // a terminated path inside "i:/vol0/data/" without "..".
    bool IsEntrySound(const Entry& entry) const;
    // The header describes a package at all (not erased) that fits the chip.
    bool IsHeaderSound() const;

private:
    void MakeFolders(const std::string& folder);

    uint8_t m_buffer[BufferBytes];
    uint8_t m_header[HeaderBytes] = {};
};
