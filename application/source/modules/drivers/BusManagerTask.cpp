/*
 * Finds the nodes on the bus, creates their resources and starts the drivers whose requirements
 * they meet. Status frames only record nodes in the list; the timer tick does the work according
 * to m_phase: 1 scans and binds, 2 releases firmware uploads group by group, 3 does neither.
 * Activity refills m_countdown, and the state handlers report busy until it reaches 0. Validation
 * works on the nodes found during common initialization, so that state has to come first. The node
 * lock guards the list between frames and ticks.
 */
#include "modules/drivers/BusManagerTask.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/tasks/SingletonLock.h"
#include "framework/tasks/TimingMsg.h"
#include "modules/can/KDBus.h"
#include "modules/can/TResource_Base.h"
#include "modules/can/TResource_CanNodes.h"
#include "modules/drivers/TModule_Placeholders.h"
#include "modules/drivers/TModule_TOrb_CmyColor.h"
#include "modules/drivers/TModule_TOrb_PanTilt.h"
#include "modules/drivers/TModule_TOrb_Projection.h"
#include "modules/drivers/TModule_TOrb_ZoomFocus.h"
#include "platform/Console.h"
#include "platform/Random.h"

namespace {

constexpr uint32_t StatusIdentifier = 0x5100000;
constexpr uint32_t StatusMask = 0xFFF;
constexpr uint32_t TerminationOffset = 0x100000;

BusManagerTask* instance = nullptr;
int instanceUses = 0;

// The bus and one node below it.
template <class NodeToken, uint32_t Identifier>
TResourceTokenNode* NodeTree()
{
    // The identifier is a template argument so that each instance is a function without parameters
    // and fits the table. The identifiers used stay positive after the cast, so each token matches
    // one node only.
    return TModule_Base::Node(new TResourceToken_Can(),
                              TModule_Base::Node(new NodeToken(static_cast<int32_t>(Identifier))));
}

template <class Driver>
TModule_Base* Create(TResourceTokenNode* claimed)
{
    // The driver receives the claimed tree; Bind builds a new one for the next driver of this
    // kind.
    return new Driver(claimed);
}

// The driver kinds in the order they are scored: on a tie the earlier one is bound.
// Kinds built above this library are installed into their row at start-up.
DriverFactory FactoryTable[BusManagerTask::FactoryCount] = {
    {"TModule_TOrb_PanTilt_Default", NodeTree<TResourceToken_CanNode_TORB_Bridge, 0xC000000>,
     Create<TModule_TOrb_PanTilt_Default>},
    {"TModule_TOrb_CmyColor_Default", NodeTree<TResourceToken_CanNode_VK3NT8R5, 0xC200000>,
     Create<TModule_TOrb_CmyColor_Default>},
    {"TModule_TOrb_Projection_Default", NodeTree<TResourceToken_CanNode_VK3NT8R5, 0xC300000>,
     Create<TModule_TOrb_Projection_Default>},
    {"TModule_TOrb_ZoomFocus_Default", NodeTree<TResourceToken_CanNode_VK3NT8R5, 0xC100000>,
     Create<TModule_TOrb_ZoomFocus_Default>},
    {"TModule_TOrb_PanTilt_86420370", TModule_TOrb_PanTilt_86420370::RequirementTree,
     Create<TModule_TOrb_PanTilt_86420370>},
    {"TModule_TOrb_CmyColor_73916107", TModule_TOrb_CmyColor_73916107::RequirementTree,
     Create<TModule_TOrb_CmyColor_73916107>},
    {"TModule_TOrb_ZoomFocus_73916119", TModule_TOrb_ZoomFocus_73916119::RequirementTree,
     Create<TModule_TOrb_ZoomFocus_73916119>},
    {"TModule_TOrb_Projection_73916118", TModule_TOrb_Projection_73916118::RequirementTree,
     Create<TModule_TOrb_Projection_73916118>},
    {"TModule_TOrb_Projection_73916128", NodeTree<TResourceToken_CanNode_IdBusTermination, 0xC300000>,
     Create<TModule_TOrb_Projection_73916128>},
    {"TModule_TOrb_Ui_86420370", nullptr, nullptr},
};

// The node resources made by node type, with their names (identifier:node number).
struct NodeKind {
    // A function, because Class is defined in another source file and its value is no constant
    // expression here.
    uint16_t (*nodeType)();
    const char* nameFormat;
    TResource_CanNode_Base* (*create)(const char* name, uint32_t identifier, uint16_t number);
};

template <class Node>
uint16_t TypeOf()
{
    return Node::Class.nodeType;
}

template <class Node>
TResource_CanNode_Base* CreateNode(const char* name, uint32_t identifier, uint16_t number)
{
    return new Node(name, identifier, number);
}

// The termination class has no row, since it is made from a node's termination flag and not from a
// node type.
const NodeKind NodeKinds[] = {
    {TypeOf<TResource_CanNode_VK3NT8R5>, "VK3NT8R5 %x:%x", CreateNode<TResource_CanNode_VK3NT8R5>},
    {TypeOf<TResource_CanNode_TORB_Bridge>, "TORB bridge %x:%x", CreateNode<TResource_CanNode_TORB_Bridge>},
    {TypeOf<TResource_CanNode_TORB_M3_UI128x64>, "TORB M3 UI128x64 %x:%x",
     CreateNode<TResource_CanNode_TORB_M3_UI128x64>},
};

uint16_t Le16(const uint8_t* p)
{
    // Low byte first: 07 05 gives 0x0507.
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

TResourceTokenModuleDriver::TResourceTokenModuleDriver(int32_t number) : m_number(number)
{
    SetName("Module driver: %d", static_cast<int>(number));
}

BusManagerTask* BusManagerTask::GetInstance()
{
    KDLockGuard guard(SingletonLock::lock());
    if (instance == nullptr) instance = new BusManagerTask();
    ++instanceUses;
    return instance;
}

// Lowers the use count without deleting the instance.
void BusManagerTask::ReleaseInstance()
{
    KDLockGuard guard(SingletonLock::lock());
    if (instanceUses > 0) --instanceUses;
}

// Replaces a row in place, so its position and driver number stay. Call it before the first
// GetInstance: the constructor builds the trees once, and a row whose tree is null then is skipped
// by Bind for good.
bool BusManagerTask::InstallDriverKind(const DriverFactory& kind)
{
    for (DriverFactory& row : FactoryTable) {
        if (std::strcmp(row.className, kind.className) == 0) {
            row = kind;
            return true;
        }
    }
    return false;
}

const DriverFactory* BusManagerTask::Factories()
{
    return FactoryTable;
}

BusManagerTask::BusManagerTask() : GeneralModule("BusManager Task"), m_bus(new TResource_Can()), m_kdbus(KDBus::GetInstance())
{
    m_nodeLock.create();
    m_bus->AddRef();
    for (const DriverFactory& factory : FactoryTable) {
        // Numbers start at 1, so driver n is row n - 1; Bind relies on this for the termination
        // driver.
        m_factories[m_factoryCount].token = new TResourceTokenModuleDriver(m_factoryCount + 1);
        m_factories[m_factoryCount].tree = factory.tree != nullptr ? factory.tree() : nullptr;
        ++m_factoryCount;
    }
    rtos::ConsolePuts("Module drivers installed:\n");
    for (const DriverFactory& factory : FactoryTable) rtos::ConsolePrintf("%s\n", factory.className);
}

// Takes things down in order of use: first the observer and timer that bring in work, then the
// drivers, then the node resources they may still hold, including parked ones, and last the bus.
BusManagerTask::~BusManagerTask()
{
    if (m_statusObserver != NoObserver) m_kdbus->RemoveObserver(&m_statusObserver);
    m_tickTimer.stop();
    m_tickTimer.detach();
    for (FactoryEntry& entry : m_factories) {
        delete entry.tree;
        delete entry.token;
    }
    rtos::ConsolePuts("Stoping running drivers\n");
    for (TModule_Base* driver : m_drivers) delete driver;
    for (CanNodeEntry& entry : m_nodes) {
        if (entry.resource != nullptr) entry.resource->Release(1);
        delete entry.terminationResource;
    }
    for (auto& parked : m_parkedNodes) parked.second->Release(1);
    m_bus->Release(0);
    KDBus::ReleaseInstance();
}

std::vector<CanNodeEntry> BusManagerTask::Nodes()
{
    // The caller gets a copy and can walk it without holding the lock.
    KDLockGuard guard(m_nodeLock);
    return m_nodes;
}

void BusManagerTask::OnNodeStatusFrame(const CanFrame& frame)
{
    // Outside phase 1 frames are ignored, so the node list cannot grow during firmware validation.
    if (m_phase != 1 || frame.length != 5 || (frame.identifier & 0xFFF) != 0) return;
    uint16_t type = Le16(frame.data);
    uint16_t number = Le16(frame.data + 2);
    KDLockGuard guard(m_nodeLock);
    for (CanNodeEntry& entry : m_nodes) {
        // All three values must agree; a node that reports another type or number gets an entry of
        // its own.
        if (entry.identifier == frame.identifier && entry.nodeType == type && entry.nodeNumber == number) {
            entry.lastSeen = m_scanRound;
            return;
        }
    }
    // Only recorded here, with isNew set; ScanAndBind creates the resource on a later tick. Byte 4
    // is split into its low seven bits and its top bit, so 0x85 gives 5 and 1.
    m_nodes.push_back(CanNodeEntry{frame.identifier, type, number, m_scanRound, static_cast<uint8_t>(frame.data[4] & 0x7F),
                                   static_cast<uint8_t>(frame.data[4] >> 7), 1, nullptr, nullptr});
    m_countdown = SettleTicks;
    // The node numbers make the random delays (of the lamp strike) differ between fixtures.
    rtos::SeedRandom(static_cast<uint32_t>(rtos::Random()) + number);
}

void BusManagerTask::OnTick(const TimingMsg&)
{
    // Taken before the previous phase is overwritten, so it is true just for the first tick of a
    // phase.
    bool changed = m_phase != m_previousPhase;
    m_previousPhase = m_phase;
    // Counted down before the phase's work, so activity in this tick can refill it.
    if (m_countdown > 0) m_countdown = m_countdown - 1;
    if (m_phase == 1) {
        ScanAndBind();
    } else if (m_phase == 2) {
        ValidateFirmware(changed);
    }
    // Every tenth tick starts a new scan round, the unit in which lastSeen is measured.
    if (--m_secondDivider <= 0) {
        m_secondDivider = 10;
        ++m_scanRound;
    }
}

// Gives an entry its resource, either a parked one or a new one. An unlisted node type leaves the
// resource null, and the other methods skip such entries.
void BusManagerTask::CreateResource(CanNodeEntry& entry)
{
    char name[40];
    unsigned identifier = static_cast<unsigned>(entry.identifier);
    unsigned number = entry.nodeNumber;
    TResource_CanNode_Base* resource = nullptr;
    NodeKey key{entry.identifier, entry.nodeNumber};
    auto parked = m_parkedNodes.find(key);
    // The type must agree as well, since the key holds only identifier and number.
    if (parked != m_parkedNodes.end() && parked->second->NodeType() == entry.nodeType) {
        // Back after it was dropped: its driver still holds this resource.
        resource = parked->second;
        m_parkedNodes.erase(parked);
    } else {
        for (const NodeKind& kind : NodeKinds) {
            if (kind.nodeType() != entry.nodeType) continue;
            std::snprintf(name, sizeof name, kind.nameFormat, identifier, number);
            resource = kind.create(name, entry.identifier, entry.nodeNumber);
        }
        if (resource != nullptr) {
            // The resource joins the bus before its task starts.
            TResource_Base::AddChild(m_bus, resource);
            resource->start(TResource_CanNode_Base::Priority, TResource_CanNode_Base::StackBytes);
        }
    }
    entry.resource = resource;
    if (entry.termination != 0) {
        // Node c200000 with number 5 yields "IdBusTermination c300000:6".
        std::snprintf(name, sizeof name, "IdBusTermination %x:%x", identifier + TerminationOffset, number + 1);
        entry.terminationResource = new TResource_CanNode_IdBusTermination(
            name, entry.identifier + TerminationOffset, static_cast<uint16_t>(entry.nodeNumber + 1));
        // The set remembers nodes already counted, so one that disappears and returns does not ask
        // for a second termination driver.
        if (m_terminatedNodes.insert(key).second) ++m_terminationCount;
    }
}

void BusManagerTask::ScanAndBind()
{
    std::vector<TResource_Base*> lost;
    {
        KDLockGuard guard(m_nodeLock);
        for (CanNodeEntry& entry : m_nodes) {
            if (entry.isNew == 0) continue;
            m_countdown = SettleTicks;
            entry.isNew = 0;
            CreateResource(entry);
        }
        for (auto entry = m_nodes.begin(); entry != m_nodes.end();) {
            // A node is lost once its last frame is more than LostAfterRounds rounds away.
            int difference = std::abs(static_cast<int>(entry->lastSeen) - static_cast<int>(m_scanRound));
            if (difference <= LostAfterRounds) {
                ++entry;
                continue;
            }
            // A claimed resource is still in its driver's hands, so it is parked for the node's
            // return; unclaimed ones are released below.
            if (entry->resource != nullptr && entry->resource->IsClaimed()) {
                m_parkedNodes[NodeKey{entry->identifier, entry->nodeNumber}] = entry->resource;
            } else if (entry->resource != nullptr) {
                lost.push_back(entry->resource);
            }
            delete entry->terminationResource;
            entry = m_nodes.erase(entry);
            m_countdown = SettleTicks;
        }
    }
    // Releasing waits for the node's task to end: outside the lock the bus task goes on.
    for (TResource_Base* resource : lost) resource->Release(1);
    // While the bus reports unfinished work the settling time starts over.
    if (m_bus->Poll()) m_countdown = SettleTicks;
    Bind();
}

// Starts at most one matching driver per call. The first pass only scores the kinds; the winner's
// tree is then matched again with claiming on. A score of 0 means no match, and the strict
// comparison lets the earlier row win a tie.
void BusManagerTask::Bind()
{
    int best = -1;
    int32_t bestScore = 0;
    for (int i = 0; i < m_factoryCount; ++i) {
        if (m_factories[i].tree == nullptr) continue;
        int32_t score = TResourceTokenNode::Match(m_factories[i].tree, m_bus, false, 1);
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    if (best < 0) return;
    FactoryEntry& entry = m_factories[best];
    const DriverFactory& factory = FactoryTable[best];
    // If claiming fails, the tree stays in its row and is tried again on the next tick.
    if (TResourceTokenNode::Match(entry.tree, m_bus, true, 1) == 0) return;
    TModule_Base* driver = factory.create(entry.tree);
    // The old tree now belongs to the driver, so the row needs a new one.
    entry.tree = factory.tree();
    StartDriver(driver);
    m_countdown = SettleTicks;
    // Each bound driver lets one waiting termination driver start. It is created by count without
    // a match, because the termination resource is not added to the bus when it is made.
    if (m_terminationCount > 0) {
        FactoryEntry& termination = m_factories[TerminationDriver - 1];
        const DriverFactory& terminationFactory = FactoryTable[TerminationDriver - 1];
        TModule_Base* effect = terminationFactory.create(termination.tree);
        termination.tree = terminationFactory.tree();
        StartDriver(effect);
        --m_terminationCount;
    }
}

void BusManagerTask::StartDriver(TModule_Base* driver)
{
    // Listed before it starts, so the destructor will delete it.
    m_drivers.push_back(driver);
    driver->start(TModule_Base::Priority, TModule_Base::StackBytes);
}

// Takes one group from the pending set and makes it the upload target shared by all nodes.
void BusManagerTask::ReleaseNextGroup()
{
    if (m_pendingGroups.empty() || m_nodes.empty()) return;
    uint16_t group = *m_pendingGroups.begin();
    m_pendingGroups.erase(m_pendingGroups.begin());
    TResource_CanNode_Base::SetUploadTargetGroup(group);
}

// The first tick of the phase permits uploads, collects the groups and releases one. Later ticks
// wait while a node is uploading, then release the next group, and finish when none is left.
void BusManagerTask::ValidateFirmware(bool changed)
{
    KDLockGuard guard(m_nodeLock);
    if (changed) {
        m_countdown = SettleTicks;
        // The nodes compare their upload group with the one released: release groups.
        for (CanNodeEntry& entry : m_nodes) {
            if (entry.resource == nullptr) continue;
            entry.resource->SetUploadPermitted(true);
            m_pendingGroups.insert(entry.resource->UploadGroup());
        }
        ReleaseNextGroup();
        return;
    }
    float minimum = 100.0f;
    int uploading = 0;
    for (CanNodeEntry& entry : m_nodes) {
        if (entry.resource == nullptr || !entry.resource->IsUploading()) continue;
        m_countdown = SettleTicks;
        float progress = entry.resource->GetUploadProgress();
        // The slowest node sets the progress: 80 and 35 show as 35.
        if (progress < minimum) minimum = progress;
        ++uploading;
    }
    if (uploading > 0) {
        m_progress = minimum;
    } else if (!m_pendingGroups.empty() && !m_nodes.empty()) {
        ReleaseNextGroup();
    } else {
        m_progress = 100.0f;
        // Ends the settling time at once, so OnMainsValidateFirmware can report done on its next
        // call.
        m_countdown = 0;
    }
}

// The timer is not periodic, so ticks go on only while the state handlers keep calling this.
void BusManagerTask::KeepTicking()
{
    if (!m_tickTimer.isActive()) m_tickTimer.start();
}

int BusManagerTask::OnOtherState(bool first)
{
    if (first) m_tickTimer.stop();
    return HandlerDone;
}

int BusManagerTask::OnCommonInitialization(bool first)
{
    if (first) {
        m_phase = 1;
        m_countdown = SettleTicks;
        // The state can be entered again, so the timer is attached just once, and the observer is
        // added only if none is registered.
        if (!m_timerAttached) {
            m_tickTimer.setPeriodic(false);
            m_tickTimer.setPeriod(TickSeconds);
            m_tickTimer.setHandler(MsgHandler::bind<&BusManagerTask::OnTick>(this));
            m_tickTimer.attach(*this);
            m_timerAttached = true;
        }
        if (m_statusObserver == NoObserver) {
            m_kdbus->AddObserver(StatusIdentifier, StatusMask,
                                 CanObserverCallback::bind<&BusManagerTask::OnNodeStatusFrame>(this), &m_statusObserver);
        }
    }
    KeepTicking();
    // The first call has just set the countdown and therefore reports busy.
    return !first && m_countdown == 0 ? HandlerDone : HandlerBusy;
}

int BusManagerTask::OnMainsValidateFirmware(bool first)
{
    if (first) {
        m_progress = 0.0f;
        m_phase = 2;
        m_countdown = SettleTicks;
    }
    KeepTicking();
    // Busy until ValidateFirmware, run from the ticks, has brought the countdown to 0.
    if (first || m_countdown != 0) return HandlerBusy;
    m_progress = 100.0f;
    return HandlerDone;
}

int BusManagerTask::OnMainsInitialization(bool first)
{
    // In phase 3 a tick only moves the counters.
    if (first) m_phase = 3;
    KeepTicking();
    return HandlerDone;
}

int BusManagerTask::OnMainsStartMotors(bool first)
{
    if (first) m_phase = 3;
    KeepTicking();
    return HandlerDone;
}

int BusManagerTask::OnMainsAttachAndRun(bool first)
{
    if (first) {
        m_phase = 3;
        if (m_statusObserver != NoObserver) m_kdbus->RemoveObserver(&m_statusObserver);
        // Resetting the handle lets common initialization register again and keeps the destructor
        // from removing it twice.
        m_statusObserver = NoObserver;
    }
    return HandlerDone;
}

int BusManagerTask::OnErrorFailSafe(bool first)
{
    if (first) {
        // The observer stays registered here, but phase 3 makes it ignore frames.
        m_phase = 3;
        m_tickTimer.stop();
    }
    return HandlerDone;
}
