// The task of one DMX port: configures the port's device through its registers and
// serves the driver's notifications, handing slot windows to the owner's frame
// buffer, RDM requests to the responder and firmware chunks to the owner's firmware
// FIFO.
#pragma once

#include <cstdint>

#include "framework/tasks/GeneralTask.h"
#include "platform/Kernel.h"

class DmxInput;

class KDSerialInTask : public GeneralTask {
public:
    // Port flags.
    enum : uint32_t { FlagStarted = 1, FlagDmx = 2, FlagRdm = 4, FlagFirmware = 8 };

    KDSerialInTask(const char* name, DmxInput& owner);
    ~KDSerialInTask() override;

    // Requests the device and the region and maps it; 0, or 1 when a call fails (the
    // port then stays without device, and every operation below does nothing).
    uint32_t Open(const char* device, const char* region, uint32_t memoryRegionObject);
    bool IsOpen() const { return m_device != nullptr; }

    void SetFlags(uint32_t flags);
    uint32_t Flags() const { return m_flags; }
    // The first call starts reception; later ones change the window of the running
    // port without a restart, and an unchanged window writes nothing.
    void SetSlotWindow(uint32_t first, uint32_t count);
    void SetRdmUid(uint16_t manufacturer, uint32_t device);
    void SetFrameDivider(uint32_t divider);
    uint32_t FrameDivider() const { return m_frameDivider; }
    // Frame length (register 5), start code (6), errors (8) and frames (4); the
    // last two are cleared by the read.
    void ReadStatistics(uint32_t& frameLength, uint8_t& startCode, float& errors, float& frames);
    void Start();
    void StartDmxReceive();
    void FlushFirmware();
    void SendRdmResponse(uint32_t length);

    void run() override;

private:
    void Write(uint32_t reg, uint32_t value);
    uint32_t Read(uint32_t reg);
    void ServeEvent(uint32_t event);
    void ServeRdmRequest(uint32_t event);

    DmxInput& m_owner;
    rtos::Semaphore m_start = nullptr;
    volatile uint32_t m_flags = 0;
    rtos::IODevice m_device = nullptr;
    uint8_t* m_region = nullptr;
    uint32_t m_firstSlot = 0;
    uint32_t m_slotCount = 0;
    uint32_t m_frameDivider = 0;
    bool m_receiving = false;  // DMX reception started by the first slot window
    uint8_t m_response[550] = {};
};

// The task "SerialOut": it has nothing to do but exists as on the target.
class KDSerialOutTask : public GeneralTask {
public:
    KDSerialOutTask() : GeneralTask("SerialOut") {}
    void run() override;
};
