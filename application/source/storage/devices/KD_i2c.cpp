/*
 * Runs I2C, EEPROM and parameter requests on one device, one at a time. For a write the data is
 * copied into the shared memory region first; then a 12-byte header starts the request, and
 * registers tell how it ended; for a read the data is copied out of the region afterwards. The
 * semaphore is held across all these steps, because the region and the registers serve every
 * request. Device status codes become the result codes callers see, and for raw I2C and EEPROM
 * transfers a byte count that differs from the length asked is a failure too.
 */
#include "storage/devices/KD_i2c.h"

#include <cstring>

#include "framework/errors/IntegrityError.h"
#include "platform/Console.h"
#include "platform/Resources.h"
#include "platform/Semaphores.h"

namespace {

// Registers of "TwiDev0".
constexpr rtos::Value SectorStateRegister = 7;
constexpr rtos::Value BytesReadRegister = 9;
constexpr rtos::Value BytesWrittenRegister = 10;
constexpr rtos::Value StatusRegister = 15;

constexpr rtos::Value HeaderBytes = 12;
constexpr uint8_t HeaderFirstWord = 100;

// Status codes of a finished request that are not errors.
constexpr rtos::Value DoneStatus[] = {2, 4, 6, 9, 11, 13};
constexpr rtos::Value SectorFound = 29;
constexpr rtos::Value NoValidSector = 30;

// Device status of a failed request and the result it gives; any other gives 6.
constexpr struct {
    rtos::Value status;
    int32_t result;
} FailureResults[] = {
    {27, 1}, {15, 29}, {16, 30}, {17, 7}, {19, 28}, {20, 31}, {22, 32}, {28, 5},
};
constexpr int32_t OtherFailure = 6;

// Stores the lowest byte first whatever the processor's byte order: 0x1234 becomes 34 12 00 00.
void Put32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Holds the semaphore for the life of the object, so early returns release it too. Copying is
// deleted because a copy would release it a second time.
class Locked {
public:
    explicit Locked(rtos::Semaphore mutex) : m_mutex(mutex) { rtos::SynchronousReceive(m_mutex, nullptr); }
    ~Locked() { rtos::ReleaseSemaphore(m_mutex); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    rtos::Semaphore m_mutex;
};

// A length of 0 passes. The upper limit of 4095 also keeps the length within the two bytes the
// header has for it.
bool ValidLength(uint32_t length)
{
    if (length > KD_i2c::MaximumLength) {
        rtos::ConsolePuts("KD_i2c: read invalid params\n");
        return false;
    }
    return true;
}

}  // namespace

KD_i2c::KD_i2c(const char* name) : m_name(name)
{
    reportIntegrityError(rtos::CreateBinarySemaphore(&m_mutex));
    const char* password = rtos::ResourceManagerPassword();
    reportIntegrityError(rtos::RequestResource(&m_device, "TwiDev0", password));
    reportIntegrityError(rtos::RequestResource(&m_region, "_twibuf0", password));
    rtos::Address first = 0;
    rtos::Address last = 0;
    // Only the start of the range is kept; later copies are bounded by MaximumLength, not by last.
    reportIntegrityError(rtos::MapMemoryRegion(m_region, &first, &last));
    m_buffer = reinterpret_cast<uint8_t*>(first);
}

// The done codes are searched first. Status 4 gives Ok, 15 gives 29, and a code in neither table,
// such as 99, gives 6.
int32_t KD_i2c::ResultOfStatus(rtos::Value status)
{
    for (rtos::Value done : DoneStatus) {
        if (status == done) {
            return Ok;
        }
    }
    for (const auto& failure : FailureResults) {
        if (status == failure.status) {
            return failure.result;
        }
    }
    return OtherFailure;
}

// Writes the request header and reads back the status and, for transfers, the count
// of bytes the device moved. Called with the mutex held.
int32_t KD_i2c::Transfer(Request request, uint8_t device, uint8_t subCount, uint32_t subAddress, uint32_t length,
                         rtos::Value* count)
{
    // Bytes not set here or below stay zero. The length goes in lowest byte first: 300 is stored
    // as 0x2C, 0x01.
    uint8_t header[HeaderBytes] = {HeaderFirstWord, 0, device, subCount};
    Put32(header + 4, subAddress);
    header[8] = static_cast<uint8_t>(length);
    header[9] = static_cast<uint8_t>(length >> 8);
    if (rtos::WriteIODeviceStatus(m_device, request, header, HeaderBytes) != rtos::Success) {
        return Failed;
    }
    rtos::Value status = 0;
    if (rtos::ReadIODeviceRegister(m_device, StatusRegister, &status) != rtos::Success) {
        return Failed;
    }
    // Relies on the order of the Request values: 1 to 3 are reads, 4 to 6 writes. A parameter
    // write reads no count register and leaves the count at 0, which is why WriteParameter passes
    // counted as false.
    const bool read = request <= ParameterRead;
    rtos::Value moved = 0;
    if (request != ParameterWrite &&
        rtos::ReadIODeviceRegister(m_device, read ? BytesReadRegister : BytesWrittenRegister, &moved) != rtos::Success) {
        return Failed;
    }
    *count = moved;
    return ResultOfStatus(status);
}

// A transfer whose count of bytes moved must be the length asked.
int32_t KD_i2c::ReadRequest(Request request, uint8_t device, uint8_t subCount, uint32_t subAddress, void* data,
                            uint32_t length)
{
    if (!ValidLength(length)) {
        return InvalidParams;
    }
    Locked lock(m_mutex);
    rtos::Value count = 0;
    int32_t result = Transfer(request, device, subCount, subAddress, length, &count);
    if (result == Ok && count != length) {
        result = Failed;
    }
    // The copy is made after a failure as well, so data is overwritten either way and only the
    // result tells whether to use it.
    std::memcpy(data, m_buffer, length);
    return result;
}

// counted: the device reports the bytes written, which must be the length asked.
int32_t KD_i2c::WriteRequest(Request request, uint8_t device, uint8_t subCount, uint32_t subAddress,
                             const void* data, uint32_t length, bool counted)
{
    if (!ValidLength(length)) {
        return InvalidParams;
    }
    Locked lock(m_mutex);
    std::memcpy(m_buffer, data, length);
    rtos::Value count = 0;
    int32_t result = Transfer(request, device, subCount, subAddress, length, &count);
    return result == Ok && counted && count != length ? Failed : result;
}

int32_t KD_i2c::Read(uint8_t device, uint8_t subCount, uint32_t subAddress, void* data, uint32_t length)
{
    return ReadRequest(I2cRead, device, subCount, subAddress, data, length);
}

int32_t KD_i2c::Write(uint8_t device, uint8_t subCount, uint32_t subAddress, const void* data, uint32_t length)
{
    return WriteRequest(I2cWrite, device, subCount, subAddress, data, length, true);
}

int32_t KD_i2c::ReadEeprom(uint32_t address, void* data, uint32_t length)
{
    return ReadRequest(EepromRead, 0, 0, address, data, length);
}

int32_t KD_i2c::WriteEeprom(uint32_t address, const void* data, uint32_t length)
{
    return WriteRequest(EepromWrite, 0, 0, address, data, length, true);
}

// Unlike the other reads, this one accepts a count below the length asked. With room for 8 bytes,
// a 5-byte parameter gives Ok and a length of 5, while a 12-byte one fills the 8 bytes and gives
// Failed. A failed request sets the length to 0 and leaves data alone.
int32_t KD_i2c::ReadParameter(uint16_t id, void* data, uint32_t* length)
{
    if (length == nullptr || !ValidLength(*length)) {
        return InvalidParams;
    }
    Locked lock(m_mutex);
    rtos::Value count = 0;
    int32_t result = Transfer(ParameterRead, 0, 0, id, *length, &count);
    if (result != Ok) {
        *length = 0;
        return result;
    }
    // A parameter longer than the room is cut to it and reported as an error.
    if (count > *length) {
        result = Failed;
        count = *length;
    }
    std::memcpy(data, m_buffer, count);
    *length = count;
    return result;
}

int32_t KD_i2c::WriteParameter(uint16_t id, const void* data, uint32_t length)
{
    return WriteRequest(ParameterWrite, 0, 0, id, data, length, false);
}

int32_t KD_i2c::GetParameterSectorState()
{
    Locked lock(m_mutex);
    rtos::Value state = 0;
    if (rtos::ReadIODeviceRegister(m_device, SectorStateRegister, &state) != rtos::Success) {
        return Failed;
    }
    // Sector states do not go through ResultOfStatus, which has no entry for 29 or 30 and would
    // turn both into 6.
    return state == SectorFound ? Ok : state == NoValidSector ? BlankStore : Failed;
}
