// The application's access to the GPIO device "GpioDev0": the board's 22 logical pins
// and their edge events. One process-wide instance, which is also the task "KD_gpio"
// that waits for the device's notifications and calls the callback bound to each
// pin's port and number, with the GPIO mutex held.
#pragma once

#include <cstdint>

#include "framework/tasks/GeneralTask.h"
#include "platform/Kernel.h"

// An object and a member operation of it that takes the pin descriptor of an event.
class GpioCallback {
public:
    using Thunk = void (*)(void* target, uint32_t descriptor);

    constexpr GpioCallback() = default;
    GpioCallback(void* target, Thunk thunk) : m_target(target), m_thunk(thunk) {}

    // GpioCallback::bind<&Class::onEdge>(this)
    template <auto Method, class Class>
    static GpioCallback bind(Class* target)
    {
        return GpioCallback(target, [](void* object, uint32_t descriptor) {
            (static_cast<Class*>(object)->*Method)(descriptor);
        });
    }

    bool empty() const { return m_thunk == nullptr; }
    void operator()(uint32_t descriptor) const
    {
        if (m_thunk != nullptr) m_thunk(m_target, descriptor);
    }

private:
    void* m_target = nullptr;
    Thunk m_thunk = nullptr;
};

class KD_gpio : public GeneralTask {
public:
    static constexpr rtos::Value Priority = 130;
    static constexpr rtos::Value StackBytes = 4096;
    static constexpr uint32_t PinCount = 22;
    static constexpr uint32_t SlotCount = 160;  // 5 ports x 32 pins
    enum : int32_t { Ok = 0, BadArgument = 8 };

    explicit KD_gpio(const char* name);
    // The instance "KD_gpio", created on first use; the sequencer starts its task.
    static KD_gpio* GetInstance();

    int32_t SetPin(uint32_t pin);
    int32_t ClearPin(uint32_t pin);
    int32_t TogglePin(uint32_t pin);
    // True when the pin is high; also for a pin outside 0..21.
    bool GetPin(uint32_t pin);
    // Edge types 2 to 7 of the GPIO device.
    int32_t SetInterruptHandler(uint32_t pin, uint32_t edgeType, GpioCallback callback);
    int32_t RemoveInterruptHandler(uint32_t pin);

    void run() override;

    uint32_t Descriptor(uint32_t pin) const { return m_pins[pin]; }

private:
    int32_t SetState(uint32_t pin, uint32_t state);
    void Lock();
    void Unlock();

    rtos::Semaphore m_mutex = nullptr;
    rtos::IODevice m_device = nullptr;
    uint32_t m_pins[PinCount];
    GpioCallback m_slots[SlotCount];
};
