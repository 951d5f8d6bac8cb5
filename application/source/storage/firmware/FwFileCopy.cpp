/*
 * Decides whether a bank file may be offered for installation and extracts its version for the
 * display. ReadBankInfo reads the descriptor at the head of the bank, matches its project name
 * against the accepted list, has ParseVersionText fill the record and last compares the revision
 * with the project's minimum. Nothing is unpacked; only the two header lines and the descriptor
 * are read.
 */
#include "storage/firmware/FwFileCopy.h"

#include <cstring>
#include <memory>
#include <new>

#include "framework/util/KDUtil.h"
#include "framework/util/XmlNode.h"
#include "storage/files/KDFile.h"
#include "storage/firmware/BankFormat.h"
#include "storage/firmware/ProjectDescriptor.h"

namespace {

// Indexed by the position of a name in AcceptedProjects, so both lists must keep the same order:
// index 1, "5812_WASH_AP", needs revision 95 or higher. A name added there without a value here
// gets the minimum 0, which every revision passes.
constexpr uint32_t MinimumRevisions[] = {628, 95, 159, 25};

// The decimal value of the leading digits; 0 when there are none. Saturates rather
// than wrapping, so a long digit string cannot pass a minimum by overflow.
uint32_t DecimalValue(const std::string& text)
{
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Tested after each digit, so value is at most 4294967295 before the next multiplication
        // and cannot overflow its 64 bits.
        if (value > 0xFFFFFFFFu) {
            return 0xFFFFFFFFu;
        }
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

uint32_t FwFileCopy::MinimumRevision(uint8_t projectIndex)
{
    return projectIndex < std::size(MinimumRevisions) ? MinimumRevisions[projectIndex] : 0;
}

int32_t FwFileCopy::ReadBankInfo(const std::string& bankPath, BankVersionRecord& record)
{
    if (!KDFile::IsFile(bankPath.c_str())) {
        return KDFile::Failed;
    }
    KDFile bank(false);
    bank.Open(bankPath.c_str(), KDFile::ModeRead);
    if (!bank.IsOpen()) {
        return KDFile::Failed;
    }
    std::string line;
    // The bank must begin with the descriptor entry: one line with its name, one with its size,
    // then that many bytes of XML. The file position after the second line is where Load starts
    // reading.
    if (BankFormat::ReadLine(bank, line) != 0 || line != BankFormat::DescriptorEntry) {
        return 1;
    }
    uint32_t size = 0;
    // The length is tested before ParseSizeDigits reads the digits, and the size limit before Load
    // allocates a buffer of that size.
    if (BankFormat::ReadLine(bank, line) != 0 || line.size() < BankFormat::SizeDigits ||
        !BankFormat::ParseSizeDigits(line.data(), &size) || size > MaximumDescriptorBytes) {
        return 1;
    }
    ProjectDescriptor descriptor;
    if (descriptor.Load(bank, size) != 0) {
        return 1;
    }
    bank.Close();

    std::string baseName;
    if (!descriptor.Get("MainApplication", "BaseFileName", baseName)) {
        return 1;
    }
    const int32_t index = KDUtil::FindTokenPrefix(baseName.c_str(), AcceptedProjects, false);
    if (index < 0) {
        return 1;
    }
    if (!AcceptEveryListedProject && baseName != OwnProject) {
        return 1;
    }
    std::string version, buildType, revision, modified, revisionRange;
    if (!descriptor.Get("MainApplication", "Version", version) ||
        !descriptor.Get("MainApplication", "BuildType", buildType) || !descriptor.Get("SVN", "Revision", revision) ||
        !descriptor.Get("SVN", "Modified", modified) || !descriptor.Get("SVN", "RevisionRange", revisionRange)) {
        return 1;
    }
    const uint8_t recorded = AcceptEveryListedProject ? static_cast<uint8_t>(index) : 0xFF;
    if (int32_t result =
            ParseVersionText(bankPath, version, buildType, revision, revisionRange, modified, recorded, record)) {
        return result;
    }
    // The record is already filled when an old revision is refused, for example 94 for index 1, so
    // callers may use it only when the result is 0.
    return DecimalValue(revision) < MinimumRevision(static_cast<uint8_t>(index)) ? 1 : 0;
}

// Splits the version at its first two dots: "1.2.B" gives major 1, minor 2 and, for a "PUBLIC"
// build, the character B. Each kind of build writes only its own field, character or revision, so
// pass a fresh record to keep the other at its default.
int32_t FwFileCopy::ParseVersionText(const std::string& bankPath, const std::string& version,
                                     const std::string& buildType, const std::string& revision,
                                     const std::string& revisionRange, const std::string& modified,
                                     uint8_t projectIndex, BankVersionRecord& record)
{
    record.path = bankPath;
    record.projectIndex = projectIndex;
    const size_t first = version.find('.');
    if (first == std::string::npos) {
        return 1;
    }
    const size_t second = version.find('.', first + 1);
    if (second == std::string::npos) {
        return 1;
    }
    record.major = static_cast<uint8_t>(DecimalValue(version.substr(0, first)));
    record.minor = static_cast<uint8_t>(DecimalValue(version.substr(first + 1, second - first - 1)));
    if (buildType == "PUBLIC") {
        record.internalBuild = 0;
        record.buildCharacter = second + 1 < version.size() ? version[second + 1] : '\0';
    } else {
        record.internalBuild = 1;
        record.revision = DecimalValue(revision);
    }
    // The two are compared as text. A range that differs from the revision, such as "95:97"
    // against "95", marks the build as modified whatever the Modified entry says.
    if (revisionRange != revision) {
        record.modified = 1;
    } else {
        record.modified = modified == "yes" ? 1 : 0;
    }
    return 0;
}
