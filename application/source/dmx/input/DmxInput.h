// The application's end of the two DMX ports: one task per port ("Serial1 In" on
// "DmxDev1", "Serial2 In" on "DmxDev2"), the choice of the port that carries DMX,
// RDM and firmware, the frame buffer that hands slot windows to the decoder, the
// FIFO that hands firmware chunks to the firmware task, and the measurement of frame
// rate, size, quality and activity. One instance.
#pragma once

#include <cstdint>

#include "dmx/input/DmxInputSeams.h"
#include "dmx/rdm/RdmResponder.h"
#include "dmx/input/FirmwareReceiveFifo.h"
#include "framework/util/DoubleBuffer50.h"
#include "framework/tasks/TimeValue.h"

class KDSerialInTask;
class KDSerialOutTask;

// One measurement: the fields of DmxQualityStatMsg.
struct DmxQuality {
    uint32_t frameRate = 0;
    uint32_t frameSize = 0;
    float quality = 0.0f;
    uint8_t startCode = 0;
    uint8_t activity = 0;
};

class DmxInput {
public:
    static constexpr uint32_t PortPriority = 136;
    static constexpr uint32_t OutPriority = 131;
    static constexpr uint32_t StackBytes = 4096;
    static constexpr uint32_t TerminationPin = 8;

    // The instance, made on first use; its ports run only once StartPorts was called.
    static DmxInput* Instance();

    // Creates, starts and opens the two port tasks and starts the out task, once; the
    // start-up calls it. Every other operation needs the ports.
    void StartPorts();

    // Ports, slot window and termination by the DMX settings. A port is started the
    // first time it gets DMX or RDM; later calls change only what differs, without a
    // restart, so an RDM exchange on the line is never cut.
    uint32_t ConfigurePorts(uint32_t firstSlot, uint32_t slotCount, uint32_t dmxPort, uint32_t rdmPort,
                            uint32_t termination);
    // Flag 8 of port 1, written to port 1 only. The USB automounter switches it
    // through FirmwareReceiveControl.
    void EnableFirmwareReceive(bool enable);
    void LoadRdmUid();
    // On the DMX port; 0 delivers nothing, and the measurement keeps a 0.
    void SetFrameDivider(uint32_t divider);
    uint32_t FrameDivider() const { return m_frameDivider; }
    void MeasureQuality(DmxQuality& record);
    // DMX reception again (mode 3) and the partial firmware chunk, on the DMX port.
    void RestartReceive();
    void FlushFirmwareReceive();

    DoubleBuffer50& FrameBuffer() { return m_frameBuffer; }
    // Filled by the port task on the driver's firmware events.
    FirmwareReceiveFifo& FirmwareFifo() { return m_firmwareFifo; }
    void MarkFrameSeen() { m_frameSeen = true; }

    // The fixture's RDM responder, which answers the requests of the RDM port.
    RdmResponder& Responder() { return m_rdm; }
    // What the port tasks hand requests to: the own responder unless another one is
    // plugged in (nullptr plugs the own one back).
    void SetRdmResponder(DmxRdmResponder* responder) { m_responder = responder != nullptr ? responder : &m_rdm; }
    DmxRdmResponder* RequestHandler() const { return m_responder; }

    KDSerialInTask* Port(uint32_t index) const { return index == 1 ? m_port1 : index == 2 ? m_port2 : nullptr; }

private:
    DmxInput();
    KDSerialInTask* DmxPort() const;
    // Window and flags of one port, written only where they change; true when the
    // flags were written.
    bool ConfigurePort(KDSerialInTask& port, uint32_t flags, uint32_t firstSlot, uint32_t slotCount);
    void KeepFrameDivider();

    DoubleBuffer50 m_frameBuffer;
    RdmResponder m_rdm;
    DmxRdmResponder* m_responder = &m_rdm;
    FirmwareReceiveFifo m_firmwareFifo;
    TimeValue m_lastMeasurement;
    volatile bool m_frameSeen = false;
    uint32_t m_slotCount = 0;
    uint32_t m_frameDivider = 1;
    uint32_t m_rateHistory[4] = {};
    uint32_t m_historyIndex = 0;
    uint16_t m_manufacturerId = 0;
    uint32_t m_deviceId = 0;
    KDSerialInTask* m_dmxPort = nullptr;
    KDSerialInTask* m_rdmPort = nullptr;
    KDSerialInTask* m_port1 = nullptr;
    KDSerialInTask* m_port2 = nullptr;
    uint32_t m_port1Flags = 0;
    uint32_t m_port2Flags = 0;
    KDSerialOutTask* m_out = nullptr;
};
