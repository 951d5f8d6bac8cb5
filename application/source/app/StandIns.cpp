#include "app/StandIns.h"

namespace {

// The instance of a stand-in that the real class creates on first use.
template <typename T>
T* onFirstUse()
{
    static T* instance = nullptr;
    if (instance == nullptr) {
        instance = new T();
    }
    return instance;
}

}  // namespace

void FileBank2Handler::Startup() {}

CopyFileManagerTask* CopyFileManagerTask::GetInstance() { return onFirstUse<CopyFileManagerTask>(); }
FirmwareUtil* FirmwareUtil::GetInstance() { return onFirstUse<FirmwareUtil>(); }
AutomountTask* AutomountTask::GetInstance() { return onFirstUse<AutomountTask>(); }

ResetModules* ResetModules::GetInstance() { return onFirstUse<ResetModules>(); }
void ResetModules::Subscribe() {}
void ResetModules::Reset(uint32_t) {}
bool ResetModules::IsBusy() const { return false; }

CoolingModule* CoolingModule::GetInstance() { return onFirstUse<CoolingModule>(); }

void LampTask::SetBallast(TResource_Ballast*) {}
