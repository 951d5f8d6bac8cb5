/*
 * Assembles the controller's file formats as byte vectors and reads their inputs from disk. For a
 * bank, BankItemsFromFolder gathers the items and wraps the application with BuildImage, then
 * BuildBank writes them as records closed by BankChecksum. BuildUpload puts a header and optional
 * compression around such a bank. Images and uploads share the start of their header: signature,
 * length at 20, check values at 24 and 28 over everything from byte 32 on. Numbers in binary
 * headers are little-endian, those in bank records are eight hex digits.
 */
#include "tools/firmware/FirmwareFiles.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "dmx/upload/UploadFormat.h"
#include "storage/firmware/FirmwareKeys.h"

namespace firmware_files {

namespace {

void Append(Bytes& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

void Append(Bytes& out, const Bytes& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Overwrites four bytes in place and never grows the vector, so at + 4 must not exceed its size.
// The value 0x140 becomes 40 01 00 00.
void PutLe32(Bytes& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

std::string Hex8(uint32_t value)
{
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", value);
    return digits;
}

uint32_t Sum(uint32_t sum, const std::string& text)
{
    for (const char c : text) {
        sum += static_cast<uint8_t>(c);
    }
    return sum;
}

bool IsFolderEntry(const std::string& entry)
{
    // A lone "/" is not taken as a folder, so it would get a size and data like a file.
    return entry.size() > 1 && entry.back() == '/';
}

// Plain text search for the first match: a tag with attributes is not found and entities stay
// undecoded. A missing element gives the same empty result as an empty one.
std::string ElementText(const std::string& xml, const std::string& tag)
{
    const std::string open = "<" + tag + ">";
    const size_t start = xml.find(open);
    if (start == std::string::npos) {
        return "";
    }
    const size_t end = xml.find("</" + tag + ">", start);
    return end == std::string::npos ? "" : xml.substr(start + open.size(), end - start - open.size());
}

}  // namespace

// Adds up entry names, size digits and data bytes modulo 2^32, but not the newlines BuildBank puts
// between them. A file "a" holding the single byte 01 gives 97 + 385 for "00000001" + 1 = 483,
// written as 000001E3.
uint32_t BankChecksum(const std::vector<BankItem>& items)
{
    uint32_t sum = 0;
    for (const BankItem& item : items) {
        sum = Sum(sum, item.entry);
        if (!IsFolderEntry(item.entry)) {
            sum = Sum(sum, Hex8(static_cast<uint32_t>(item.data.size())));
            for (const uint8_t byte : item.data) {
                sum += byte;
            }
        }
    }
    return sum;
}

Bytes BuildBank(const std::vector<BankItem>& items)
{
    Bytes out;
    for (const BankItem& item : items) {
        Append(out, item.entry + "\n");
        if (!IsFolderEntry(item.entry)) {
            // The size tells a reader where the data ends, since the data may itself contain
            // newlines.
            Append(out, Hex8(static_cast<uint32_t>(item.data.size())) + "\n");
            Append(out, item.data);
            Append(out, "\n");
        }
    }
    Append(out, "CHKSUM\n" + Hex8(BankChecksum(items)) + "\n");
    return out;
}

Bytes BuildImage(const Bytes& elf)
{
    Bytes image(32, 0);
    std::memcpy(image.data(), FirmwareKeys::Signature, FirmwareKeys::SignatureBytes);
    Append(image, elf);
    FirmwareKeys::RunningSums sums;
    // The sums cover the ELF bytes only, so the header fields can be filled in afterwards. The
    // length at 20 does include the 32 header bytes.
    sums.add(image.data() + 32, image.size() - 32);
    PutLe32(image, 20, static_cast<uint32_t>(image.size()));
    PutLe32(image, 24, sums.first);
    PutLe32(image, 28, sums.second);
    return image;
}

bool IsImage(const Bytes& bytes)
{
    return bytes.size() >= 32 && std::memcmp(bytes.data(), FirmwareKeys::Signature, FirmwareKeys::SignatureLength) == 0;
}

// Values are inserted without escaping, so they must not contain XML markup characters. An empty
// range falls back to the revision: 122 then stands in both elements.
std::string Descriptor(const std::string& baseName, const std::string& version, const std::string& buildType,
                       uint32_t revision, const std::string& revisionRange, const std::string& modified,
                       const std::string& extension)
{
    const std::string rev = std::to_string(revision);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n  <MainApplication>\n    <BaseFileName>" + baseName +
           "</BaseFileName>\n    <BaseFileExtension>" + extension + "</BaseFileExtension>\n    <Version>" + version +
           "</Version>\n    <BuildType>" + buildType + "</BuildType>\n  </MainApplication>\n  <SVN>\n    <Revision>" +
           rev + "</Revision>\n    <Modified>" + modified + "</Modified>\n    <RevisionRange>" +
           (revisionRange.empty() ? rev : revisionRange) + "</RevisionRange>\n  </SVN>\n</Root>\n";
}

bool BankItemsFromFolder(const std::string& folder, const std::string& descriptorPath, std::vector<BankItem>& items,
                         std::string& error)
{
    namespace fs = std::filesystem;
    items.clear();
    const std::string descriptorFile =
        descriptorPath.empty() ? (fs::path(folder) / "ProjectDescriptorFile.xml").string() : descriptorPath;
    // The entry keeps this fixed name whatever the file given as descriptorPath is called.
    BankItem descriptor{"./ProjectDescriptorFile.xml", {}};
    if (!ReadFile(descriptorFile, descriptor.data)) {
        error = "cannot read the project descriptor " + descriptorFile;
        return false;
    }
    const std::string xml(descriptor.data.begin(), descriptor.data.end());
    // If either element is missing, the name cannot match a listed file and the call ends with the
    // error for a missing image.
    const std::string image = "bin/" + ElementText(xml, "BaseFileName") + "." + ElementText(xml, "BaseFileExtension");
    items.push_back(std::move(descriptor));

    std::error_code failure;
    std::vector<fs::path> paths;
    // A failed step sets the error code instead of throwing and ends the loop, so the check below
    // is what tells a broken listing from a complete one.
    for (fs::recursive_directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
        paths.push_back(it->path());
    }
    if (failure) {
        error = "cannot list " + folder + ": " + failure.message();
        return false;
    }
    // Paths compare element by element, which keeps a folder's contents right behind it:
    // "bin/App.bin" sorts before "bin-old", although as plain strings the order would be reversed.
    std::sort(paths.begin(), paths.end());
    bool imageFound = false;
    for (const fs::path& path : paths) {
        const std::string relative = fs::relative(path, folder).generic_string();
        // The descriptor is already the first item. The folder's own copy is left out even when
        // another file was given in its place.
        if (relative == "ProjectDescriptorFile.xml") {
            continue;
        }
        if (fs::is_directory(path)) {
            items.push_back({"./" + relative + "/", {}});
            continue;
        }
        BankItem item{"./" + relative, {}};
        if (!ReadFile(path.string(), item.data)) {
            error = "cannot read " + path.string();
            return false;
        }
        if (relative == image) {
            imageFound = true;
            if (!IsImage(item.data)) {
                item.data = BuildImage(item.data);
            }
        }
        items.push_back(std::move(item));
    }
    if (!imageFound) {
        error = "the folder holds no " + image + " named by the descriptor";
        return false;
    }
    return true;
}

Bytes BuildRescuePackage(const std::vector<RescueItem>& items)
{
    // Each table entry takes 264 bytes: start, end, and a 256-byte path field. Contents follow the
    // table, so with one item they begin at 306.
    const size_t table = 42 + 264 * items.size();
    Bytes out(table, 0);
    size_t at = table;
    for (size_t i = 0; i < items.size(); ++i) {
        const size_t entry = 42 + 264 * i;
        PutLe32(out, entry, static_cast<uint32_t>(at));
        // The end offset is inclusive: 10 bytes starting at 306 end at 315.
        PutLe32(out, entry + 4, static_cast<uint32_t>(at + items[i].data.size() - 1));
        // The path is cut at 255 bytes so that its field keeps a closing zero. The data pointer is
        // fetched anew each round because appending contents can move the buffer.
        std::memcpy(out.data() + entry + 8, items[i].path.data(), std::min<size_t>(items[i].path.size(), 255));
        Append(out, items[i].data);
        at += items[i].data.size();
    }
    out[32] = static_cast<uint8_t>(items.size());
    out[33] = static_cast<uint8_t>(items.size() >> 8);
    // Length and checksum leave out the 42-byte header. The sum must come after the loop, as it
    // includes the finished entry table.
    PutLe32(out, 34, static_cast<uint32_t>(out.size() - 42));
    uint32_t sum = 0;
    for (size_t i = 42; i < out.size(); ++i) {
        sum += out[i];
    }
    PutLe32(out, 38, sum);
    return out;
}

Bytes SyncPattern()
{
    return Bytes(std::begin(UploadFormat::SyncPattern), std::end(UploadFormat::SyncPattern));
}

Bytes BuildUpload(const Bytes& bank, const std::string& name, uint32_t type, bool withSync)
{
    Bytes payload = bank;
    if (type == UploadFormat::TypeCompressed) {
        // On input length is the room available, on return the size of the stream, to which the
        // payload is then cut. An empty result tells the caller that compression failed.
        uLongf length = compressBound(static_cast<uLong>(bank.size()));
        payload.assign(length, 0);
        if (compress2(payload.data(), &length, bank.data(), static_cast<uLong>(bank.size()), Z_BEST_COMPRESSION) != Z_OK) {
            return {};
        }
        payload.resize(length);
    }
    Bytes header(UploadFormat::HeaderBytes, 0);
    std::memcpy(header.data(), FirmwareKeys::Signature, FirmwareKeys::SignatureBytes);
    // The length counts header and payload but not the synchronisation pattern, while the word at
    // 68 holds the bank's uncompressed size.
    PutLe32(header, 20, static_cast<uint32_t>(UploadFormat::HeaderBytes + payload.size()));
    std::memcpy(header.data() + 32, name.data(), std::min<size_t>(name.size(), 31));
    PutLe32(header, 64, type);
    PutLe32(header, 68, static_cast<uint32_t>(bank.size()));
    FirmwareKeys::RunningSums sums;
    // Name, type and bank size lie in the summed range and must be set before this point.
    sums.add(header.data() + 32, UploadFormat::HeaderBytes - 32);
    sums.add(payload.data(), payload.size());
    PutLe32(header, 24, sums.first);
    PutLe32(header, 28, sums.second);
    Bytes out = withSync ? SyncPattern() : Bytes();
    Append(out, header);
    Append(out, payload);
    return out;
}

// Sums up to the end of the vector, so nothing may follow the upload, and at least at + 32 bytes
// must exist. With the pattern in front, at is 32. The length at 20 is not updated; a payload of
// another size needs that word set separately.
void SealUpload(Bytes& bytes, size_t at)
{
    FirmwareKeys::RunningSums sums;
    sums.add(bytes.data() + at + 32, bytes.size() - at - 32);
    for (size_t i = 0; i < 4; ++i) {
        bytes[at + 24 + i] = static_cast<uint8_t>(sums.first >> (8 * i));
        bytes[at + 28 + i] = static_cast<uint8_t>(sums.second >> (8 * i));
    }
}

bool ReadFile(const std::string& path, Bytes& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

bool WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    // After a failed open this writes nothing and the result is false.
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace firmware_files
