// Handlers of the E1.20 parameters the fixture answers. Every handler checks the exact
// parameter data length of its command class before it reads the data: the request
// copy must never lend a handler bytes the controller did not send.
#include <algorithm>
#include <cstring>

#include "dmx/rdm/RdmEntryTable.h"
#include "dmx/rdm/RdmResponder.h"
#include "dmx/rdm/RdmText.h"

using namespace rdm;

namespace {

constexpr uint16_t ProtocolVersion = 0x0100;
constexpr char FourRayPersonality[] = "Extended 4-Ray";
// Hours are kept as minutes in 32 bits.
constexpr uint32_t MaxHours = UINT32_MAX / 60;
constexpr uint32_t HighestSlot = 99;
constexpr uint8_t SelfTestCount = 3;
constexpr uint8_t ModuleReset = 0x01;
constexpr uint8_t ControllerRestart = 0xFF;
constexpr uint8_t AllSensors = 0xFF;

}  // namespace

// Shared refusal for the handlers of GET-only parameters. They call it before they look at the
// data length, so a SET gets this reason even when its length is wrong too; the class passed in
// does not change the answer.
uint32_t RdmResponder::GetOnlyRefused(uint8_t commandClass)
{
    (void)commandClass;
    return Nack(NrUnsupportedCommandClass);
}

// Turns a store result into the answer to a SET: StoreOk gives an empty ACK, StoreRejected the
// reason the caller chose, and anything else NrUnknownPid, whatever the caller passed.
uint32_t RdmResponder::acknowledgeWrite(uint32_t writeResult, uint16_t rejected)
{
    if (writeResult == StoreOk) {
        return Ack(0);
    }
    return Nack(writeResult == StoreRejected ? rejected : NrUnknownPid);
}

// Complete GET and SET handling for one number of width bytes. A GET must carry no data and a SET
// exactly width bytes, so dataNumber reads only what was sent. HandleCounter uses it with width 4
// and HandleByteSetting with width 1, after range checks of their own.
uint32_t RdmResponder::numberParameter(uint32_t entry, uint8_t commandClass, uint32_t width, uint16_t rejected)
{
    if (commandClass == GetCommand) {
        if (pdl() != 0) {
            return Nack(NrFormatError);
        }
        uint32_t value = 0;
        if (storeReadNumber(entry, width, value) != StoreOk) {
            return Nack(NrUnknownPid);
        }
        uint32_t n = 0;
        putNumber(m_responseData, n, value, width);
        return Ack(n);
    }
    if (pdl() != width) {
        return Nack(NrFormatError);
    }
    const uint32_t value = dataNumber(width);
    return acknowledgeWrite(storeWriteNumbers(entry, &value, 1, width, true), rejected);
}

uint32_t RdmResponder::HandleSupportedParameters(uint32_t, uint8_t commandClass)
{
    if (commandClass != GetCommand) {
        return GetOnlyRefused(commandClass);
    }
    if (pdl() != 0) {
        return Nack(NrFormatError);
    }
    uint32_t length = 0;
    if (storeRead(EntrySupportedParameters, m_responseData, ResponseDataCapacity, length) != StoreOk) {
        return Nack(NrUnknownPid);
    }
    return Ack(length);
}

// Gathers eight store entries, then packs 19 bytes: nine two-byte fields, two of them for the
// version ID, and the one-byte sensor count. The order of the putNumber calls is the order on the
// wire.
uint32_t RdmResponder::HandleDeviceInfo(uint32_t, uint8_t commandClass)
{
    if (commandClass != GetCommand) {
        return GetOnlyRefused(commandClass);
    }
    if (pdl() != 0) {
        return Nack(NrFormatError);
    }
    if (m_request.subDevice != RootDevice) {
        return Nack(NrSubDeviceOutOfRange);
    }
    uint32_t model = 0, category = 0, version = 0, footprint = 0, personality = 0, address = 0, subDevices = 0,
             sensors = 0;
    // Until start-up has defined every field the answer would be short and malformed.
    if (storeReadNumber(EntryModelId, 2, model) != StoreOk ||
        storeReadNumber(EntryProductCategory, 2, category) != StoreOk ||
        storeReadNumber(EntrySoftwareVersionId, 4, version) != StoreOk ||
        storeReadNumber(EntryFootprint, 2, footprint) != StoreOk ||
        storeReadNumber(EntryPersonality, 2, personality) != StoreOk ||
        storeReadNumber(EntryStartAddress, 2, address) != StoreOk ||
        storeReadNumber(EntrySubDeviceCount, 2, subDevices) != StoreOk ||
        storeReadNumber(EntrySensorCount, 1, sensors) != StoreOk) {
        return Nack(NrHardwareFault);
    }
    uint32_t n = 0;
    putNumber(m_responseData, n, ProtocolVersion, 2);
    putNumber(m_responseData, n, static_cast<uint16_t>(model), 2);
    putNumber(m_responseData, n, static_cast<uint16_t>(category), 2);
    // The 32-bit version goes out high half first: 0x01020304 is sent as 0x0102, then 0x0304.
    putNumber(m_responseData, n, static_cast<uint16_t>(version >> 16), 2);
    putNumber(m_responseData, n, static_cast<uint16_t>(version), 2);
    putNumber(m_responseData, n, static_cast<uint16_t>(footprint), 2);
    putNumber(m_responseData, n, static_cast<uint16_t>(personality), 2);
    putNumber(m_responseData, n, static_cast<uint16_t>(address), 2);
    putNumber(m_responseData, n, static_cast<uint16_t>(subDevices), 2);
    m_responseData[n++] = static_cast<uint8_t>(sensors);
    return Ack(n);
}

// DEVICE_MODEL_DESCRIPTION and MANUFACTURER_LABEL.
uint32_t RdmResponder::HandleTextEntry(uint32_t, uint8_t commandClass)
{
    if (commandClass != GetCommand) {
        return GetOnlyRefused(commandClass);
    }
    if (pdl() != 0) {
        return Nack(NrFormatError);
    }
    uint32_t length = 0;
    // The PID of the request picks the store entry, so one body serves several parameters. The
    // handler's first argument is not read, which lets HandleDeviceLabel pass a fixed event.
    if (storeRead(EntryOfPid(m_request.parameterId), m_responseData, RdmTextCapacity, length) != StoreOk) {
        return Nack(NrUnknownPid);
    }
    return Ack(length);
}

// A GET goes through HandleTextEntry, which finds the label by the request's PID. A SET passes the
// text through cleanRdmText into a local buffer first, and the store gets the length that call
// returns, not the length of the request.
uint32_t RdmResponder::HandleDeviceLabel(uint32_t, uint8_t commandClass)
{
    if (commandClass == GetCommand) {
        return HandleTextEntry(EventDirected, commandClass);
    }
    uint8_t label[RdmTextCapacity] = {};
    const uint32_t length = cleanRdmText(requestData(), std::min(pdl(), RdmTextCapacity), label);
    const uint32_t written = storeWrite(EntryDeviceLabel, label, length, true);
    return acknowledgeWrite(written, NrPacketSizeUnsupported);
}

// Neither class carries data, so one length check covers both. A GET returns the stored flag as
// one byte; a SET writes 1, not a value from the controller.
uint32_t RdmResponder::HandleFactoryDefaults(uint32_t, uint8_t commandClass)
{
    if (pdl() != 0) {
        return Nack(NrFormatError);
    }
    if (commandClass == GetCommand) {
        uint32_t value = 0;
        if (storeReadNumber(EntryFactoryDefaults, 1, value) != StoreOk) {
            return Nack(NrUnknownPid);
        }
        m_responseData[0] = static_cast<uint8_t>(value);
        return Ack(1);
    }
    const uint32_t written = storeSetByte(EntryFactoryDefaults, 1, true);
    return acknowledgeWrite(written, NrPacketSizeUnsupported);
}

uint32_t RdmResponder::HandleSoftwareVersionLabel(uint32_t, uint8_t commandClass)
{
    if (commandClass != GetCommand) {
        return GetOnlyRefused(commandClass);
    }
    if (pdl() != 0) {
        return Nack(NrFormatError);
    }
    uint32_t length = 0;
    if (storeRead(EntrySoftwareVersionLabel, m_responseData, RdmTextCapacity, length) != StoreOk) {
        return Nack(NrUnsupportedCommandClass);
    }
    return Ack(length);
}

// EntryPersonality packs the current personality in the high byte and the number of personalities
// in the low byte: 0x0102 is personality 1 of 2. A GET sends that word as it stands; a SET carries
// only the wanted number, in one byte, and is checked against the low byte.
uint32_t RdmResponder::HandlePersonality(uint32_t, uint8_t commandClass)
{
    uint32_t personality = 0;
    const bool known = storeReadNumber(EntryPersonality, 2, personality) == StoreOk;
    if (commandClass == GetCommand) {
        if (pdl() != 0) {
            return Nack(NrFormatError);
        }
        if (!known) {
            return Nack(NrUnknownPid);
        }
        uint32_t n = 0;
        putNumber(m_responseData, n, static_cast<uint16_t>(personality), 2);
        return Ack(n);
    }
    if (pdl() != 1) {
        return Nack(NrFormatError);
    }
    const uint8_t p = requestData()[0];
    if (p == 0) {
        return Nack(NrDataOutOfRange);
    }
    if (!known) {
        return Nack(NrUnknownPid);
    }
    const uint8_t count = static_cast<uint8_t>(personality);
    // With a single personality there is nothing to switch, so the SET is acknowledged without a
    // store write.
    if (count == 1 && p == 1) {
        return Ack(0);
    }
    if (p > count) {
        return Nack(NrDataOutOfRange);
    }
    // The request is stored first; footprint and current personality follow only if it was taken,
    // so a refused SET leaves both as they were.
    const uint32_t written = storeSetByte(EntryPersonalitySet, p, true);
    if (written == StoreOk) {
        // The personality acknowledged is what the next GET reads, while the setting
        // itself reaches the ports a little later.
        const uint32_t footprintEntry = p == 1 ? EntryPersonality1Footprint : EntryPersonality2Footprint;
        uint32_t footprint = 0;
        // HandleDeviceInfo reports EntryFootprint and HandleStartAddress limits addresses with it,
        // so it has to change along with the personality. If the new footprint cannot be read, the
        // old one stays.
        if (storeReadNumber(footprintEntry, 2, footprint) == StoreOk) {
            storeWriteNumbers(EntryFootprint, &footprint, 1, 2, false);
        }
        const uint32_t current = (static_cast<uint32_t>(p) << 8) | count;
        storeWriteNumbers(EntryPersonality, &current, 1, 2, false);
        return Ack(0);
    }
    return Nack(written == StoreRejected ? NrPacketSizeUnsupported : NrDataOutOfRange);
}

// Answers number, footprint and text. With a count of 1 the text is the fixed one and the
// footprint the current one; otherwise personalities 1 and 2 each have their own footprint and
// text entries, and the current personality plays no part.
uint32_t RdmResponder::HandlePersonalityDescription(uint32_t, uint8_t commandClass)
{
    if (commandClass != GetCommand) {
        return GetOnlyRefused(commandClass);
    }
    if (pdl() != 1) {
        return Nack(NrFormatError);
    }
    const uint8_t p = requestData()[0];
    uint32_t personality = 0;
    if (storeReadNumber(EntryPersonality, 2, personality) != StoreOk) {
        return Nack(NrUnknownPid);
    }
    uint32_t footprint = 0;
    uint32_t n = 0;
    m_responseData[n++] = p;
    if ((personality & 0xFF) == 1) {
        if (p != 1) {
            return Nack(NrDataOutOfRange);
        }
        if (storeReadNumber(EntryFootprint, 2, footprint) != StoreOk) {
            return Nack(NrUnsupportedCommandClass);
        }
        putNumber(m_responseData, n, static_cast<uint16_t>(footprint), 2);
        std::memcpy(m_responseData + n, FourRayPersonality, sizeof(FourRayPersonality) - 1);
        return Ack(n + sizeof(FourRayPersonality) - 1);
    }
    if (p != 1 && p != 2) {
        return Nack(NrDataOutOfRange);
    }
    const uint32_t footprintEntry = p == 1 ? EntryPersonality1Footprint : EntryPersonality2Footprint;
    const uint32_t textEntry = p == 1 ? EntryPersonality1Text : EntryPersonality2Text;
    uint32_t length = 0;
    if (storeReadNumber(footprintEntry, 2, footprint) != StoreOk) {
        return Nack(NrUnsupportedCommandClass);
    }
    putNumber(m_responseData, n, static_cast<uint16_t>(footprint), 2);
    if (storeRead(textEntry, m_responseData + n, RdmTextCapacity, length) != StoreOk) {
        return Nack(NrUnsupportedCommandClass);
    }
    return Ack(n + length);
}

// A SET outside 1 to 512 is refused, but one whose footprint would run past slot 512 is moved down
// and still acknowledged. The ACK carries no address, so a controller learns the stored one by a
// GET.
uint32_t RdmResponder::HandleStartAddress(uint32_t, uint8_t commandClass)
{
    if (commandClass == GetCommand) {
        if (pdl() != 0) {
            return Nack(NrFormatError);
        }
        uint32_t address = 0;
        if (storeReadNumber(EntryStartAddress, 2, address) != StoreOk) {
            return Nack(NrUnknownPid);
        }
        uint32_t n = 0;
        putNumber(m_responseData, n, static_cast<uint16_t>(address), 2);
        return Ack(n);
    }
    if (pdl() != 2) {
        return Nack(NrFormatError);
    }
    uint32_t address = dataWord();
    if (address == 0 || address > 512) {
        return Nack(NrDataOutOfRange);
    }
    uint32_t footprint = 0;
    storeReadNumber(EntryFootprint, 2, footprint);
    // The whole footprint must fit in the universe.
    if (footprint <= 513 && address > 513 - footprint) {
        // With a footprint of 16, address 510 becomes 497, whose last slot is 497 + 15 = 512. The
        // test against 513 in the condition keeps the unsigned subtraction from wrapping.
        address = 513 - footprint;
    }
    // A footprint of 513 brings the address down to 0, which is not a DMX address.
    if (address == 0) {
        address = 1;
    }
    if (storeWriteNumbers(EntryStartAddress, &address, 1, 2, true) == StoreUndefined) {
        return Nack(NrUnknownPid);
    }
    return Ack(0);
}

uint32_t RdmResponder::HandleSlotDescription(uint32_t, uint8_t commandClass)
{
    if (commandClass != GetCommand) {
        return GetOnlyRefused(commandClass);
    }
    if (pdl() != 2) {
        return Nack(NrFormatError);
    }
    const uint16_t slot = dataWord();
    uint32_t length = 0;
    // The text is placed at offset 2 before the slot number is written, which leaves the two bytes
    // putNumber fills below. An undefined text and a slot above 99 get the same reason.
    if (slot > HighestSlot || storeGetText(EntrySlotDescriptions, slot, reinterpret_cast<char*>(m_responseData + 2),
                                           length) != StoreOk) {
        return Nack(NrDataOutOfRange);
    }
    uint32_t n = 0;
    putNumber(m_responseData, n, slot, 2);
    return Ack(n + length);
}

uint32_t RdmResponder::HandleSensorDefinition(uint32_t, uint8_t commandClass)
{
    if (commandClass != GetCommand) {
        return GetOnlyRefused(commandClass);
    }
    if (pdl() != 1) {
        return Nack(NrFormatError);
    }
    const uint8_t number = requestData()[0];
    // The bound is tested before the flag, as m_sensorDefined is indexed with a byte straight from
    // the controller.
    if (number >= SensorCapacity || !m_sensorDefined[number]) {
        return Nack(NrDataOutOfRange);
    }
    const RdmSensorDefinition& s = m_sensors[number];
    uint32_t n = 0;
    m_responseData[n++] = s.number;
    m_responseData[n++] = s.type;
    m_responseData[n++] = s.unit;
    m_responseData[n++] = s.prefix;
    // These four words follow four single bytes; with the support byte that makes 13 bytes ahead
    // of the description. The cast to uint16_t keeps the bit pattern of a negative limit: -10 goes
    // out as 0xFFF6.
    for (int16_t value : {s.rangeMinimum, s.rangeMaximum, s.normalMinimum, s.normalMaximum}) {
        putNumber(m_responseData, n, static_cast<uint16_t>(value), 2);
    }
    m_responseData[n++] = s.recordedValueSupport;
    std::memcpy(m_responseData + n, s.description, s.descriptionLength);
    return Ack(n + s.descriptionLength);
}

// GET and SET share one path: a SET first puts the stored values back to their not-measured marks,
// and both then answer with the sensor number and the four values, nine bytes in all.
uint32_t RdmResponder::HandleSensorValue(uint32_t, uint8_t commandClass)
{
    if (pdl() != 1) {
        return Nack(NrFormatError);
    }
    const uint8_t number = requestData()[0];
    // A SET for all sensors at once is not offered, and gets a reason of its own before 0xFF is
    // taken as a sensor number.
    if (commandClass == SetCommand && number == AllSensors) {
        return Nack(NrUnsupportedCommandClass);
    }
    if (number >= SensorCapacity || !m_sensorDefined[number]) {
        return Nack(NrDataOutOfRange);
    }
    RdmSensorValue& value = m_sensorValues[number];
    if (commandClass == SetCommand) {
        value.present = RdmSensorValue::NotMeasuredLow;
        value.lowest = RdmSensorValue::NotMeasuredLow;
        value.highest = RdmSensorValue::NotMeasuredHigh;
        value.recorded = RdmSensorValue::NotMeasuredHigh;
    }
    uint32_t n = 0;
    m_responseData[n++] = number;
    for (int16_t v : {value.present, value.lowest, value.highest, value.recorded}) {
        putNumber(m_responseData, n, static_cast<uint16_t>(v), 2);
    }
    return Ack(n);
}

// DEVICE_HOURS, LAMP_HOURS, LAMP_STRIKES, DEVICE_POWER_CYCLES: 32-bit counters.
uint32_t RdmResponder::HandleCounter(uint32_t, uint8_t commandClass)
{
    const uint32_t entry = EntryOfPid(m_request.parameterId);
    // Only a SET of the right length is range-checked here; a wrong one falls through to
    // numberParameter, which refuses it.
    if (commandClass == SetCommand && pdl() == 4) {
        const uint32_t value = dataNumber(4);
        // Power cycles can only be set back to zero.
        if (entry == EntryDevicePowerCycles && value != 0) {
            return Nack(NrDataOutOfRange);
        }
        // 71582788 hours is the highest accepted: times 60 it is 4294967280, still within 32 bits,
        // while one hour more would wrap.
        if ((entry == EntryDeviceHours || entry == EntryLampHours) && value > MaxHours) {
            return Nack(NrDataOutOfRange);
        }
    }
    return numberParameter(entry, commandClass, 4, NrPacketSizeUnsupported);
}

// LAMP_STATE, LAMP_ON_MODE, DISPLAY_INVERT, DISPLAY_LEVEL, PAN_INVERT, TILT_INVERT.
// The store takes any byte for them (the fixture writes lamp states such as
// LAMP_ERROR), so a SET is held against the values the fixture can apply here.
uint32_t RdmResponder::HandleByteSetting(uint32_t, uint8_t commandClass)
{
    struct Settable {
        uint16_t pid;
        uint8_t highest;
    };
    static constexpr Settable Ranges[] = {
        {LampState, 3},      // off, on, strike, standby
        {LampOnMode, 2},     // off, DMX, on
        {DisplayInvert, 2},  // off, on, auto
    };
    // A parameter without a row in Ranges passes with any byte and is left to the store. With a
    // row, the bound is inclusive: display invert 2 is accepted, 3 refused.
    if (commandClass == SetCommand && pdl() == 1) {
        for (const Settable& r : Ranges) {
            if (r.pid == m_request.parameterId && requestData()[0] > r.highest) {
                return Nack(NrDataOutOfRange);
            }
        }
    }
    return numberParameter(EntryOfPid(m_request.parameterId), commandClass, 1, NrPacketSizeUnsupported);
}

// A GET is handled as an ordinary byte setting. A SET takes only 0 or 1, checked here because
// HandleByteSetting has no range for this PID.
uint32_t RdmResponder::HandleIdentify(uint32_t, uint8_t commandClass)
{
    if (commandClass == GetCommand) {
        return HandleByteSetting(EventDirected, commandClass);
    }
    if (pdl() != 1) {
        return Nack(NrFormatError);
    }
    const uint8_t value = requestData()[0];
    if (value > 1) {
        return Nack(NrDataOutOfRange);
    }
    if (storeSetByte(EntryIdentifyDevice, value, true) == StoreUndefined) {
        return Nack(NrUnknownPid);
    }
    return Ack(0);
}

// A GET is refused whatever its length. A SET lets only two values through to the store, and the
// answer follows the store's result.
uint32_t RdmResponder::HandleResetDevice(uint32_t, uint8_t commandClass)
{
    if (commandClass == GetCommand) {
        return Nack(NrUnsupportedCommandClass);
    }
    if (pdl() != 1) {
        return Nack(NrFormatError);
    }
    const uint8_t value = requestData()[0];
    if (value != ModuleReset && value != ControllerRestart) {
        return Nack(NrDataOutOfRange);
    }
    const uint32_t written = storeSetByte(EntryResetDevice, value, true);
    return acknowledgeWrite(written, NrPacketSizeUnsupported);
}

uint32_t RdmResponder::HandlePerformSelfTest(uint32_t, uint8_t commandClass)
{
    if (commandClass == GetCommand) {
        if (pdl() != 0) {
            return Nack(NrFormatError);
        }
        uint32_t value = 0;
        if (storeReadNumber(EntryPerformSelfTest, 1, value) != StoreOk) {
            return Nack(NrDataOutOfRange);
        }
        // Any nonzero stored byte is reported as 1, so a GET tells that a test is set, not which
        // one.
        m_responseData[0] = value != 0 ? 1 : 0;
        return Ack(1);
    }
    if (pdl() != 1) {
        return Nack(NrFormatError);
    }
    const uint32_t written = storeSetByte(EntryPerformSelfTest, requestData()[0], true);
    return acknowledgeWrite(written, NrPacketSizeUnsupported);
}

uint32_t RdmResponder::HandleSelfTestDescription(uint32_t, uint8_t commandClass)
{
    if (commandClass != GetCommand) {
        return GetOnlyRefused(commandClass);
    }
    if (pdl() != 1) {
        return Nack(NrFormatError);
    }
    const uint8_t test = requestData()[0];
    if (test < 1 || test > SelfTestCount) {
        return Nack(NrDataOutOfRange);
    }
    m_responseData[0] = test;
    uint32_t length = 0;
    // Tests are numbered from 1 and the stored texts from 0, so test 3 reads text 2. The text goes
    // to offset 1, behind the test number.
    storeGetText(EntrySelfTestDescriptions, test - 1u, reinterpret_cast<char*>(m_responseData + 1), length);
    return Ack(1 + length);
}
