#include "messages/OtherCtrlMsgs.h"

#include <atomic>

#include "framework/errors/IntegrityError.h"
#include "platform/Semaphores.h"

namespace {

std::atomic<rtos::Semaphore> handleLock{nullptr};
int32_t nextHandle = 0;

// The lock of the handle counter, created by the first call. Two tasks that make the
// first call at once both create one; the first to publish it wins and the other
// closes its own, so every caller takes the same lock.
rtos::Semaphore theHandleLock()
{
    rtos::Semaphore lock = handleLock.load(std::memory_order_acquire);
    if (lock != nullptr) {
        return lock;
    }
    rtos::Semaphore created = nullptr;
    reportIntegrityError(rtos::CreateBinarySemaphore(&created));
    if (handleLock.compare_exchange_strong(lock, created, std::memory_order_acq_rel)) {
        return created;
    }
    rtos::CloseSemaphore(created);
    return lock;
}

}  // namespace

uint8_t ManualFanCtrlMsg::getFanSpeed(uint32_t index) const
{
    return index < FanCount ? static_cast<uint8_t>(FanSpeed[index] & 0xFFu) : 0;
}

float ManualTemperatureCtrlMsg::getTemperature(uint32_t index) const
{
    return index < SensorCount ? Temperature[index] : 0.0f;
}

void UiInfoCtrlMsg::setProgress(int32_t value, uint32_t show)
{
    m_progressBar = show != 0 ? value : 0;
    m_show = show;
}

void UiInfoCtrlMsg::setInfo(int32_t value, uint32_t show, int32_t handle)
{
    setProgress(value, show);
    m_handle = handle;
}

void UiInfoCtrlMsg::set(int32_t textId, int32_t value, uint32_t show, int32_t handle)
{
    setInfo(value, show, handle);
    m_textIndex = textId;
}

int32_t UiInfoCtrlMsg::newHandle()
{
    rtos::Semaphore lock = theHandleLock();
    reportIntegrityError(rtos::SynchronousReceive(lock, nullptr));
    const int32_t handle = nextHandle++;
    reportIntegrityError(rtos::ReleaseSemaphore(lock));
    return handle;
}
