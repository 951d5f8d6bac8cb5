// Status messages and queued messages: the three status rings, the queued-message
// ring, the status texts, and the handlers of QUEUED_MESSAGE, STATUS_MESSAGES,
// STATUS_ID_DESCRIPTION and CLEAR_STATUS_ID.
#include <algorithm>
#include <cstring>

#include "dmx/rdm/RdmResponder.h"

using namespace rdm;

namespace {

struct StandardStatusText {
    uint16_t id;
    const char* text;
};

// Texts go out as written here: HandleStatusIdDescription does not fill in %L or %d. Each must fit
// RdmTextCapacity, or AddStatusDescription refuses it.
constexpr StandardStatusText StandardStatusTexts[] = {
    {0x0001, "%L failed calibration"},
    {0x0002, "%L sensor not found"},
    {0x0003, "%L sensor always on"},
    {0x0004, "%L feedback error"},
    {0x0005, "%L index circuit error"},
    {0x0011, "Lamp doused"},
    {0x0012, "Lamp failed to strike"},
    {0x0013, "Lamp access open"},
    {0x0014, "Lamp on without command"},
    {0x0021, "Sensor %d over temp at %d deg.C"},
    {0x0022, "Sensor %d under temp at %d deg.C"},
    {0x0023, "Sensor %d out of range"},
    {0x0031, "Phase %d over voltage at %d V."},
    {0x0032, "Phase %d under voltage at %d V."},
    {0x0033, "Phase %d over current at %d A."},
    {0x0034, "Phase %d under current at %d A."},
    {0x0035, "Phase %d is at %d degrees"},
    {0x0036, "Phase %d error"},
    {0x0037, "%d Amps"},
    {0x0038, "%d Volts"},
    {0x0041, "No Dimmer"},
    {0x0042, "Tripped Breaker"},
    {0x0043, "%d Watts"},
    {0x0044, "Dimmer Failure"},
    {0x0045, "Panic Mode"},
    {0x0046, "Lamp or cable failure"},
    {0x0050, "%L ready"},
    {0x0051, "%L not ready"},
    {0x0052, "%L low fluid"},
    {0x0060, "EEPROM error"},
    {0x0061, "RAM error"},
    {0x0062, "FPGA programming error"},
};

// Fills nine bytes, each word high byte first. The data values are cast to uint16_t before the
// shift so that a negative one keeps its bit pattern: -2 is written as 0xFF, 0xFE.
void writeStatusMessage(const RdmStatusMessage& message, uint8_t* out)
{
    out[0] = static_cast<uint8_t>(message.subDevice >> 8);
    out[1] = static_cast<uint8_t>(message.subDevice);
    out[2] = message.statusType;
    out[3] = static_cast<uint8_t>(message.id >> 8);
    out[4] = static_cast<uint8_t>(message.id);
    out[5] = static_cast<uint8_t>(static_cast<uint16_t>(message.dataValue1) >> 8);
    out[6] = static_cast<uint8_t>(message.dataValue1);
    out[7] = static_cast<uint8_t>(static_cast<uint16_t>(message.dataValue2) >> 8);
    out[8] = static_cast<uint8_t>(message.dataValue2);
}

}  // namespace

// An ID that already has a text keeps it, since AddStatusDescription refuses duplicates; a text
// meant to take the place of a standard one has to be added before this runs.
void RdmResponder::registerStandardStatusTexts()
{
    for (const StandardStatusText& row : StandardStatusTexts) {
        AddStatusDescription(row.id, row.text);
    }
}

// Each severity has a ring of its own, so a flood of advisories cannot crowd out errors. Returns
// the result of the push, or StoreBadType for a type that has no ring.
uint32_t RdmResponder::PostStatusMessage(const RdmStatusMessage& message)
{
    switch (message.statusType) {
    case StatusAdvisory:
        return m_advisories.push(message);
    case StatusWarning:
        return m_warnings.push(message);
    case StatusError:
        return m_errors.push(message);
    default:
        return StoreBadType;
    }
}

// Moves messages out of the rings into destination, errors first and the oldest first within a
// ring. StoreUndefined means nothing was written, which also happens when room is too small for
// one message.
uint32_t RdmResponder::CollectStatusMessages(uint8_t statusType, uint8_t* destination, uint32_t& length,
                                             uint32_t room)
{
    length = 0;
    RdmRing<RdmStatusMessage, StatusRingCapacity>* rings[] = {&m_errors, &m_warnings, &m_advisories};
    // Errors for every type, warnings for warning and advisory, advisories for advisory.
    const uint32_t ringsTaken = statusType == StatusAdvisory ? 3 : statusType == StatusWarning ? 2 : 1;
    for (uint32_t r = 0; r < ringsTaken; ++r) {
        RdmStatusMessage message;
        // Room is tested before the pop, since a message popped without room would be lost; those
        // that do not fit stay for the next request.
        while (room - length >= StatusMessageBytes && rings[r]->pop(message)) {
            writeStatusMessage(message, destination + length);
            length += StatusMessageBytes;
        }
    }
    return length == 0 ? StoreUndefined : StoreOk;
}

// Counts the same rings CollectStatusMessages takes for a type, and the two must change together,
// as AnswerStatusMessages uses this count to tell whether messages remain. With 1 error, 2
// warnings and 3 advisories, an advisory request counts 6 and a warning request 3.
uint32_t RdmResponder::CountStatusMessages(uint8_t statusType)
{
    if (statusType < StatusAdvisory || statusType > StatusError) {
        return 0;
    }
    uint32_t count = m_errors.count();
    if (statusType <= StatusWarning) {
        count += m_warnings.count();
    }
    if (statusType == StatusAdvisory) {
        count += m_advisories.count();
    }
    return count;
}

void RdmResponder::ClearStatusMessages()
{
    m_errors.clear();
    m_warnings.clear();
    m_advisories.clear();
}

// Copies the data, so the caller's buffer is free afterwards; data is not touched when length is
// 0. Oversized data is refused before anything is queued.
uint32_t RdmResponder::QueueResponse(uint16_t pid, uint8_t responseType, uint8_t commandClass, const uint8_t* data,
                                     uint32_t length)
{
    if (length > RdmQueuedMessage::DataCapacity) {
        return StoreRejected;
    }
    RdmQueuedMessage message;
    message.pid = pid;
    message.responseType = responseType;
    message.commandClass = commandClass;
    message.length = static_cast<uint8_t>(length);
    if (length != 0) {
        std::memcpy(message.data, data, length);
    }
    return m_queued.push(message);
}

// Peeks first so that a message larger than room stays at the front and is reported as
// StoreNoRoom. Peek and popFront lock separately: a push in between goes to the back, but the pair
// relies on one task alone taking messages out.
uint32_t RdmResponder::PopQueuedMessage(uint16_t& pid, uint8_t& responseType, uint8_t& commandClass,
                                        uint8_t* destination, uint32_t& length, uint32_t room)
{
    length = 0;
    RdmQueuedMessage message;
    if (!m_queued.peek(message)) {
        return StoreUndefined;
    }
    if (message.length > room) {
        return StoreNoRoom;
    }
    m_queued.popFront();
    pid = message.pid;
    responseType = message.responseType;
    commandClass = message.commandClass;
    length = message.length;
    std::memcpy(destination, message.data, length);
    return StoreOk;
}

uint32_t RdmResponder::QueuedMessageCount()
{
    return m_queued.count();
}

// Keeps m_statusTexts sorted by ID for the binary search in statusTextOf. StoreFull stands for a
// full table and also for an ID already present, whose text stays as it was.
uint32_t RdmResponder::AddStatusDescription(uint16_t id, const char* text)
{
    KDLockGuard guard(m_mutex);
    const size_t length = std::strlen(text);
    if (length > RdmTextCapacity) {
        return StoreNoRoom;
    }
    StatusText* end = m_statusTexts + m_statusTextCount;
    StatusText* at = std::lower_bound(m_statusTexts, end, id,
                                      [](const StatusText& row, uint16_t key) { return row.id < key; });
    if (at != end && at->id == id) {
        return StoreFull;
    }
    if (m_statusTextCount == StatusTextCapacity) {
        return StoreFull;
    }
    // Opens a gap at the insertion point: with IDs 1, 2 and 4, adding 3 moves 4 up one place. The
    // capacity check above leaves room for that extra row.
    std::move_backward(at, end, end + 1);
    *at = StatusText{};
    at->id = id;
    at->length = static_cast<uint8_t>(length);
    std::memcpy(at->text, text, length);
    ++m_statusTextCount;
    return StoreOk;
}

const RdmResponder::StatusText* RdmResponder::statusTextOf(uint16_t id) const
{
    const StatusText* end = m_statusTexts + m_statusTextCount;
    const StatusText* at = std::lower_bound(m_statusTexts, end, id,
                                            [](const StatusText& row, uint16_t key) { return row.id < key; });
    return at != end && at->id == id ? at : nullptr;
}

// Answers with the oldest queued message under that message's own PID, or with status messages
// under STATUS_MESSAGES when none is queued. Refusals of a SET or a wrong length skip keptAsLast,
// so they are not saved for GET_LAST_MESSAGE.
uint32_t RdmResponder::HandleQueuedMessage(uint32_t, uint8_t commandClass)
{
    if (commandClass == SetCommand) {
        // Refused as STATUS_MESSAGES refuses a SET.
        m_response.parameterId = StatusMessages;
        return Nack(NrUnsupportedCommandClass);
    }
    if (pdl() != 1) {
        return Nack(NrFormatError);
    }
    const uint8_t statusType = requestData()[0];
    if (statusType == StatusGetLastMessage) {
        return ResendLastResponse();
    }
    // StatusNone is refused here, while AnswerStatusMessages gives it an empty ACK.
    if (statusType == StatusNone || statusType > StatusError) {
        return keptAsLast(Nack(NrDataOutOfRange));
    }
    if (QueuedMessageCount() == 0) {
        m_response.parameterId = StatusMessages;
        return AnswerStatusMessages(statusType);
    }
    uint16_t pid = 0;
    uint8_t responseType = 0;
    uint8_t queuedClass = 0;
    uint32_t length = 0;
    if (PopQueuedMessage(pid, responseType, queuedClass, m_responseData, length, StatusRoom) != StoreOk) {
        // A message too large for the answer would stay at the front and block those behind it, so
        // the whole queue is dropped.
        m_queued.clear();
        return keptAsLast(Nack(NrHardwareFault));
    }
    m_response.parameterId = pid;
    m_response.portIdResponseType = responseType;
    if (responseType == ResponseAck || responseType == ResponseAckOverflow) {
        // A queued ACK_OVERFLOW is a status answer whose messages have left their rings:
        // it comes back as it was built, or they are lost.
        return keptAsLast(BuildAck(queuedClass, length, responseType == ResponseAckOverflow));
    }
    if (responseType == ResponseNackReason && length >= 2) {
        // A queued NACK holds its reason as two bytes, high first: 0x00, 0x06 gives reason 6.
        const uint16_t reason = static_cast<uint16_t>((m_responseData[0] << 8) | m_responseData[1]);
        return keptAsLast(BuildNack(queuedClass, reason));
    }
    return keptAsLast(Nack(NrDataOutOfRange));
}

uint32_t RdmResponder::HandleStatusMessages(uint32_t, uint8_t commandClass)
{
    if (commandClass == SetCommand) {
        return Nack(NrUnsupportedCommandClass);
    }
    if (pdl() != 1) {
        return Nack(NrFormatError);
    }
    return AnswerStatusMessages(requestData()[0]);
}

// Serves HandleStatusMessages and, with an empty queue, HandleQueuedMessage. Having no messages is
// a normal answer, an empty ACK.
uint32_t RdmResponder::AnswerStatusMessages(uint8_t statusType)
{
    if (statusType == StatusGetLastMessage) {
        return ResendLastResponse();
    }
    if (statusType == StatusNone) {
        return keptAsLast(Ack(0));
    }
    if (statusType > StatusError) {
        return keptAsLast(Nack(NrDataOutOfRange));
    }
    uint32_t length = 0;
    const uint32_t collected = CollectStatusMessages(statusType, m_responseData, length, StatusRoom);
    if (collected == StoreUndefined) {
        return keptAsLast(Ack(0));
    }
    if (collected != StoreOk) {
        return keptAsLast(Nack(NrHardwareFault));
    }
    // Counted after the pops, so only messages still waiting matter: overflow needs a completely
    // filled answer and at least one left over.
    const bool overflow = length == StatusRoom && CountStatusMessages(statusType) != 0;
    return keptAsLast(BuildAck(GetCommandResponse, length, overflow));
}

// The answer just built is what a later GET_LAST_MESSAGE resends.
uint32_t RdmResponder::keptAsLast(uint32_t result)
{
    // The result was computed before this call, as its argument, so the response is already built
    // when it is saved.
    SaveLastResponse();
    return result;
}

uint32_t RdmResponder::HandleStatusIdDescription(uint32_t, uint8_t commandClass)
{
    if (commandClass == SetCommand) {
        return Nack(NrUnsupportedCommandClass);
    }
    if (pdl() != 2) {
        return Nack(NrFormatError);
    }
    const StatusText* text = statusTextOf(dataWord());
    if (text == nullptr) {
        return Nack(NrUnsupportedCommandClass);
    }
    return AckBytes(reinterpret_cast<const uint8_t*>(text->text), text->length);
}

// Empties the three status rings only; queued messages and the status texts stay.
uint32_t RdmResponder::HandleClearStatusId(uint32_t, uint8_t commandClass)
{
    if (commandClass == GetCommand) {
        return Nack(NrUnsupportedCommandClass);
    }
    if (pdl() != 0) {
        return Nack(NrFormatError);
    }
    ClearStatusMessages();
    return Ack(0);
}
