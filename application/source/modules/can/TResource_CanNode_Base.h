// A CAN node resource: one per node found on the bus, hung under the bus root, with
// its own task (priority 127, 4096 bytes). It creates the node's children (EEPROM
// images, the node's own temperature, and by node class motors, fans, sensors and
// the ballast), keeps the boot loader and application versions and the item
// information current by polling until they settle, checks once a second that the
// application runs, and raises its lost error after eleven misses in a row (or as
// soon as one of its bounded waits runs out).
//
// CAN identifiers (29 bits): node base in bits 28-20, resource class in 19-16 (0 node,
// 1 motor, 6 temperature, 8 fan, 0xB ballast), index in 15-12, command in 11-0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/errors/ErrorList.h"
#include "framework/tasks/GeneralTask.h"
#include "modules/can/NodeChildFactory.h"
#include "modules/can/TResource_Base.h"
#include "platform/Kernel.h"

class TResource_Eeprom;
struct CanNodeClass;

namespace CanNodeCommand {
inline constexpr uint32_t Status = 0x000;
inline constexpr uint32_t BootVersion = 0x001;
inline constexpr uint32_t AppVersion = 0x003;
inline constexpr uint32_t RunControl = 0x006;
inline constexpr uint32_t Temperature = 0x007;
inline constexpr uint32_t FirstItem = 0x021;  // item i at 0x021 + 2i
}  // namespace CanNodeCommand

namespace CanNodeMode {
inline constexpr uint8_t BootLoader = 1;
inline constexpr uint8_t Application = 2;
}  // namespace CanNodeMode

// One child of a node class: kind, identifier offset from the node base, number.
struct CanNodeChild {
    NodeChildKind kind;
    uint32_t offset;
    uint8_t number;
};

// One image a node should run: its file, its kind (1 boot loader, 2 application, 3 to
// 18 item kind - 3), the bytes to upload, the bytes sent and the revision.
struct UploadJob {
    std::string fileName;
    uint8_t kind;
    uint32_t size;
    uint32_t done;
    int64_t revision;
};

class TResource_CanNode_Base : public GeneralTask, public TResource_Base, public ErrorList {
public:
    static constexpr rtos::Value Priority = 127;
    static constexpr rtos::Value StackBytes = 4096;
    static constexpr int32_t NoError = ErrorId::NoError;
    static constexpr int MaxItems = 16;
    static constexpr uint8_t SettleReads = 5;
    static constexpr int32_t MissLimit = 10;
    static constexpr int32_t StatusStep = 18;
    static constexpr const char* ImageFolder = "i:/vol0/data/app/bin/";
    static constexpr uint32_t MaxSectorBytes = 256;
    static constexpr int32_t UploadBudget = 5;
    // A node permitted to upload that has not settled after this many status-poll
    // passes (a healthy node needs about six) counts as lost.
    static constexpr int32_t SettlePassLimit = 30;
    // Steps of the upload machine's status waits (entering the boot loader, starting
    // the application) before a node that never gets there counts as lost.
    static constexpr int32_t ModeSwitchSteps = 100;

    struct Version {
        uint16_t word = 0xFFFF;
        uint32_t revision = 0xFFFFFFFF;
        bool flag = true;
    };

    TResource_CanNode_Base(const char* name, uint32_t nodeIdentifier, uint16_t nodeNumber, uint16_t nodeType,
                           uint16_t uploadGroup);
    ~TResource_CanNode_Base() override;

    void run() override;
    // With a nonzero flag: disables the node and its children, lets the node task end,
    // then gives back the children's references once and the node's own.
    void Release(int flag) override;

    bool IsUploading() const;
    // Lost: eleven status misses, a register write under the node that ran out of its
    // retries, or an upload wait that ran out. Until its status next shows the
    // application running, register access under the node then fails at once.
    bool IsLost() const { return m_lost; }
    bool Reachable() const override { return !m_lost; }
    void ReportUnreachable() override;
    void EnterBootLoader();
    void StartApplication();
    // One step of the status poll; false once settled.
    bool PollStatus();
    // One step of the firmware upload machine: once permitted for the node's upload
    // group and settled, uploads every image whose revision differs from the node's,
    // then starts the application and notifies the children (also without jobs).
    void UploadStateMachine();
    // Queues an image of a kind (replacing the job of that kind); false when the file
    // does not exist.
    bool AddUploadJob(const char* fileName, uint8_t kind, int64_t revision);
    // Percent of the bytes of all jobs sent; 100 without jobs.
    float GetUploadProgress();
    int32_t UploadState() const { return m_uploadState; }
    size_t UploadJobCount();

    // The node's block buffer (commands 0x080-0x087), shared by the firmware upload
    // and the EEPROM transfer: TryTakeTransfer reserves it for one of them.
    bool TryTakeTransfer();
    void GiveTransfer();
    bool WriteBlock(const uint8_t* data, uint32_t length);
    bool ReadBlock(uint8_t* buffer, uint32_t length);
    // Up to 1000 ready polls, each not-ready answer followed by an advance; a node that
    // does not answer ends the wait at once.
    bool WaitReady();
    // Selects the image kind to program and returns its size (sector count x sector
    // size), 0 when the node does not echo the kind.
    uint32_t SelectImage(uint8_t kind);
    // Programs the last block into a sector: 0 written, 1 the node reports sector 0,
    // negative on failure.
    int32_t UploadWriteFlashSector(uint32_t sector);
    static int32_t UploadRetryBudget();

    uint32_t NodeIdentifier() const { return m_nodeIdentifier; }
    uint16_t NodeNumber() const { return m_nodeNumber; }
    uint16_t NodeType() const { return m_nodeType; }
    uint16_t UploadGroup() const { return m_uploadGroup; }
    const Version& BootLoaderVersion() const { return m_bootVersion; }
    const Version& ApplicationVersion() const { return m_appVersion; }
    const uint8_t* ItemInformation(int item) const { return m_items[item]; }
    uint8_t ItemCount() const { return m_itemCount; }
    bool IsSettled() const { return m_settled; }
    bool ApplicationRunning() const { return m_nodeRunning; }
    bool IsStatusBlocked() const { return m_statusBlocked; }
    int32_t Misses() const { return m_misses; }
    TResource_Eeprom* InternalEeprom() const { return m_internalEeprom; }
    TResource_Eeprom* ExternalEeprom() const { return m_externalEeprom; }
    TResource_Base* NodeTemperature() const { return m_nodeTemperature; }
    bool TaskEnded() const { return m_taskEnded; }

    void SetUploadErrorId(int32_t id) { m_uploadErrorId = id; }
    void SetLostErrorId(int32_t id) { m_lostErrorId = id; }
    void SetUploadPermitted(bool permitted)
    {
        m_unsettledPasses = 0;
        m_uploadPermitted = permitted;
    }
    bool UploadPermitted() const { return m_uploadPermitted; }
    static void SetUploadTargetGroup(uint16_t group);
    static uint16_t UploadTargetGroup();

    // Item count, areas, name and children of the node's class.
    void ConfigureClass(const CanNodeClass& row);

protected:
    // Creates the children of a node class and adds them under the node.
    void AddClassChildren(const CanNodeChild* children, int count);

    uint8_t m_itemCount = 0;
    uint32_t m_bootLoaderArea = 0;
    uint32_t m_applicationArea = 0;
    uint32_t m_itemArea = 0;

private:
    uint32_t AreaOf(uint8_t kind) const;
    bool JobRevisionMatches(const UploadJob& job);
    bool LoadImage(const UploadJob& job);
    void FreeImage();
    // One unit of the class-wide budget; true when it ran out (the error is raised).
    bool SpendBudget();
    bool ReadFlashState(uint8_t data[3]);
    bool BootLoaderRestarted();
    // Raises the lost error and makes register access under the node fail at once.
    void MarkLost();
    // Ends the node's part in the firmware validation: its jobs are dropped, the
    // machine goes back to state 0 and the node counts as lost.
    void AbandonUpload();

    static constexpr int MaxChildren = 16;

    bool PollVersion(uint32_t command, Version* version, uint8_t* counter);
    void PollItem(int item);
    void PollNodeStatus();
    void UpdateSettled();
    void ServiceImage(TResource_Eeprom** image, bool* pending);
    void Pause(rtos::Value micros);
    void ReleaseChildren();

    uint32_t m_nodeIdentifier;
    uint16_t m_nodeNumber;
    uint16_t m_nodeType;
    TResource_Base* m_nodeTemperature = nullptr;
    int32_t m_uploadErrorId = NoError;
    int32_t m_lostErrorId = NoError;
    TResource_Eeprom* m_internalEeprom = nullptr;
    TResource_Eeprom* m_externalEeprom = nullptr;
    TResource_Base* m_classChildren[MaxChildren] = {};
    int m_classChildCount = 0;
    int32_t m_uploadState = 0;
    int32_t m_pollStep = 0;
    Version m_bootVersion;
    Version m_appVersion;
    uint8_t m_items[MaxItems][8];
    uint8_t m_bootSettle = 0;
    uint8_t m_appSettle = 0;
    uint8_t m_itemSettle[MaxItems] = {};
    volatile bool m_uploadPermitted = false;
    bool m_settled = false;
    bool m_nodeRunning = false;
    bool m_statusBlocked = true;
    int32_t m_misses = 0;
    volatile bool m_lost = false;
    int32_t m_unsettledPasses = 0;
    int32_t m_modeSwitchSteps = 0;
    uint16_t m_uploadGroup;
    bool m_transferHeld = false;
    rtos::Semaphore m_transferMutex = nullptr;
    volatile bool m_stopRequested = false;
    volatile bool m_taskEnded = false;
    rtos::Semaphore m_wake = nullptr;
    // Upload.
    volatile bool m_abort = false;
    uint32_t m_sectorCount = 0;
    uint32_t m_sectorSize = 0;
    uint32_t m_byteOffset = 0;
    uint32_t m_sectorIndex = 0;
    std::vector<UploadJob> m_jobs;
    rtos::Semaphore m_jobMutex = nullptr;
    int m_currentJob = -1;
    std::unique_ptr<uint8_t[]> m_image;
};
