#include "app/ApplicationServices.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "dmx/FixtureRdmTask.h"
#include "dmx/decoding/DmxControlChannel.h"
#include "dmx/decoding/FixtureDmxTask.h"
#include "dmx/decoding/deDmx.h"
#include "dmx/input/DmxInput.h"
#include "dmx/upload/FirmwareLine.h"
#include "dmx/upload/KDSerialFirmwareTask.h"
#include "dmx/upload/UploadProgressTask.h"
#include "modules/can/KDBus.h"
#include "modules/drivers/BusManagerTask.h"
#include "modules/fixture/CmyMixerTask.h"
#include "modules/cooling/CoolingModule.h"
#include "modules/fixture/LampTask.h"
#include "modules/fixture/ResetModules.h"
#include "modules/fixture/SafetyTask.h"
#include "modules/fixture/ServiceModule.h"
#include "modules/motion/MotionChildFactories.h"
#include "modules/motion/MotorTask.h"
#include "storage/DatabaseTask.h"
#include "storage/firmware/AutomountTask.h"
#include "storage/firmware/CopyFileManagerTask.h"
#include "storage/KDFile.h"
#include "storage/firmware/FileBank2Handler.h"
#include "storage/firmware/FileBankManager.h"
#include "storage/firmware/FirmwareUtil.h"
#include "storage/KD_gpio.h"
#include "ui/TModule_TOrb_Ui_86420370.h"
#include "ui/UiProxyServices.h"
#include "ui/text/TextTable.h"

namespace {

constexpr uint32_t LedPin = 0;
constexpr uint32_t DefaultStack = 4096;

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

}  // namespace

void ApplicationServices::initTextTable()
{
    TextTable::Init();
}

void ApplicationServices::startTasks()
{
    m_database = new DatabaseTask();
    m_database->start(DatabaseTask::Priority, DatabaseTask::StackBytes);

    m_bus = KDBus::GetInstance();
    // Before any node resource exists, so that nodes get their motors, fans and sensors.
    InstallMotionChildFactories();
    m_copyFileManager = CopyFileManagerTask::GetInstance();
    BusManagerTask::InstallDriverKind(TModule_TOrb_Ui_86420370::Kind());
    UiProxyServices::Installed().resetModules = resetModules;
    UiProxyServices::Installed().bankFiles = bankFiles;
    UiProxyServices::Installed().startUpdate = FirmwareUtil::StartUpdate;
    m_busManager = busManager = BusManagerTask::GetInstance();
    m_cooling = CoolingModule::GetInstance();
    m_gpio = KD_gpio::GetInstance();
    m_firmwareUtil = FirmwareUtil::GetInstance();
    m_serialFirmware = new KDSerialFirmwareTask(firmwareLine());
    m_automount = AutomountTask::GetInstance();

    {
        // The folder repairs come first: a cut installation may have left no "app",
        // which the image check and the node firmware read.
        KDFile::WaitForFileSystemInit();
        FileBankManager().Init();
        // Its 128 KB buffer lives on the sequencer's stack during the check only.
        FileBank2Handler images;
        images.Startup();
    }

    m_copyFileManager->start(127, DefaultStack);
    m_serialFirmware->start(127, DefaultStack);
    m_gpio->start(130, DefaultStack);
    m_gpio->SetPin(LedPin);
    m_firmwareUtil->start(126, DefaultStack);
    m_cooling->start(127, 4608);
    m_busManager->start(BusManagerTask::Priority, BusManagerTask::StackBytes);
    m_automount->start(126, 8192);

    m_bus->start(KDBus::Priority, KDBus::StackBytes);

    m_uploadProgress = new UploadProgressTask(busManagerProgress);
    m_lamp = new LampTask();
    m_cmyMixer = new CmyMixerTask();
    m_fixtureDmx = new FixtureDmxTask();
    static DmxControlChannel controlChannel(resetModules);
    deDmx::SetControlChannel(&controlChannel);
    FixtureRdmServices rdmServices;
    rdmServices.resetModules = resetModules;
    rdmServices.loadRdmUid = loadRdmUid;
    // The responder is the DMX input's, made with the port tasks by the DMX decoder.
    m_fixtureRdm = new FixtureRdmTask(FixtureRdmTask::TaskName, DmxInput::Instance()->Responder(), rdmServices);
    m_service = new ServiceModule();
    m_uploadProgress->start(127, DefaultStack);
    m_lamp->start(127, DefaultStack);
    m_cmyMixer->start(127, DefaultStack);
    m_fixtureDmx->start(127, DefaultStack);
    m_fixtureRdm->start(127, DefaultStack);
    m_safety = new SafetyTask();
    m_safety->start(127, DefaultStack);
    m_service->start(127, DefaultStack);
}

void ApplicationServices::setProductName(int32_t variant)
{
    TextTable::SetProductName(static_cast<uint32_t>(variant));
}

void ApplicationServices::startMotorTask()
{
    if (m_motor == nullptr) {
        m_motor = MotorTask::GetInstance();
        m_motor->start(MotorTask::Priority, MotorTask::StackBytes);
    }
}

void ApplicationServices::startModuleReset()
{
    if (m_reset == nullptr) {
        m_reset = ResetModules::GetInstance();
        m_reset->start(127, DefaultStack);
    }
    m_reset->Subscribe();
    m_reset->Reset(ResetModules::AllGroups);
}

bool ApplicationServices::moduleResetBusy()
{
    return m_reset != nullptr && m_reset->IsBusy();
}

void ApplicationServices::sendCanShellText(const char* text)
{
    if (m_bus != nullptr) {
        KDBus::Printf("%s", text);
    }
}

int32_t ApplicationServices::setLampResource(TResource_Ballast* ballast)
{
    if (m_lamp == nullptr) {
        return 0;
    }
    m_lamp->SetBallast(ballast);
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
