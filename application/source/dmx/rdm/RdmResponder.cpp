// Request handling, dispatch, acknowledgements and serialisation of the responder.
#include "dmx/rdm/RdmResponder.h"

#include <algorithm>
#include <cstring>

#include "dmx/rdm/RdmEntryTable.h"
#include "framework/util/ByteAppenders.h"

using namespace rdm;

// The PIDs with a handler of their own. A maker PID that is not listed is a plain setting
// of its store entry (HandleMakerSetting), unknown while its entry is not defined.
const RdmResponder::Dispatch RdmResponder::Handlers[] = {
    {QueuedMessage, &RdmResponder::HandleQueuedMessage},
    {StatusMessages, &RdmResponder::HandleStatusMessages},
    {StatusIdDescription, &RdmResponder::HandleStatusIdDescription},
    {ClearStatusId, &RdmResponder::HandleClearStatusId},
    {SupportedParameters, &RdmResponder::HandleSupportedParameters},
    {ParameterDescription, &RdmResponder::HandleParameterDescription},
    {DeviceInfo, &RdmResponder::HandleDeviceInfo},
    {DeviceModelDescription, &RdmResponder::HandleTextEntry},
    {ManufacturerLabel, &RdmResponder::HandleTextEntry},
    {DeviceLabel, &RdmResponder::HandleDeviceLabel},
    {FactoryDefaults, &RdmResponder::HandleFactoryDefaults},
    {SoftwareVersionLabel, &RdmResponder::HandleSoftwareVersionLabel},
    {DmxPersonality, &RdmResponder::HandlePersonality},
    {DmxPersonalityDescription, &RdmResponder::HandlePersonalityDescription},
    {DmxStartAddress, &RdmResponder::HandleStartAddress},
    {SlotDescription, &RdmResponder::HandleSlotDescription},
    {SensorDefinition, &RdmResponder::HandleSensorDefinition},
    {SensorValue, &RdmResponder::HandleSensorValue},
    {DeviceHours, &RdmResponder::HandleCounter},
    {LampHours, &RdmResponder::HandleCounter},
    {LampStrikes, &RdmResponder::HandleCounter},
    {LampState, &RdmResponder::HandleByteSetting},
    {LampOnMode, &RdmResponder::HandleByteSetting},
    {DevicePowerCycles, &RdmResponder::HandleCounter},
    {DisplayInvert, &RdmResponder::HandleByteSetting},
    {DisplayLevel, &RdmResponder::HandleByteSetting},
    {PanInvert, &RdmResponder::HandleByteSetting},
    {TiltInvert, &RdmResponder::HandleByteSetting},
    {IdentifyDevice, &RdmResponder::HandleIdentify},
    {ResetDevice, &RdmResponder::HandleResetDevice},
    {PerformSelfTest, &RdmResponder::HandlePerformSelfTest},
    {SelfTestDescription, &RdmResponder::HandleSelfTestDescription},
    {Gobo3AnimationStart, &RdmResponder::HandleGoboAnimation},
    {Gobo3AnimationEnd, &RdmResponder::HandleGoboAnimation},
    {SerialNumber, &RdmResponder::HandleSerialNumber},
    {ServiceWindow, &RdmResponder::OpenServiceWindow},
    {ServiceSerialNumber, &RdmResponder::HandleService},
    {ServiceCommand, &RdmResponder::HandleService},
    {ServiceVersion, &RdmResponder::HandleService},
    {ServiceModuleSerials, &RdmResponder::HandleService},
    {ServicePcbSerials, &RdmResponder::HandleService},
};

// Needs no lock, since no other task can reach the object while it is being built.
RdmResponder::RdmResponder()
{
    registerStandardStatusTexts();
    ClearLastResponse();
}

// The returned pointer is to the responder's own copy, which the next SetRequest overwrites.
const uint8_t* RdmResponder::SetRequest(const uint8_t* source, uint32_t length)
{
    KDLockGuard guard(m_mutex);
    // Input beyond 550 bytes is cut off. handleLocked later compares the length the header claims
    // with this stored length, so a request cut short here is dropped there.
    m_requestLength = std::min(length, MessageCapacity);
    std::memcpy(m_requestCopy, source, m_requestLength);
    // Nothing of an earlier request may stand in for data this one does not carry.
    std::memset(m_requestCopy + m_requestLength, 0, MessageCapacity - m_requestLength);
    return m_requestCopy;
}

// The inner scope ends the lock before notifyPending runs, so a listener can call back into the
// responder without this task still holding the mutex from the request.
uint32_t RdmResponder::HandleRequest(uint32_t event)
{
    uint32_t result = ResultNoResponse;
    {
        KDLockGuard guard(m_mutex);
        result = handleLocked(event);
    }
    // Listeners post messages; a full queue must not hold the responder.
    notifyPending();
    return result;
}

// Reading does not consume the response: it stays until handleLocked clears the length for the
// next request. A queued answer or a broadcast leaves the length at 0, so nothing is copied.
uint32_t RdmResponder::GetResponse(uint8_t* destination)
{
    KDLockGuard guard(m_mutex);
    const uint32_t length = std::min(m_responseLength, MessageCapacity);
    if (length != 0) {
        std::memcpy(destination, m_responseBuffer, length);
    }
    return length;
}

// Each step locks on its own and the mutex is free in between, so the caller must not let two
// requests overlap; a second SetRequest would replace the data of the first.
uint32_t RdmResponder::HandleRequest(uint32_t event, const uint8_t* request, uint32_t length, uint8_t* response,
                                     uint32_t room, uint32_t& action)
{
    SetRequest(request, length);
    const uint32_t result = HandleRequest(event);
    uint32_t sent = 0;
    if (result <= ResultRespond && event != EventBroadcast) {
        // GetResponse takes no size and may write up to 550 bytes, so the message goes through a
        // local buffer before it is limited to the caller's room.
        uint8_t message[MessageCapacity];
        sent = std::min(GetResponse(message), room);
        std::memcpy(response, message, sent);
    }
    // The action follows the result even when nothing is sent: a broadcast DISC_MUTE gives sent 0
    // but still the action Mute.
    switch (result) {
    case ResultMuted: action = Mute; break;
    case ResultUnmuted: action = UnMute; break;
    case ResultRespond: action = Respond; break;
    // The driver's ACK_TIMER has answered; the answer waits in the queue.
    case ResultQueued: action = NoAction; break;
    default: action = ResumeReceive; break;
    }
    return sent;
}

uint32_t RdmResponder::handleLocked(uint32_t event)
{
    // Cleared before any early return, so a rejected request cannot leave the previous response
    // for GetResponse to send again.
    m_responseLength = 0;
    // The length test must come before the header is copied out, because the header fields mean
    // nothing in a shorter request. Each rejected request also forgets the kept directed answer.
    if ((event != EventDirected && event != EventAfterAckTimer && event != EventBroadcast) ||
        m_requestLength < HeaderSize) {
        m_directed.present = false;
        return ResultNoResponse;
    }
    std::memcpy(&m_request, m_requestCopy, HeaderSize);
    // With the 40-byte header, a parameter data length of 10 needs 50 stored bytes; if 45 were
    // copied, the request is dropped without a NACK.
    if (HeaderSize + pdl() > m_requestLength) {
        // A header that claims more data than was copied.
        m_directed.present = false;
        return ResultNoResponse;
    }

    uint32_t result = ResultNoResponse;
    // If event 5 repeats the request just answered under event 4, that answer is queued and
    // dispatch is skipped, so a SET does not take effect twice. Without a match the request is
    // handled as new.
    if (event == EventAfterAckTimer && replayDirectedAnswer(result)) {
        m_directed.present = false;
        return result;
    }

    // While this is set, BuildAck and BuildNack queue their answer instead of serialising it,
    // because the line has already been answered.
    m_ackTimer = event == EventAfterAckTimer;
    // Must precede dispatch: the builders fill in class, type, counts and data, but rely on the
    // addresses, transaction number and parameter already being there.
    PrepareResponseHeader();
    result = dispatch(event);
    // Counts down once for each dispatched request, refused ones and broadcasts included; a
    // replayed answer returns earlier and does not count. A value set by a handler during this
    // dispatch is lowered at once too: 3 leaves 2.
    if (m_serviceWindow > 0) {
        --m_serviceWindow;
    }
    // The driver's ACK_TIMER covers this request only.
    m_ackTimer = false;

    // Nobody may answer a broadcast, so the built message is discarded. Muted and unmuted results
    // pass through unchanged, because the port task still has to act on them.
    if (event == EventBroadcast) {
        m_responseLength = 0;
        if (result == ResultRespond || result == ResultQueued) {
            result = ResultNoResponse;
        }
    }
    // The answer is kept for the very next request alone: any other event drops it, so it can be
    // replayed once at most.
    if (event == EventDirected) {
        keepDirectedAnswer(result);
    } else {
        m_directed.present = false;
    }
    return result;
}

// The checks run from the command class to the parameter, and the first that fails decides the
// outcome. Unusable command classes and broadcast GETs end in silence, the later failures in a
// NACK.
uint32_t RdmResponder::dispatch(uint32_t event)
{
    const uint8_t commandClass = m_request.commandClass;
    const uint16_t pid = m_request.parameterId;
    const bool discoveryPid = pid == DiscUniqueBranch || pid == DiscMute || pid == DiscUnMute;

    if (commandClass == DiscoveryCommand) {
        // DISC_UNIQUE_BRANCH is the driver's; only a mute or un-mute without data is ours.
        if ((pid == DiscMute || pid == DiscUnMute) && pdl() == 0) {
            return AnswerMute(pid == DiscMute ? ResultMuted : ResultUnmuted);
        }
        return ResultNoResponse;
    }
    if (commandClass != GetCommand && commandClass != SetCommand) {
        return ResultNoResponse;
    }
    if (event == EventBroadcast && commandClass == GetCommand) {
        return ResultNoResponse;
    }
    // A discovery parameter with GET or SET is known but cannot be used that way, hence a reason
    // other than the unknown PID at the end.
    if (discoveryPid) {
        return Nack(NrUnsupportedCommandClass);
    }
    // No sub-devices: only the root answers, and a SET to all sub-devices acts on it.
    if (m_request.subDevice != RootDevice &&
        !(m_request.subDevice == AllSubDevices && commandClass == SetCommand)) {
        return Nack(NrSubDeviceOutOfRange);
    }
    // The table is searched before the maker range, so a maker PID with its own handler does not
    // reach HandleMakerSetting.
    for (const Dispatch& entry : Handlers) {
        if (entry.pid == pid) {
            return (this->*entry.handler)(event, commandClass);
        }
    }
    if (pid >= FirstMakerPid && EntryOfPid(pid) != EntryNone) {
        return HandleMakerSetting(event, commandClass);
    }
    return Nack(NrUnknownPid);
}

// The whole request is compared byte for byte. That includes the transaction number, so a
// controller repeating the same SET in a new transaction is handled afresh. Returns true when the
// request needs no further handling.
bool RdmResponder::replayDirectedAnswer(uint32_t& result)
{
    if (!m_directed.present || m_directed.requestLength != m_requestLength ||
        std::memcmp(m_directed.request, m_requestCopy, m_requestLength) != 0) {
        return false;
    }
    if (m_directed.result == ResultMuted || m_directed.result == ResultUnmuted) {
        // A mute is answered at once every time; handling it again changes nothing.
        return false;
    }
    // The saved type and class go into the queue with the data, so a NACK is delivered later as a
    // NACK and a SET answer as a SET answer.
    if (m_directed.result == ResultRespond) {
        const RdmRequestHeader& saved = m_directed.response;
        QueueResponse(saved.parameterId, saved.portIdResponseType, saved.commandClass, m_directed.data,
                      saved.parameterDataLength);
        result = ResultQueued;
    } else {
        // The first pass gave no response to send, so there is nothing to queue, but the request
        // still counts as handled.
        result = ResultNoResponse;
    }
    return true;
}

// Must run after dispatch and before the next PrepareResponseHeader, while m_response and
// m_responseData still hold this request's answer.
void RdmResponder::keepDirectedAnswer(uint32_t result)
{
    // The buffer holds a header and 255 data bytes, 295 in all. A longer request is not kept, and
    // its event 5 is then handled as new.
    m_directed.present = m_requestLength <= sizeof(m_directed.request);
    if (!m_directed.present) {
        return;
    }
    m_directed.requestLength = m_requestLength;
    std::memcpy(m_directed.request, m_requestCopy, m_requestLength);
    m_directed.result = result;
    m_directed.response = m_response;
    const uint32_t length = std::min<uint32_t>(m_response.parameterDataLength, sizeof(m_directed.data));
    std::memcpy(m_directed.data, m_responseData, length);
}

// Entries and listeners are copied and the list emptied under one lock, so a change is delivered
// once. A change recorded during a callback stays in the list for a later call.
void RdmResponder::notifyPending()
{
    uint32_t entries[sizeof(m_pending) / sizeof(m_pending[0])];
    RdmChangeListener* listeners[sizeof(m_pending) / sizeof(m_pending[0])];
    uint32_t count = 0;
    {
        KDLockGuard guard(m_mutex);
        for (uint32_t i = 0; i < m_pendingCount; ++i) {
            entries[count] = m_pending[i];
            // The pointer is used after the lock is released, so a listener replaced in the
            // meantime can still get this one call and must remain alive for it.
            listeners[count] = m_entries[m_pending[i]].listener;
            ++count;
        }
        m_pendingCount = 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (listeners[i] != nullptr) {
            listeners[i]->OnParameterChanged(entries[i]);
        }
    }
}

// Source and destination change places, and the transaction number is returned so that the
// controller can match the answer to its request.
void RdmResponder::PrepareResponseHeader()
{
    m_response = RdmRequestHeader{};
    m_response.startCode = m_request.startCode;
    m_response.subStartCode = m_request.subStartCode;
    m_response.destinationManufacturer = m_request.sourceManufacturer;
    m_response.destinationDevice = m_request.sourceDevice;
    m_response.sourceManufacturer = m_request.destinationManufacturer;
    m_response.sourceDevice = m_request.destinationDevice;
    m_response.transactionNumber = m_request.transactionNumber;
    m_response.subDevice = m_request.subDevice;
    m_response.parameterId = m_request.parameterId;
}

// Anything but GET maps to a SET response. That is enough because dispatch lets no other class
// through to the handlers, and AnswerMute sets its own class.
uint8_t RdmResponder::responseClassOf(uint8_t commandClass)
{
    return commandClass == GetCommand ? GetCommandResponse : SetCommandResponse;
}

// The header field is one byte while the queue holds up to 500 messages, so 300 waiting messages
// are reported as 255 rather than wrapping to 44.
uint8_t RdmResponder::messageCount()
{
    return static_cast<uint8_t>(std::min<uint32_t>(m_queued.count(), 255));
}

// Expects the parameter data to be in m_responseData already. The overflow type is used for GET
// responses alone; a SET response with overflow set goes out as a plain ACK.
uint32_t RdmResponder::BuildAck(uint8_t responseCommandClass, uint32_t length, bool overflow)
{
    m_response.commandClass = responseCommandClass;
    m_response.portIdResponseType =
        overflow && responseCommandClass == GetCommandResponse ? ResponseAckOverflow : ResponseAck;
    m_response.messageCount = messageCount();
    // 24 is the wire header without parameter data, so 19 data bytes give 43. The field is one
    // byte, so length may be at most 231, which gives 255.
    m_response.messageLength = static_cast<uint8_t>(24 + length);
    m_response.parameterDataLength = static_cast<uint8_t>(length);
    // The response length stays 0 on this path, so nothing goes out now; the answer is fetched
    // from the queue later. Clearing the flag keeps one request from queueing two answers.
    if (m_ackTimer) {
        QueueResponse(m_response.parameterId, m_response.portIdResponseType, responseCommandClass, m_responseData,
                      length);
        m_ackTimer = false;
        return ResultQueued;
    }
    SerializeResponse();
    return ResultRespond;
}

uint32_t RdmResponder::AckBytes(const uint8_t* data, uint32_t length)
{
    std::memcpy(m_responseData, data, length);
    return Ack(length);
}

// The reason overwrites the first two data bytes, high byte first, so a handler may refuse after
// it has begun to fill m_responseData.
uint32_t RdmResponder::BuildNack(uint8_t responseCommandClass, uint16_t reason)
{
    m_responseData[0] = static_cast<uint8_t>(reason >> 8);
    m_responseData[1] = static_cast<uint8_t>(reason);
    m_response.commandClass = responseCommandClass;
    m_response.portIdResponseType = ResponseNackReason;
    m_response.messageCount = messageCount();
    m_response.messageLength = 26;
    m_response.parameterDataLength = 2;
    if (m_ackTimer) {
        QueueResponse(m_response.parameterId, ResponseNackReason, responseCommandClass, m_responseData, 2);
        m_ackTimer = false;
        return ResultQueued;
    }
    SerializeResponse();
    return ResultRespond;
}

// Discovery answers are never queued: the port task must write the mute at once, or
// the controller's discovery never ends.
uint32_t RdmResponder::AnswerMute(uint32_t result)
{
    // These two bytes are the control field of a mute answer, here with no flag set.
    m_responseData[0] = 0;
    m_responseData[1] = 0;
    m_response.commandClass = DiscoveryCommandResponse;
    m_response.portIdResponseType = ResponseAck;
    m_response.messageCount = 0;
    m_response.messageLength = 26;
    m_response.parameterDataLength = 2;
    SerializeResponse();
    return result;
}

// The header struct has its own layout in memory, larger than the 24 bytes on the wire, so it
// cannot be copied whole. The fields are appended one by one in wire order, each moving position
// on.
void RdmResponder::SerializeResponse()
{
    const RdmRequestHeader& h = m_response;
    uint8_t* out = m_responseBuffer;
    uint32_t position = 0;
    const uint8_t head[] = {h.startCode, h.subStartCode, h.messageLength};
    appendBytes(out, MessageCapacity, head, position, sizeof(head));
    appendU16BE(out, MessageCapacity, &h.destinationManufacturer, position, 1);
    appendU32BE(out, MessageCapacity, &h.destinationDevice, position, 1);
    appendU16BE(out, MessageCapacity, &h.sourceManufacturer, position, 1);
    appendU32BE(out, MessageCapacity, &h.sourceDevice, position, 1);
    const uint8_t middle[] = {h.transactionNumber, h.portIdResponseType, h.messageCount};
    appendBytes(out, MessageCapacity, middle, position, sizeof(middle));
    appendU16BE(out, MessageCapacity, &h.subDevice, position, 1);
    appendBytes(out, MessageCapacity, &h.commandClass, position, 1);
    appendU16BE(out, MessageCapacity, &h.parameterId, position, 1);
    appendBytes(out, MessageCapacity, &h.parameterDataLength, position, 1);
    appendBytes(out, MessageCapacity, m_responseData, position, h.parameterDataLength);
    // AppendChecksum: the 16-bit sum of everything before it.
    uint16_t sum = 0;
    for (uint32_t i = 0; i < position; ++i) {
        sum = static_cast<uint16_t>(sum + out[i]);
    }
    // position equals the message length here, which does not count the checksum: a mute answer
    // has 26 bytes before it and 28 in all.
    appendU16BE(out, MessageCapacity, &sum, position, 1);
    m_responseLength = position;
}

// Keeps the header fields and data rather than the serialised bytes, because a resend needs new
// addressing, a new message count and so a new checksum.
void RdmResponder::SaveLastResponse()
{
    m_saved = m_response;
    std::memcpy(m_savedData, m_responseData, m_response.parameterDataLength);
    m_savedPresent = true;
}

uint32_t RdmResponder::ResendLastResponse()
{
    if (!m_savedPresent) {
        return Nack(NrDataOutOfRange);
    }
    // Addresses, transaction number and sub-device stay those of the current request. The
    // parameter becomes the saved one, so the answer may carry a different PID from the request.
    m_response.portIdResponseType = m_saved.portIdResponseType;
    m_response.commandClass = m_saved.commandClass;
    m_response.parameterId = m_saved.parameterId;
    m_response.messageLength = m_saved.messageLength;
    m_response.parameterDataLength = m_saved.parameterDataLength;
    m_response.messageCount = messageCount();
    std::memcpy(m_responseData, m_savedData, m_saved.parameterDataLength);
    if (m_ackTimer) {
        QueueResponse(m_response.parameterId, m_response.portIdResponseType, m_response.commandClass,
                      m_responseData, m_response.parameterDataLength);
        m_ackTimer = false;
        return ResultQueued;
    }
    SerializeResponse();
    return ResultRespond;
}

void RdmResponder::ClearLastResponse()
{
    m_savedPresent = false;
    m_saved = RdmRequestHeader{};
    std::memset(m_savedData, 0, sizeof(m_savedData));
}

// Reads big-endian: bytes 01 02 with width 2 give 258. The parameter data length is not checked
// here; bytes past the request read as 0 because SetRequest clears them. Width may be at most 4,
// or the leading bytes are shifted out.
uint32_t RdmResponder::dataNumber(uint32_t width) const
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < width; ++i) {
        value = (value << 8) | requestData()[i];
    }
    return value;
}

// Writes the highest byte first and moves position on, so calls can be chained. Width 2 turns
// 0x1234 into 12 34; bits above the width are dropped. The caller must provide the room.
void RdmResponder::putNumber(uint8_t* out, uint32_t& position, uint32_t value, uint32_t width)
{
    for (uint32_t i = 0; i < width; ++i) {
        out[position++] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
    }
}
