/*
 * Drives one DMX port: settings go to the device as register writes, and events come back through
 * a wait on the device followed by a status read. Slot windows, RDM requests, responses and
 * firmware chunks pass through the memory region that Open maps. The task sleeps on m_start while
 * its flags are 0, so setting flags on an idle port needs a Start after it.
 */
#include "dmx/input/KDSerialInTask.h"

#include <algorithm>

#include "contracts/DmxDeviceRegisters.h"
#include "dmx/input/DmxInput.h"
#include "framework/errors/IntegrityError.h"
#include "platform/Resources.h"
#include "platform/Semaphores.h"
#include "platform/Tasks.h"

KDSerialInTask::KDSerialInTask(const char* name, DmxInput& owner) : GeneralTask(name), m_owner(owner)
{
    reportIntegrityError(rtos::CreateSemaphore(0, &m_start));
}

KDSerialInTask::~KDSerialInTask()
{
    if (m_start != nullptr) rtos::CloseSemaphore(m_start);
}

uint32_t KDSerialInTask::Open(const char* device, const char* region, uint32_t)
{
    // One address space on the host: the region object stands for the address-space
    // memory-region object of the target, which takes over its attributes.
    const char* password = rtos::ResourceManagerPassword();
    rtos::IODevice handle = nullptr;
    rtos::MemoryRegion requested = nullptr;
    rtos::Value attributes = 0;
    rtos::Address first = 0;
    rtos::Address last = 0;
    if (rtos::RequestResource(&handle, device, password) != rtos::Success) return 1;
    if (rtos::RequestResource(&requested, region, password) != rtos::Success) return 1;
    if (rtos::GetMemoryRegionAddresses(requested, &first, &last) != rtos::Success) return 1;
    if (rtos::GetMemoryRegionAttributes(requested, &attributes) != rtos::Success) return 1;
    if (rtos::SetMemoryRegionAttributes(requested, attributes) != rtos::Success) return 1;
    if (rtos::MapMemoryRegion(requested, &first, &last) != rtos::Success) return 1;
    if (last - first + 1 < dmxdev::RegionSize) return 1;
    // Set only after all the checks above, so IsOpen never reports a port whose region is missing
    // or too small.
    m_device = handle;
    m_region = reinterpret_cast<uint8_t*>(first);
    Write(dmxdev::Mode, dmxdev::ModeStop);
    return 0;
}

void KDSerialInTask::Write(uint32_t reg, uint32_t value)
{
    if (m_device != nullptr) rtos::WriteIODeviceRegister(m_device, reg, value);
}

uint32_t KDSerialInTask::Read(uint32_t reg)
{
    rtos::Value value = 0;
    if (m_device != nullptr) rtos::ReadIODeviceRegister(m_device, reg, &value);
    return value;
}

void KDSerialInTask::SetFlags(uint32_t flags)
{
    // Dropping the started bit lets the next Start release the task again. The divider register is
    // reset to 1 or 0 below, so a caller that wants another value must write it afterwards.
    m_flags = flags & ~FlagStarted;
    Write(dmxdev::FrameDivider, (flags & FlagDmx) ? 1 : 0);
    Write(dmxdev::RdmEnable, (flags & FlagRdm) ? 1 : 0);
    Write(dmxdev::FirmwareEnable, (flags & FlagFirmware) ? 1 : 0);
}

void KDSerialInTask::SetSlotWindow(uint32_t first, uint32_t count)
{
    // Only a receiving port may skip an unchanged window; the first call has to start reception
    // even if it asks for the initial values 0 and 0.
    if (m_receiving && first == m_firstSlot && count == m_slotCount) return;
    m_firstSlot = first;
    m_slotCount = count;
    if (m_receiving) {
        // The driver takes a new window at the next break; stopping the port would
        // cut the RDM exchange on the line.
        Write(dmxdev::SlotsToDeliver, count);
        Write(dmxdev::MinimumFrameLength, first + count);
        return;
    }
    // Reception is stopped while its first window is written. First slot 10 and count 30 put 30
    // and 40 into the two registers.
    Write(dmxdev::Mode, dmxdev::ModeStop);
    Write(dmxdev::SlotsToDeliver, count);
    Write(dmxdev::MinimumFrameLength, first + count);
    Write(dmxdev::Mode, dmxdev::ModeDmxReceive);
    // Stays false without a device, where the writes above went nowhere, so a call after a
    // successful Open still does the full start.
    m_receiving = m_device != nullptr;
}

void KDSerialInTask::SetRdmUid(uint16_t manufacturer, uint32_t device)
{
    Write(dmxdev::ManufacturerId, manufacturer);
    Write(dmxdev::DeviceId, device);
}

void KDSerialInTask::SetFrameDivider(uint32_t divider)
{
    m_frameDivider = divider;
    Write(dmxdev::FrameDivider, divider);
}

void KDSerialInTask::ReadStatistics(uint32_t& frameLength, uint8_t& startCode, float& errors, float& frames)
{
    frameLength = Read(dmxdev::FrameLength);
    startCode = static_cast<uint8_t>(Read(dmxdev::StartCode));
    errors = static_cast<float>(Read(dmxdev::ErrorCount));
    frames = static_cast<float>(Read(dmxdev::FrameCounter));
}

void KDSerialInTask::Start()
{
    if (m_flags & FlagStarted) return;
    m_flags = m_flags | FlagStarted;
    rtos::ReleaseSemaphore(m_start);
}

void KDSerialInTask::StartDmxReceive()
{
    Write(dmxdev::Mode, dmxdev::ModeDmxReceive);
}

void KDSerialInTask::FlushFirmware()
{
    Write(dmxdev::FlushFirmware, 1);
}

void KDSerialInTask::SendRdmResponse(uint32_t length)
{
    if (length == 0 || m_region == nullptr) return;
    // The response must be in the shared region before the mode write that sends it. Longer ones
    // are cut to MaxResponseLength.
    std::copy(m_response, m_response + std::min<uint32_t>(length, dmxdev::MaxResponseLength),
              m_region + dmxdev::RegionResponse);
    Write(dmxdev::Mode, dmxdev::ModeSendResponse);
}

void KDSerialInTask::ServeRdmRequest(uint32_t event)
{
    if (!(m_flags & FlagRdm)) return;
    DmxRdmResponder* responder = m_owner.RequestHandler();
    const uint8_t* request = m_region + dmxdev::RegionRequestHeader;
    // Byte 30 of the header gives the number of data bytes behind it; with 4 there, the responder
    // is handed the header plus 4 bytes.
    const uint32_t length = sizeof(dmxdev::RdmRequestHeader) + request[30];
    uint32_t action = DmxRdmResponder::NoAction;
    const uint32_t response = responder->HandleRequest(event, request, length, m_response, sizeof m_response, action);
    const bool broadcast = event == dmxdev::EventRdmBroadcast;
    switch (action) {
    case DmxRdmResponder::Mute:
    case DmxRdmResponder::UnMute:
        // The mute state changes for a broadcast too, but no answer follows: in RDM, several
        // fixtures replying at once would collide on the line.
        Write(dmxdev::Mute, action == DmxRdmResponder::Mute ? 1 : 0);
        if (!broadcast) SendRdmResponse(response);
        break;
    case DmxRdmResponder::Respond:
        if (!broadcast) SendRdmResponse(response);
        break;
    case DmxRdmResponder::ResumeReceive: StartDmxReceive(); break;
    default: break;
    }
}

void KDSerialInTask::ServeEvent(uint32_t event)
{
    switch (event) {
    case dmxdev::EventFrame:
        // Marked even without the DMX flag, so the activity does not depend on whether the slots
        // are taken.
        m_owner.MarkFrameSeen();
        if (m_flags & FlagDmx) m_owner.FrameBuffer().write(m_region + dmxdev::RegionWindow, m_slotCount);
        break;
    case dmxdev::EventRdmRequest:
    case dmxdev::EventAckTimerSent:
    case dmxdev::EventRdmBroadcast: ServeRdmRequest(event); break;
    case dmxdev::EventFirmwareHeader: m_owner.FirmwareFifo().EnterUploadMode(); break;
    case dmxdev::EventFirmwareChunk:
    case dmxdev::EventFirmwareFlushed:
        // The FIFO keeps at most 512 bytes of a chunk and counts the rest as dropped.
        m_owner.FirmwareFifo().Push(m_region + dmxdev::RegionWindow, Read(dmxdev::FirmwareChunkLength));
        break;
    default: break;
    }
}

void KDSerialInTask::run()
{
    for (;;) {
        // A loop, not a single wait: m_start may still hold releases from earlier starts, and the
        // task must not go on while its flags are 0.
        while (m_flags == 0) {
            rtos::SynchronousReceive(m_start, nullptr);
        }
        // Clearing the flags sends the task back to the semaphore; with them left set, it would
        // spin here without ever waiting.
        if (m_device == nullptr) {
            // A port that failed to open has nothing to wait on.
            m_flags = 0;
            continue;
        }
        // Flags cleared while the task waits here stop it only after the next notification has
        // been served.
        rtos::SynchronousReceive(m_device, nullptr);
        dmxdev::LineStatus status{};
        rtos::ReadIODeviceStatus(m_device, dmxdev::StatusLine, &status, sizeof status);
        ServeEvent(status.eventCode);
    }
}

void KDSerialOutTask::run()
{
    for (;;) rtos::sleep(30);
}
