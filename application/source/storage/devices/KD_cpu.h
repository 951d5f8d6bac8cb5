// The application's access to the CPU device "CpuDev": full reset of the controller,
// processor reset and shutdown. Each user keeps its own instance.
#pragma once

#include <cstdint>

#include "platform/Kernel.h"

class KD_cpu {
public:
    explicit KD_cpu(const char* name);

    // Resets the whole controller (after a firmware installation, on an RDM reset).
    int32_t Reset();
    // Resets the processor only (after a module EEPROM update).
    int32_t ProcessorReset();
    // Powers the controller off through the shutdown controller.
    int32_t Shutdown();

    const char* Name() const { return m_name; }

private:
    int32_t WriteRegister(rtos::Value reg);

    const char* m_name;
    rtos::Semaphore m_mutex = nullptr;
    rtos::IODevice m_device = nullptr;
};
