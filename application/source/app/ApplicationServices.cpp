#include "app/ApplicationServices.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "dmx/FixtureRdmTask.h"
#include "dmx/decoding/DmxControlChannel.h"
#include "dmx/decoding/FixtureDmxTask.h"
#include "dmx/decoding/KDSequence.h"
#include "dmx/input/DmxInput.h"
#include "dmx/upload/FirmwareLine.h"
#include "dmx/upload/KDSerialFirmwareTask.h"
#include "dmx/upload/UploadProgressTask.h"
#include "framework/errors/KDRequire.h"
#include "modules/can/KDBus.h"
#include "modules/drivers/BusManagerTask.h"
#include "modules/fixture/CmyMixerTask.h"
#include "modules/cooling/CoolingModule.h"
#include "modules/fixture/LampTask.h"
#include "modules/fixture/ResetModules.h"
#include "modules/fixture/SafetyTask.h"
#include "modules/fixture/ServiceModule.h"
#include "modules/motion/MotionChildFactories.h"
#include "modules/motion/motor/MotorTask.h"
#include "storage/settings/DatabaseTask.h"
#include "storage/firmware/AutomountTask.h"
#include "storage/firmware/CopyFileManagerTask.h"
#include "storage/files/KDFile.h"
#include "storage/firmware/FileBank2Handler.h"
#include "storage/firmware/FileBankManager.h"
#include "storage/firmware/FirmwareUtil.h"
#include "storage/devices/KD_gpio.h"
#include "ui/TModule_TOrb_Ui_86420370.h"
#include "ui/UiProxyServices.h"
#include "ui/text/TextTable.h"

namespace {

constexpr uint32_t LedPin = 0;

BusManagerTask* busManager = nullptr;

float busManagerProgress()
{
    return busManager != nullptr ? busManager->Progress() : 100.0f;
}

// The firmware task's end of the DMX line, made on first use.
FirmwareLine& firmwareLine()
{
    static DmxInputLine* line = new DmxInputLine();
    return *line;
}

// The display's view of the stick's bank list.
uint32_t bankFiles(UiBankVersion* out, uint32_t room)
{
    std::vector<BankVersionRecord> banks;
    AutomountTask::GetInstance()->GetBankFiles(banks);
    for (uint32_t i = 0; i < room && i < banks.size(); ++i) {
        const BankVersionRecord& bank = banks[i];
        UiBankVersion& entry = out[i];
        std::memset(&entry, 0, sizeof entry);  // in place: the record is over 1 KB
        std::snprintf(entry.path, sizeof entry.path, "%s", bank.path.c_str());
        entry.major = bank.major;
        entry.minor = bank.minor;
        entry.revision = bank.revision;
        entry.projectIndex = bank.projectIndex;
        entry.buildCharacter = bank.buildCharacter;
        entry.internalBuild = bank.internalBuild;
        entry.modified = bank.modified;
    }
    return static_cast<uint32_t>(banks.size());
}

void resetModules(uint32_t kind)
{
    ResetModules::GetInstance()->Reset(kind);
}

void loadRdmUid()
{
    DmxInput::Instance()->LoadRdmUid();
}

// The control channel's evaluation, handed to the DMX decoder.
DmxControlChannel& controlChannel()
{
    static DmxControlChannel channel(resetModules);
    return channel;
}

using Task = ApplicationServices::Task;

// One task of the start-up: how it runs and how it is made.
struct TaskRow {
    Task task;
    rtos::Value priority;
    rtos::Value stack;
    GeneralTask* (*create)();
};

// A row with the priority and stack that the class names itself.
template <typename T>
constexpr TaskRow Row(Task task, GeneralTask* (*create)())
{
    return {task, T::Priority, T::StackBytes, create};
}

template <typename T>
GeneralTask* New()
{
    return new T();
}

// The singletons are made on their first use, which is here.
template <typename T>
GeneralTask* Instance()
{
    return T::GetInstance();
}

constexpr TaskRow Tasks[] = {
    Row<DatabaseTask>(Task::Database, New<DatabaseTask>),
    Row<KDBus>(Task::Bus, Instance<KDBus>),
    Row<CopyFileManagerTask>(Task::CopyFileManager, Instance<CopyFileManagerTask>),
    Row<BusManagerTask>(Task::BusManager, []() -> GeneralTask* { return busManager = BusManagerTask::GetInstance(); }),
    Row<CoolingModule>(Task::Cooling, Instance<CoolingModule>),
    Row<KD_gpio>(Task::Gpio, Instance<KD_gpio>),
    Row<FirmwareUtil>(Task::FirmwareUtil, Instance<FirmwareUtil>),
    Row<KDSerialFirmwareTask>(Task::SerialFirmware,
                              []() -> GeneralTask* { return new KDSerialFirmwareTask(firmwareLine()); }),
    Row<AutomountTask>(Task::Automount, Instance<AutomountTask>),
    Row<UploadProgressTask>(Task::UploadProgress,
                            []() -> GeneralTask* { return new UploadProgressTask({busManagerProgress}); }),
    Row<LampTask>(Task::Lamp, New<LampTask>),
    Row<CmyMixerTask>(Task::CmyMixer, New<CmyMixerTask>),
    Row<FixtureDmxTask>(Task::FixtureDmx, []() -> GeneralTask* { return new FixtureDmxTask({&controlChannel()}); }),
    // The responder is the DMX input's, which answers the RDM port.
    Row<FixtureRdmTask>(Task::FixtureRdm,
                        []() -> GeneralTask* {
                            return new FixtureRdmTask(FixtureRdmTask::TaskName, DmxInput::Instance()->Responder(),
                                                      {resetModules, loadRdmUid});
                        }),
    Row<ServiceModule>(Task::Service, New<ServiceModule>),
    Row<SafetyTask>(Task::Safety, New<SafetyTask>),
    Row<MotorTask>(Task::Motor, Instance<MotorTask>),
    Row<ResetModules>(Task::Reset, Instance<ResetModules>),
};

constexpr bool RowsFollowTheirTasks()
{
    for (uint32_t i = 0; i < std::size(Tasks); ++i) {
        if (static_cast<uint32_t>(Tasks[i].task) != i) return false;
    }
    return std::size(Tasks) == ApplicationServices::TaskCount;
}
static_assert(RowsFollowTheirTasks(), "the task table is indexed by Task");

// Before any node resource exists, so that nodes get their motors, fans and sensors.
void InstallNodeParts()
{
    InstallMotionChildFactories();
}

// The display's driver kind, and what its mirror calls outside the message bus.
void InstallDisplay()
{
    BusManagerTask::InstallDriverKind(TModule_TOrb_Ui_86420370::Kind());
    UiProxyServices::Installed().resetModules = resetModules;
    UiProxyServices::Installed().bankFiles = bankFiles;
    UiProxyServices::Installed().startUpdate = FirmwareUtil::StartUpdate;
}

// "Serial1 In", "Serial2 In" and the out task; the firmware task reads port 1.
void StartDmxPorts()
{
    DmxInput::Instance()->StartPorts();
}

// The folder repairs come first: a cut installation may have left no "app", which the
// image check and the node firmware read.
void CheckImages()
{
    KDFile::WaitForFileSystemInit();
    FileBankManager().Init();
    // Its 128 KB buffer lives on the sequencer's stack during the check only.
    FileBank2Handler images;
    images.Startup();
}

void SetDebugLed()
{
    KD_gpio::GetInstance()->SetPin(LedPin);
}

// The player of the stored sequences, which the DMX decoder drives.
void StartSequencePlayer()
{
    KDSequence::Instance()->StartPlayer();
}

// The start-up, top to bottom: make a task, start it, or do one step in between.
struct Step {
    enum Kind : uint8_t { Make, Start, Do } kind;
    Task task;
    void (*action)();
};

constexpr Step Make(Task task) { return {Step::Make, task, nullptr}; }
constexpr Step Start(Task task) { return {Step::Start, task, nullptr}; }
constexpr Step Do(void (*action)()) { return {Step::Do, Task::Database, action}; }

constexpr Step StartUp[] = {
    Make(Task::Database),
    Start(Task::Database),

    // Made without starting; the image check runs before any of them starts.
    Make(Task::Bus),
    Do(InstallNodeParts),
    Make(Task::CopyFileManager),
    Do(InstallDisplay),
    Make(Task::BusManager),
    Make(Task::Cooling),
    Make(Task::Gpio),
    Make(Task::FirmwareUtil),
    Do(StartDmxPorts),
    Make(Task::SerialFirmware),
    Make(Task::Automount),
    Do(CheckImages),

    Start(Task::CopyFileManager),
    Start(Task::SerialFirmware),
    Start(Task::Gpio),
    Do(SetDebugLed),
    Start(Task::FirmwareUtil),
    Start(Task::Cooling),
    Start(Task::BusManager),
    Start(Task::Automount),
    Start(Task::Bus),

    Make(Task::UploadProgress),
    Make(Task::Lamp),
    Make(Task::CmyMixer),
    Do(StartSequencePlayer),
    Make(Task::FixtureDmx),
    Make(Task::FixtureRdm),
    Make(Task::Service),
    Start(Task::UploadProgress),
    Start(Task::Lamp),
    Start(Task::CmyMixer),
    Start(Task::FixtureDmx),
    Start(Task::FixtureRdm),
    Make(Task::Safety),
    Start(Task::Safety),
    Start(Task::Service),
};

}  // namespace

void ApplicationServices::initTextTable()
{
    TextTable::Init();
}

void ApplicationServices::make(Task which)
{
    m_tasks[static_cast<uint32_t>(which)] = Tasks[static_cast<uint32_t>(which)].create();
}

void ApplicationServices::start(Task which)
{
    const TaskRow& row = Tasks[static_cast<uint32_t>(which)];
    GeneralTask* made = m_tasks[static_cast<uint32_t>(which)];
    KD_REQUIRE(made != nullptr);
    made->start(row.priority, row.stack);
}

void ApplicationServices::startTasks()
{
    for (const Step& step : StartUp) {
        switch (step.kind) {
        case Step::Make: make(step.task); break;
        case Step::Start: start(step.task); break;
        case Step::Do: step.action(); break;
        }
    }
}

void ApplicationServices::setProductName(int32_t variant)
{
    TextTable::SetProductName(static_cast<uint32_t>(variant));
}

void ApplicationServices::startMotorTask()
{
    if (task<MotorTask>(Task::Motor) == nullptr) {
        make(Task::Motor);
        start(Task::Motor);
    }
}

void ApplicationServices::startModuleReset()
{
    if (task<ResetModules>(Task::Reset) == nullptr) {
        make(Task::Reset);
        start(Task::Reset);
    }
    task<ResetModules>(Task::Reset)->Subscribe();
    task<ResetModules>(Task::Reset)->Reset(ResetModules::AllGroups);
}

bool ApplicationServices::moduleResetBusy()
{
    ResetModules* reset = task<ResetModules>(Task::Reset);
    return reset != nullptr && reset->IsBusy();
}

void ApplicationServices::sendCanShellText(const char* text)
{
    if (task<KDBus>(Task::Bus) != nullptr) {
        KDBus::Printf("%s", text);
    }
}

int32_t ApplicationServices::setLampResource(TResource_Ballast* ballast)
{
    LampTask* lamp = task<LampTask>(Task::Lamp);
    if (lamp == nullptr) {
        return 0;
    }
    lamp->SetBallast(ballast);
    return 1;
}

void ApplicationServices::setDebugLed()
{
    KD_gpio::GetInstance()->SetPin(LedPin);
}

void ApplicationServices::toggleDebugLed()
{
    KD_gpio::GetInstance()->TogglePin(LedPin);
}
