// The project descriptor "ProjectDescriptorFile.xml" of a bank: whether the bank
// belongs to this fixture family and which version it holds.
#pragma once

#include <cstdint>
#include <string>

// One bank found, as the display lists it.
struct BankVersionRecord {
    std::string path;
    uint8_t major = 0;
    uint8_t minor = 0;
    uint32_t revision = 0;      // internal builds only
    uint8_t projectIndex = 0xFF;
    char buildCharacter = 0;    // "PUBLIC" builds only
    uint8_t internalBuild = 0;
    uint8_t modified = 0;
};

class FwFileCopy {
public:
    // Names between "*"; a BaseFileName matches the first name it begins with, and
    // the name's position is its project index.
    static constexpr char AcceptedProjects[] = "*5806_PROFILE_AP*5812_WASH_AP*5812_MIST_FX_AP*5827_SHOWCRAFTER_AP*";
    static constexpr char OwnProject[] = "5812_WASH_AP";
    static constexpr uint8_t OwnProjectIndex = 1;
    // Set: every listed project is accepted and its index recorded (the display
    // decides); cleared: only the own project, recorded as 0xFF.
    static constexpr bool AcceptEveryListedProject = true;
    static constexpr uint32_t MaximumDescriptorBytes = 64 * 1024;

    // 0 with the record filled when the bank's descriptor is acceptable; 6 when the
    // bank cannot be opened; 1 for every other refusal.
    int32_t ReadBankInfo(const std::string& bankPath, BankVersionRecord& record);
    // 0, or 1 when version lacks two "." separators.
    int32_t ParseVersionText(const std::string& bankPath, const std::string& version, const std::string& buildType,
                             const std::string& revision, const std::string& revisionRange,
                             const std::string& modified, uint8_t projectIndex, BankVersionRecord& record);

    static uint32_t MinimumRevision(uint8_t projectIndex);
};
