// The responder's parameter store: entries, text lists, the supported-parameter list,
// parameter descriptions and sensor records. Values are held in wire order (big-endian),
// so that a read answers a request as it stands.
#include <algorithm>
#include <cstring>

#include "dmx/rdm/RdmEntryTable.h"
#include "dmx/rdm/RdmResponder.h"

using namespace rdm;

namespace {

// Keeps parameter values as bytes with a length, a capacity and an optional range, and reports
// changes to them. An entry must be defined once before it can be written or read. The public
// methods take m_mutex and then call the store helpers, which do not lock and so rely on the
// caller. A write that changes a queued entry queues a response at once, under the lock; listeners
// are only noted there, and notifyPending runs after the lock is released.
void toBigEndian(uint32_t value, uint32_t width, uint8_t* out)
{
    for (uint32_t i = 0; i < width; ++i) {
        // The highest byte goes first: 0x1234 with width 2 is shifted by 8 for 0x12, then by 0 for
        // 0x34. Bits above the width are dropped.
        out[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
    }
}

// Reverses toBigEndian: 0x12, 0x34 becomes 0x1234. The result holds four bytes, so width must not
// exceed 4; a width of 0 gives 0.
uint32_t fromBigEndian(const uint8_t* in, uint32_t width)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < width; ++i) {
        value = (value << 8) | in[i];
    }
    return value;
}

}  // namespace

RdmResponder::Entry* RdmResponder::definedEntry(uint32_t entry)
{
    // The range test has to come first, since the second operand indexes m_entries.
    if (entry >= EntryCount || m_entries[entry].number == EntryNone) {
        return nullptr;
    }
    return &m_entries[entry];
}

RdmResponder::TextList* RdmResponder::textListOf(uint32_t entry)
{
    if (entry >= EntryCount || EntryTable[entry].textList < 0) {
        return nullptr;
    }
    return &m_textLists[EntryTable[entry].textList];
}

// Common part of DefineValue, DefineWord and DefineLong. bytes holds the value in wire order,
// valueBytes long, while length is the number of bytes the entry is to report.
uint32_t RdmResponder::define(uint32_t entry, const uint8_t* bytes, uint32_t minimum, uint32_t maximum,
                              uint32_t length, uint32_t valueBytes)
{
    // An entry is defined only once; a second attempt leaves the first definition untouched.
    if (entry >= EntryCount || m_entries[entry].number != EntryNone) {
        return StoreBadNumber;
    }
    Entry& e = m_entries[entry];
    // At least 1, because the EntryNone row has capacity 0.
    e.capacity = std::max<uint32_t>(EntryTable[entry].capacity, 1);
    if (length <= 1) {
        // Takes the last byte, which is the low one in wire order: the word 5 arrives as 0x00,
        // 0x05 and is stored as 5. With length 0 the byte is kept, but a read returns no data.
        e.data[0] = bytes[valueBytes - 1];
        e.minimum = minimum;
        e.maximum = maximum;
        e.length = length;
    } else {
        // Words and longs keep their range for the 16-bit and 32-bit writes.
        if (valueBytes > 1) {
            e.minimum = minimum;
            e.maximum = maximum;
        }
        e.length = std::min(length, e.capacity);
        std::memcpy(e.data, bytes, e.length);
    }
    // Marks the entry as defined; until here definedEntry returns nullptr for it.
    e.number = entry;
    return StoreOk;
}

uint32_t RdmResponder::DefineValue(uint32_t entry, const uint8_t* data, uint8_t minimum, uint8_t maximum,
                                   uint32_t length)
{
    KDLockGuard guard(m_mutex);
    const uint8_t zero = 0;
    // No data and no length define an empty entry. The zero byte stands in because define reads
    // one byte even when length is 0.
    return define(entry, length == 0 && data == nullptr ? &zero : data, minimum, maximum, length, 1);
}

uint32_t RdmResponder::DefineWord(uint32_t entry, uint16_t value, uint16_t minimum, uint16_t maximum,
                                  uint32_t length)
{
    KDLockGuard guard(m_mutex);
    uint8_t bytes[2];
    toBigEndian(value, 2, bytes);
    // The limit of 2 keeps define from copying past the end of bytes.
    return define(entry, bytes, minimum, maximum, std::min<uint32_t>(length, 2), 2);
}

uint32_t RdmResponder::DefineLong(uint32_t entry, uint32_t value, uint32_t minimum, uint32_t maximum,
                                  uint32_t length)
{
    KDLockGuard guard(m_mutex);
    uint8_t bytes[4];
    toBigEndian(value, 4, bytes);
    return define(entry, bytes, minimum, maximum, std::min<uint32_t>(length, 4), 4);
}

uint32_t RdmResponder::DefineText(uint32_t entry, uint32_t position, const char* text, uint32_t length)
{
    KDLockGuard guard(m_mutex);
    // Succeeds once per entry, for whichever position comes first. Further positions of the same
    // list are filled through SetText, which in turn requires the entry to be defined.
    if (entry >= EntryCount || m_entries[entry].number != EntryNone || position >= TextPositions ||
        textListOf(entry) == nullptr) {
        return StoreBadNumber;
    }
    m_entries[entry].number = entry;
    m_entries[entry].capacity = RdmTextCapacity;
    return storeText(entry, position, text, length);
}

uint32_t RdmResponder::SetText(uint32_t entry, uint32_t position, const char* text, uint32_t length)
{
    KDLockGuard guard(m_mutex);
    if (entry >= EntryCount || textListOf(entry) == nullptr) {
        return StoreBadNumber;
    }
    if (definedEntry(entry) == nullptr) {
        return StoreUndefined;
    }
    if (position >= TextPositions) {
        return StoreBadNumber;
    }
    return storeText(entry, position, text, length);
}

// Relies on its callers having checked that the entry has a text list and that position is below
// TextPositions. A text change queues no response and notes no listener.
uint32_t RdmResponder::storeText(uint32_t entry, uint32_t position, const char* text, uint32_t length)
{
    TextList* list = textListOf(entry);
    // A null text clears the position. Longer texts are cut to RdmTextCapacity, and a text of
    // exactly that length has no terminating zero.
    const uint32_t n = text == nullptr ? 0 : std::min(length, RdmTextCapacity);
    std::memset(list->texts[position], 0, RdmTextCapacity);
    if (n != 0) {
        std::memcpy(list->texts[position], text, n);
    }
    list->lengths[position] = static_cast<uint8_t>(n);
    m_entries[entry].length = RdmTextCapacity;
    return StoreOk;
}

uint32_t RdmResponder::storeGetText(uint32_t entry, uint32_t position, char* destination, uint32_t& length)
{
    length = 0;
    TextList* list = textListOf(entry);
    if (entry >= EntryCount || list == nullptr || position >= TextPositions) {
        return StoreBadNumber;
    }
    if (definedEntry(entry) == nullptr) {
        return StoreUndefined;
    }
    // A length of 0 means that nothing is stored at this position. The caller gets the same code
    // as for a position past the end, so a controller sees both as out of range.
    if (list->lengths[position] == 0) {
        return StoreBadNumber;
    }
    length = list->lengths[position];
    // destination needs room for RdmTextCapacity bytes. No terminator is added, so the caller has
    // to use length or clear the buffer beforehand.
    std::memcpy(destination, list->texts[position], length);
    return StoreOk;
}

uint32_t RdmResponder::GetText(uint32_t entry, uint32_t position, char* destination, uint32_t& length)
{
    KDLockGuard guard(m_mutex);
    return storeGetText(entry, position, destination, length);
}

uint32_t RdmResponder::storeWrite(uint32_t entry, const uint8_t* data, uint32_t length, bool notify)
{
    if (entry >= EntryCount) {
        return StoreBadNumber;
    }
    Entry* e = definedEntry(entry);
    if (e == nullptr) {
        return StoreUndefined;
    }
    if (length > e->capacity) {
        return StoreRejected;
    }
    // An empty write counts as the byte 0 and is checked against the range as such: with a range
    // of 1 to 4 it is rejected.
    const uint8_t byte = length == 0 || data == nullptr ? 0 : data[0];
    bool changed = false;
    if (length > 1) {
        // Values of two or more bytes are not compared with the range here; storeWriteNumbers does
        // that for single numbers before it calls.
        changed = length != e->length || std::memcmp(e->data, data, length) != 0;
        if (changed) {
            std::memcpy(e->data, data, length);
            e->length = length;
        }
    } else {
        changed = byte != e->data[0] || length != e->length;
        if (changed) {
            // A minimum and maximum of 0 mean that no range is set. With 0 to 8, a 9 is rejected
            // before the stored byte is touched. The test runs only for a change, so writing the
            // value already held succeeds.
            if ((e->minimum != 0 || e->maximum != 0) && (byte < e->minimum || byte > e->maximum)) {
                return StoreRejected;
            }
            e->data[0] = byte;
            e->length = length;
        }
    }
    if (changed && EntryTable[entry].queued) {
        queueParameterChange(entry, e->data, e->length);
    }
    // Independent of changed: a listener is noted even when the same value is written again. Only
    // the entry number is kept.
    if (notify && e->listener != nullptr && m_pendingCount < sizeof(m_pending) / sizeof(m_pending[0])) {
        m_pending[m_pendingCount++] = entry;
    }
    return StoreOk;
}

uint32_t RdmResponder::storeWriteNumbers(uint32_t entry, const uint32_t* values, uint32_t count, uint32_t width,
                                         bool notify)
{
    if (entry >= EntryCount) {
        return StoreBadNumber;
    }
    Entry* e = definedEntry(entry);
    if (e == nullptr) {
        return StoreUndefined;
    }
    // The range applies to a single number; a list of numbers is stored without a range check. In
    // contrast to storeWrite, an unchanged value is tested as well.
    if (count == 1 && (e->minimum != 0 || e->maximum != 0) && (values[0] < e->minimum || values[0] > e->maximum)) {
        return StoreRejected;
    }
    // Has to precede the conversion, which writes count * width bytes into a fixed buffer. Two
    // words need 4 bytes and are rejected by an entry with capacity 2.
    if (count * width > e->capacity) {
        return StoreRejected;
    }
    uint8_t bytes[EntryDataCapacity];
    for (uint32_t i = 0; i < count; ++i) {
        toBigEndian(values[i], width, bytes + i * width);
    }
    return storeWrite(entry, bytes, count * width, notify);
}

uint32_t RdmResponder::storeSetByte(uint32_t entry, uint8_t value, bool notify)
{
    return storeWrite(entry, &value, 1, notify);
}

uint32_t RdmResponder::SetValue(uint32_t entry, const uint8_t* data, uint32_t length)
{
    // Passing false silences only the listener; a changed value of a queued entry is still queued.
    return SetValueNotify(entry, data, length, false);
}

uint32_t RdmResponder::SetValueNotify(uint32_t entry, const uint8_t* data, uint32_t length, bool notify)
{
    uint32_t result = StoreOk;
    {
        // The inner scope ends the lock before notifyPending runs, so that call is not made under
        // this guard.
        KDLockGuard guard(m_mutex);
        result = storeWrite(entry, data, length, notify);
    }
    notifyPending();
    return result;
}

uint32_t RdmResponder::SetWordNotify(uint32_t entry, const uint16_t* values, uint32_t count, bool notify)
{
    uint32_t wide[EntryDataCapacity / 2];
    // Must stay ahead of the copy, which would otherwise run past the end of wide.
    if (count > EntryDataCapacity / 2) {
        return StoreRejected;
    }
    std::copy(values, values + count, wide);
    uint32_t result = StoreOk;
    {
        KDLockGuard guard(m_mutex);
        result = storeWriteNumbers(entry, wide, count, 2, notify);
    }
    notifyPending();
    return result;
}

uint32_t RdmResponder::SetLongNotify(uint32_t entry, const uint32_t* values, uint32_t count, bool notify)
{
    if (count > EntryDataCapacity / 4) {
        return StoreRejected;
    }
    uint32_t result = StoreOk;
    {
        KDLockGuard guard(m_mutex);
        result = storeWriteNumbers(entry, values, count, 4, notify);
    }
    notifyPending();
    return result;
}

uint32_t RdmResponder::storeRead(uint32_t entry, uint8_t* destination, uint32_t room, uint32_t& length)
{
    length = 0;
    if (entry >= EntryCount) {
        return StoreBadNumber;
    }
    const Entry* e = definedEntry(entry);
    if (e == nullptr) {
        return StoreUndefined;
    }
    // A value longer than room is cut and still reported as StoreOk.
    length = std::min(e->length, room);
    // Text list entries carry a nominal length but keep their texts elsewhere, so they read as
    // empty here; storeGetText returns the texts.
    if (textListOf(entry) != nullptr) {
        length = 0;
    }
    std::memcpy(destination, e->data, length);
    return StoreOk;
}

// A number wider than width yields its leading bytes: 0x00, 0x01, 0x02, 0x03 read with width 2
// gives 1. On failure value is 0.
uint32_t RdmResponder::storeReadNumber(uint32_t entry, uint32_t width, uint32_t& value)
{
    value = 0;
    uint8_t bytes[EntryDataCapacity] = {};
    uint32_t length = 0;
    const uint32_t result = storeRead(entry, bytes, sizeof(bytes), length);
    if (result != StoreOk) {
        return result;
    }
    // A one-byte value reads as itself; a wider one from its first bytes.
    value = length <= 1 ? bytes[0] : fromBigEndian(bytes, std::min(width, length));
    return StoreOk;
}

uint32_t RdmResponder::GetValue(uint32_t entry, uint8_t* destination, uint32_t room, uint32_t& length)
{
    KDLockGuard guard(m_mutex);
    return storeRead(entry, destination, room, length);
}

uint32_t RdmResponder::GetWord(uint32_t entry, uint16_t& value)
{
    KDLockGuard guard(m_mutex);
    uint32_t wide = 0;
    const uint32_t result = storeReadNumber(entry, 2, wide);
    value = static_cast<uint16_t>(wide);
    return result;
}

uint32_t RdmResponder::GetLong(uint32_t entry, uint32_t& value)
{
    KDLockGuard guard(m_mutex);
    return storeReadNumber(entry, 4, value);
}

uint32_t RdmResponder::SetChangeCallback(uint32_t entry, RdmChangeListener* listener)
{
    KDLockGuard guard(m_mutex);
    if (entry >= EntryCount) {
        return StoreBadNumber;
    }
    // Works before the entry is defined, since define leaves the listener alone. A null listener
    // ends the notification. Only the pointer is kept, so the object must live as long as it is
    // registered.
    m_entries[entry].listener = listener;
    return StoreOk;
}

uint32_t RdmResponder::AddSupportedParameter(uint16_t pid)
{
    KDLockGuard guard(m_mutex);
    Entry& list = m_entries[EntrySupportedParameters];
    const uint32_t used = list.number == EntryNone ? 0 : list.length;
    // used counts bytes, two per PID. A full list is refused before the search, so even a PID
    // already in it gets StoreBadNumber.
    if (used >= 2 * MaxSupportedParameters) {
        return StoreBadNumber;
    }
    for (uint32_t i = 0; i + 1 < used; i += 2) {
        if (fromBigEndian(list.data + i, 2) == pid) {
            return StoreOk;
        }
    }
    // Appended in wire order, which makes the entry's data the finished reply: the third PID goes
    // to bytes 4 and 5, and the length becomes 6.
    toBigEndian(pid, 2, list.data + used);
    list.length = used + 2;
    list.capacity = EntryDataCapacity;
    list.number = EntrySupportedParameters;
    return StoreOk;
}

void RdmResponder::queueParameterChange(uint32_t entry, const uint8_t* data, uint32_t length)
{
    // The change is packed as the answer to a GET of the entry's PID, so a controller reads it
    // like a normal reply.
    QueueResponse(EntryTable[entry].pid, ResponseAck, GetCommandResponse, data, length);
}

uint32_t RdmResponder::DefineParameterDescription(uint32_t index, const RdmParameterDescription& record)
{
    KDLockGuard guard(m_mutex);
    if (index >= DescriptionCount) {
        return StoreBadNumber;
    }
    m_descriptions[index] = record;
    // HandleParameterDescription copies this many bytes from the description into the response, so
    // the length is limited here, once, when the record is stored.
    m_descriptions[index].descriptionLength =
        static_cast<uint8_t>(std::min<uint32_t>(record.descriptionLength, RdmTextCapacity));
    m_descriptionDefined[index] = true;
    return StoreOk;
}

uint32_t RdmResponder::DefineSensor(const RdmSensorDefinition& definition)
{
    KDLockGuard guard(m_mutex);
    if (definition.number >= SensorCapacity) {
        return StoreBadNumber;
    }
    // Defining the same sensor number again replaces its record without raising the count.
    if (!m_sensorDefined[definition.number]) {
        ++m_sensorCount;
    }
    m_sensors[definition.number] = definition;
    m_sensors[definition.number].descriptionLength =
        static_cast<uint8_t>(std::min<uint32_t>(definition.descriptionLength, RdmTextCapacity));
    m_sensorDefined[definition.number] = true;
    return StoreOk;
}

uint32_t RdmResponder::DefineSensorValue(uint32_t number, const RdmSensorValue& value)
{
    KDLockGuard guard(m_mutex);
    if (number >= SensorCapacity) {
        return StoreBadNumber;
    }
    // Needs no sensor definition, so values may be stored first; GetSensorValue refuses the number
    // until DefineSensor has run.
    m_sensorValues[number] = value;
    return StoreOk;
}

uint32_t RdmResponder::UpdateSensorValue(uint32_t number, const RdmSensorValue& value)
{
    return DefineSensorValue(number, value);
}

uint32_t RdmResponder::GetSensorValue(uint32_t number, RdmSensorValue& value)
{
    KDLockGuard guard(m_mutex);
    if (number >= SensorCapacity || !m_sensorDefined[number]) {
        return StoreBadNumber;
    }
    value = m_sensorValues[number];
    return StoreOk;
}
