// The bus manager: listens to the nodes' status announcements, creates one node
// resource per node found under the bus root, and binds to each module the driver
// whose requirement tree matches the resources best, one driver per tick. In module
// state 2 it lets the nodes upload their firmware one upload group at a time and
// publishes the overall progress.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "framework/sequencer/GeneralModule.h"
#include "framework/tasks/KDLock.h"
#include "framework/tasks/Timer.h"
#include "modules/can/CanRecords.h"
#include "modules/can/TResourceToken.h"

class KDBus;
class TModule_Base;
class TResource_Can;
class TResource_CanNode_Base;
class TimingMsg;

// The token that names a driver kind in the factory list; it binds no resource.
class TResourceTokenModuleDriver : public TResourceToken {
public:
    explicit TResourceTokenModuleDriver(int32_t number);
    bool Matches(TResource_Base*) override { return false; }
    bool IsDriver(int32_t number) const { return number == m_number; }
    int32_t Number() const { return m_number; }

private:
    int32_t m_number;
};

// One node seen on the bus.
struct CanNodeEntry {
    uint32_t identifier;
    uint16_t nodeType;
    uint16_t nodeNumber;
    uint16_t lastSeen;
    uint8_t mode;
    uint8_t termination;
    uint8_t isNew;
    TResource_CanNode_Base* resource;
    TResource_CanNode_Base* terminationResource;
};

// A driver kind: its class name, its requirement tree and its constructor.
struct DriverFactory {
    const char* className;
    TResourceTokenNode* (*tree)();  // null: the kind is not part of this build
    TModule_Base* (*create)(TResourceTokenNode* claimed);
};

class BusManagerTask : public GeneralModule {
public:
    static constexpr rtos::Value Priority = 127;
    static constexpr rtos::Value StackBytes = 0x7000;
    static constexpr int FactoryCount = 10;
    static constexpr int TerminationDriver = 9;
    static constexpr int SettleTicks = 10;
    static constexpr float TickSeconds = 0.1f;
    static constexpr uint16_t LostAfterRounds = 3;

    static BusManagerTask* GetInstance();
    static void ReleaseInstance();

    BusManagerTask();
    ~BusManagerTask() override;

    // Percent of the node firmware validation; 100 once it is over.
    float Progress() const { return m_progress; }
    int32_t Phase() const { return m_phase; }
    int32_t TerminationCount() const { return m_terminationCount; }
    TResource_Can* Bus() const { return m_bus; }
    // Under the node lock: a copy of the node list.
    std::vector<CanNodeEntry> Nodes();
    const std::vector<TModule_Base*>& Drivers() const { return m_drivers; }
    static const DriverFactory* Factories();
    // Puts a driver kind of a library above this one into the row of its class name,
    // before the bus manager starts; false for a name not in the list.
    static bool InstallDriverKind(const DriverFactory& kind);

    void OnNodeStatusFrame(const CanFrame& frame);
    void OnTick(const TimingMsg& msg);

protected:
    int OnOtherState(bool first) override;
    int OnCommonInitialization(bool first) override;
    int OnMainsValidateFirmware(bool first) override;
    int OnMainsInitialization(bool first) override;
    int OnMainsStartMotors(bool first) override;
    int OnMainsAttachAndRun(bool first) override;
    int OnErrorFailSafe(bool first) override;

private:
    struct FactoryEntry {
        TResourceTokenNode* tree;
        TResourceTokenModuleDriver* token;
    };
    struct NodeKey {
        uint32_t identifier;
        uint16_t nodeNumber;
        bool operator<(const NodeKey& other) const
        {
            return identifier != other.identifier ? identifier < other.identifier : nodeNumber < other.nodeNumber;
        }
    };

    void ScanAndBind();
    void CreateResource(CanNodeEntry& entry);
    void Bind();
    void StartDriver(TModule_Base* driver);
    void ValidateFirmware(bool changed);
    void ReleaseNextGroup();
    void KeepTicking();

    TResource_Can* m_bus;
    FactoryEntry m_factories[FactoryCount] = {};
    int m_factoryCount = 0;
    KDBus* m_kdbus;
    // The bus service hands out handles from 0 and marks a removed one with -1.
    static constexpr int32_t NoObserver = -1;
    int32_t m_statusObserver = NoObserver;
    std::vector<CanNodeEntry> m_nodes;
    KDLock m_nodeLock;
    std::vector<TModule_Base*> m_drivers;
    uint16_t m_scanRound = 0;
    Timer m_tickTimer;
    bool m_timerAttached = false;
    volatile int32_t m_countdown = 0;
    volatile int32_t m_phase = 3;
    // Upload groups still to be released for the firmware validation, smallest first.
    std::set<uint16_t> m_pendingGroups;
    volatile float m_progress = 0.0f;
    int32_t m_terminationCount = 0;
    // A dropped node bound to a driver keeps its resource here, so that it comes back
    // to the same resource and its driver drives it again; its termination is counted
    // once per node.
    std::map<NodeKey, TResource_CanNode_Base*> m_parkedNodes;
    std::set<NodeKey> m_terminatedNodes;
    int32_t m_previousPhase = 3;
    int32_t m_secondDivider = 2;
};
