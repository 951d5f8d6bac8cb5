#include "bsp/at91sam9263_sw_i2c.h"

#include <algorithm>
#include <cstring>

#include "kernel/src/global_table.h"
#include "platform/DriverServices.h"
#include "sim/chip/Chip.h"
#include "sim/chip/RegisterAccess.h"

using namespace twi;

namespace {

namespace pio = chip::pio;
constexpr uint32_t PioB = chip::PioBase[1];
constexpr uint32_t Sda = 1u << 4;
constexpr uint32_t Scl = 1u << 5;
constexpr int ClockPolls = 100;
constexpr int RecoveryClocks = 101;
constexpr int WriteCycleRetries = 10000;
constexpr uint16_t EndMarkId = 0xFFF;
// Logical addresses from 256 on alias lower device addresses, so a longer image would
// overwrite its own first bytes when committed to the sector at 1024.
constexpr uint32_t MaximumImage = 256;
constexpr uint32_t SectorHeaderSize = 6;
constexpr uint32_t PageSize = 16;
constexpr uint32_t BlockSize = 256;

// ---- bit level ---------------------------------------------------------------------

// Bit timing comes from these busy loops and the pin accesses.
volatile uint32_t delaySink;
void d(int n)
{
    for (int i = 0; i < 10 * n; ++i) delaySink = static_cast<uint32_t>(i);
}

void Release(uint32_t line)
{
    hw::Write32(PioB + pio::ODR, line);
    hw::Write32(PioB + pio::PER, line);
}

void DriveLow(uint32_t line)
{
    hw::Write32(PioB + pio::CODR, line);
    hw::Write32(PioB + pio::OER, line);
    hw::Write32(PioB + pio::PER, line);
    hw::Write32(PioB + pio::CODR, line);
}

bool High(uint32_t line)
{
    return (hw::Read32(PioB + pio::PDSR) & line) != 0;
}

bool WaitClockHigh()
{
    for (int poll = 0; poll < ClockPolls; ++poll) {
        if (High(Scl)) return true;
        d(1);
    }
    return High(Scl);
}

// Both lines are released before the bus-busy check, so that a repeated start (the
// clock still driven low after the last acknowledge) is possible; a clock held low by
// anything else still reads as a busy bus.
int Start()
{
    d(1);
    Release(Sda);
    d(1);
    Release(Scl);
    d(1);
    if (!High(Scl)) return BusBusy;
    DriveLow(Sda);
    d(20);
    DriveLow(Scl);
    return Ok;
}

int Stop()
{
    d(1);
    DriveLow(Scl);
    d(1);
    DriveLow(Sda);
    d(1);
    Release(Scl);
    if (!WaitClockHigh()) return ClockHeldAtStop;
    d(20);
    Release(Sda);
    int result = Ok;
    if (!High(Sda)) {
        // A slave still holds the data line: clock it out.
        for (int clock = 0; clock < RecoveryClocks && !High(Sda); ++clock) {
            DriveLow(Scl);
            d(1);
            Release(Scl);
            d(1);
        }
        if (!High(Sda)) result = Failed;
    }
    Release(Scl);
    Release(Sda);
    return result;
}

int WriteBit(bool bit)
{
    d(1);
    DriveLow(Scl);
    d(1);
    if (bit) {
        Release(Sda);
    } else {
        DriveLow(Sda);
    }
    d(1);
    Release(Scl);
    d(1);
    if (!WaitClockHigh()) return ClockHeldInBit;
    d(1);
    DriveLow(Scl);
    d(1);
    return Ok;
}

int ReadBit(bool* bit, bool keepClockHighOnOne)
{
    d(1);
    DriveLow(Scl);
    d(1);
    Release(Sda);
    d(1);
    Release(Scl);
    d(1);
    if (!WaitClockHigh()) {
        DriveLow(Scl);
        return ClockHeldInBit;
    }
    d(1);
    *bit = High(Sda);
    if (*bit && keepClockHighOnOne) return Ok;  // not acknowledged: the clock stays released
    DriveLow(Scl);
    d(1);
    return Ok;
}

// Writes a byte and reads its acknowledge; *acked tells the answer.
int WriteByte(uint8_t value, bool* acked)
{
    for (int bit = 7; bit >= 0; --bit) {
        int result = WriteBit((value >> bit) & 1);
        if (result != Ok) return result;
    }
    bool nack = true;
    int result = ReadBit(&nack, true);
    *acked = !nack;
    return result;
}

int ReadByte(uint8_t* value, bool last)
{
    uint8_t byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
        bool level = false;
        int result = ReadBit(&level, false);
        if (result != Ok) return result;
        byte = static_cast<uint8_t>((byte << 1) | (level ? 1 : 0));
    }
    *value = byte;
    return WriteBit(last);  // acknowledge every byte but the last
}

// ---- transfers ---------------------------------------------------------------------

// Start, the address byte and the sub-address bytes (most significant first).
int Address(uint8_t device, bool read, uint32_t subAddress, int subCount)
{
    int result = Start();
    if (result != Ok) return result;
    bool acked = false;
    if (subCount > 0) {
        result = WriteByte(static_cast<uint8_t>(device << 1), &acked);
        if (result != Ok) return result;
        if (!acked) return Stop(), AddressNack;
        for (int i = subCount - 1; i >= 0; --i) {
            result = WriteByte(static_cast<uint8_t>(subAddress >> (8 * i)), &acked);
            if (result != Ok) return result;
            if (!acked) return Stop(), SubAddressNack;
        }
        if (!read) return Ok;
        result = Start();
        if (result != Ok) return result;
    }
    result = WriteByte(static_cast<uint8_t>((device << 1) | (read ? 1 : 0)), &acked);
    if (result != Ok) return result;
    if (!acked) return Stop(), AddressNack;
    return Ok;
}

int Write(uint8_t device, uint32_t subAddress, int subCount, const uint8_t* data, uint16_t* length)
{
    uint16_t wanted = *length;
    *length = 0;
    int result = Address(device, false, subAddress, subCount);
    if (result != Ok) return result;
    for (uint16_t i = 0; i < wanted; ++i) {
        bool acked = false;
        result = WriteByte(data[i], &acked);
        if (result != Ok) return result;
        if (!acked) return DataNack;
        ++*length;
    }
    return Stop();
}

int Read(uint8_t device, uint32_t subAddress, int subCount, uint8_t* data, uint16_t* length)
{
    uint16_t wanted = *length;
    *length = 0;
    int result = Address(device, true, subAddress, subCount);
    if (result != Ok) return result;
    for (uint16_t i = 0; i < wanted; ++i) {
        if (ReadByte(&data[i], i + 1 == wanted) != Ok) break;
        ++*length;
    }
    return Stop();
}

// ---- EEPROM addressing -------------------------------------------------------------

// Logical 256-byte blocks 2k and 2k+1 both reach device block k: the block number
// is ORed into 0xA0 and its lowest bit then gives way to the read/write bit.
uint8_t DeviceFor(uint32_t address)
{
    return static_cast<uint8_t>((0xA0u | (address / BlockSize)) >> 1);
}

// ---- parameter store ---------------------------------------------------------------

struct Store {
    uint8_t images[2][ImageSize];
    int current;
    uint16_t currentSector;
    uint16_t nextSector;
};
Store store;

uint8_t* Image()
{
    return store.images[store.current];
}

uint8_t* Scratch()
{
    return store.images[1 - store.current];
}

uint16_t Get16(const uint8_t* at)
{
    return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

void Put16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

uint16_t Generation(const uint8_t* header)
{
    uint16_t generation = Get16(header);
    return generation == 0xFFFF ? 0 : generation;
}

uint16_t OtherSector(uint16_t sector)
{
    return sector == SectorAddress[0] ? SectorAddress[1] : SectorAddress[0];
}

void StoreChecksum(uint8_t* image)
{
    uint16_t used = Get16(image + 2);
    Put16(image + 4, 0);
    Put16(image + 4, generateChkSum(image, used));
}

// ---- the device --------------------------------------------------------------------

enum : rtos::Value {
    StatusI2cReadRunning = 1,
    StatusI2cReadDone = 2,
    StatusEepromReadRunning = 3,
    StatusEepromReadDone = 4,
    StatusParameterReadRunning = 5,
    StatusParameterReadDone = 6,
    StatusI2cWriteRunning = 8,
    StatusI2cWriteDone = 9,
    StatusEepromWriteRunning = 10,
    StatusEepromWriteDone = 11,
    StatusParameterWriteRunning = 12,
    StatusParameterWriteDone = 13,
    StatusBusBusy = 15,
    StatusClockHeldAtStop = 16,
    StatusClockHeldInBit = 17,
    StatusAddressNack = 19,
    StatusSubAddressNack = 20,
    StatusDataNack = 22,
    StatusSignalled = 25,
    StatusFailed = 27,
    StatusStoreFull = 28,
    StatusSectorFound = 29,
    StatusNoValidSector = 30,
    StatusCommit = 31,
};

rtos::Value StatusOf(int result, rtos::Value done)
{
    switch (result) {
    case Ok: return done;
    case ClockHeldInBit: return StatusClockHeldInBit;
    case BusBusy: return StatusBusBusy;
    case ClockHeldAtStop: return StatusClockHeldAtStop;
    case AddressNack: return StatusAddressNack;
    case SubAddressNack: return StatusSubAddressNack;
    case DataNack: return StatusDataNack;
    case StoreFull: return StatusStoreFull;
    case NoValidSector: return StatusNoValidSector;
    default: return StatusFailed;
    }
}

// The request header, little-endian.
struct RequestHeader {
    uint8_t bytes[HeaderSize];
    uint8_t device() const { return bytes[2]; }
    uint8_t subCount() const { return bytes[3]; }
    uint32_t subAddress() const
    {
        return bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (static_cast<uint32_t>(bytes[7]) << 24);
    }
    uint16_t length() const { return static_cast<uint16_t>(bytes[8] | (bytes[9] << 8)); }
    void setLength(uint16_t value)
    {
        bytes[8] = static_cast<uint8_t>(value);
        bytes[9] = static_cast<uint8_t>(value >> 8);
    }
};

struct TwiDevice {
    rtos::IODeviceVector vector;
    const char* interruptName;
    uint8_t* region;
    RequestHeader header;
    rtos::Value status;
    rtos::Value bytesRead;
    rtos::Value bytesWritten;
};
TwiDevice theDevice;

int I2cRead(const RequestHeader& header, uint8_t* data, uint16_t* length)
{
    switch (header.subCount()) {
    case 0: return TWIRead(header.device(), data, length);
    case 1: return TWIReadSub1(header.device(), header.subAddress(), data, length);
    case 2: return TWIReadSub2(header.device(), header.subAddress(), data, length);
    default: return TWIReadSub3(header.device(), header.subAddress(), data, length);
    }
}

int I2cWrite(const RequestHeader& header, const uint8_t* data, uint16_t* length)
{
    switch (header.subCount()) {
    case 0: return TWIWrite(header.device(), data, length);
    case 1: return TWIWriteSub1(header.device(), header.subAddress(), data, length);
    case 2: return TWIWriteSub2(header.device(), header.subAddress(), data, length);
    default: return TWIWriteSub3(header.device(), header.subAddress(), data, length);
    }
}

int EepromRead(const RequestHeader& header, uint8_t* data, uint16_t* length)
{
    return ReadEEprom_24LC16(header.subAddress(), data, length);
}

int EepromWrite(const RequestHeader& header, const uint8_t* data, uint16_t* length)
{
    return WriteEEprom_24LC16(header.subAddress(), data, length);
}

// A transfer of the region to or from the header's device or EEPROM address: running
// while it goes, then done or the failure; the bytes moved are counted in the device
// and written back as the header's length. An I2C request with more than 3
// sub-address bytes transfers nothing and leaves the length as requested.
template <class Transfer>
void RunTransfer(TwiDevice& dev, rtos::Value running, rtos::Value done, rtos::Value TwiDevice::*moved, bool i2c,
                 Transfer transfer)
{
    dev.status = running;
    if (i2c && dev.header.subCount() > 3) {
        dev.status = done;
        return;
    }
    uint16_t length = dev.header.length();
    const int result = transfer(dev.header, dev.region, &length);
    dev.*moved = length;
    dev.header.setLength(length);
    dev.status = StatusOf(result, done);
}

void RunRequest(rtos::Value type)
{
    TwiDevice& dev = theDevice;
    RequestHeader& header = dev.header;
    uint8_t* data = dev.region;
    int result = Ok;
    switch (type) {
    case 1: RunTransfer(dev, StatusI2cReadRunning, StatusI2cReadDone, &TwiDevice::bytesRead, true, I2cRead); return;
    case 2:
        RunTransfer(dev, StatusEepromReadRunning, StatusEepromReadDone, &TwiDevice::bytesRead, false, EepromRead);
        return;
    case 3: {
        dev.status = StatusParameterReadRunning;
        uint8_t found = 0;
        result = readEEpromParameter(static_cast<uint16_t>(header.subAddress()), data, &found);
        if (result == Ok) header.bytes[8] = found;
        // The parameter's length is what the application reads back as the bytes read.
        dev.bytesRead = result == Ok ? found : 0;
        dev.status = result == Ok ? StatusParameterReadDone : StatusFailed;
        return;
    }
    case 4:
        RunTransfer(dev, StatusI2cWriteRunning, StatusI2cWriteDone, &TwiDevice::bytesWritten, true, I2cWrite);
        return;
    case 5:
        RunTransfer(dev, StatusEepromWriteRunning, StatusEepromWriteDone, &TwiDevice::bytesWritten, false,
                    EepromWrite);
        return;
    case 6:
        dev.status = StatusParameterWriteRunning;
        result = WriteEEpromParameter(static_cast<uint16_t>(header.subAddress()), data, header.bytes[8]);
        dev.status = StatusOf(result, StatusParameterWriteDone);
        return;
    case 8:
        dev.status = StatusCommit;
        result = CommitBuffer();
        dev.status = StatusOf(result, StatusCommit);
        return;
    default: return;  // 7 and others: a notification only
    }
}

rtos::Error twiCreate(rtos::IODeviceVector*)
{
    return 0;
}

rtos::Error twiReadRegister(rtos::IODeviceVector*, rtos::Value reg, rtos::Value* value)
{
    TwiDevice& dev = theDevice;
    switch (reg) {
    case 7: {
        int result = IdentifyValidSector();
        dev.status = result == Ok ? StatusSectorFound : result == NoValidSector ? StatusNoValidSector : StatusFailed;
        *value = dev.status;
        return 0;
    }
    case 9:
        *value = dev.bytesRead;
        dev.bytesRead = 0;
        return 0;
    case 10:
        *value = dev.bytesWritten;
        dev.bytesWritten = 0;
        return 0;
    case 15: *value = dev.status; return 0;
    case 16: *value = hw::Read32(PioB + pio::PDSR) & (Sda | Scl); return 0;
    default: return 1;
    }
}

rtos::Error twiWriteRegister(rtos::IODeviceVector*, rtos::Value reg, rtos::Value)
{
    if (reg >= 20) return 1;
    if (reg == 11) TWIInit();
    if (reg == 17) {
        theDevice.status = StatusSignalled;
        rtos::NotifyIODevice(&theDevice.vector);
    }
    return 0;
}

rtos::Error twiReadStatus(rtos::IODeviceVector*, rtos::Value, void*, rtos::Value)
{
    return 0;
}

// The header must be exactly 12 bytes and the request must fit the region.
rtos::Error twiWriteStatus(rtos::IODeviceVector*, rtos::Value type, const void* buffer, rtos::Value length)
{
    if (buffer == nullptr || length != HeaderSize) return 1;
    RequestHeader header;
    std::memcpy(header.bytes, buffer, HeaderSize);
    if (header.length() > RegionSize || theDevice.region == nullptr) return 1;
    theDevice.header = header;
    theDevice.header.bytes[10] = static_cast<uint8_t>(type);
    RunRequest(type);
    rtos::NotifyIODevice(&theDevice.vector);
    return 0;
}

}  // namespace

// ---- bus ---------------------------------------------------------------------------

void TWIInit()
{
    Release(Sda);
    Release(Scl);
}

int TWIWrite(uint8_t device, const uint8_t* data, uint16_t* length)
{
    return Write(device, 0, 0, data, length);
}

int TWIWriteSub1(uint8_t device, uint32_t subAddress, const uint8_t* data, uint16_t* length)
{
    return Write(device, subAddress, 1, data, length);
}

int TWIWriteSub2(uint8_t device, uint32_t subAddress, const uint8_t* data, uint16_t* length)
{
    return Write(device, subAddress, 2, data, length);
}

int TWIWriteSub3(uint8_t device, uint32_t subAddress, const uint8_t* data, uint16_t* length)
{
    return Write(device, subAddress, 3, data, length);
}

int TWIRead(uint8_t device, uint8_t* data, uint16_t* length)
{
    return Read(device, 0, 0, data, length);
}

int TWIReadSub1(uint8_t device, uint32_t subAddress, uint8_t* data, uint16_t* length)
{
    return Read(device, subAddress, 1, data, length);
}

int TWIReadSub2(uint8_t device, uint32_t subAddress, uint8_t* data, uint16_t* length)
{
    return Read(device, subAddress, 2, data, length);
}

int TWIReadSub3(uint8_t device, uint32_t subAddress, uint8_t* data, uint16_t* length)
{
    return Read(device, subAddress, 3, data, length);
}

// ---- EEPROM ------------------------------------------------------------------------

int ReadEEprom_24LC16(uint32_t address, uint8_t* buffer, uint16_t* length)
{
    uint32_t wanted = *length;
    *length = 0;
    if (address > EepromSize || wanted > EepromSize - address) return Failed;
    uint32_t done = 0;
    int retries = 0;
    while (done < wanted) {
        uint32_t at = address + done;
        uint16_t piece = static_cast<uint16_t>(std::min(wanted - done, BlockSize - at % BlockSize));
        uint16_t got = piece;
        int result;
        for (;;) {
            got = piece;
            result = TWIReadSub1(DeviceFor(at), at % BlockSize, buffer + done, &got);
            // Right after a write the device refuses its address until the write cycle ends.
            if (result != AddressNack || retries >= WriteCycleRetries) break;
            ++retries;
        }
        done += got;
        *length = static_cast<uint16_t>(done);
        if (result != Ok) return result;
        if (got < piece) return Failed;
    }
    return Ok;
}

// Bounded by the end of the device like reads: a write may not run past it.
int WriteEEprom_24LC16(uint32_t address, const uint8_t* buffer, uint16_t* length)
{
    uint32_t wanted = *length;
    *length = 0;
    if (address > EepromSize || wanted > EepromSize - address) return Failed;
    uint32_t done = 0;
    int retries = 0;
    while (done < wanted) {
        uint32_t at = address + done;
        uint16_t piece = static_cast<uint16_t>(std::min(wanted - done, PageSize - at % PageSize));
        int result;
        for (;;) {
            uint16_t sent = piece;
            result = TWIWriteSub1(DeviceFor(at), at % BlockSize, buffer + done, &sent);
            // The device refuses its address while it is busy writing the previous page.
            if (result != AddressNack || retries >= WriteCycleRetries) break;
            ++retries;
        }
        if (result != Ok) return result;
        done += piece;
        *length = static_cast<uint16_t>(done);
    }
    return Ok;
}

// ---- parameter store ---------------------------------------------------------------

uint16_t generateChkSum(const uint8_t* image, uint16_t length)
{
    uint16_t sum = 0;
    for (uint32_t i = 0; i < length && i < ImageSize; ++i) {
        if (i != 4 && i != 5) sum = static_cast<uint16_t>(sum + image[i]);
    }
    return static_cast<uint16_t>(0u - sum);
}

int checkChkSum(const uint8_t* image)
{
    uint16_t used = Get16(image + 2);
    if (used > ImageSize) return Failed;
    return generateChkSum(image, used) == Get16(image + 4) ? Ok : Failed;
}

void decodeParam(const uint8_t* entry, uint16_t* id, uint8_t* length)
{
    uint16_t header = Get16(entry);
    *id = header >> 4;
    *length = header & 0x0F;
}

void encodeParam(uint8_t* entry, uint16_t id, uint8_t length)
{
    Put16(entry, static_cast<uint16_t>((id << 4) | (length & 0x0F)));
}

// A sector whose used length cannot hold its header and end mark, or exceeds the image,
// is invalid before any of its bytes are read.
int ReadAndCheckSector(uint16_t sector)
{
    uint8_t* image = Image();
    uint16_t length = SectorHeaderSize;
    int result = ReadEEprom_24LC16(sector, image, &length);
    if (result != Ok) return result;
    uint16_t used = Get16(image + 2);
    if (used > ImageSize || used < SectorHeaderSize + 2) return Failed;
    length = used;
    result = ReadEEprom_24LC16(sector, image, &length);
    if (result != Ok) return result;
    return checkChkSum(image);
}

int cleanSector(uint16_t sector)
{
    uint8_t erased[SectorHeaderSize];
    std::memset(erased, 0xFF, sizeof erased);
    uint16_t length = SectorHeaderSize;
    return WriteEEprom_24LC16(sector, erased, &length);
}

int IdentifyValidSector()
{
    uint8_t headers[2][SectorHeaderSize];
    store.currentSector = NoSector;
    for (int i = 0; i < 2; ++i) {
        uint16_t length = SectorHeaderSize;
        int result = ReadEEprom_24LC16(SectorAddress[i], headers[i], &length);
        if (result != Ok) return result;
    }
    uint16_t generation0 = Generation(headers[0]);
    uint16_t generation1 = Generation(headers[1]);
    uint16_t order[2];
    if (generation0 != 0 && generation0 >= generation1) {
        order[0] = SectorAddress[0];
        order[1] = SectorAddress[1];
    } else if (generation1 != 0) {
        order[0] = SectorAddress[1];
        order[1] = SectorAddress[0];
    } else {
        std::memset(Image(), 0xFF, ImageSize);
        return NoValidSector;
    }
    int result = Failed;
    for (uint16_t sector : order) {
        result = ReadAndCheckSector(sector);
        if (result != Ok) continue;
        store.currentSector = sector;
        uint16_t other = OtherSector(sector);
        const uint8_t* otherHeader = headers[other == SectorAddress[0] ? 0 : 1];
        if (Get16(otherHeader) != 0xFFFF) cleanSector(other);
        return Ok;
    }
    return result;
}

int InitEEpromParameters()
{
    std::memset(store.images, 0xFF, sizeof store.images);
    store.current = 0;
    store.currentSector = NoSector;
    store.nextSector = NoSector;
    if (IdentifyValidSector() == Ok) store.nextSector = OtherSector(store.currentSector);
    return Ok;
}

// Walks the entries from offset 6; every entry must lie inside the used length. With
// no valid sector the image holds whatever failed its check: nothing is found.
int readEEpromParameter(uint16_t id, uint8_t* buffer, uint8_t* length)
{
    if (store.currentSector == NoSector) return Failed;
    const uint8_t* image = Image();
    uint32_t used = Get16(image + 2);
    if (used > ImageSize) return Failed;
    for (uint32_t offset = SectorHeaderSize; offset + 2 <= used;) {
        uint16_t entryId = 0;
        uint8_t entryLength = 0;
        decodeParam(image + offset, &entryId, &entryLength);
        if (entryId == EndMarkId || offset + 2 + entryLength > used) return Failed;
        if (entryId == id) {
            std::memcpy(buffer, image + offset + 2, entryLength);
            *length = entryLength;
            return Ok;
        }
        offset += 2 + entryLength;
    }
    return Failed;
}

int WriteEEpromParameter(uint16_t id, const uint8_t* data, uint8_t length)
{
    // The entry header has twelve bits for the id, 0xFFF being the end mark, and
    // four for the length.
    if (id >= EndMarkId || length > 15) return Failed;
    const uint8_t* image = Image();
    uint32_t used = Get16(image + 2);
    // An empty image (used length 0xFFFF) or none loaded is refused like a full one.
    if (store.currentSector == NoSector || used + length >= ImageSize || used < SectorHeaderSize + 2) {
        return StoreFull;
    }
    uint8_t* scratch = Scratch();
    std::memcpy(scratch, image, SectorHeaderSize);
    uint32_t out = SectorHeaderSize;
    // Each entry is copied only while it and the end mark still fit the image.
    auto put = [&](uint16_t entryId, const uint8_t* bytes, uint8_t count) {
        if (out + 2 + count + 2 > ImageSize) return false;
        encodeParam(scratch + out, entryId, count);
        std::memcpy(scratch + out + 2, bytes, count);
        out += 2 + count;
        return true;
    };
    bool replaced = false;
    for (uint32_t offset = SectorHeaderSize; offset + 2 <= used;) {
        uint16_t entryId = 0;
        uint8_t entryLength = 0;
        decodeParam(image + offset, &entryId, &entryLength);
        if (entryId == EndMarkId) break;
        if (offset + 2 + entryLength > used) return Failed;
        bool fits = entryId == id ? put(id, data, length) : put(entryId, image + offset + 2, entryLength);
        if (!fits) return StoreFull;
        replaced = replaced || entryId == id;
        offset += 2 + entryLength;
    }
    if (!replaced && !put(id, data, length)) return StoreFull;
    if (out + 2 > MaximumImage) return StoreFull;
    Put16(scratch + out, 0xFFFF);
    out += 2;
    Put16(scratch + 2, static_cast<uint16_t>(out));
    StoreChecksum(scratch);
    store.current = 1 - store.current;
    return Ok;
}

// Each commit carries a newer generation, so that after a power loss between writing
// the new sector and invalidating the old one the newer sector wins.
int CommitBuffer()
{
    uint8_t* image = Image();
    uint16_t used = Get16(image + 2);
    // Only an image that was loaded from a valid sector is written back.
    if (used > ImageSize || store.currentSector == NoSector || store.nextSector == NoSector) return Failed;
    uint16_t generation = static_cast<uint16_t>(Get16(image) + 1);
    if (generation == 0xFFFF || generation == 0) generation = 1;
    Put16(image, generation);
    StoreChecksum(image);
    uint16_t length = used;
    int result = WriteEEprom_24LC16(store.nextSector, image, &length);
    if (result != Ok) return result;
    store.currentSector = store.nextSector;
    store.nextSector = OtherSector(store.currentSector);
    return cleanSector(store.nextSector);
}

int readNetParameter(uint16_t id, uint8_t* buffer, uint8_t* length)
{
    return readEEpromParameter(id, buffer, length);
}

uint16_t CurrentEEpromSector()
{
    return store.currentSector;
}

const uint8_t* CurrentEEpromImage()
{
    return Image();
}

// ---- device start-up ---------------------------------------------------------------

int dev_at91sam926x_twi_init(int)
{
    theDevice = TwiDevice{};
    theDevice.vector.name = "TwiDev0";
    theDevice.interruptName = "TwiDev0 Interrupt";
    theDevice.vector.create = twiCreate;
    theDevice.vector.readRegister = twiReadRegister;
    theDevice.vector.writeRegister = twiWriteRegister;
    theDevice.vector.readStatus = twiReadStatus;
    theDevice.vector.writeStatus = twiWriteStatus;
    size_t regionLength = 0;
    theDevice.region = static_cast<uint8_t*>(rtos::FindMemoryRegion("_twibuf0", &regionLength));
    if (regionLength < RegionSize) theDevice.region = nullptr;
    theDevice.header.bytes[0] = 100;
    TWIInit();
    if (rtos::RegisterIODeviceVector(&theDevice.vector) != rtos::Success) return 1;
    InitEEpromParameters();
    return 0;
}

// Parameters shorter than their field leave the rest zero; longer ones are cut to it.
void twiLoadNetParameters()
{
    NetDevice& net = NetDevs[0];
    uint32_t* words[] = {&net.ipAddress, &net.afterIpAddress, &net.netmask, &net.secondAfterNetmask};
    for (uint16_t id = 8; id <= 12; ++id) {
        uint8_t value[16] = {};
        uint8_t length = 0;
        if (readNetParameter(id, value, &length) != Ok) continue;
        if (length < 6) std::memset(value + length, 0, 6 - length);
        if (id == 8) {
            std::memcpy(net.hardwareAddress, value, sizeof net.hardwareAddress);
            continue;
        }
        uint32_t word = (static_cast<uint32_t>(value[0]) << 24) | (value[1] << 16) | (value[2] << 8) | value[3];
        *words[id - 9] = word;
    }
}
