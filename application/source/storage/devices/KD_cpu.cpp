/*
 * Each command is a write to its own register of the CPU device, opened in the constructor; all go
 * through WriteRegister, whose mutex lets one write at a time through per instance.
 */
#include "storage/devices/KD_cpu.h"

#include "contracts/CpuDeviceRegisters.h"
#include "framework/errors/IntegrityError.h"
#include "platform/Resources.h"
#include "platform/Semaphores.h"

KD_cpu::KD_cpu(const char* name) : m_name(name)
{
    reportIntegrityError(rtos::CreateBinarySemaphore(&m_mutex));
    reportIntegrityError(rtos::RequestResource(&m_device, "CpuDev", rtos::ResourceManagerPassword()));
}

int32_t KD_cpu::WriteRegister(rtos::Value reg)
{
    rtos::SynchronousReceive(m_mutex, nullptr);
    // The value is 0 for every command: the register alone selects the action.
    rtos::Error result = rtos::WriteIODeviceRegister(m_device, reg, 0);
    rtos::ReleaseSemaphore(m_mutex);
    return result;
}

int32_t KD_cpu::Reset()
{
    return WriteRegister(cpudev::FullReset);
}

int32_t KD_cpu::ProcessorReset()
{
    return WriteRegister(cpudev::ProcessorReset);
}

int32_t KD_cpu::Shutdown()
{
    return WriteRegister(cpudev::Shutdown);
}
