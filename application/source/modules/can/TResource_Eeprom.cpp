/*
 * Keeps an EEPROM image in memory as entries and synchronizes it with the hardware through a state
 * machine that Service advances by at most one state per call. Loading runs from state 1 (header)
 * through 2 and 3 (whole image, Parse) to idle state 0, with 4 handling a failed load. WriteEntry
 * only queues a change; state 5 merges the queue into the image, and states 6 to 11 build, write,
 * verify and confirm it, with 12 as the failure exit. The semaphore guards both entry lists,
 * because drivers read and write entries while Service works on them.
 */
#include "modules/can/TResource_Eeprom.h"

#include <algorithm>
#include <cstring>

#include "framework/errors/IntegrityError.h"
#include "modules/can/TResource_CanNode_Base.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Semaphores.h"

namespace {

// Times are fixed point with whole seconds in the upper 32 bits, hence the shift.
constexpr uint64_t WriteBackPeriod = uint64_t{300} << 32;  // 300 s
// Version, length and checksum, two bytes each.
constexpr int32_t HeaderBytes = 6;
constexpr int32_t StepCounterWrap = 50;
// The length shares the 16-bit key with the id and has only its low four bits, so 15 is the
// largest value it can hold.
constexpr int32_t MaxEntryBytes = 15;

// Puts the seconds above the 32-bit fraction, so two times can be compared or subtracted as plain
// integers. The cast through uint32_t keeps a negative seconds value from spreading its sign.
uint64_t NowTicks()
{
    rtos::Time now{};
    rtos::GetClockTime(&now);
    return (static_cast<uint64_t>(static_cast<uint32_t>(now.Seconds)) << 32) | now.Fraction;
}

// Compares ids only, so entries with equal ids count as equivalent whatever their data.
bool ById(const EepromEntry& a, const EepromEntry& b)
{
    return a.id < b.id;
}

// Sorts by id keeping the order of equal ids. An insertion sort: the lists hold a few
// dozen entries, and it needs no temporary buffer.
void SortById(std::vector<EepromEntry>& list)
{
    for (size_t i = 1; i < list.size(); ++i) {
        EepromEntry entry = list[i];
        size_t k = i;
        // Moves an entry only past strictly larger ids, which is what keeps equal ids in order.
        for (; k > 0 && ById(entry, list[k - 1]); --k) list[k] = list[k - 1];
        list[k] = entry;
    }
}

const char* ModuleTypeName(uint32_t type)
{
    switch (type) {
    case 1: return "Cooling module";
    case 2: return "Zoom/focus module";
    case 4: return "CMY module";
    case 5: return "Effect module";
    case 6: return "4-Ray module";
    case 8: return "Pan/tilt module";
    default: return "Unknown module type";
    }
}

}  // namespace

// The transfer gets the usable image size: 4096 bytes of EEPROM give 4096 / 2 - 4 = 2044. The step
// counter starts at a value derived from the identifier; 0xC100000 gives 193 * 7 % 50 = 1 for the
// internal image and 24 for the external one.
TResource_Eeprom::TResource_Eeprom(TResource_CanNode_Base* owner, uint32_t identifier, bool external, uint32_t eepromBytes)
    : TResource_Base(identifier),
      m_transfer(owner, identifier, static_cast<int32_t>(eepromBytes / 2 - 4), external ? 1 : 0),
      m_external(external ? 1 : 0),
      m_nodeIdentifier(identifier)
{
    reportIntegrityError(rtos::CreateBinarySemaphore(&m_mutex));
    m_deadline = NowTicks() + WriteBackPeriod;
    // Spread the images' write-back checks over the counter's range.
    m_stepCounter = static_cast<int32_t>(((identifier >> 20) * 7 + (external ? 23 : 0)) % StepCounterWrap);
    SetName(external ? "0x%07X - External eeprom" : "0x%07X - Internal eeprom", static_cast<unsigned>(identifier));
}

TResource_Eeprom::~TResource_Eeprom()
{
    if (m_mutex != nullptr) rtos::CloseSemaphore(m_mutex);
}

void TResource_Eeprom::TakeLock()
{
    reportIntegrityError(rtos::SynchronousReceive(m_mutex, nullptr));
}

void TResource_Eeprom::GiveLock()
{
    reportIntegrityError(rtos::ReleaseSemaphore(m_mutex));
}

// The result points into the vector, so it holds only until the list changes; for the shared lists
// the caller must keep the lock while using it.
EepromEntry* TResource_Eeprom::FindEntry(std::vector<EepromEntry>& list, int32_t id)
{
    for (EepromEntry& entry : list) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

// With a nonzero flag the identity children go first: both are disabled before either is released,
// and the fields are cleared so that the getters return null from then on. A zero flag leaves them
// in place.
void TResource_Eeprom::Release(int flag)
{
    if (flag != 0) {
        for (TResource_Base* identity : {static_cast<TResource_Base*>(m_moduleType), static_cast<TResource_Base*>(m_partNumber)}) {
            if (identity == nullptr) continue;
            identity->SetEnabled(false);
        }
        TResource_Base* moduleType = m_moduleType;
        TResource_Base* partNumber = m_partNumber;
        m_moduleType = nullptr;
        m_partNumber = nullptr;
        if (moduleType != nullptr) moduleType->Release(1);
        if (partNumber != nullptr) partNumber->Release(1);
    }
    TResource_Base::Release(flag);
}

// Reports unfinished work: a state other than idle, queued changes, a write request or a first
// load that has not ended.
bool TResource_Eeprom::Poll()
{
    return m_state != 0 || !m_changes.empty() || writeRequested != 0 || m_firstLoad != 0 || TResource_Base::Poll();
}

// Looks in the queued changes before the image, so a value is readable as soon as WriteEntry
// returns. The length reported is the stored one, even when the buffer is shorter; a buffer size
// of 0 just tests for the entry and its length. Spare bytes are zeroed, up to 15 bytes in total.
bool TResource_Eeprom::ReadEntry(int32_t id, uint8_t* buffer, int32_t* length, int32_t bufferSize, bool reverse)
{
    TakeLock();
    EepromEntry* entry = FindEntry(m_changes, id);
    if (entry == nullptr) entry = FindEntry(m_image, id);
    if (entry == nullptr) {
        GiveLock();
        return false;
    }
    if (length != nullptr) *length = entry->length;
    int32_t size = std::min(bufferSize, MaxEntryBytes);
    if (size > 0) {
        if (reverse) {
            std::memset(buffer, 0, static_cast<size_t>(size));
            int32_t count = std::min(entry->length, size);
            // Fills from the end of the buffer: data 12 34 read into four bytes gives 00 00 34 12,
            // and into two bytes 34 12.
            for (int32_t i = 0; i < count; ++i) buffer[size - 1 - i] = entry->data[i];
        } else if (size > entry->length) {
            std::memset(buffer, 0, static_cast<size_t>(size));
            std::memcpy(buffer, entry->data, static_cast<size_t>(entry->length));
        } else {
            std::memcpy(buffer, entry->data, static_cast<size_t>(size));
        }
    }
    GiveLock();
    return true;
}

// Queues the change without touching the image. Lengths outside 0 to 15 are clamped first, so a
// reversed write of 20 bytes takes the first 15 and reverses those.
int32_t TResource_Eeprom::WriteEntry(int32_t id, const uint8_t* data, int32_t length, bool reverse)
{
    EepromEntry entry{id, std::clamp(length, 0, MaxEntryBytes), {}};
    for (int32_t i = 0; i < entry.length; ++i) entry.data[i] = reverse ? data[entry.length - 1 - i] : data[i];
    TakeLock();
    // An earlier queued change of the same id is dropped, so the queue holds at most one change
    // per id and the last write wins.
    m_changes.erase(std::remove_if(m_changes.begin(), m_changes.end(), [id](const EepromEntry& e) { return e.id == id; }),
                    m_changes.end());
    m_changes.push_back(entry);
    GiveLock();
    return 1;
}

// Returns the image with the queued changes laid over it, sorted by id. The list is filled even
// when the result is false, which says only that the image is not valid.
bool TResource_Eeprom::GetEntries(std::vector<EepromEntry>* list)
{
    TakeLock();
    *list = m_image;
    for (const EepromEntry& change : m_changes) {
        EepromEntry* existing = FindEntry(*list, change.id);
        if (existing != nullptr) {
            *existing = change;
        } else {
            list->push_back(change);
        }
    }
    GiveLock();
    // The list belongs to the caller, so sorting it needs no lock.
    SortById(*list);
    return m_valid != 0;
}

// Empties both lists and marks the image changed, so the next write request stores an image
// without entries. The identity children are not touched.
void TResource_Eeprom::Clear()
{
    TakeLock();
    m_changes.clear();
    m_image.clear();
    m_dirty = 1;
    GiveLock();
}

void TResource_Eeprom::DiscardCalibration()
{
    TakeLock();
    auto calibration = [](const EepromEntry& e) { return e.id >= FirstCalibrationId; };
    // Queued changes must go too, or the next merge would bring discarded calibration back.
    m_changes.erase(std::remove_if(m_changes.begin(), m_changes.end(), calibration), m_changes.end());
    m_image.erase(std::remove_if(m_image.begin(), m_image.end(), calibration), m_image.end());
    m_dirty = 1;
    GiveLock();
}

// An image can fail before its driver has chosen an error id. RaiseError remembers the failure in
// m_errorRaised, and the error is then set here once the id is known.
void TResource_Eeprom::SetErrorId(int32_t id)
{
    m_errorId = id;
    if (m_errorRaised && id != NoError) SetError(id);
}

void TResource_Eeprom::RaiseError()
{
    if (m_errorId != NoError) SetError(m_errorId);
    m_errorRaised = 1;
}

// Mirrors entries 1 and 2 into the identity children and ignores other ids. Both values are
// big-endian: data 05 26 AB 92 in entry 2 is 86420370. Unused data bytes of an entry are zero, so
// a short entry still gives a defined value. An existing child is updated in place rather than
// replaced. Parse and Merge call this after giving the lock back.
void TResource_Eeprom::UpdateIdentity(int32_t id, const uint8_t* data)
{
    if (id == 1) {
        uint32_t value = static_cast<uint32_t>(data[0]) << 8 | data[1];
        if (m_moduleType == nullptr) {
            m_moduleType = new TResource_EepromToken_Module(m_nodeIdentifier, value);
            TResource_Base::AddChild(this, m_moduleType);
        } else {
            m_moduleType->SetValue(value);
        }
    } else if (id == 2) {
        uint32_t value = static_cast<uint32_t>(data[0]) << 24 | static_cast<uint32_t>(data[1]) << 16 |
                         static_cast<uint32_t>(data[2]) << 8 | data[3];
        if (m_partNumber == nullptr) {
            m_partNumber = new TResource_EepromToken_PartNumber(m_nodeIdentifier, value);
            TResource_Base::AddChild(this, m_partNumber);
        } else {
            m_partNumber->SetValue(value);
        }
    }
}

// Clears the fields before disabling and releasing the children, so a later valid entry creates
// new ones.
void TResource_Eeprom::DropIdentity()
{
    TResource_Base* moduleType = m_moduleType;
    TResource_Base* partNumber = m_partNumber;
    m_moduleType = nullptr;
    m_partNumber = nullptr;
    for (TResource_Base* identity : {moduleType, partNumber}) {
        if (identity == nullptr) continue;
        identity->SetEnabled(false);
        identity->Release(0);
    }
}

void TResource_Eeprom::Parse()
{
    // The entries count only once the image's checksum holds: nothing binds to the
    // identity of an image that turns out invalid.
    uint32_t sum = static_cast<uint32_t>(m_headerChecksum);
    // Bytes 4 and 5 are the checksum itself; they enter the sum as one 16-bit value, not as two
    // bytes.
    for (int32_t i = 0; i < 4; ++i) sum += m_transfer.GetByte(i);
    int32_t i = HeaderBytes;
    bool terminator = false;
    std::vector<EepromEntry> parsed;
    while (i < m_headerLength) {
        uint8_t high = m_transfer.GetByte(i);
        uint8_t low = m_transfer.GetByte(i + 1);
        sum += high + low;
        i += 2;
        uint16_t key = static_cast<uint16_t>(high << 8 | low);
        // Tested before the key is split, because 0xFFFF would otherwise read as id 0xFFF with 15
        // data bytes.
        if (key == 0xFFFF) {
            terminator = true;
            break;
        }
        // Key 0x0012 is id 1 with two data bytes.
        EepromEntry entry{key >> 4, key & 0xF, {}};
        for (int32_t n = 0; n < entry.length; ++n) {
            entry.data[n] = m_transfer.GetByte(i + n);
            sum += entry.data[n];
        }
        i += entry.length;
        parsed.push_back(entry);
    }
    // The terminator must end exactly at the header's length, so an image that stops early or runs
    // past its length fails even if the sum is right.
    m_valid = m_valid && terminator && i == m_headerLength && (sum & 0xFFFF) == 0;
    if (!m_valid) {
        TakeLock();
        m_image.clear();
        GiveLock();
        DropIdentity();
        return;
    }
    std::vector<EepromEntry> added;
    TakeLock();
    for (const EepromEntry& entry : parsed) {
        // An id already in the image keeps its present entry, and of duplicates in the EEPROM the
        // first one counts.
        if (FindEntry(m_image, entry.id) != nullptr) continue;
        m_image.push_back(entry);
        added.push_back(entry);
    }
    GiveLock();
    for (const EepromEntry& entry : added) UpdateIdentity(entry.id, entry.data);
}

// Moves the queued changes into the image. Swapping the queue out lets WriteEntry start a new one
// while these are processed. Replaced ids are removed from the image first, so the merge cannot
// leave two entries with one id.
void TResource_Eeprom::Merge()
{
    TakeLock();
    m_dirty = 1;
    SortById(m_changes);
    SortById(m_image);
    std::vector<EepromEntry> changes;
    changes.swap(m_changes);
    for (const EepromEntry& change : changes) {
        m_image.erase(std::remove_if(m_image.begin(), m_image.end(), [&](const EepromEntry& e) { return e.id == change.id; }),
                      m_image.end());
    }
    GiveLock();
    for (const EepromEntry& change : changes) UpdateIdentity(change.id, change.data);
    TakeLock();
    std::vector<EepromEntry> merged;
    // std::merge needs both inputs sorted by the same order, which is why both lists were sorted
    // above.
    std::merge(m_image.begin(), m_image.end(), changes.begin(), changes.end(), std::back_inserter(merged), ById);
    m_image.swap(merged);
    GiveLock();
}

// Writes the image into the transfer buffer; false when it would not fit.
bool TResource_Eeprom::Build()
{
    TakeLock();
    // The size is known before a byte is set, so a refused image leaves the transfer buffer as it
    // was. Entries of 2 and 4 bytes need 6 + 4 + 6 + 2 = 18.
    int32_t length = HeaderBytes;
    for (const EepromEntry& entry : m_image) length += 2 + std::min(entry.length, MaxEntryBytes);
    length += 2;
    if (length > m_transfer.Capacity()) {
        GiveLock();
        return false;
    }
    uint32_t sum = 0;
    auto put = [&](int32_t at, uint8_t byte) {
        m_transfer.SetByte(at, byte);
        sum += byte;
    };
    put(0, ImageVersion >> 8);
    put(1, ImageVersion & 0xFF);
    int32_t at = HeaderBytes;
    for (const EepromEntry& entry : m_image) {
        int32_t n = std::min(entry.length, MaxEntryBytes);
        // Id 0x800 with four bytes becomes 0x8004; the key leaves 12 bits for the id.
        uint16_t key = static_cast<uint16_t>(entry.id << 4 | n);
        put(at++, static_cast<uint8_t>(key >> 8));
        put(at++, static_cast<uint8_t>(key));
        for (int32_t i = 0; i < n; ++i) put(at++, entry.data[i]);
    }
    put(at++, 0xFF);
    put(at++, 0xFF);
    put(2, static_cast<uint8_t>(length >> 8));
    put(3, static_cast<uint8_t>(length));
    // Makes the total zero modulo 65536. An empty image is 01 00 00 08, the checksum, then FF FF:
    // the sum is 0x0207 and the checksum 0xFDF9. These two bytes bypass put because they must not
    // enter the sum.
    uint16_t checksum = static_cast<uint16_t>(-sum);
    m_transfer.SetByte(4, static_cast<uint8_t>(checksum >> 8));
    m_transfer.SetByte(5, static_cast<uint8_t>(checksum));
    // The write and verify states take their length from these header fields.
    m_headerVersion = ImageVersion;
    m_headerLength = length;
    m_headerChecksum = checksum;
    GiveLock();
    return true;
}

bool TResource_Eeprom::DeadlinePassed() const
{
    // The signed difference stays correct when the tick count wraps, as long as both times are
    // less than 2^63 units apart.
    return static_cast<int64_t>(NowTicks() - m_deadline) >= 0;
}

// Moves the transfer first and leaves the state alone while it is pending, so each state can rely
// on the request of the state before having ended. Returns false when disabled or idle.
bool TResource_Eeprom::Service()
{
    if (!IsEnabled()) return false;
    m_transfer.Step();
    // The clock is read on every 51st call only. Adding the period to the old deadline keeps the
    // rhythm free of this delay.
    if (++m_stepCounter > StepCounterWrap) {
        m_stepCounter = 0;
        if (DeadlinePassed()) {
            m_deadline += WriteBackPeriod;
            writeRequested = 1;
        }
    }
    if (m_transfer.Pending()) return true;
    switch (m_state) {
    case 0:
        // Changes go before a write request, so the image written includes what was queued before
        // it.
        if (!m_changes.empty()) {
            m_state = 5;
        } else if (writeRequested) {
            // Cleared before the write starts, so a request made meanwhile leads to another pass.
            writeRequested = 0;
            m_state = 6;
        } else {
            return false;
        }
        break;
    case 1:
        // The image length is unknown until the header has been read.
        m_transfer.RequestRead(HeaderBytes);
        m_state = 2;
        break;
    case 2:
        m_headerVersion = m_transfer.GetByte(0) << 8 | m_transfer.GetByte(1);
        m_headerLength = m_transfer.GetByte(2) << 8 | m_transfer.GetByte(3);
        m_headerChecksum = m_transfer.GetByte(4) << 8 | m_transfer.GetByte(5);
        m_valid = m_headerVersion == ImageVersion && m_headerLength <= m_transfer.Capacity();
        if (m_valid) {
            m_transfer.RequestRead(m_headerLength);
            m_state = 3;
        } else {
            m_state = 4;
        }
        break;
    case 3:
        Parse();
        if (m_valid) {
            m_firstLoad = 0;
            m_state = 0;
        } else {
            m_state = 4;
        }
        break;
    case 4: {
        rtos::ConsolePrintf("%s: Error reading eeprom data structure.\n", Name());
        // A header of all ones, all zeros or the counting bytes 01 to 06 marks an EEPROM without
        // an image, provided the transfer itself succeeded. It is given an empty image, and the
        // first load then lasts until that write ends. A failed checksum comes here with a valid
        // version, matches none of these and raises the error.
        bool erased = m_headerVersion == 0xFFFF && m_headerLength == 0xFFFF && m_headerChecksum == 0xFFFF;
        bool zeroed = m_headerVersion == 0 && m_headerLength == 0 && m_headerChecksum == 0;
        bool pattern = m_headerVersion == 0x0102 && m_headerLength == 0x0304 && m_headerChecksum == 0x0506;
        if ((erased || zeroed || pattern) && m_transfer.Result() == EepromTransfer::Ok) {
            Clear();
            writeRequested = 1;
        } else {
            RaiseError();
            m_firstLoad = 0;
        }
        m_state = 0;
        break;
    }
    case 5:
        Merge();
        m_state = 0;
        break;
    case 6:
        // A request without changes ends here and costs no EEPROM write.
        if (!m_dirty) {
            m_state = 0;
            break;
        }
        m_deadline = NowTicks() + WriteBackPeriod;
        // Cleared before the image is built, so a later Clear, discard or merge marks it again.
        m_dirty = 0;
        // An image longer than the EEPROM can hold would be stored cut: refuse it.
        m_state = Build() ? 7 : 12;
        break;
    case 7:
        m_transfer.RequestWrite(m_headerLength);
        m_state = 8;
        break;
    case 8: m_state = m_transfer.RequestVerify(m_headerLength) ? 9 : 12; break;
    case 9:
        if (m_transfer.VerifyOk()) {
            m_transfer.RequestConfirm();
            m_state = 10;
        } else {
            m_state = 12;
        }
        break;
    case 10: m_state = m_transfer.ConfirmationOk() ? 11 : 12; break;
    case 11:
        // A newly written image becomes valid here without being read back through Parse.
        m_valid = 1;
        m_firstLoad = 0;
        m_state = 0;
        break;
    case 12:
        rtos::ConsolePrintf("%s: Error synchronizing eeprom data.\n", Name());
        RaiseError();
        // A failure while giving a blank EEPROM its first image disables the resource; later
        // failures only raise the error.
        if (m_firstLoad) {
            SetEnabled(false);
            m_firstLoad = 0;
        }
        m_state = 0;
        break;
    default: m_state = 0; break;
    }
    return true;
}

TResource_EepromToken_Module::TResource_EepromToken_Module(uint32_t identifier, uint32_t value)
    : TResource_Base(identifier)
{
    SetValue(value);
}

// Keeps value and name together: 2 gives "Module: 2 (Zoom/focus module)".
void TResource_EepromToken_Module::SetValue(uint32_t value)
{
    m_value = value;
    SetName("Module: %d (%s)", static_cast<int>(value), ModuleTypeName(value));
}

TResource_EepromToken_PartNumber::TResource_EepromToken_PartNumber(uint32_t identifier, uint32_t value)
    : TResource_Base(identifier)
{
    SetValue(value);
}

void TResource_EepromToken_PartNumber::SetValue(uint32_t value)
{
    m_value = value;
    SetName("Part number: %08d", static_cast<int>(value));
}

TResourceTokenEeprom_Internal::TResourceTokenEeprom_Internal()
{
    SetName("Internal eeprom");
}

bool TResourceTokenEeprom_Internal::Matches(TResource_Base* resource)
{
    // The exact class test comes first, because the cast is valid only for that class.
    return IsExactly<TResource_Eeprom>(resource) && !static_cast<TResource_Eeprom*>(resource)->IsExternal();
}

bool TResourceTokenEeprom_External::Matches(TResource_Base* resource)
{
    return IsExactly<TResource_Eeprom>(resource) && static_cast<TResource_Eeprom*>(resource)->IsExternal();
}

TResourceToken_EepromToken_Module::TResourceToken_EepromToken_Module(uint32_t value) : m_value(value)
{
    SetName("Module: %d", static_cast<int>(value));
}

bool TResourceToken_EepromToken_Module::Matches(TResource_Base* resource)
{
    // Compares the current value, so a module type changed by SetValue is judged by its new
    // number.
    return IsExactly<TResource_EepromToken_Module>(resource) &&
           static_cast<TResource_EepromToken_Module*>(resource)->Value() == m_value;
}

TResourceToken_EepromToken_PartNumber::TResourceToken_EepromToken_PartNumber(uint32_t value) : m_value(value)
{
    SetName("Part no: %08d", static_cast<int>(value));
}

bool TResourceToken_EepromToken_PartNumber::Matches(TResource_Base* resource)
{
    return IsExactly<TResource_EepromToken_PartNumber>(resource) &&
           static_cast<TResource_EepromToken_PartNumber*>(resource)->Value() == m_value;
}
