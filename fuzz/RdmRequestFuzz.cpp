// Any byte string as an RDM request to the responder, with the store the running
// fixture defines: "FixtureRdm" is started and taken into the running state once, as
// the start-up does, and each input is handed over as the DMX port task hands a
// request. The first byte picks the event (directed, answered by the driver's
// ACK_TIMER, broadcast); the rest is the request record of the port's region (the
// 40-byte header, then the parameter data), with what the driver guarantees put
// in. Every answer must be a whole E1.20 message with its checksum.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "contracts/DmxDeviceRegisters.h"
#include "dmx/FixtureRdmTask.h"
#include "dmx/rdm/RdmResponder.h"
#include "framework/tasks/GeneralTimingTask.h"
#include "framework/bus/MsgDatabase.h"
#include "framework/sequencer/SystemStateSequencer.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Boot.h"
#include "ui/text/TextTable.h"

namespace {

constexpr uint32_t RunningState = 5;
constexpr uint16_t ResetDevicePid = 0x1001;
constexpr uint8_t GetCommand = 0x20;
constexpr uint8_t SetCommand = 0x30;
constexpr uint32_t HeaderBytes = sizeof(dmxdev::RdmRequestHeader);

RdmResponder* responder = nullptr;

void Fail(const char* what, const uint8_t* response, uint32_t length)
{
    std::fprintf(stderr, "RDM answer %s (%u bytes):", what, length);
    for (uint32_t i = 0; i < length; ++i) std::fprintf(stderr, " %02X", response[i]);
    std::fprintf(stderr, "\n");
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Boot(true);
    BoardStartup();
    responder = new RdmResponder();
    static FixtureRdmTask* task = nullptr;
    int state = -1;
    fuzz::InTask([&] {
        TheDatabase.enableStore(true);
        TextTable::Init();
        GeneralTimingTask::getInstance()->start(128, 4096);
        task = new FixtureRdmTask(FixtureRdmTask::TaskName, *responder, FixtureRdmServices{});
        task->start(127, 4096);
        state = SystemStateSequencer::getInstance()->setModuleState(RunningState);
    });
    if (state != 0) {
        std::fprintf(stderr, "FixtureRdm did not reach the running state\n");
        std::abort();
    }
    fuzz::ClearConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    static constexpr uint32_t Events[] = {dmxdev::EventRdmRequest, dmxdev::EventAckTimerSent,
                                          dmxdev::EventRdmBroadcast};
    const uint32_t event = Events[data[0] % 3];
    uint8_t request[HeaderBytes + 255] = {};
    std::memcpy(request, data + 1, std::min(size - 1, sizeof request));
    // What the driver's front guarantees of a request it hands on: the start codes and
    // a message length that agrees with the data length. The port task hands on the
    // header and as much data as that length byte says.
    const uint8_t dataLength = request[offsetof(dmxdev::RdmRequestHeader, parameterDataLength)];
    request[offsetof(dmxdev::RdmRequestHeader, startCode)] = 0xCC;
    request[offsetof(dmxdev::RdmRequestHeader, subStartCode)] = 0x01;
    request[offsetof(dmxdev::RdmRequestHeader, messageLength)] = static_cast<uint8_t>(24 + std::min<uint32_t>(dataLength, 231));
    const uint32_t length = HeaderBytes + dataLength;
    // A RESET_DEVICE SET restarts the controller, which ends the emulation's run; it
    // goes as a GET.
    dmxdev::RdmRequestHeader header;
    std::memcpy(&header, request, sizeof header);
    if (header.parameterId == ResetDevicePid && header.commandClass == SetCommand) {
        request[offsetof(dmxdev::RdmRequestHeader, commandClass)] = GetCommand;
    }
    uint8_t response[RdmResponder::MessageCapacity];
    uint32_t responseLength = 0;
    fuzz::InTask([&] {
        uint32_t action = 0;
        responseLength = responder->HandleRequest(event, request, length, response, sizeof response, action);
    });
    if (responseLength > RdmResponder::MessageCapacity) Fail("too long", response, std::min<uint32_t>(responseLength, 64));
    if (responseLength != 0) {
        if (responseLength < 26 || response[0] != 0xCC || response[1] != 0x01 || response[2] + 2u != responseLength) {
            Fail("not framed", response, responseLength);
        }
        uint16_t sum = 0;
        for (uint32_t i = 0; i + 2 < responseLength; ++i) sum = static_cast<uint16_t>(sum + response[i]);
        if (response[responseLength - 2] != (sum >> 8) || response[responseLength - 1] != (sum & 0xFF)) {
            Fail("with a wrong checksum", response, responseLength);
        }
    }
    fuzz::ClearConsole();
    return 0;
}
