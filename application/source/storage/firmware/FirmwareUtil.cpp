/*
 * Runs firmware updates in a task of their own. StartUpdate stores the path and the fixture flag
 * in a shared request under its lock and releases a semaphore; run waits on that semaphore, copies
 * the request out and passes it to Serve. Serve copies a bank from the stick if needed, installs
 * it through FileBankManager and ends in a processor reset, so control comes back to the loop only
 * after a failed update.
 */
#include "storage/firmware/FirmwareUtil.h"

#include "framework/errors/IntegrityError.h"
#include "framework/tasks/KDLock.h"
#include "framework/tasks/SingletonLock.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"
#include "platform/Console.h"
#include "platform/Semaphores.h"
#include "platform/Tasks.h"
#include "storage/settings/ConfMsgManager.h"
#include "storage/files/KDFile.h"
#include "storage/devices/KD_cpu.h"
#include "storage/firmware/BankFormat.h"
#include "storage/firmware/CopyFileManagerTask.h"
#include "storage/firmware/FirmwarePosts.h"

namespace {

// The request is written in the caller's task and read in this one: both copy it
// under this lock, so a path is never read half-written.
struct Request {
    KDLock lock;
    std::string path;
    bool matchesFixture = false;
};

Request& request()
{
    static Request instance;
    return instance;
}

}  // namespace

rtos::Semaphore FirmwareUtil::s_request = nullptr;

FirmwareUtil::FirmwareUtil() : GeneralTask("FirmwareUtil")
{
    if (s_request == nullptr) {
        reportIntegrityError(rtos::CreateSemaphore(0, &s_request));
    }
    // The lock must exist before a request is written or read, which holds because StartUpdate
    // calls GetInstance first and run belongs to the instance.
    request().lock.create();
}

FirmwareUtil* FirmwareUtil::GetInstance()
{
    static FirmwareUtil* instance = nullptr;
    // Without this lock, two tasks making their first call together could each create an instance.
    KDLockGuard guard(SingletonLock::lock());
    if (instance == nullptr) {
        instance = new FirmwareUtil();
    }
    return instance;
}

void FirmwareUtil::StartUpdate(const char* bankPath, bool matchesFixture)
{
    GetInstance();
    {
        KDLockGuard guard(request().lock);
        request().path = bankPath != nullptr ? bankPath : "";
        request().matchesFixture = matchesFixture;
    }
    // Released only after the request is complete and its lock is free, so the woken task finds
    // the new path and need not wait for this caller.
    reportIntegrityError(rtos::ReleaseSemaphore(s_request));
    rtos::ConsolePrintf("Update: %s matches fixture ? %d\n", bankPath != nullptr ? bankPath : "", matchesFixture);
}

void FirmwareUtil::PostUploading(uint32_t uploading)
{
    if (uploading != 0) {
        // Only the start of an update resets the text and the progress to 0; the end clears just
        // the uploading flag and leaves the text alone.
        FirmwarePosts::PostInfo(TextUpdating, 0, 0, m_handle);
    }
    FirmwarePosts::PostUploading(uploading);
}

void FirmwareUtil::run()
{
    m_handle = UiInfoCtrlMsg::newHandle();
    rtos::ConsolePuts("FirmwareUtil run...\n");
    for (;;) {
        reportIntegrityError(rtos::SynchronousReceive(s_request, nullptr));
        std::string path;
        bool matches = false;
        {
            KDLockGuard guard(request().lock);
            path = request().path;
            matches = request().matchesFixture;
        }
        rtos::ConsolePrintf("Running.....%s\n", path.c_str());
        Serve(path, matches);
    }
}

void FirmwareUtil::Serve(const std::string& path, bool matchesFixture)
{
    PostUploading(1);
    FirmwarePosts::PostUsbEvent(UsbUpdateRunning);
    // Clears what an earlier attempt left, so that the IsErrorActive test further down speaks of
    // this attempt.
    ClearError(FileBankManager::InstallationFailedError);
    const std::string name = KDFile::FileNamePart(path.c_str());
    int32_t result = 0;
    // A path that does not begin with "/usb" skips both Init and the copy: only its file name is
    // used, and InstallBank looks for that name in the bank folder.
    if (!path.empty() && path.rfind("/usb", 0) == 0) {
        if ((result = m_banks.Init()) != 0) {
            KDFile::RemoveFile((std::string(BankFormat::BanksFolder) + "/" + name).c_str());
            rtos::ConsolePrintf("An error occured starting up fbManager %s\n", BankFormat::BanksFolder);
        } else if (CopyFileManagerTask::GetInstance()->CopyFile(BankFormat::BanksFolder, path.c_str(), TextUpdating, 0,
                                                                100) != 0) {
            rtos::ConsolePrintf("An error occured copying the bank file to %s\n", BankFormat::BanksFolder);
            PostUploading(0);
            return;
        }
    }
    if (result == 0) {
        result = m_banks.InstallBank(name);
        // This can happen on the road without a copy, where Init was not called above; one Init
        // and one more try follow, and a second failure is final.
        if (result == FileBankManager::NotInitialised) {
            m_banks.Init();
            result = m_banks.InstallBank(name);
        }
    }
    if (result != 0) {
        PostUploading(0);
        if (result == FileBankManager::NotInitialised && !IsErrorActive(FileBankManager::InstallationFailedError)) {
            SetError(FileBankManager::InstallationFailedError);
        }
        return;
    }
    // An installed bank only takes room that later copies need.
    m_banks.RemoveBankFile(name);
    FirmwarePosts::PostUsbEvent(UsbUpdateDone);
    PostUploading(0);
    if (!matchesFixture) {
        ConfMsgManager::disableStoreAll(true);
        // Storing is disabled before the file is removed, so that a store during the restart delay
        // does not write the old configuration back.
        KDFile::RemoveFile(ConfMsgManager::FilePath);
    }
    // The reset does not wait for pending writes, so the file changes must reach the flash before
    // it.
    KDFile::Sync();
    rtos::sleep(RestartDelaySeconds);
    static KD_cpu cpu("KD_cpu");
    cpu.Reset();
}
