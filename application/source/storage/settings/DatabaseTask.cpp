/*
 * Keeps the configuration and storage files in step with the messages in the database. Common
 * initialization loads both files, then attaches the save timers and subscribes; from there a
 * change notice starts its family's one-shot timer, and the timer's handler writes that family's
 * file. The two families have separate timers, so a change in one does not rewrite the other's
 * file. A factory reset skips the timers and writes both files directly.
 */
#include "storage/settings/DatabaseTask.h"

#include "framework/bus/GeneralMsgs.h"
#include "framework/bus/MessageFamilies.h"
#include "framework/bus/MsgDatabase.h"
#include "framework/tasks/TimingMsg.h"
#include "messages/SettingsDefaults.h"
#include "messages/StatMsgs.h"
#include "platform/Console.h"
#include "storage/settings/ConfMsgManager.h"
#include "storage/files/KDFile.h"
#include "storage/devices/NandFlashParams.h"
#include "storage/settings/StorMsgManager.h"

namespace {

constexpr int32_t FactoryReset = 3;

// The production data reader, created on first use (it needs the NAND device).
NandFlashParams& productionData()
{
    // Never deleted, so the reference stays valid for as long as the program runs.
    static NandFlashParams* instance = new NandFlashParams();
    return *instance;
}

}  // namespace

DatabaseTask::DatabaseTask() : GeneralModule(TaskName) {}

int DatabaseTask::OnOtherState(bool) { return HandlerDone; }
int DatabaseTask::OnMainsAttachAndRun(bool) { return HandlerDone; }
int DatabaseTask::OnErrorFailSafe(bool) { return HandlerDone; }

int DatabaseTask::OnBatteryInitialization(bool first)
{
    if (first) {
        attachTimersAndSubscribe();
    }
    return HandlerDone;
}

bool DatabaseTask::makeFolder(const char* path)
{
    int32_t result = KDFile::MakeFolder(path);
    KDFile::Sync();
    // A folder that already exists counts as success.
    if (result != KDFile::Ok && result != KDFile::AlreadyExists) {
        rtos::ConsolePrintf("DatabaseTask unable to create dir : %s\n", path);
        return false;
    }
    return true;
}

int DatabaseTask::OnCommonInitialization(bool first)
{
    if (!first) {
        return HandlerDone;
    }
    KDFile::WaitForFileSystemInit();
    if (!KDFile::IsFolder(OutFolder)) {
        // The parent is made before its child. When the out folder exists, the data folder must
        // exist too and needs no check of its own.
        if (!KDFile::IsFolder(DataFolder) && !makeFolder(DataFolder)) {
            return 1;
        }
        if (!makeFolder(OutFolder)) {
            return 1;
        }
    }
    // The results are not checked, so a start without saved files carries on.
    ConfMsgManager::loadAll(ConfMsgManager::FilePath);
    StorMsgManager::loadAll(StorMsgManager::FilePath);
    // Loading sets messages as well. Those changes are taken and dropped here, so that the check
    // further down sees only what came after the load and files just read are not written back.
    ConfMsg::takeChanged();
    StorMsg::takeChanged();
    checkFixtureSerialNr();
    if (productionData().Init() != 0) {
        rtos::ConsolePuts("No valid NANDFLASH-params for production info\n");
    }
    attachTimersAndSubscribe();
    // A repaired serial number or a seeded UID was posted before the notices were
    // armed: save it now, or every start repairs and seeds again.
    if (ConfMsg::takeChanged()) {
        m_confSaveTimer.start();
    }
    if (StorMsg::takeChanged()) {
        m_storSaveTimer.start();
    }
    return HandlerDone;
}

void DatabaseTask::attachOnce(Timer& timer, bool& attached, float delay, const MsgHandler& handler)
{
    // Two initialization states come through here; the flag keeps a timer from being set up and
    // attached a second time.
    if (attached) {
        return;
    }
    timer.setPeriodic(false);
    timer.setPeriod(delay);
    timer.setHandler(handler);
    timer.attach(*this);
    attached = true;
}

void DatabaseTask::attachTimersAndSubscribe()
{
    attachOnce(m_confSaveTimer, m_confSaveTimerAttached, m_confSaveDelay,
               MsgHandler::bind<&DatabaseTask::onConfSaveTimer>(this));
    attachOnce(m_storSaveTimer, m_storSaveTimerAttached, m_storSaveDelay,
               MsgHandler::bind<&DatabaseTask::onStorSaveTimer>(this));
    ConfMsg::armChangeNotice();
    StorMsg::armChangeNotice();
    subscribe<&DatabaseTask::onSetDefaultMsg>(this);
    subscribe<&DatabaseTask::onSomeConfMsgIsChangedMsg>(this);
    subscribe<&DatabaseTask::onSomeStorMsgIsChangedMsg>(this);
}

void DatabaseTask::onSomeConfMsgIsChangedMsg(const SomeConfMsgIsChangedMsg&)
{
    // A running timer is left alone, so steady changes cannot keep putting off the save: changes
    // at 0 s and 0.3 s share one write at 0.5 s.
    if (!m_confSaveTimer.isActive()) {
        m_confSaveTimer.start();
    }
}

void DatabaseTask::onSomeStorMsgIsChangedMsg(const SomeStorMsgIsChangedMsg&)
{
    if (!m_storSaveTimer.isActive()) {
        m_storSaveTimer.start();
    }
}

void DatabaseTask::storeConfiguration()
{
    if (ConfMsgManager::storeAll(ConfMsgManager::FilePath) != 0) {
        rtos::ConsolePuts("confMsgManager.storeAll failed!\n");
    }
}

void DatabaseTask::onConfSaveTimer(const TimingMsg&)
{
    rtos::ConsolePuts("Its time to save all Conf messages\n");
    // Armed before writing, so that a change made during the write saves again.
    ConfMsg::armChangeNotice();
    storeConfiguration();
    CurrentPersonalityStatMsg personality;
    TheDatabase.getLatest(personality);
    // Reduced to 0 or 1 to compare with the stored flag; the message is posted only when the flag
    // really changes.
    const uint8_t factoryDefault = isFactoryDefault() != 0 ? 1 : 0;
    if (personality.m_isFactoryDefault != factoryDefault) {
        personality.m_isFactoryDefault = factoryDefault;
        personality.post();
    }
}

void DatabaseTask::onStorSaveTimer(const TimingMsg&)
{
    rtos::ConsolePuts("Its time to save all Stor messages\n");
    StorMsg::armChangeNotice();
    StorMsgManager::storeAll(StorMsgManager::FilePath);
}

void DatabaseTask::onSetDefaultMsg(const SetDefaultMsg&)
{
    // The messages are reset first, so that the two writes below save the default values.
    TheDatabase.visitAll(FactoryReset);
    storeConfiguration();
    StorMsgManager::storeAll(StorMsgManager::FilePath);
}
