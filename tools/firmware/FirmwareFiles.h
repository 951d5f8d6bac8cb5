// Builders of the controller's firmware files, for the people who make updates and
// for the tests: application images, bank files, rescue packages and DMX-line
// uploads. Everything works on bytes in memory; the programs read and write files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace firmware_files {

using Bytes = std::vector<uint8_t>;

// One entry of a bank: a folder (entry path ends in "/") or a file with its data.
struct BankItem {
    std::string entry;  // as it stands in the bank, e.g. "./bin/" or "./bin/App.bin"
    Bytes data;
};

// The bank file of the items, in their order, closed by the checksum record.
Bytes BuildBank(const std::vector<BankItem>& items);
// The bank checksum of the items (what the checksum record carries).
uint32_t BankChecksum(const std::vector<BankItem>& items);

// An application image: signature, length, the two check values, then the ELF file.
Bytes BuildImage(const Bytes& elf);
bool IsImage(const Bytes& bytes);

// The items of a bank made from a folder: the descriptor first (from descriptorPath,
// or the folder's own ProjectDescriptorFile.xml when empty), then every folder and
// file below the folder in name order, folders before their contents. The image
// the descriptor names (bin/BaseFileName.BaseFileExtension) is wrapped as an
// application image unless it is one already. False with a reason on error.
bool BankItemsFromFolder(const std::string& folder, const std::string& descriptorPath, std::vector<BankItem>& items,
                         std::string& error);

// A minimal descriptor of the project, version and revision.
std::string Descriptor(const std::string& baseName, const std::string& version, const std::string& buildType,
                       uint32_t revision, const std::string& revisionRange = "", const std::string& modified = "no",
                       const std::string& extension = "bin");

// The rescue package: 42-byte header, entry table, contents.
struct RescueItem {
    std::string path;  // destination, e.g. "i:/vol0/data/app/bin/App.bin"
    Bytes data;
};
Bytes BuildRescuePackage(const std::vector<RescueItem>& items);

// A DMX-line upload of a bank: type 0 carries the bank as it is, type 1 as a zlib
// stream. Preceded by the synchronisation pattern when withSync is set.
Bytes BuildUpload(const Bytes& bank, const std::string& name, uint32_t type, bool withSync = true);
// Sets the two check words of the upload that starts at offset at again, after a
// change to its header or payload.
void SealUpload(Bytes& bytes, size_t at = 0);
// The 32-byte synchronisation pattern that precedes an upload on the line.
Bytes SyncPattern();

bool ReadFile(const std::string& path, Bytes& bytes);
bool WriteFile(const std::string& path, const Bytes& bytes);

}  // namespace firmware_files
