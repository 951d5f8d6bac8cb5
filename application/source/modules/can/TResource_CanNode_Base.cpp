/*
 * Runs one task per CAN node, which in each pass takes a step of the upload state machine, then
 * polls the node and services its EEPROM images unless an upload is under way. Polling repeats the
 * version and item reads until their counters are full, which makes the node settled. An upload
 * leaves state 0 only for a settled, permitted node of the target group; it then compares
 * revisions, enters the boot loader, sends and programs each sector, and starts the application.
 * The target group, the retry budget and the finishing lock are shared between nodes. Release must
 * stop the task before the children go.
 */
#include "modules/can/TResource_CanNode_Base.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "framework/errors/IntegrityError.h"
#include "modules/can/KDBus.h"
#include "modules/can/TResource_Eeprom.h"
#include "platform/Console.h"
#include "platform/Semaphores.h"
#include "platform/Tasks.h"
#include "storage/files/KDFile.h"

namespace {

constexpr rtos::Value FastPass = 10000;     // microseconds while work is pending
constexpr rtos::Value SlowPass = 1000000;   // once settled
constexpr rtos::Value ReleaseWaitStep = 10000;
constexpr int ReleaseWaitSteps = 500;       // the node task ends within a pass and a bus read

// What the base constructor makes by node type.
struct NodeTypeChildren {
    uint16_t nodeType;
    uint32_t internalEeprom;  // bytes, 0 = none
    uint32_t externalEeprom;
    bool nodeTemperature;
    const char* bootFile;  // below "i:/vol0/data/app/bin/", queued by the upload
    uint32_t bootArea;
    int64_t bootRevision;
};

// A node type without a row gets no children and no boot loader job from the base constructor.
constexpr NodeTypeChildren TypeChildren[] = {
    {0x506, 0x2000, 0x800, true, "XE_BL_newID_test_rev60.bin", 0x4000, 60},
    {0x507, 0x2000, 0, true, "XE_BL_newID_test_rev60.bin", 0x4000, 60},
    {0x518, 0x800, 0, true, "XE_BL_newID_test_rev60.bin", 0x4000, 60},
    {0x1002, 0x800, 0, true, "R4F_Bootloader_test_rev37.bin", 0x10000, 37},
    {0x2000, 0, 0, false, "M3_UI128x64_Boot_rev121.bin", 0x3C00, 121},
};

// Nodes of other groups stay in state 0 even when permitted, so groups can be uploaded one after
// another.
uint16_t uploadTargetGroup = 0;
// Shared by every node's upload: a failure costs one unit, a good step refills it.
std::atomic<int32_t> uploadBudget{TResource_CanNode_Base::UploadBudget};
// Nodes finishing a job pass it one at a time.
rtos::Semaphore uploadLock = nullptr;

const NodeTypeChildren* ChildrenOf(uint16_t nodeType)
{
    for (const NodeTypeChildren& entry : TypeChildren) {
        if (entry.nodeType == nodeType) return &entry;
    }
    return nullptr;
}

// Low byte first: 0x34, 0x12 gives 0x1234.
uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Register offsets that are joined to the node identifier by OR, so the identifier must have these
// bits clear.
enum : uint32_t {
    BlockData = 0x080, BlockReady = 0x081, BlockSum = 0x083, BlockAdvance = 0x084, BlockAvailable = 0x085,
    BlockReadBack = 0x087,
};
constexpr uint32_t BlockSize = 256;
constexpr int ReadyPolls = 1000;
enum : uint32_t { FlashSelect = 0x200, FlashGeometry = 0x201, FlashProgram = 0x202, FlashState = 0x203 };
// A node that does not echo the selected kind or never reports its flash ready gives
// up after this many polls (each a bus read of at most 60 ms).
constexpr int FlashPolls = 200;
// A node that stops answering ends the wait sooner.
constexpr int FlashUnanswered = 10;
constexpr uint8_t LastItemKind = 18;

void PutLe16(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

// The block checksum: running sums over the block padded with zeros to 256 bytes.
struct BlockChecksum {
    uint32_t sum1 = 0;
    uint32_t sum2 = 0;
    uint32_t count = 0;
    // The second sum adds up the first after each byte, which makes it depend on the order: bytes
    // 1, 2 give sums 3 and 4, bytes 2, 1 give 3 and 5.
    void Add(uint8_t byte)
    {
        sum1 += byte;
        sum2 += sum1;
        ++count;
    }
    // Pads before comparing, so it belongs after the last data byte. Zeros still raise the second
    // sum: bytes 1, 2 end at 4 + 254 * 3 = 766.
    bool Matches(const uint8_t reply[4])
    {
        while (count < BlockSize) Add(0);
        // Only the low 16 bits are compared. The first sum fits, at most 256 * 255 = 65280, but
        // the second can reach 8388480 and wraps.
        return Le16(reply) == static_cast<uint16_t>(sum1) && Le16(reply + 2) == static_cast<uint16_t>(sum2);
    }
};

// Holds the mutex until its scope ends, so each early return gives it back.
class MutexGuard {
public:
    explicit MutexGuard(rtos::Semaphore mutex) : m_mutex(mutex) { reportIntegrityError(rtos::SynchronousReceive(m_mutex, nullptr)); }
    ~MutexGuard() { reportIntegrityError(rtos::ReleaseSemaphore(m_mutex)); }

private:
    rtos::Semaphore m_mutex;
};

}  // namespace

TResource_CanNode_Base::TResource_CanNode_Base(const char* name, uint32_t nodeIdentifier, uint16_t nodeNumber,
                                               uint16_t nodeType, uint16_t uploadGroup)
    : GeneralTask(name),
      TResource_Base(nodeIdentifier),
      m_nodeIdentifier(nodeIdentifier),
      m_nodeNumber(nodeNumber),
      m_nodeType(nodeType),
      m_uploadGroup(uploadGroup)
{
    std::memset(m_items, 0xFF, sizeof m_items);
    // Starts at zero, so Pause sleeps its full time unless Release posts the semaphore.
    reportIntegrityError(rtos::CreateSemaphore(0, &m_wake));
    reportIntegrityError(rtos::CreateBinarySemaphore(&m_transferMutex));
    reportIntegrityError(rtos::CreateBinarySemaphore(&m_jobMutex));
    // The first node creates the lock for all nodes.
    if (uploadLock == nullptr) reportIntegrityError(rtos::CreateBinarySemaphore(&uploadLock));
    const NodeTypeChildren* children = ChildrenOf(nodeType);
    if (children == nullptr) return;
    // Must be set before the job is added: AreaOf reads it for kind 1, and a size of zero would
    // queue nothing.
    m_bootLoaderArea = children->bootArea;
    AddUploadJob((std::string(ImageFolder) + children->bootFile).c_str(), 1, children->bootRevision);
    if (children->internalEeprom != 0) {
        m_internalEeprom = new TResource_Eeprom(this, nodeIdentifier, false, children->internalEeprom);
    }
    if (children->externalEeprom != 0) {
        m_externalEeprom = new TResource_Eeprom(this, nodeIdentifier, true, children->externalEeprom);
    }
    NodeChildFactory temperature = GetNodeChildFactory(NodeChildKind::Temperature);
    if (children->nodeTemperature && temperature != nullptr) {
        m_nodeTemperature = temperature(nodeIdentifier | CanNodeCommand::Temperature, 1);
    }
    // The link takes one reference on each child, which ReleaseChildren gives back.
    for (TResource_Base* child : {static_cast<TResource_Base*>(m_internalEeprom),
                                  static_cast<TResource_Base*>(m_externalEeprom), m_nodeTemperature}) {
        if (child != nullptr) TResource_Base::AddChild(this, child);
    }
}

// The task waits on m_wake and takes both mutexes, so it must have ended before they are closed.
TResource_CanNode_Base::~TResource_CanNode_Base()
{
    if (m_wake != nullptr) rtos::CloseSemaphore(m_wake);
    if (m_transferMutex != nullptr) rtos::CloseSemaphore(m_transferMutex);
    if (m_jobMutex != nullptr) rtos::CloseSemaphore(m_jobMutex);
}

// Kinds without a factory and factories that return null use up no slot. Entries beyond
// MaxChildren are ignored.
void TResource_CanNode_Base::AddClassChildren(const CanNodeChild* children, int count)
{
    for (int i = 0; i < count && m_classChildCount < MaxChildren; ++i) {
        NodeChildFactory factory = GetNodeChildFactory(children[i].kind);
        if (factory == nullptr) continue;
        TResource_Base* child = factory(m_nodeIdentifier | children[i].offset, children[i].number);
        if (child == nullptr) continue;
        m_classChildren[m_classChildCount++] = child;
        TResource_Base::AddChild(this, child);
    }
}

void TResource_CanNode_Base::SetUploadTargetGroup(uint16_t group)
{
    uploadTargetGroup = group;
}

uint16_t TResource_CanNode_Base::UploadTargetGroup()
{
    return uploadTargetGroup;
}

// Permission and a matching group already count, so callers see an upload coming before the
// machine has left state 0.
bool TResource_CanNode_Base::IsUploading() const
{
    // Until the machine is back in state 0 (the application started) the node counts.
    return (m_uploadGroup == uploadTargetGroup && m_uploadPermitted) || m_uploadState != 0;
}

void TResource_CanNode_Base::EnterBootLoader()
{
    const uint8_t mode[1] = {CanNodeMode::BootLoader};
    // The result is dropped because the state machine reads the mode back on its next pass and
    // asks again if it has not changed.
    if (IsEnabled()) Bus()->SendAcknowledged(m_nodeIdentifier | CanNodeCommand::RunControl, mode, 1);
}

void TResource_CanNode_Base::StartApplication()
{
    const uint8_t mode[1] = {CanNodeMode::Application};
    if (IsEnabled()) Bus()->SendAcknowledged(m_nodeIdentifier | CanNodeCommand::RunControl, mode, 1);
}

void TResource_CanNode_Base::Pause(rtos::Value micros)
{
    // The fraction counts in units of 1/2^32 second: 10000 microseconds become 0 s and 42949672,
    // while 1000000 become 1 s and 0. The shift needs 64 bits.
    rtos::Time limit{static_cast<int32_t>(micros / 1000000), static_cast<uint32_t>((uint64_t{micros % 1000000} << 32) / 1000000)};
    // Ends early when Release posts m_wake, so a stop does not have to wait out a slow pass.
    rtos::TimedSynchronousReceive(m_wake, nullptr, &limit);
}

void TResource_CanNode_Base::run()
{
    while (!m_stopRequested) {
        // A disabled node costs no bus traffic, but its task stays alive and looks again every
        // second.
        if (!IsEnabled()) {
            Pause(SlowPass);
            continue;
        }
        UploadStateMachine();
        // While an upload runs the status poll stays away from the node; waiting for
        // the permission (state 0) it goes on, since the machine needs a settled node.
        if (IsUploading() && m_uploadState != 0) {
            Pause(FastPass);
            continue;
        }
        // A lost node is polled at the slow pace until it answers again.
        bool pending = PollStatus() && !m_lost;
        ServiceImage(&m_internalEeprom, &pending);
        ServiceImage(&m_externalEeprom, &pending);
        if (!m_stopRequested) Pause(pending ? FastPass : SlowPass);
    }
    // The task's last write to the object: Release waits for this flag before it frees the
    // children.
    m_taskEnded = true;
}

void TResource_CanNode_Base::ServiceImage(TResource_Eeprom** image, bool* pending)
{
    if (*image == nullptr || m_stopRequested) return;
    if ((*image)->IsEnabled()) {
        // Pending is only ever set here, never cleared, so work reported by the status poll or the
        // other image is kept.
        if ((*image)->Service()) *pending = true;
        return;
    }
    // An image that disabled itself (its first write failed) leaves the tree.
    TResource_Eeprom* dropped = *image;
    *image = nullptr;
    // The caller's pointer is cleared beforehand, because this call may delete the image.
    dropped->Release(1);
}

void TResource_CanNode_Base::ReleaseChildren()
{
    for (int i = 0; i < m_classChildCount; ++i) {
        // A child that a driver still references outlives this call; once disabled, its register
        // access ends instead of retrying.
        m_classChildren[i]->SetEnabled(false);
        m_classChildren[i]->Release(1);
        m_classChildren[i] = nullptr;
    }
    m_classChildCount = 0;
    for (TResource_Base** child : {reinterpret_cast<TResource_Base**>(&m_internalEeprom),
                                   reinterpret_cast<TResource_Base**>(&m_externalEeprom), &m_nodeTemperature}) {
        if (*child == nullptr) continue;
        TResource_Base* released = *child;
        *child = nullptr;
        released->SetEnabled(false);
        released->Release(1);
    }
}

// A flag other than zero takes the node down: stop the task, wait for it, release the children.
// Zero only drops a reference, as a token does when it unbinds.
void TResource_CanNode_Base::Release(int flag)
{
    if (flag != 0) {
        // The node task may be inside a bus exchange (holding the bus's read lock) or
        // servicing an image: stop it first and free what it uses only once it ended.
        m_stopRequested = true;
        // Also cuts short the polls in SelectImage and ReadFlashState, which test this flag, so
        // the task reaches its stop test sooner.
        SetEnabled(false);
        for (int i = 0; i < m_classChildCount; ++i) m_classChildren[i]->SetEnabled(false);
        for (TResource_Base* child : {static_cast<TResource_Base*>(m_internalEeprom),
                                      static_cast<TResource_Base*>(m_externalEeprom), m_nodeTemperature}) {
            if (child != nullptr) child->SetEnabled(false);
        }
        // The node task must not wait for itself: its end flag could not be set while it is in
        // here.
        if (task() != nullptr && rtos::CurrentTask() != task()) {
            rtos::ReleaseSemaphore(m_wake);
            // Waits at most 500 * 10 ms = 5 s.
            for (int step = 0; step < ReleaseWaitSteps && !m_taskEnded; ++step) rtos::usleep(ReleaseWaitStep);
        }
        ReleaseChildren();
    }
    // While a child is still held by a driver the node stays in the tree; Detach climbs back to it
    // when its last child leaves.
    TResource_Base::Release(flag);
}

// Returns whether the bus was used, not whether the read succeeded; false means the counter was
// already full. Bytes 01 00 3C 00 00 00 01 decode to word 1, revision 60 and flag true.
bool TResource_CanNode_Base::PollVersion(uint32_t command, Version* version, uint8_t* counter)
{
    if (*counter >= SettleReads) return false;
    uint8_t data[7] = {};
    uint32_t length = 7;
    Version read;
    if (Bus()->Read(m_nodeIdentifier | command, data, &length) == KDBus::Ok) {
        read.word = Le16(data);
        read.revision = Le16(data + 2) | static_cast<uint32_t>(Le16(data + 4)) << 16;
        read.flag = data[6] != 0;
        // A changed answer restarts the count, so the counter fills only after SettleReads equal
        // answers.
        if (read.word != version->word || read.revision != version->revision || read.flag != version->flag) *counter = 0;
    } else {
        // When the long form fails, the word alone is asked for. If that fails too, nothing is
        // counted, so a version that is not answered keeps the node unsettled.
        length = 2;
        if (Bus()->Read(m_nodeIdentifier | command, data, &length) != KDBus::Ok) return true;
        read.word = Le16(data);
        read.revision = 0;
        read.flag = false;
        if (read.word != version->word) *counter = 0;
    }
    *version = read;
    ++*counter;
    return true;
}

void TResource_CanNode_Base::PollItem(int item)
{
    if (item >= m_itemCount || m_itemSettle[item] >= SettleReads) return;
    uint8_t data[8] = {};
    uint32_t length = 8;
    // Item registers lie two apart: item 3 is read at FirstItem + 6.
    if (Bus()->Read(m_nodeIdentifier | (CanNodeCommand::FirstItem + 2u * item), data, &length) == KDBus::Ok) {
        if (std::memcmp(data, m_items[item], 8) != 0) m_itemSettle[item] = 0;
        std::memcpy(m_items[item], data, 8);
    }
    // A failed read still counts: an item a node never answers must not keep it unsettled.
    ++m_itemSettle[item];
}

void TResource_CanNode_Base::UpdateSettled()
{
    bool settled = m_bootSettle >= SettleReads && m_appSettle >= SettleReads;
    for (int item = 0; item < m_itemCount; ++item) {
        if (m_itemSettle[item] < SettleReads) settled = false;
    }
    m_settled = settled;
}

void TResource_CanNode_Base::PollNodeStatus()
{
    uint8_t data[5] = {};
    uint32_t length = 5;
    bool good = Bus()->Read(m_nodeIdentifier | CanNodeCommand::Status, data, &length) == KDBus::Ok;
    // The top bit of the mode byte is masked off before the comparison.
    if (good && (data[4] & 0x7F) == CanNodeMode::Application) {
        if (!m_nodeRunning) {
            if (m_lostErrorId != NoError) ClearError(m_lostErrorId);
            m_nodeRunning = true;
        }
        m_lost = false;
        m_misses = 0;
        // An unsettled node goes on to a new round. A settled one keeps the step here, so from now
        // on only its status is read.
        if (!m_settled) m_pollStep = StatusStep + 1;
        return;
    }
    // The step stays on the status read until the node answers. The next round then passes over
    // the full counters without bus reads and settles the node again.
    m_settled = false;
    // MissLimit misses are tolerated and the next one marks the node lost. MarkLost clears
    // m_nodeRunning, so further misses do not raise the error again.
    if (m_misses < MissLimit) {
        ++m_misses;
    } else if (m_nodeRunning) {
        MarkLost();
    }
}

void TResource_CanNode_Base::MarkLost()
{
    if (m_lostErrorId != NoError) SetError(m_lostErrorId);
    m_nodeRunning = false;
    m_lost = true;
}

// Ends the climb through the parents that a child's failed register write begins.
void TResource_CanNode_Base::ReportUnreachable()
{
    MarkLost();
}

void TResource_CanNode_Base::AbandonUpload()
{
    rtos::ConsolePrintf("0x%x No answer, left out of the firmware validation\n", static_cast<unsigned>(m_nodeIdentifier));
    if (m_uploadState > 4 && m_uploadState < 9) GiveTransfer();  // the transfer is held from state 5 to 9
    FreeImage();
    {
        MutexGuard guard(m_jobMutex);
        // With the jobs and the permission gone, the next upload needs both again.
        m_jobs.clear();
    }
    m_uploadPermitted = false;
    m_modeSwitchSteps = 0;
    m_uploadState = 0;
    MarkLost();
}

// One step per call; steps with nothing to do are passed over within the call.
bool TResource_CanNode_Base::PollStatus()
{
    // Steps 0 and 1 read the versions, those below StatusStep the items, StatusStep the node
    // status, and any step above it closes the round.
    for (;;) {
        int32_t step = m_pollStep;
        if (step > StatusStep) {
            m_pollStep = 0;
            // Answers one byte short or a version that changes with each read keep a
            // node unsettled: in the validation that may not last.
            if (m_settled) {
                m_unsettledPasses = 0;
            } else if (m_uploadState == 0 && m_uploadPermitted && m_uploadGroup == uploadTargetGroup &&
                       ++m_unsettledPasses >= SettlePassLimit) {
                AbandonUpload();
            }
            break;
        }
        if (step == 0 || step == 1) {
            bool exchanged = step == 0 ? PollVersion(CanNodeCommand::BootVersion, &m_bootVersion, &m_bootSettle)
                                       : PollVersion(CanNodeCommand::AppVersion, &m_appVersion, &m_appSettle);
            m_pollStep = step + 1;
            // A step that used the bus ends the call, which spreads a round of reads over several
            // passes.
            if (exchanged) break;
            continue;
        }
        if (step < StatusStep) {
            int item = step - 2;
            // Tested before PollItem, which raises the count and could make the item look full
            // already.
            bool exchanges = item < m_itemCount && m_itemSettle[item] < SettleReads;
            PollItem(item);
            m_pollStep = step + 1;
            UpdateSettled();
            if (exchanges) break;
            continue;
        }
        // The round then closes without a status read, so misses are not counted while the status
        // is blocked.
        if (m_statusBlocked) {
            m_pollStep = step + 1;
            continue;
        }
        PollNodeStatus();
        break;
    }
    return !m_settled;
}

// Zero means that the kind has no area; AddUploadJob then queues nothing and still returns true.
uint32_t TResource_CanNode_Base::AreaOf(uint8_t kind) const
{
    if (kind == 1) return m_bootLoaderArea;
    if (kind == 2) return m_applicationArea;
    if (kind >= 3 && kind <= LastItemKind) return m_itemArea;
    return 0;
}

bool TResource_CanNode_Base::AddUploadJob(const char* fileName, uint8_t kind, int64_t revision)
{
    if (!KDFile::IsFile(fileName)) {
        rtos::ConsolePrintf("Bommer, file does not exist... (%s)\n", fileName);
        return false;
    }
    uint32_t size = AreaOf(kind);
    if (size == 0) return true;
    MutexGuard guard(m_jobMutex);
    // There is at most one job per kind: a new job replaces the old one and goes to the end of the
    // list.
    for (auto job = m_jobs.begin(); job != m_jobs.end(); ++job) {
        if (job->kind == kind) {
            m_jobs.erase(job);
            break;
        }
    }
    m_jobs.push_back(UploadJob{fileName, kind, size, 0, revision});
    return true;
}

// Weighted by bytes: a finished job of 16384 bytes beside an untouched one of 49152 gives 25
// percent. An empty list counts as complete.
float TResource_CanNode_Base::GetUploadProgress()
{
    MutexGuard guard(m_jobMutex);
    double done = 0;
    double size = 0;
    for (const UploadJob& job : m_jobs) {
        done += job.done;
        size += job.size;
    }
    return size == 0 ? 100.0f : static_cast<float>(done * 100.0 / size);
}

size_t TResource_CanNode_Base::UploadJobCount()
{
    MutexGuard guard(m_jobMutex);
    return m_jobs.size();
}

int32_t TResource_CanNode_Base::UploadRetryBudget()
{
    return uploadBudget.load();
}

// True means give up. fetch_sub returns the old value, so a budget of 3 answers false, false, then
// true and raises the upload error.
bool TResource_CanNode_Base::SpendBudget()
{
    if (uploadBudget.fetch_sub(1) - 1 > 0) return false;
    if (m_uploadErrorId != NoError) SetError(m_uploadErrorId);
    return true;
}

// Kinds 1 and 2 compare a version's revision number. Higher kinds compare 8 raw bytes in this
// machine's byte order, with kinds 3 to 18 using items 0 to 15, so the caller must check the range
// first.
bool TResource_CanNode_Base::JobRevisionMatches(const UploadJob& job)
{
    if (job.kind == 1) return static_cast<int64_t>(m_bootVersion.revision) == job.revision;
    if (job.kind == 2) return static_cast<int64_t>(m_appVersion.revision) == job.revision;
    uint8_t revision[8];
    std::memcpy(revision, &job.revision, sizeof revision);
    return std::memcmp(m_items[job.kind - 3], revision, sizeof revision) == 0;
}

bool TResource_CanNode_Base::LoadImage(const UploadJob& job)
{
    KDFile file;
    uint32_t size = 0;
    if (!KDFile::IsFile(job.fileName.c_str()) || file.Open(job.fileName.c_str(), KDFile::ModeRead) != 0 ||
        file.GetSize(&size) != 0) {
        rtos::ConsolePrintf("0x%x Error opening file\n", static_cast<unsigned>(m_nodeIdentifier));
        return false;
    }
    // A longer file is cut and a shorter one refused: for an area of 0x4000, a file of 0x5000
    // bytes loads its first 0x4000, and one of 0x3000 fails.
    if (size > job.size) size = job.size;
    if (size < job.size) {
        rtos::ConsolePrintf("0x%x Upload bin file is too small\n", static_cast<unsigned>(m_nodeIdentifier));
        file.Close();
        return false;
    }
    // The nothrow form turns a lack of memory into a false return that spends budget like any
    // other load failure.
    m_image.reset(new (std::nothrow) uint8_t[size]);
    if (m_image == nullptr) {
        rtos::ConsolePrintf("0x%x Error allocating buffer\n", static_cast<unsigned>(m_nodeIdentifier));
        file.Close();
        return false;
    }
    if (file.ReadAll(m_image.get(), static_cast<int32_t>(size)) != 0) {
        FreeImage();
        rtos::ConsolePrintf("0x%x Error reading file\n", static_cast<unsigned>(m_nodeIdentifier));
        file.Close();
        return false;
    }
    file.Close();
    return true;
}

void TResource_CanNode_Base::FreeImage()
{
    m_image.reset();
}

// Takes at most one state step per call. A step that fails leaves the state as it is, so the next
// pass repeats it until a budget or a step limit runs out.
void TResource_CanNode_Base::UploadStateMachine()
{
    enum : int32_t {
        Wait = 0, PickJob = 1, Compare = 2, BootLoader = 3, LoadFile = 4, TakeTransfer = 5, Geometry = 6,
        SendSector = 7, Program = 8, Finish = 9, Start = 10,
    };
    const unsigned id = static_cast<unsigned>(m_nodeIdentifier);
    UploadJob* job = nullptr;
    // The index holds from PickJob until Finish; the other states have no current job.
    if (m_uploadState > PickJob && m_uploadState < Start) job = &m_jobs[static_cast<size_t>(m_currentJob)];
    switch (m_uploadState) {
    case Wait:
        // Also without jobs: a permitted node must start its application.
        if (m_uploadPermitted && m_settled && m_uploadGroup == uploadTargetGroup) m_uploadState = PickJob;
        break;
    case PickJob: {
        MutexGuard guard(m_jobMutex);
        m_currentJob = -1;
        for (size_t i = 0; i < m_jobs.size(); ++i) {
            // Jobs that were given up also have done equal to size, so they are not picked again.
            if (m_jobs[i].done != m_jobs[i].size) {
                m_currentJob = static_cast<int>(i);
                break;
            }
        }
        if (m_currentJob >= 0) {
            m_uploadState = Compare;
        } else {
            m_jobs.clear();
            m_uploadPermitted = false;
            // The node has to settle again before another upload can start.
            m_settled = false;
            m_uploadState = Start;
        }
        break;
    }
    case Compare:
        if (job->kind >= 1 && job->kind <= LastItemKind) {
            // A revision the node already reports ends the job without a transfer: a boot loader
            // job for revision 60 is skipped if the node answers 60.
            if (JobRevisionMatches(*job)) {
                MutexGuard guard(m_jobMutex);
                job->done = job->size;
                m_uploadState = PickJob;
                break;
            }
            // New boot loader or application code makes the application version and the items
            // stale, so they are cleared and read afresh. An item job clears only its own entry.
            if (job->kind <= 2) {
                if (job->kind == 1) {
                    m_bootVersion = Version();
                    m_bootSettle = 0;
                }
                m_appVersion = Version();
                m_appSettle = 0;
                std::memset(m_items, 0xFF, sizeof m_items);
                std::memset(m_itemSettle, 0, sizeof m_itemSettle);
            } else {
                std::memset(m_items[job->kind - 3], 0xFF, 8);
                m_itemSettle[job->kind - 3] = 0;
            }
        }
        m_settled = false;
        m_uploadState = BootLoader;
        break;
    case BootLoader: {
        uint8_t data[5] = {};
        uint32_t length = 5;
        uploadBudget = UploadBudget;
        // Counts passes, with or without an answer, and is reset once the wanted mode is seen. A
        // node that stays silent or refuses to switch is abandoned.
        if (++m_modeSwitchSteps > ModeSwitchSteps) {
            AbandonUpload();
            break;
        }
        if (Bus()->Read(m_nodeIdentifier | CanNodeCommand::Status, data, &length) != KDBus::Ok) break;
        if ((data[4] & 0x7F) == CanNodeMode::BootLoader) {
            m_nodeRunning = false;
            m_modeSwitchSteps = 0;
            m_uploadState = LoadFile;
        } else {
            EnterBootLoader();
        }
        break;
    }
    case LoadFile:
        if (LoadImage(*job)) {
            m_uploadState = TakeTransfer;
        } else if (SpendBudget()) {
            // The image cannot be had: the job ends so that the next one and the
            // application start still happen.
            MutexGuard guard(m_jobMutex);
            job->done = job->size;
            m_uploadState = PickJob;
        }
        break;
    case TakeTransfer:
        // If the transfer is taken, the state stays and the next pass tries again without spending
        // budget.
        if (TryTakeTransfer()) m_uploadState = Geometry;
        break;
    case Geometry:
        // The result can be ignored: a failed selection leaves count and size at zero, which the
        // test below rejects. For a job of 0x4000 bytes, 64 sectors of 256 fit.
        SelectImage(job->kind);
        // The sectors are read out of an image of exactly the job's size.
        if (m_sectorSize == 0 || m_sectorSize > MaxSectorBytes || m_sectorCount * m_sectorSize != job->size) {
            rtos::ConsolePrintf("0x%x Flash geometry does not fit the image: %u sectors of %u bytes\n", id,
                                static_cast<unsigned>(m_sectorCount), static_cast<unsigned>(m_sectorSize));
            // Goes through Finish rather than PickJob, because the image is loaded and the
            // transfer is held by now.
            if (SpendBudget()) m_uploadState = Finish;
            break;
        }
        m_byteOffset = 0;
        m_sectorIndex = 0;
        uploadBudget = UploadBudget;
        m_uploadState = SendSector;
        break;
    case SendSector:
        {
            MutexGuard guard(m_jobMutex);
            // Progress covers only the sectors already programmed; the one about to be sent is not
            // counted.
            job->done = m_byteOffset;
        }
        if (WriteBlock(m_image.get() + m_byteOffset, m_sectorSize)) {
            m_uploadState = Program;
        } else {
            rtos::ConsolePrintf("0x%x Uploading sector: %x UPLOAD ERROR\n", id, static_cast<unsigned>(m_sectorIndex));
            if (SpendBudget()) m_uploadState = Finish;
        }
        break;
    case Program: {
        int32_t result = UploadWriteFlashSector(m_sectorIndex);
        bool last = m_sectorIndex + 1 >= m_sectorCount;
        if (result == 0) {
            uploadBudget = UploadBudget;
            if (!last) {
                // Index and offset move together, so sector n starts at n * m_sectorSize in the
                // image.
                ++m_sectorIndex;
                m_byteOffset += m_sectorSize;
                m_uploadState = SendSector;
            } else {
                m_uploadState = Finish;
            }
        } else if (last && job->kind == 1 && BootLoaderRestarted()) {
            // A restarted boot loader can no longer confirm its last sector, so its answer of kind
            // 0 is taken as success.
            m_uploadState = Finish;
        } else {
            // A last sector that never programs spends the budget like any other.
            rtos::ConsolePrintf("0x%x Write error at sector %u error %d\n", id, static_cast<unsigned>(m_sectorIndex),
                                static_cast<int>(result));
            // While budget remains, the same sector is programmed again without sending its data
            // again.
            if (SpendBudget()) m_uploadState = Finish;
        }
        break;
    }
    case Finish: {
        reportIntegrityError(rtos::SynchronousReceive(uploadLock, nullptr));
        reportIntegrityError(rtos::ReleaseSemaphore(uploadLock));
        FreeImage();
        GiveTransfer();
        MutexGuard guard(m_jobMutex);
        // Set after success and failure alike, so one failed job does not stop the ones behind it.
        job->done = job->size;
        m_uploadState = PickJob;
        break;
    }
    case Start: {
        uint8_t data[5] = {};
        uint32_t length = 5;
        if (++m_modeSwitchSteps > ModeSwitchSteps) {
            AbandonUpload();
            break;
        }
        if (Bus()->Read(m_nodeIdentifier | CanNodeCommand::Status, data, &length) != KDBus::Ok) break;
        if ((data[4] & 0x7F) == CanNodeMode::Application) {
            m_modeSwitchSteps = 0;
            m_nodeRunning = true;
            m_lost = false;
            m_statusBlocked = false;
            // Runs only once the node has confirmed application mode, and calls Start on the node
            // and everything below it.
            Notify();
            m_uploadState = Wait;
        } else {
            StartApplication();
        }
        break;
    }
    default:
        rtos::ConsolePrintf("0x%x TCanBase::UploadStateMachine statemachine error!\n", id);
        m_uploadState = Wait;
        break;
    }
}

// A transfer lasts over many passes, so it is owned through a flag; the mutex guards only each
// short access and each block.
bool TResource_CanNode_Base::TryTakeTransfer()
{
    MutexGuard guard(m_transferMutex);
    if (m_transferHeld) return false;
    m_transferHeld = true;
    return true;
}

void TResource_CanNode_Base::GiveTransfer()
{
    MutexGuard guard(m_transferMutex);
    m_transferHeld = false;
}

// Succeeds only if the node's sums match those of the bytes sent. The caller must have taken the
// transfer, and a block may not exceed 256 bytes, the length the checksum is padded to.
bool TResource_CanNode_Base::WriteBlock(const uint8_t* data, uint32_t length)
{
    MutexGuard guard(m_transferMutex);
    if (m_nodeIdentifier == 0 || !m_transferHeld) return false;
    uint8_t ready[1];
    uint32_t readyLength = 1;
    if (Bus()->Read(m_nodeIdentifier | BlockReady, ready, &readyLength) != KDBus::Ok || length > BlockSize) return false;
    BlockChecksum checksum;
    for (uint32_t offset = 0; offset < length; offset += 8) {
        // Frames carry at most 8 bytes: a length of 20 goes out as 8, 8 and 4.
        uint32_t piece = length - offset < 8 ? length - offset : 8;
        if (Bus()->SendAcknowledged(m_nodeIdentifier | BlockData, data + offset, piece) != KDBus::Ok) return false;
        for (uint32_t i = 0; i < piece; ++i) checksum.Add(data[offset + i]);
    }
    rtos::usleep(1000);
    uint8_t reply[4];
    uint32_t replyLength = 4;
    if (Bus()->Read(m_nodeIdentifier | BlockSum, reply, &replyLength) != KDBus::Ok) return false;
    return checksum.Matches(reply);
}

bool TResource_CanNode_Base::ReadBlock(uint8_t* buffer, uint32_t length)
{
    MutexGuard guard(m_transferMutex);
    if (m_nodeIdentifier == 0 || !m_transferHeld) return false;
    uint8_t available[1] = {};
    uint32_t availableLength = 1;
    if (Bus()->Read(m_nodeIdentifier | BlockAvailable, available, &availableLength) != KDBus::Ok || available[0] == 0) {
        return false;
    }
    BlockChecksum checksum;
    // After a failed piece the node's sums are still read, but the block is refused whatever they
    // say.
    bool error = false;
    for (uint32_t offset = 0; offset < length && !error; offset += 8) {
        uint32_t piece = length - offset < 8 ? length - offset : 8;
        if (Bus()->Read(m_nodeIdentifier | BlockReadBack, buffer + offset, &piece) != KDBus::Ok) {
            error = true;
            break;
        }
        for (uint32_t i = 0; i < piece; ++i) checksum.Add(buffer[offset + i]);
    }
    rtos::usleep(1000);
    uint8_t reply[4];
    uint32_t replyLength = 4;
    if (Bus()->Read(m_nodeIdentifier | BlockSum, reply, &replyLength) != KDBus::Ok) return false;
    if (error || !checksum.Matches(reply)) return false;
    // The advance is sent only after the sums match, and the block counts as read only if it is
    // acknowledged.
    return Bus()->SendAcknowledged(m_nodeIdentifier | BlockAdvance, nullptr, 0) == KDBus::Ok;
}

// Sends an advance after each answer of zero and polls again, up to 1000 times. A single failed
// read ends the wait.
bool TResource_CanNode_Base::WaitReady()
{
    MutexGuard guard(m_transferMutex);
    for (int poll = 0; poll < ReadyPolls; ++poll) {
        uint8_t ready[1] = {};
        uint32_t length = 1;
        if (Bus()->Read(m_nodeIdentifier | BlockReady, ready, &length) != KDBus::Ok) return false;
        if (ready[0] != 0) return true;
        Bus()->SendAcknowledged(m_nodeIdentifier | BlockAdvance, nullptr, 0);
    }
    return false;
}

// The kind is sent again before each read, and the geometry is accepted only when the reply echoes
// it. A reply of 40 00 00 01 followed by the kind means 64 sectors of 256 bytes, 16384 in all.
uint32_t TResource_CanNode_Base::SelectImage(uint8_t kind)
{
    const uint8_t select[1] = {kind};
    int unanswered = 0;
    for (int poll = 0; poll < FlashPolls && unanswered < FlashUnanswered && !m_abort && IsEnabled(); ++poll) {
        Bus()->SendAcknowledged(m_nodeIdentifier | FlashSelect, select, 1);
        uint8_t data[5] = {};
        uint32_t length = 5;
        if (Bus()->Read(m_nodeIdentifier | FlashGeometry, data, &length) != KDBus::Ok) {
            ++unanswered;
            continue;
        }
        // Only silent reads in a row count, so a slow node that keeps answering gets all its
        // polls.
        unanswered = 0;
        if (length == 5 && data[4] == kind) {
            m_sectorCount = Le16(data);
            m_sectorSize = Le16(data + 2);
            return m_sectorCount * m_sectorSize;
        }
    }
    // Clears the geometry of an earlier image so that it cannot be mistaken for this one.
    m_sectorCount = 0;
    m_sectorSize = 0;
    return 0;
}

// On success the first two bytes hold the sector number the node reports, low byte first, and the
// third is 1 for ready.
bool TResource_CanNode_Base::ReadFlashState(uint8_t data[3])
{
    int unanswered = 0;
    for (int poll = 0; poll < FlashPolls && unanswered < FlashUnanswered && !m_abort && IsEnabled(); ++poll) {
        uint32_t length = 3;
        if (Bus()->Read(m_nodeIdentifier | FlashState, data, &length) != KDBus::Ok) {
            ++unanswered;
            continue;
        }
        unanswered = 0;
        if (length == 3 && data[2] == 1) return true;
    }
    return false;
}

bool TResource_CanNode_Base::BootLoaderRestarted()
{
    // A boot loader that restarted after its last sector reports kind 0.
    uint8_t data[5] = {};
    uint32_t length = 5;
    return Bus()->Read(m_nodeIdentifier | FlashGeometry, data, &length) == KDBus::Ok && data[4] == 0;
}

// The node reports the sector it expects next: for sector 5 it must say 5 before the command and 6
// after it. Returns 0 when programmed, 1 when the node fell back to sector 0, -1 for an unexpected
// sector, -2 when three attempts moved nothing and -3 when the flash did not become ready.
int32_t TResource_CanNode_Base::UploadWriteFlashSector(uint32_t sector)
{
    constexpr int Attempts = 3;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        uint8_t state[3] = {};
        if (!ReadFlashState(state)) return -3;
        uint32_t reported = Le16(state);
        if (reported != sector) {
            // The node is already one further, so an earlier attempt took effect and programming
            // again would be wrong.
            if (reported == sector + 1) {
                rtos::ConsolePuts("UploadWriteFlashSector fawlty error 2, continuing. \n");
                return 0;
            }
            return -1;
        }
        uint8_t number[2];
        PutLe16(number, sector);
        Bus()->SendAcknowledged(m_nodeIdentifier | FlashProgram, number, 2);
        if (!ReadFlashState(state)) return -3;
        reported = Le16(state);
        if (reported == sector + 1) return 0;
        // Tested before the zero case, so sector 0 still reported as 0 counts as not programmed
        // and is tried again, not as a restart.
        if (reported == sector) {
            rtos::ConsolePrintf("UploadWriteFlashSector error 2. ExpectedSector = %u, actual sector = %u\n",
                                static_cast<unsigned>(sector + 1), static_cast<unsigned>(reported));
            if (attempt == Attempts) return -2;
        } else if (reported == 0) {
            return 1;
        }
    }
    return -1;
}
