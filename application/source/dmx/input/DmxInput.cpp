/*
 * Decides which of two serial ports carries DMX, RDM and firmware, and adapts the DMX port's frame
 * divider to the measured rate. StartPorts has to run first; ConfigurePorts then turns the
 * settings into one flag word per port and writes only the differences. m_dmxPort keeps the
 * choice, and the measurement, divider and restart calls reach it through DmxPort, which yields
 * nothing while that port has no device. m_frameDivider outlives a change of the flags, with 0
 * standing for ignored DMX.
 */
#include "dmx/input/DmxInput.h"

#include "dmx/input/KDSerialInTask.h"
#include "framework/tasks/KDLock.h"
#include "framework/errors/KDRequire.h"
#include "framework/bus/MsgDatabase.h"
#include "framework/tasks/SingletonLock.h"
#include "messages/StorMsgs.h"
#include "storage/devices/KD_gpio.h"
#include "storage/firmware/FirmwareReceiveControl.h"

namespace {

constexpr uint32_t MemoryRegionObject1 = 14;
constexpr uint32_t MemoryRegionObject2 = 15;
constexpr uint32_t MaxDeliveredRate = 60;

void SwitchFirmwareReceive(bool enable)
{
    DmxInput::Instance()->EnableFirmwareReceive(enable);
}

}  // namespace

DmxInput::DmxInput()
{
    m_lastMeasurement.setNow();
}

DmxInput* DmxInput::Instance()
{
    static DmxInput* instance = nullptr;
    // Taken on every call, since two tasks could otherwise both find the pointer null and build
    // two inputs.
    KDLockGuard guard(SingletonLock::lock());
    if (instance == nullptr) instance = new DmxInput();
    return instance;
}

void DmxInput::StartPorts()
{
    if (m_port1 == nullptr) {
        m_port1 = new KDSerialInTask("Serial1 In", *this);
        // The task may start before its device is open: its flags are still 0, so it waits on its
        // start semaphore until ConfigurePorts gives it work.
        m_port1->start(PortPriority, StackBytes);
        m_port1->Open("DmxDev1", "_dmxbuf1", MemoryRegionObject1);
    }
    if (m_port2 == nullptr) {
        m_port2 = new KDSerialInTask("Serial2 In", *this);
        m_port2->start(PortPriority, StackBytes);
        m_port2->Open("DmxDev2", "_dmxbuf2", MemoryRegionObject2);
    }
    if (m_out == nullptr) {
        m_out = new KDSerialOutTask();
        m_out->start(OutPriority, StackBytes);
    }
    // The automounter switches firmware reception on port 1, which exists from here.
    FirmwareReceiveControl::SetHandler(SwitchFirmwareReceive);
}

KDSerialInTask* DmxInput::DmxPort() const
{
    return m_dmxPort != nullptr && m_dmxPort->IsOpen() ? m_dmxPort : nullptr;
}

uint32_t DmxInput::ConfigurePorts(uint32_t firstSlot, uint32_t slotCount, uint32_t dmxPort, uint32_t rdmPort,
                                  uint32_t termination)
{
    KD_REQUIRE(m_port1 != nullptr && m_port2 != nullptr);
    m_slotCount = slotCount;
    m_port1Flags = 0;
    m_port2Flags = 0;
    if (termination == 1) {
        KD_gpio::GetInstance()->SetPin(TerminationPin);
    } else {
        KD_gpio::GetInstance()->ClearPin(TerminationPin);
    }
    // Value 0 gives port 1 DMX without firmware, 1 and 3 add firmware, and 2 puts both on port 2.
    // With dmxPort 1 and rdmPort 2 the words become 2 | 8 = 10 for port 1 and 4 for port 2; with
    // both at 1, port 1 gets 14.
    switch (dmxPort) {
    case 0:
        m_port1Flags |= KDSerialInTask::FlagDmx;
        m_dmxPort = m_port1;
        break;
    case 1:
    case 3:
        m_port1Flags |= KDSerialInTask::FlagDmx | KDSerialInTask::FlagFirmware;
        m_dmxPort = m_port1;
        break;
    case 2:
        m_port2Flags |= KDSerialInTask::FlagDmx | KDSerialInTask::FlagFirmware;
        m_dmxPort = m_port2;
        break;
    default: break;
    }
    switch (rdmPort) {
    case 0:
    case 1:
    case 3:
        m_port1Flags |= KDSerialInTask::FlagRdm;
        m_rdmPort = m_port1;
        break;
    case 2:
        m_port2Flags |= KDSerialInTask::FlagRdm;
        m_rdmPort = m_port2;
        break;
    default: m_rdmPort = nullptr; break;
    }
    // A mounted USB stick keeps port 1's firmware reception off through every change
    // of the DMX settings, also when the settings come after the stick.
    if (!FirmwareReceiveControl::IsEnabled()) m_port1Flags &= ~KDSerialInTask::FlagFirmware;
    // Needs the new flag words, which select the ports that get the UID, and comes before
    // ConfigurePort so that the UID is written before RDM is enabled.
    LoadRdmUid();
    // Most changes of the DMX settings (a lamp option, the fixture id) leave both
    // ports as they are; a port is only touched where its window or flags change.
    bool dmxPortChanged = ConfigurePort(*m_port1, m_port1Flags, firstSlot, slotCount) && m_dmxPort == m_port1;
    // The call stands first in the condition because port 2 must be configured even when port 1
    // has already changed; with the operands swapped, the short circuit would skip it.
    dmxPortChanged = (ConfigurePort(*m_port2, m_port2Flags, firstSlot, slotCount) && m_dmxPort == m_port2) ||
                     dmxPortChanged;
    if (dmxPortChanged) KeepFrameDivider();
    return 0;
}

bool DmxInput::ConfigurePort(KDSerialInTask& port, uint32_t flags, uint32_t firstSlot, uint32_t slotCount)
{
    const uint32_t active = KDSerialInTask::FlagDmx | KDSerialInTask::FlagRdm;
    // The started bit is the port's own and not part of the settings; left in, it would make the
    // comparison below differ on a running port and rewrite its flags each time.
    const uint32_t current = port.Flags() & ~KDSerialInTask::FlagStarted;
    if (!(flags & active)) {
        if (current == 0) return false;
        // SetFlags(0) also writes 0 to the divider register, but only SetFrameDivider updates the
        // value the port reports.
        port.SetFrameDivider(0);
        port.SetFlags(0);
        return true;
    }
    port.SetSlotWindow(firstSlot, slotCount);
    if (current == flags) return false;
    port.SetFlags(flags);
    port.Start();
    return true;
}

void DmxInput::EnableFirmwareReceive(bool enable)
{
    KD_REQUIRE(m_port1 != nullptr);
    if (enable) {
        m_port1Flags |= KDSerialInTask::FlagFirmware;
    } else {
        m_port1Flags &= ~KDSerialInTask::FlagFirmware;
    }
    m_port1->SetFlags(m_port1Flags);
    if (m_dmxPort == m_port1) KeepFrameDivider();
}

// Writing the flags sets the driver's divider to 1; the one chosen here (0 while DMX
// is ignored) holds.
void DmxInput::KeepFrameDivider()
{
    KDSerialInTask* port = DmxPort();
    if (port != nullptr && (port->Flags() & KDSerialInTask::FlagDmx) && m_frameDivider != 1) {
        port->SetFrameDivider(m_frameDivider);
    }
}

void DmxInput::LoadRdmUid()
{
    RdmUidStorMsg uid;
    TheDatabase.getLatest(uid);
    m_manufacturerId = uid.getManufacturerId();
    m_deviceId = uid.getDeviceId();
    const uint32_t active = KDSerialInTask::FlagDmx | KDSerialInTask::FlagRdm;
    if (m_port1Flags & active) m_port1->SetRdmUid(m_manufacturerId, m_deviceId);
    if (m_port2Flags & active) m_port2->SetRdmUid(m_manufacturerId, m_deviceId);
}

void DmxInput::SetFrameDivider(uint32_t divider)
{
    // Stored even without an open port, so that KeepFrameDivider can write it again after a later
    // change of the flags.
    m_frameDivider = divider;
    if (KDSerialInTask* port = DmxPort()) port->SetFrameDivider(divider);
}

void DmxInput::MeasureQuality(DmxQuality& record)
{
    record.activity = m_frameSeen ? 1 : 0;
    m_frameSeen = false;
    float errors = 0.0f;
    float frames = 0.0f;
    if (KDSerialInTask* port = DmxPort()) {
        port->ReadStatistics(record.frameSize, record.startCode, errors, frames);
    }
    const TimeValue now = TimeValue::now();
    const float seconds = (now - m_lastMeasurement).toSeconds();
    m_lastMeasurement = now;

    bool fast = false;
    if (seconds != 0.0f) {
        if (frames == 0.0f) {
            record.quality = 0.0f;
            record.frameRate = 0;
            for (uint32_t& entry : m_rateHistory) entry = 0;
            m_historyIndex = 0;
        } else {
            // 88 frames with 4 errors in 2 s give 44 frames per second and a quality of 100 - 400
            // / 88, about 95.5. A rate below 1, or one not above the error count, leaves the
            // quality at 0.
            const uint32_t fps = static_cast<uint32_t>(frames / seconds);
            float quality = 0.0f;
            if (fps != 0 && static_cast<float>(fps) > errors) quality = 100.0f - 100.0f * errors / frames;
            record.quality = quality < 0.0f ? 0.0f : quality > 100.0f ? 100.0f : quality;
            m_rateHistory[m_historyIndex] = fps;
            m_historyIndex = (m_historyIndex + 1) % 4;
            // Divides by 4 even while the history fills: after a silence, a steady 44 is reported
            // as 11, 22, 33 and then 44.
            record.frameRate = (m_rateHistory[0] + m_rateHistory[1] + m_rateHistory[2] + m_rateHistory[3]) / 4;
            fast = record.frameRate > MaxDeliveredRate;
        }
    }
    // A divider of 0 (DMX ignored) is the decoder's to lift, never the measurement's.
    if (m_frameDivider == 0) return;
    if (fast) {
        // Integer division turns 130 into 2 and 200 into 3. Rates from 61 to 119 would give 1,
        // which reduces nothing, hence the step to 2.
        uint32_t divider = record.frameRate / MaxDeliveredRate;
        if (divider == 1) divider = 2;
        if (divider != m_frameDivider) SetFrameDivider(divider);
        return;
    }
    if (m_frameDivider > 1) SetFrameDivider(1);
}

void DmxInput::RestartReceive()
{
    if (KDSerialInTask* port = DmxPort()) port->StartDmxReceive();
}

void DmxInput::FlushFirmwareReceive()
{
    if (KDSerialInTask* port = DmxPort()) port->FlushFirmware();
}
