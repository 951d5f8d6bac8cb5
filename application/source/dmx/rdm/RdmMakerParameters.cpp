// Handlers of the maker-specific parameters: PARAMETER_DESCRIPTION, the user settings
// from 0x8000 up, the gobo animation range, the write-once serial number and the
// service parameters behind their window.
#include <algorithm>
#include <cstring>

#include "dmx/rdm/RdmEntryTable.h"
#include "dmx/rdm/RdmResponder.h"
#include "dmx/rdm/RdmServiceAccess.h"
#include "dmx/rdm/RdmText.h"
#include "messages/ConfMsgs.h"

using namespace rdm;

namespace {

constexpr uint8_t GoboStartHighest = 8;
constexpr uint8_t GoboEndHighest = 9;
constexpr uint32_t SerialWritableLength = 1;

// No serial yet: the placeholder the start-up stores, or a text too short to be one.
bool SerialNotWritten(const uint8_t* serial, uint32_t length)
{
    return length <= SerialWritableLength ||
           (length == SerialNrText::Length && std::memcmp(serial, SerialNrText::None, SerialNrText::Length) == 0);
}
constexpr uint32_t ServiceSerialLength = 4;

}  // namespace

uint32_t RdmResponder::HandleParameterDescription(uint32_t, uint8_t commandClass)
{
    if (commandClass != GetCommand) {
        return Nack(NrUnsupportedCommandClass);
    }
    if (pdl() != 2) {
        return Nack(NrFormatError);
    }
    const uint16_t pid = dataWord();
    for (uint32_t i = 0; i < DescriptionCount; ++i) {
        const RdmParameterDescription& d = m_descriptions[i];
        if (!m_descriptionDefined[i] || d.pid != pid) {
            continue;
        }
        uint32_t n = 0;
        putNumber(m_responseData, n, d.pid, 2);
        for (uint8_t byte : {d.pdlSize, d.dataType, d.commandClass, d.type, d.unit, d.prefix}) {
            m_responseData[n++] = byte;
        }
        putNumber(m_responseData, n, d.minimum, 4);
        putNumber(m_responseData, n, d.maximum, 4);
        putNumber(m_responseData, n, d.defaultValue, 4);
        std::memcpy(m_responseData + n, d.description, d.descriptionLength);
        return Ack(n + d.descriptionLength);
    }
    return Nack(NrDataOutOfRange);
}

// The user settings, one byte each but FIXTURE_ID (and 0x8305, whose entry is never
// defined) of 16 bits; the store enforces each range. An undefined entry makes the PID
// unknown, whatever the request.
uint32_t RdmResponder::HandleMakerSetting(uint32_t, uint8_t commandClass)
{
    const uint32_t entry = EntryOfPid(m_request.parameterId);
    const uint32_t width = EntryTable[entry].capacity;
    uint32_t value = 0;
    if (storeReadNumber(entry, width, value) != StoreOk) {
        return Nack(NrUnknownPid);
    }
    return numberParameter(entry, commandClass, width, NrDataOutOfRange);
}

// The animation runs from start to end: a start at or past the end moves the end up,
// an end at or below the start moves the start down; 0 switches the animation off.
// GOBO3_ANIMATION_END reads 0 while the animation is off.
uint32_t RdmResponder::HandleGoboAnimation(uint32_t, uint8_t commandClass)
{
    const bool startPid = m_request.parameterId == Gobo3AnimationStart;
    uint32_t start = 0, end = 0;
    if (storeReadNumber(EntryGobo3AnimationStart, 1, start) != StoreOk ||
        storeReadNumber(EntryGobo3AnimationEnd, 1, end) != StoreOk) {
        return Nack(NrUnknownPid);
    }
    if (commandClass == GetCommand) {
        if (pdl() != 0) {
            return Nack(NrFormatError);
        }
        m_responseData[0] = static_cast<uint8_t>(startPid ? start : start == 0 ? 0 : end);
        return Ack(1);
    }
    if (pdl() != 1) {
        return Nack(NrFormatError);
    }
    return startPid ? setGoboStart(requestData()[0], end) : setGoboEnd(requestData()[0], start);
}

uint32_t RdmResponder::setGoboStart(uint8_t v, uint32_t end)
{
    if (v > GoboStartHighest) {
        return Nack(NrDataOutOfRange);
    }
    uint32_t written = storeSetByte(EntryGobo3AnimationStart, v, true);
    if (written == StoreOk && (v == 0 || v >= end)) {
        written = storeSetByte(EntryGobo3AnimationEnd, v == 0 ? 0 : static_cast<uint8_t>(v + 1), true);
    }
    return acknowledgeWrite(written, NrDataOutOfRange);
}

uint32_t RdmResponder::setGoboEnd(uint8_t v, uint32_t start)
{
    if (v == 1 || v > GoboEndHighest) {
        return Nack(NrDataOutOfRange);
    }
    uint32_t written = StoreOk;
    if (v == 0) {
        written = storeSetByte(EntryGobo3AnimationStart, 0, true);
        if (written == StoreOk) {
            written = storeSetByte(EntryGobo3AnimationEnd, 0, true);
        }
        return acknowledgeWrite(written, NrDataOutOfRange);
    }
    written = storeSetByte(EntryGobo3AnimationEnd, v, true);
    if (written == StoreOk && start >= v) {
        written = storeSetByte(EntryGobo3AnimationStart, static_cast<uint8_t>(v - 1), true);
    }
    return acknowledgeWrite(written, NrDataOutOfRange);
}

// The serial number is written once, while none is stored.
uint32_t RdmResponder::HandleSerialNumber(uint32_t event, uint8_t commandClass)
{
    if (event == EventBroadcast) {
        return ResultNoResponse;
    }
    uint8_t serial[RdmTextCapacity] = {};
    uint32_t stored = 0;
    if (storeRead(EntrySerialNumber, serial, sizeof(serial), stored) != StoreOk) {
        return Nack(NrUnknownPid);
    }
    if (commandClass == GetCommand) {
        if (pdl() != 0) {
            return Nack(NrFormatError);
        }
        return AckBytes(serial, stored);
    }
    if (!SerialNotWritten(serial, stored)) {
        return Nack(NrUnsupportedCommandClass);
    }
    if (pdl() > RdmTextCapacity) {
        return Nack(NrPacketSizeUnsupported);
    }
    // Only the stored form survives the next start, which replaces any other text.
    if (pdl() != SerialNrText::Length || !SerialNrText::WellFormed(reinterpret_cast<const char*>(requestData()), pdl())) {
        return Nack(NrDataOutOfRange);
    }
    if (storeWrite(EntrySerialNumber, requestData(), pdl(), true) != StoreOk) {
        return Nack(NrDataOutOfRange);
    }
    return Ack(0);
}

// Every answer is NR_UNKNOWN_PID, so that the window's existence does not show.
uint32_t RdmResponder::OpenServiceWindow(uint32_t event, uint8_t commandClass)
{
    if (commandClass == SetCommand && event != EventBroadcast) {
        const bool open = pdl() == 1 && requestData()[0] == CurrentServiceKey().enableValue;
        // The count includes this request, which the dispatcher counts down at its end.
        m_serviceWindow = open ? ServiceWindowRequests + 1 : 0;
    }
    return Nack(NrUnknownPid);
}

uint32_t RdmResponder::HandleService(uint32_t event, uint8_t commandClass)
{
    if (event == EventBroadcast) {
        return ResultNoResponse;
    }
    if (m_serviceWindow == 0) {
        return Nack(NrUnknownPid);
    }
    return commandClass == GetCommand ? AnswerServiceGet() : ApplyServiceSet();
}

uint32_t RdmResponder::AnswerServiceGet()
{
    const uint16_t pid = m_request.parameterId;
    uint32_t length = 0;
    if (pid == ServiceSerialNumber || pid == ServiceCommand || pid == ServiceVersion) {
        if (pdl() != 0) {
            return Nack(NrFormatError);
        }
        const uint32_t entry = pid == ServiceSerialNumber ? EntrySerialNumber
                               : pid == ServiceCommand    ? EntryServiceStatus
                                                          : EntryServiceVersion;
        if (storeRead(entry, m_responseData, RdmTextCapacity, length) != StoreOk) {
            return Nack(NrUnknownPid);
        }
        return Ack(length);
    }
    // The module and board serial lists.
    if (pdl() != 2) {
        return Nack(NrFormatError);
    }
    const uint16_t position = dataWord();
    char text[RdmTextCapacity] = {};
    const uint32_t entry = pid == ServiceModuleSerials ? EntryServiceModuleSerials : EntryServicePcbSerials;
    if (storeGetText(entry, position, text, length) != StoreOk || length < ServiceSerialLength) {
        return Nack(NrDataOutOfRange);
    }
    uint32_t n = 0;
    putNumber(m_responseData, n, position, 2);
    std::memcpy(m_responseData + n, text, ServiceSerialLength);
    return Ack(n + ServiceSerialLength);
}

// A service SET is answered NR_UNKNOWN_PID whether or not it was applied.
uint32_t RdmResponder::ApplyServiceSet()
{
    const uint16_t pid = m_request.parameterId;
    if (pid == ServiceSerialNumber) {
        const ServiceKey& key = CurrentServiceKey();
        const char* serial = reinterpret_cast<const char*>(requestData()) + key.prefixLength;
        if (pdl() == key.prefixLength + SerialNrText::Length &&
            std::memcmp(requestData(), key.prefix, key.prefixLength) == 0 &&
            SerialNrText::WellFormed(serial, SerialNrText::Length)) {
            storeWrite(EntrySerialNumber, requestData() + key.prefixLength, SerialNrText::Length, true);
        }
    } else if (pid == ServiceCommand && pdl() == 1) {
        storeSetByte(EntryServiceCommand, requestData()[0], true);
    }
    return Nack(NrUnknownPid);
}
