// The CAN bus service: the application's only user of the kernel CAN device
// "CanDev0". A plain send of one frame, an acknowledged send that waits until the
// controller has put the frame on the bus, a read of a node register by remote
// request and reply, observers that receive incoming frames by identifier and mask
// in the bus task ("KDBus Task"), and the CAN text channel (0x6000/0x6002).
#pragma once

#include <cstdint>
#include <type_traits>

#include "framework/tasks/GeneralTask.h"
#include "modules/can/CanRecords.h"
#include "platform/Kernel.h"

// A bound member-function callback taking a received frame.
class CanObserverCallback {
public:
    using Thunk = void (*)(void* object, const CanFrame& frame);

    constexpr CanObserverCallback() = default;
    CanObserverCallback(void* object, Thunk thunk) : m_object(object), m_thunk(thunk) {}

    // CanObserverCallback::bind<&Resource::OnStatusFrame>(this)
    template <auto Method, class C>
    static CanObserverCallback bind(C* object)
    {
        static_assert(std::is_invocable_v<decltype(Method), C*, const CanFrame&>);
        return CanObserverCallback(object, [](void* target, const CanFrame& frame) {
            (static_cast<C*>(target)->*Method)(frame);
        });
    }

    bool null() const { return m_object == nullptr && m_thunk == nullptr; }
    void operator()(const CanFrame& frame) const { m_thunk(m_object, frame); }

private:
    void* m_object = nullptr;
    Thunk m_thunk = nullptr;
};

class KDBus : public GeneralTask {
public:
    static constexpr rtos::Value Priority = 137;
    static constexpr rtos::Value StackBytes = 4096;

    // Results of every operation.
    enum : int32_t {
        Ok = 0,
        NoAnswer = 1,  // no or late answer, or the device refused
        LengthDiffers = 3,
        DeviceError = 5,
        BadArguments = 8,
        NoInstance = 11,
    };

    // The singleton, created on first use; each call adds one to the use count.
    static KDBus* GetInstance();
    // Subtracts one from the use count; the last release destroys the instance.
    static void ReleaseInstance();

    // Queues one data frame (length 1 to 8, data not null) and returns at once.
    int32_t Send(uint32_t identifier, const uint8_t data[], uint32_t length);
    // Sends one frame on the single transmit object and waits until it is on the bus,
    // at most 50 ms. Must not be called from an observer callback: only the bus task
    // could see the frame go out, and that task is the one running the callback.
    int32_t SendAcknowledged(uint32_t identifier, const uint8_t data[], uint32_t length);
    // Remote request and reply, up to 6 attempts of 10 ms; *length bytes wanted (0 to 8).
    int32_t Read(uint32_t identifier, uint8_t data[], uint32_t* length);
    // Frames whose identifier AND mask equals identifier AND mask reach the callback in
    // the bus task, the newest observer first. Callbacks must return quickly and must
    // not add or remove observers.
    int32_t AddObserver(uint32_t identifier, uint32_t mask, CanObserverCallback callback, int32_t* handle);
    int32_t RemoveObserver(int32_t* handle);

    // Text frames: floor(n / 8) frames on 0x6000, then one on 0x6002 holding the NUL.
    static int32_t SendText(const char text[]);
    static int32_t Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

    uint32_t ObserverCount() const { return m_observerCount; }

    void run() override;

private:
    struct Observer {
        int32_t handle;
        uint32_t identifier;
        uint32_t mask;
        CanObserverCallback callback;
        Observer* previous;
        Observer* next;
    };

    KDBus();
    ~KDBus() override;

    void Dispatch(const CanFrame& frame);

    Observer* m_observers = nullptr;  // newest first
    uint32_t m_observerCount = 0;
};
