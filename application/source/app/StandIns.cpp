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

ResetModules* ResetModules::GetInstance() { return onFirstUse<ResetModules>(); }
void ResetModules::Subscribe() {}
void ResetModules::Reset(uint32_t) {}
bool ResetModules::IsBusy() const { return false; }
