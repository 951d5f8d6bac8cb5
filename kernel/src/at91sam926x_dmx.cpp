/*
 * Receives DMX512 frames on up to three USARTs, answers RDM requests and takes in firmware
 * uploads. A break makes dmxInterruptHandler swap the two buffers, restart the DMA and judge the
 * frame just ended; the start code of the new frame then selects the DMX, RDM or firmware path.
 * Data for the application goes into a shared memory region, followed by an event code and a
 * notification. Replies run as a chain of timed steps in which TransmitStep starts the next when
 * the transmitter is empty. Each port must first be initialised and then switched to receive mode
 * by a register write.
 */
#include "kernel/src/at91sam926x_dmx.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "contracts/DmxDeviceRegisters.h"
#include "kernel/src/KernelClock.h"
#include "platform/Console.h"
#include "platform/DriverServices.h"
#include "sim/chip/Chip.h"
#include "sim/chip/DmaAddresses.h"
#include "sim/chip/RegisterAccess.h"
#include "sim/chip/UsartRegisters.h"

using namespace dmxdev;
namespace us = chip::usart;
namespace pdc = chip::pdc;
namespace pio = chip::pio;

namespace {

constexpr uint32_t PortCount = 4;  // index 0 is never used
constexpr uint32_t BufferSize = 520;
constexpr uint32_t MaxFrame = 513;
// The first DMA part ends after 16 bytes, so the start code can be examined while the rest of the
// frame is still arriving.
constexpr uint32_t FirstChunk = 16;
constexpr uint32_t FirmwareChunk = 500;
constexpr uint32_t FirmwareBaud = 125000;
constexpr uint32_t ModeReceive = 0x8C1;   // RS-485, 8 data bits, no parity, 1 stop bit
constexpr uint32_t ModeTransmit = 0x28C1; // the same with 2 stop bits
// At 250 kbaud this is 88 microseconds of silence, which marks the end of an RDM packet.
constexpr uint32_t RdmTimeoutBits = 22;
constexpr uint32_t MinimumFrame = 32;
constexpr uint32_t MaxCandidateRepeats = 10;
// 7 preamble bytes, 1 separator, 12 bytes of encoded UID and 4 of encoded checksum.
constexpr uint32_t DiscoveryResponseLength = 24;
// ACK_TIMER: 26 bytes of message (its length field), then the checksum.
constexpr uint32_t AckTimerMessageLength = 0x1A;
constexpr uint8_t StartCodeDmx = 0x00;
constexpr uint8_t StartCodeRdm = 0xCC;
constexpr uint8_t SubStartCodeRdm = 0x01;
constexpr uint8_t StartCodeFirmware = 0xBB;
constexpr uint8_t DiscoveryCommand = 0x10;
constexpr uint16_t DiscUniqueBranch = 0x0001;
constexpr uint32_t DiscoveryBoundsLength = 12;  // lower and upper bound UID
constexpr uint8_t GetCommand = 0x20;
constexpr uint32_t RdmHeaderBytes = 24;  // start code to parameter data length

// Line states, last frame types and receive steps.
enum : uint32_t { LineNotStarted = 0, LineWaitBreak = 2, LineDmx = 3, LineRdm = 4, LineTransmit = 7, LineFirmware = 8 };
enum : uint32_t { FrameNone = 0, FrameError = 2, FrameDmx = 3, FrameRdm = 4, FrameFirmware = 8 };
enum : uint32_t {
    StepIdle = 0, StepBreak = 1, StepMarkAfterBreak = 2, StepRdm = 3, StepDmx = 4, StepResponseWait = 5,
    StepTxMark = 6, StepTxBreak = 7, StepTxMarkAfterBreak = 8, StepTxData = 9, StepFirmwareHeader = 11,
    StepFirmwareAccepted = 12, StepFirmwareChunks = 14,
};
// Configuration flags.
enum : uint8_t { FlagStarted = 1, FlagMinimumLength = 2, FlagWindow = 4, FlagManufacturer = 8, FlagDevice = 16 };

// The fixed wiring of a port. The driver-enable pin is also part of one of the two peripheral
// masks, so the start-up has to take it back for PIO use afterwards.
struct PortTable {
    const char* device;
    const char* interrupt;
    uint32_t usart;
    uint32_t pioBase;
    uint32_t txPin;
    uint32_t dePin;
    uint32_t peripheralA;
    uint32_t peripheralB;
    uint32_t clockBit;
    const char* region;
};

const PortTable portTable[PortCount] = {
    {nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {"DmxDev0", "DmxDev0 Interrupt", chip::Usart0Base, chip::PioBase[0], 1u << 26, 1u << 28, 0x7C000000, 0, 7, "_dmxbuf0"},
    {"DmxDev1", "DmxDev1 Interrupt", chip::Usart1Base, chip::PioBase[3], 1u << 0, 1u << 7, 0x003, 0x580, 8, "_dmxbuf1"},
    {"DmxDev2", "DmxDev2 Interrupt", chip::Usart2Base, chip::PioBase[3], 1u << 2, 1u << 5, 0x00C, 0x260, 9, "_dmxbuf2"},
};

struct DmxPort {
    rtos::IODeviceVector vector;
    uint32_t number;
    const char* deviceName;
    const char* interruptName;
    uint32_t usart;
    uint32_t dma;
    uint32_t pio;
    uint32_t rxPin;
    uint32_t txPin;
    uint32_t dePin;
    LineStatus status1;
    CounterStatus status2;
    uint32_t reserved1;
    uint8_t lastStartCode;
    uint32_t slotsToDeliver;
    uint32_t minimumFrameLength;
    uint8_t* region;
    // lastFrame and receiveBuffer point to the two halves of buffers and change places at each
    // swap; the DMA fills the second while the first is evaluated.
    uint8_t* lastFrame;
    uint8_t* receiveBuffer;
    uint8_t flags;
    uint32_t reserved2;
    uint32_t baud;
    uint32_t vectorNumber;
    uint16_t manufacturerId;
    uint32_t deviceId;
    uint8_t mute;
    uint8_t rdmEnable;
    const uint8_t* txPointer;
    uint32_t txLength;
    uint8_t txBuffer[BufferSize];
    uint8_t responseSent;
    // Set when the ACK_TIMER goes out. From then until the next request to this device,
    // ModeSendResponse is ignored.
    uint8_t ackTimerSent;
    // Separates the two phases at the end of a transmission: DMA finished, then transmitter empty.
    uint8_t txEndSeen;
    uint8_t firmwareEnable;
    uint32_t firmwareChunks;
    uint32_t firmwareBytes;
    // The bytes of the last firmware chunk; reading the register sets it back to 0.
    uint32_t lastChunkLength;
    const char* productCode;
    uint8_t buffers[2][BufferSize];
};

DmxPort ports[PortCount];
// Shared by all ports: the discovery response (also the dummy source while mark and
// break are timed) and the decoded request.
uint8_t discoveryResponse[BufferSize];
RdmRequestHeader requestHeader;
// Filled up with zeros to 16 bytes, the length of the comparison in handleFirmwareHeaderEnd.
const char ProductCode[16] = "QRTWASH";

// --- register access -------------------------------------------------------------

void Us(DmxPort& p, uint32_t offset, uint32_t value) { hw::Write32(p.usart + offset, value); }
uint32_t UsRead(DmxPort& p, uint32_t offset) { return hw::Read32(p.usart + offset); }
void Pdc(DmxPort& p, uint32_t offset, uint32_t value) { hw::Write32(p.usart + offset, value); }
uint32_t PdcRead(DmxPort& p, uint32_t offset) { return hw::Read32(p.usart + offset); }
void Pio(DmxPort& p, uint32_t offset, uint32_t mask) { hw::Write32(p.pio + offset, mask); }

uint32_t Bus(const void* buffer) { return sim::BusAddressOf(buffer, BufferSize); }

uint32_t Divisor(uint32_t baud)
{
    // Works in tenths to round to the nearest divisor. With 98 MHz and 250000 baud q is 245, which
    // gives 24 and a remainder of 5, so 25; with 97 MHz q is 242 and the result is 24.
    const uint64_t q = uint64_t{10} * KernelMasterClock() / (uint64_t{16} * baud);
    return static_cast<uint32_t>(q / 10 + (q % 10 >= 5 ? 1 : 0));
}

void ClearDma(DmxPort& p)
{
    // The "next" registers have to go too, or the DMA would continue with an old second part.
    for (uint32_t reg : {pdc::RPR, pdc::RCR, pdc::TPR, pdc::TCR, pdc::RNPR, pdc::RNCR, pdc::TNPR, pdc::TNCR}) Pdc(p, reg, 0);
}

// The bytes the receive DMA has stored since it was armed for a full frame.
uint32_t ReceivedOfFrame(DmxPort& p)
{
    // The frame is split into 16 and 497 bytes, so both counters are added. After 100 bytes RCR
    // holds 413 and RNCR 0, and 513 - 413 = 100. Counters that were cleared and not armed again
    // read as a full 513 bytes.
    const uint32_t left = PdcRead(p, pdc::RCR) + PdcRead(p, pdc::RNCR);
    return left >= MaxFrame ? 0 : MaxFrame - left;
}

void Notify(DmxPort& p, uint32_t event)
{
    // Stored before the notification, so the woken task reads the matching code. There is one
    // place for it, and a later event replaces an unread one.
    p.status1.eventCode = event;
    rtos::NotifyIODevice(&p.vector);
}

void TxPinToPio(DmxPort& p, bool high)
{
    // The level is chosen before the pin changes hands, so the line does not jump to an old level
    // for a moment.
    Pio(p, high ? pio::SODR : pio::CODR, p.txPin);
    Pio(p, pio::OER, p.txPin);
    Pio(p, pio::PER, p.txPin);
}

void TxPinToUsart(DmxPort& p)
{
    Pio(p, pio::PDR, p.txPin);
}

// High lets the transceiver drive the line, low leaves the line to others.
void DriverEnable(DmxPort& p, bool high)
{
    Pio(p, high ? pio::SODR : pio::CODR, p.dePin);
}

// --- line set-up -----------------------------------------------------------------

void SetUpReceiver(DmxPort& p, uint32_t baud, uint32_t interrupts)
{
    // The port stops driving the line before the USART is reset. Interrupts are masked first and
    // the receiver is enabled last, once baud rate, mode and DMA are settled.
    TxPinToUsart(p);
    DriverEnable(p, false);
    Us(p, us::IDR, 0xFFFFFFFF);
    Us(p, us::CR, us::RSTRX | us::RSTTX);
    Us(p, us::BRGR, Divisor(baud));
    Us(p, us::MR, ModeReceive);
    Pdc(p, pdc::PTCR, pdc::RXTDIS | pdc::TXTDIS);
    ClearDma(p);
    Us(p, us::CR, us::RSTSTA);
    if (interrupts != 0) Us(p, us::IER, interrupts);
    Us(p, us::CR, us::RXEN);
}

void switchUartToDmxReceiver(DmxPort& p)
{
    // The two DMA interrupts are missing here on purpose of order: handleBreak enables them when
    // it arms the DMA for a frame.
    SetUpReceiver(p, p.baud, us::RXBRK | us::FRAME);
}

void switchUartToFwReceiver(DmxPort& p)
{
    // Enables no interrupt, since the DMA is not armed yet; the caller adds RXBUFF after
    // ArmFirmwareChunk.
    SetUpReceiver(p, FirmwareBaud, 0);
}

void switchUartToDmxTransmitter(DmxPort& p)
{
    // Cleared so that a transmission cut short cannot make the next one skip its first phase.
    p.txEndSeen = 0;
    Us(p, us::IDR, 0xFFFFFFFF);
    Pdc(p, pdc::PTCR, pdc::RXTDIS | pdc::TXTDIS);
    Us(p, us::CR, us::RSTRX | us::RSTTX | us::RXDIS | us::TXDIS);
    Us(p, us::BRGR, Divisor(p.baud));
    Us(p, us::MR, ModeTransmit);
    DriverEnable(p, true);
    Us(p, us::CR, us::TXEN);
}

void StopPort(DmxPort& p)
{
    Us(p, us::IDR, 0xFFFFFFFF);
    Pdc(p, pdc::PTCR, pdc::RXTDIS | pdc::TXTDIS);
    Us(p, us::CR, us::RXDIS | us::TXDIS | us::RSTSTA);
}

// Gives up the current frame and waits for the next break, whose interrupt stays enabled. The
// frame type FrameError keeps handleBreak from judging the fragment as a DMX frame.
void forceDmxBreakState(DmxPort& p)
{
    Pdc(p, pdc::PTCR, pdc::RXTDIS | pdc::TXTDIS);
    Us(p, us::IDR, us::ENDRX | us::RXBUFF);
    Us(p, us::CR, us::RSTSTA);
    p.status1.receiveStep = StepIdle;
    p.status1.lineState = LineWaitBreak;
    p.status1.lastFrameType = FrameError;
    ++p.status1.errorCount;
}

// Exchanges only the pointers. The DMA goes on writing to its old address until the caller loads
// the new receiveBuffer.
void swapLocalBuffers(DmxPort& p)
{
    std::swap(p.lastFrame, p.receiveBuffer);
}

// --- transmission ----------------------------------------------------------------

// Sends count characters from the DMA; the step ends at the transmitter-empty that
// follows the end of transmission.
void StartCharacters(DmxPort& p, const uint8_t* source, uint32_t count, uint32_t step)
{
    // The step is set before the DMA starts, because the interrupt at its end chooses the next
    // action by it.
    p.status1.receiveStep = step;
    Pdc(p, pdc::TPR, sim::BusAddressOf(source, BufferSize));
    Pdc(p, pdc::TCR, count);
    Pdc(p, pdc::PTCR, pdc::TXTEN);
    Us(p, us::IER, us::ENDTX);
}

// Gives the application time to supply an answer. The characters only measure time, as the pin is
// held high by the PIO: with 2 stop bits one takes 11 bits, or 44 microseconds at 250 kbaud, so 15
// last 660. If no answer has started by then, TransmitStep sends an ACK_TIMER.
void transmitWaitVas(DmxPort& p)
{
    switchUartToDmxTransmitter(p);
    TxPinToPio(p, true);
    StartCharacters(p, discoveryResponse, 15, StepResponseWait);
}

// Starts the chain of mark, break, mark and data; txPointer and txLength must be set before the
// third step ends.
void transmitMarkBreakMark(DmxPort& p)
{
    switchUartToDmxTransmitter(p);
    TxPinToPio(p, true);
    StartCharacters(p, discoveryResponse, 1, StepTxMark);
}

void handleTxMark1Done(DmxPort& p)
{
    TxPinToPio(p, false);
    // Five characters of 44 microseconds hold the line low for 220 microseconds.
    StartCharacters(p, discoveryResponse, 5, StepTxBreak);
}

// Also the entry point for the discovery response, which is sent without a break and therefore
// begins with this mark.
void handleTxBreakDone(DmxPort& p)
{
    TxPinToPio(p, true);
    StartCharacters(p, discoveryResponse, 1, StepTxMarkAfterBreak);
}

void handleTxRdmDataStart(DmxPort& p)
{
    // The pin returns to the USART only now, so that the characters that timed mark and break
    // never reached the line.
    TxPinToUsart(p);
    if (p.txPointer != nullptr && p.txLength != 0) {
        StartCharacters(p, p.txPointer, p.txLength, StepTxData);
        return;
    }
    switchUartToDmxReceiver(p);
    p.status1.receiveStep = StepIdle;
}

// lineState stays LineTransmit until the next break makes it LineDmx. The type FrameRdm makes that
// break skip the frame check, as nothing was received in between.
void handleTxRdmDataDone(DmxPort& p)
{
    p.txPointer = nullptr;
    p.txLength = 0;
    switchUartToDmxReceiver(p);
    p.status1.lastFrameType = FrameRdm;
    p.status1.receiveStep = StepIdle;
}

void PutBigEndian(uint8_t* at, uint64_t value, uint32_t bytes)
{
    // The highest byte comes first: 0x1234 in two bytes is stored as 0x12, 0x34.
    for (uint32_t i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

uint16_t Sum16(const uint8_t* bytes, uint32_t count)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) sum += bytes[i];
    // The cast keeps the sum modulo 65536, as the RDM checksum requires.
    return static_cast<uint16_t>(sum);
}

// Builds the reply from the last decoded request. Source and destination change places, so the
// controller's UID lands in the destination field at byte 3 and the addressed UID in the source
// field at byte 9.
void generateTimedNack(DmxPort& p)
{
    uint8_t* b = p.txBuffer;
    const RdmRequestHeader& r = requestHeader;
    b[0] = r.startCode;
    b[1] = r.subStartCode;
    b[2] = AckTimerMessageLength;
    PutBigEndian(b + 3, r.sourceManufacturer, 2);
    PutBigEndian(b + 5, r.sourceDevice, 4);
    PutBigEndian(b + 9, r.destinationManufacturer, 2);
    PutBigEndian(b + 11, r.destinationDevice, 4);
    b[15] = r.transactionNumber;
    b[16] = 0x01;  // ACK_TIMER
    b[17] = r.messageCount;
    PutBigEndian(b + 18, r.subDevice, 2);
    // The response class is the request class plus one: 0x21 for GET, otherwise 0x31 for SET.
    b[20] = r.commandClass == GetCommand ? 0x21 : 0x31;
    PutBigEndian(b + 21, r.parameterId, 2);
    b[23] = 2;
    PutBigEndian(b + 24, 0x000A, 2);  // 10 x 100 ms
    // The sum covers bytes 0 to 25 and follows them, so 28 bytes are sent in all.
    PutBigEndian(b + 26, Sum16(b, 26), 2);
    p.txPointer = b;
    p.txLength = AckTimerMessageLength + 2;
}

void initializeDiscoveryResponce(DmxPort& p)
{
    uint8_t* b = discoveryResponse;
    std::memset(b, 0xFE, 7);
    b[7] = 0xAA;
    uint8_t uid[6];
    PutBigEndian(uid, p.manufacturerId, 2);
    PutBigEndian(uid + 2, p.deviceId, 4);
    for (int i = 0; i < 6; ++i) {
        // Each byte is sent twice, once ORed with 0xAA and once with 0x55, and the receiver ANDs
        // the pair. 0x12 becomes 0xBA and 0x57, whose AND is 0x12 again. This lets a controller
        // notice when several devices answer at once.
        b[8 + 2 * i] = uid[i] | 0xAA;
        b[9 + 2 * i] = uid[i] | 0x55;
    }
    // The checksum is taken over the 12 encoded bytes, not over the 6 of the plain UID.
    const uint16_t sum = Sum16(b + 8, 12);
    const uint8_t checksum[2] = {static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum)};
    for (int i = 0; i < 2; ++i) {
        b[20 + 2 * i] = checksum[i] | 0xAA;
        b[21 + 2 * i] = checksum[i] | 0x55;
    }
}

void transmitDiscoveryResponce(DmxPort& p)
{
    // Needed before the first character, because the interrupt handler serves transmit interrupts
    // only in this state.
    p.status1.lineState = LineTransmit;
    p.txPointer = discoveryResponse;
    p.txLength = DiscoveryResponseLength;
    switchUartToDmxTransmitter(p);
    handleTxBreakDone(p);
}

// Sends the answer that the application placed in the region, complete with its checksum. It may
// interrupt the response wait, since transmitMarkBreakMark sets the transmitter up afresh and
// replaces the step.
void SendResponseFromRegion(DmxPort& p)
{
    // Byte 2 holds the message length without the checksum, so 24 there means 26 bytes to send.
    // The cap bounds the copy if the application wrote a larger length.
    const uint32_t length = std::min<uint32_t>(p.region[RegionResponse + 2] + 2u, MaxResponseLength);
    // The copy lets the region change while the DMA is still sending.
    std::memcpy(p.txBuffer, p.region + RegionResponse, length);
    p.txPointer = p.txBuffer;
    p.txLength = length;
    p.status1.lineState = LineTransmit;
    p.status1.eventCode = EventResponseStarted;
    p.responseSent = 1;
    transmitMarkBreakMark(p);
}

// --- reception -------------------------------------------------------------------

uint32_t ReadBigEndian(const uint8_t* at, uint32_t bytes)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < bytes; ++i) value = (value << 8) | at[i];
    return value;
}

// Reads the checksum at the offset given by the message length, so the caller must have made sure
// that length + 2 bytes arrived.
void decodeRdmHeader(const uint8_t* b)
{
    requestHeader = RdmRequestHeader{};
    requestHeader.startCode = b[0];
    requestHeader.subStartCode = b[1];
    requestHeader.messageLength = b[2];
    requestHeader.destinationManufacturer = static_cast<uint16_t>(ReadBigEndian(b + 3, 2));
    requestHeader.destinationDevice = ReadBigEndian(b + 5, 4);
    requestHeader.sourceManufacturer = static_cast<uint16_t>(ReadBigEndian(b + 9, 2));
    requestHeader.sourceDevice = ReadBigEndian(b + 11, 4);
    requestHeader.transactionNumber = b[15];
    requestHeader.portIdResponseType = b[16];
    requestHeader.messageCount = b[17];
    requestHeader.subDevice = static_cast<uint16_t>(ReadBigEndian(b + 18, 2));
    requestHeader.commandClass = b[20];
    requestHeader.parameterId = static_cast<uint16_t>(ReadBigEndian(b + 21, 2));
    requestHeader.parameterDataLength = b[23];
    requestHeader.parameterData = 0;
    requestHeader.checksum = static_cast<uint16_t>(ReadBigEndian(b + b[2], 2));
}

// 1 for this device, 2 for a broadcast to all or to this manufacturer, 0 otherwise.
int validateUidPacketDestination(const DmxPort& p)
{
    if (requestHeader.destinationManufacturer == p.manufacturerId && requestHeader.destinationDevice == p.deviceId) return 1;
    if (requestHeader.destinationDevice == 0xFFFFFFFF &&
        (requestHeader.destinationManufacturer == p.manufacturerId || requestHeader.destinationManufacturer == 0xFFFF)) {
        return 2;
    }
    return 0;
}

bool validateRdmCrc(const uint8_t* b)
{
    // A plain byte sum, compared with the value decodeRdmHeader stored; that call has to come
    // first.
    return Sum16(b, b[2]) == requestHeader.checksum;
}

uint64_t Uid48(const uint8_t* b)
{
    // The manufacturer forms the upper 16 of 48 bits, so UIDs can be compared as plain numbers.
    return (uint64_t{ReadBigEndian(b, 2)} << 32) | ReadBigEndian(b + 2, 4);
}

void decodeRdmPacket(DmxPort& p, const uint8_t* b, uint32_t received)
{
    // A sub-start code other than E1.20's, a message length that does not fit what
    // arrived, or one that disagrees with the parameter data length, is a broken
    // packet: counted like a checksum error.
    const uint32_t length = b[2];
    // A request without data has length 24 and needs 26 received bytes. A discovery request with
    // its 12 bytes of bounds has length 36 and needs 38.
    const bool fits = b[1] == SubStartCodeRdm && length >= RdmHeaderBytes && length + 2 <= received &&
                      b[23] == length - RdmHeaderBytes;
    if (!fits) {
        ++p.status2.rdmChecksumErrors;
        return;
    }
    decodeRdmHeader(b);
    const int destination = validateUidPacketDestination(p);
    // Packets for other devices are dropped before the checksum test, so they raise neither the
    // request nor the error counter.
    if (destination == 0) {
        Pdc(p, pdc::PTCR, pdc::RXTDIS);
        p.status1.receiveStep = StepIdle;
        return;
    }
    if (!validateRdmCrc(b)) {
        ++p.status2.rdmChecksumErrors;
        return;
    }
    ++p.status2.rdmRequests;
    const uint8_t* data = b + RdmHeaderBytes;
    if (requestHeader.commandClass == DiscoveryCommand && requestHeader.parameterId == DiscUniqueBranch) {
        // A muted device stays silent, which lets the controller find the remaining ones.
        if (p.mute || requestHeader.parameterDataLength != DiscoveryBoundsLength) return;
        const uint64_t own = (uint64_t{p.manufacturerId} << 32) | p.deviceId;
        // Both bounds are included. Discovery is settled here, without an event for the
        // application.
        if (own >= Uid48(data) && own <= Uid48(data + 6)) transmitDiscoveryResponce(p);
        return;
    }
    if (destination == 1) {
        p.status1.eventCode = EventRdmRequest;
        // Only a request addressed to this device is answered; a broadcast is passed on, but the
        // line stays in reception.
        p.status1.lineState = LineTransmit;
        p.responseSent = 0;
        p.ackTimerSent = 0;
        transmitWaitVas(p);
    } else {
        p.status1.eventCode = EventRdmBroadcast;
    }
    // Parameter data and header are in the region before the task is notified. The length test
    // above limits the data to 255 - 24 = 231 bytes.
    std::memcpy(p.region + RegionParameterData, data, requestHeader.parameterDataLength);
    std::memcpy(p.region + RegionRequestHeader, &requestHeader, sizeof requestHeader);
    rtos::NotifyIODevice(&p.vector);
}

void handleRdmHeaderEnd(DmxPort& p)
{
    // Masked so that the packet, which may have ended by timeout, is not taken up again by a DMA
    // interrupt.
    Us(p, us::IDR, us::ENDRX | us::RXBUFF);
    const uint32_t received = ReceivedOfFrame(p);
    decodeRdmPacket(p, p.receiveBuffer, received);
}

void handleRxHeaderStart(DmxPort& p)
{
    p.lastStartCode = p.receiveBuffer[0];
    // The first part has done its work; the end of the complete frame is recognised by RXBUFF
    // instead.
    Us(p, us::IDR, us::ENDRX);
    if (p.lastStartCode == StartCodeDmx) {
        p.status1.receiveStep = StepDmx;
        p.status1.lastFrameType = FrameDmx;
    } else if (p.lastStartCode == StartCodeRdm && p.rdmEnable) {
        // An RDM packet is shorter than the armed DMA length, so its end is found by a pause on
        // the line and not by a full buffer.
        Us(p, us::RTOR, RdmTimeoutBits);
        Us(p, us::CR, us::STTTO);
        Us(p, us::IER, us::TIMEOUT);
        p.status1.lineState = LineRdm;
        p.status1.lastFrameType = FrameRdm;
        p.status1.receiveStep = StepRdm;
    } else if (p.lastStartCode == StartCodeFirmware && p.firmwareEnable) {
        // 16 bytes are already in, and one more completes the start code and the 16 bytes of
        // product code.
        Pdc(p, pdc::RCR, 1);
        Pdc(p, pdc::RNCR, 0);
        p.status1.lineState = LineFirmware;
        p.status1.lastFrameType = FrameFirmware;
        p.status1.receiveStep = StepFirmwareHeader;
        // Forgets the known frame length, so DMX reception after the upload has to learn it again.
        p.status2.acceptedLength = 0;
        p.status2.candidateLength = 0;
        p.status2.candidateRepeats = 0;
    } else {
        // Otherwise an upload sent while reception is off would vanish without a trace.
        if (p.lastStartCode == StartCodeFirmware) {
            rtos::ConsolePrintf("%s: firmware upload refused: firmware reception is off\n", p.deviceName);
        }
        forceDmxBreakState(p);
    }
}

void handleRxFrame(DmxPort& p)
{
    Us(p, us::IDR, us::ENDRX | us::RXBUFF);
    // All 513 bytes are in, but the frame is judged only at the next break, as shorter frames are.
    p.status1.receiveStep = StepIdle;
}

// Accepts a DMX frame only with a trusted length, so that a truncated one does not reach the
// application. A new length is trusted when it comes twice in a row: with 512 accepted, a first
// frame of 513 is refused and the second accepted.
bool validateLastframe(DmxPort& p, uint32_t n)
{
    CounterStatus& s = p.status2;
    const bool dmx = p.lastFrame[0] == StartCodeDmx;
    if (n < MinimumFrame || n < p.minimumFrameLength) return false;
    if (n == s.acceptedLength) {
        if (!dmx) return false;
        // An accepted frame also replaces the candidate, so lengths that only alternate with the
        // accepted one do not get through.
        s.candidateLength = n;
        s.candidateRepeats = 0;
        return true;
    }
    if (n != s.candidateLength) {
        s.candidateLength = n;
        s.candidateRepeats = 0;
        return false;
    }
    ++s.candidateRepeats;
    if (s.candidateRepeats <= MaxCandidateRepeats && dmx) {
        s.acceptedLength = n;
        return true;
    }
    return false;
}

void DeliverFrame(DmxPort& p)
{
    CounterStatus& s = p.status2;
    // A divider of 0 turns delivery off. With 3, the count goes from 1 to 2 to 3, and the third
    // frame is delivered and sets it back to 1.
    if (s.frameDivider == 0) return;
    if (s.dividerCount < s.frameDivider) {
        ++s.dividerCount;
        return;
    }
    s.dividerCount = 1;
    // The window ends at the minimum frame length; one longer than that is refused
    // rather than read from before the frame.
    if (p.slotsToDeliver > p.minimumFrameLength) return;
    // With a minimum length of 101 and 10 slots, bytes 91 to 100 are copied. Byte 0 is the start
    // code, so these are slots 91 to 100. validateLastframe has checked that the frame is at least
    // that long.
    std::memcpy(p.region + RegionWindow, p.lastFrame + (p.minimumFrameLength - p.slotsToDeliver), p.slotsToDeliver);
    Notify(p, EventFrame);
}

// Closes the previous frame and opens the next. The DMA is armed again before the old frame is
// checked and copied, so the first bytes of the new one are not missed.
void handleBreak(DmxPort& p)
{
    ++p.status2.breaks;
    Us(p, us::IDR, us::ENDRX | us::RXBUFF);
    // Has to be read before the counters are loaded again below.
    const uint32_t received = ReceivedOfFrame(p);
    swapLocalBuffers(p);
    Pdc(p, pdc::RPR, Bus(p.receiveBuffer));
    Pdc(p, pdc::RCR, FirstChunk);
    Pdc(p, pdc::RNPR, Bus(p.receiveBuffer) + FirstChunk);
    // The second part brings the total to 513, a start code and 512 slots.
    Pdc(p, pdc::RNCR, MaxFrame - FirstChunk);
    Pdc(p, pdc::PTCR, pdc::RXTEN);
    p.status1.lineState = LineDmx;
    Us(p, us::IER, us::ENDRX | us::RXBUFF);
    p.status1.receiveStep = StepBreak;
    // Only DMX frames are judged here; after a start, a reply, an error or an upload the received
    // count says nothing about a DMX frame.
    if (p.status1.lastFrameType != FrameDmx) return;
    if (!validateLastframe(p, received)) {
        ++p.status1.errorCount;
        p.status1.errorKind = 2;
        return;
    }
    ++p.status2.acceptedFrames;
    ++p.status2.frameCounter;
    p.status1.errorKind = 0;
    DeliverFrame(p);
}

// --- firmware --------------------------------------------------------------------

void ArmFirmwareChunk(DmxPort& p)
{
    // After the swap lastFrame holds the finished chunk, so callers must read its length from RCR
    // before this call.
    swapLocalBuffers(p);
    Pdc(p, pdc::RPR, Bus(p.receiveBuffer));
    Pdc(p, pdc::RCR, FirmwareChunk);
    Pdc(p, pdc::RNCR, 0);
    Pdc(p, pdc::PTCR, pdc::RXTEN);
}

void handleFirmwareHeaderEnd(DmxPort& p)
{
    Us(p, us::IDR, us::ENDRX | us::RXBUFF);
    // Compares the bytes after the start code. On a mismatch the port keeps its DMX rate and waits
    // for the next break.
    if (std::strncmp(reinterpret_cast<const char*>(p.receiveBuffer + 1), p.productCode, 16) != 0) {
        Pdc(p, pdc::PTCR, pdc::RXTDIS);
        p.status1.lineState = LineDmx;
        p.status1.receiveStep = StepIdle;
        return;
    }
    // The upload itself runs at a different rate, 125000 baud, so the receiver is set up anew
    // before the first chunk is armed.
    switchUartToFwReceiver(p);
    ArmFirmwareChunk(p);
    Us(p, us::IER, us::RXBUFF);
    p.status1.receiveStep = StepFirmwareAccepted;
    p.status1.receiveStep = StepFirmwareChunks;
    p.firmwareChunks = 0;
    p.firmwareBytes = 0;
    p.lastChunkLength = 0;
    Notify(p, EventFirmwareHeader);
}

// Runs when 500 bytes are complete. The next chunk is armed before the copy, so reception goes on.
// The application must fetch the region before the next chunk overwrites it; at 10 bits per byte
// that leaves at least 40 milliseconds.
void handleFirmwarePayloadNext(DmxPort& p)
{
    p.lastChunkLength = FirmwareChunk - PdcRead(p, pdc::RCR);
    ArmFirmwareChunk(p);
    ++p.firmwareChunks;
    p.firmwareBytes += p.lastChunkLength;
    std::memcpy(p.region + RegionWindow, p.lastFrame, p.lastChunkLength);
    Notify(p, EventFirmwareChunk);
}

// Delivers the tail of an upload, which does not fill a chunk and so causes no interrupt. If RCR
// still shows 380, 120 bytes have arrived. The application asks for this through the FlushFirmware
// register.
void handleFirmwarePayloadFlush(DmxPort& p)
{
    p.lastChunkLength = FirmwareChunk - std::min(FirmwareChunk, PdcRead(p, pdc::RCR));
    ArmFirmwareChunk(p);
    std::memcpy(p.region + RegionWindow, p.lastFrame, p.lastChunkLength);
    Notify(p, EventFirmwareFlushed);
}

// --- interrupt dispatch ----------------------------------------------------------

void TransmitStep(DmxPort& p)
{
    switch (p.status1.receiveStep) {
    case StepResponseWait:
        // Set before the reply is built, so that an answer from the application is refused from
        // here on.
        p.ackTimerSent = 1;
        generateTimedNack(p);
        transmitMarkBreakMark(p);
        Notify(p, EventAckTimerSent);
        break;
    case StepTxMark: handleTxMark1Done(p); break;
    case StepTxBreak: handleTxBreakDone(p); break;
    case StepTxMarkAfterBreak: handleTxRdmDataStart(p); break;
    case StepTxData: handleTxRdmDataDone(p); break;
    default:
        switchUartToDmxReceiver(p);
        break;
    }
}

// Handles one cause per interrupt, tested in a fixed order. ENDRX alone means that the first 16
// bytes are in, ENDRX together with RXBUFF that the whole armed length is. Status bits count in
// most branches only if their interrupt is enabled.
void dmxInterruptHandler(void* context)
{
    DmxPort& p = *static_cast<DmxPort*>(context);
    const uint32_t status = UsRead(p, us::CSR);
    const uint32_t enabled = UsRead(p, us::IMR);
    const uint32_t lineErrors = us::OVRE | us::FRAME | us::PARE;
    const bool frameEnd = (status & us::ENDRX) && (status & us::RXBUFF);
    LineStatus& s = p.status1;

    // Comes first because an upload has its own DMA lengths, and a break during it ends the upload
    // instead of opening a frame.
    if (s.lineState == LineFirmware) {
        if (frameEnd && (enabled & us::RXBUFF)) {
            if (s.receiveStep == StepFirmwareHeader) {
                handleFirmwareHeaderEnd(p);
            } else if (s.receiveStep == StepFirmwareChunks) {
                handleFirmwarePayloadNext(p);
            } else {
                switchUartToFwReceiver(p);
            }
        } else if (status & (us::RXBRK | lineErrors)) {
            forceDmxBreakState(p);
        } else {
            Us(p, us::CR, us::RSTSTA);
        }
        return;
    }
    if (status & us::RXBRK) {
        Us(p, us::CR, us::RSTSTA);
        // The USART reports both the start and the end of a break. StepBreak means that the start
        // was already seen, so this is the end.
        if (s.receiveStep == StepBreak) {
            s.receiveStep = StepMarkAfterBreak;
        } else {
            // Discards the character that the break left in the receiver.
            UsRead(p, us::RHR);
            s.receiveStep = StepBreak;
            handleBreak(p);
        }
        return;
    }
    if (status & lineErrors) {
        if (s.receiveStep == StepRdm || s.receiveStep == StepDmx) {
            ++s.errorCount;
            s.errorKind = 1;
            // 10 is below the minimum of 32, so no valid frame can match it: after a line error a
            // new length must again be seen twice. The accepted length remains.
            p.status2.candidateLength = 10;
            p.status2.candidateRepeats = 0;
            forceDmxBreakState(p);
        } else {
            Us(p, us::CR, us::RSTSTA);
            p.status2.candidateLength = 10;
            p.status2.candidateRepeats = 0;
        }
        return;
    }
    if ((status & us::TIMEOUT) && (enabled & us::TIMEOUT)) {
        // The timer is stopped, so one pause gives one packet end.
        Us(p, us::IDR, us::TIMEOUT);
        Us(p, us::RTOR, 0);
        Us(p, us::CR, us::STTTO);
        if ((s.lineState == LineDmx || s.lineState == LineRdm) && s.receiveStep == StepRdm) handleRdmHeaderEnd(p);
        return;
    }
    if ((status & us::ENDRX) && (enabled & us::ENDRX) && !(status & us::RXBUFF)) {
        // If the end of the break was not seen before these 16 bytes, the position in the frame is
        // unknown and the frame is dropped.
        if (s.receiveStep == StepMarkAfterBreak) {
            handleRxHeaderStart(p);
        } else {
            forceDmxBreakState(p);
        }
        return;
    }
    if ((s.lineState == LineDmx || s.lineState == LineRdm) && frameEnd && (enabled & (us::ENDRX | us::RXBUFF))) {
        if (s.receiveStep == StepDmx) {
            handleRxFrame(p);
        } else if (s.receiveStep == StepRdm) {
            // Without this a later timeout could handle the same packet a second time.
            Us(p, us::IDR, us::TIMEOUT);
            handleRdmHeaderEnd(p);
        } else {
            forceDmxBreakState(p);
        }
        return;
    }
    if (s.lineState == LineTransmit && (status & (us::ENDTX | us::TXEMPTY)) && (enabled & (us::ENDTX | us::TXEMPTY))) {
        // The end of the DMA leaves the last character still on its way out. The step therefore
        // waits for TXEMPTY, or break and mark would be cut short and the driver switched off
        // during the last byte.
        if (!p.txEndSeen) {
            Us(p, us::IDR, us::ENDTX);
            Us(p, us::IER, us::TXEMPTY);
            p.txEndSeen = 1;
        } else if (status & us::TXEMPTY) {
            p.txEndSeen = 0;
            Us(p, us::IDR, us::TXEMPTY);
            TransmitStep(p);
        }
        return;
    }
    if (s.lineState != LineDmx && s.lineState != LineRdm && s.lineState != LineTransmit) Us(p, us::CR, us::RSTSTA);
}

// --- device operations -----------------------------------------------------------

DmxPort* get_thisDev(rtos::IODeviceVector* device)
{
    // Starts at 1 because slot 0 is unused. A port that was not initialised has no name and is not
    // found, so its device calls return 1.
    for (uint32_t i = 1; i < PortCount; ++i) {
        if (ports[i].deviceName != nullptr && device->name != nullptr && std::strcmp(device->name, ports[i].deviceName) == 0) {
            return &ports[i];
        }
    }
    return nullptr;
}

rtos::Error dmxCreate(rtos::IODeviceVector*)
{
    return 0;
}

// FrameCounter, ErrorCount, ErrorKind and FirmwareChunkLength go back to 0 when read, so each read
// gives what came since the last one. An unknown number fails and leaves value untouched.
rtos::Error dmxReadRegister(rtos::IODeviceVector* device, rtos::Value reg, rtos::Value* value)
{
    DmxPort* port = get_thisDev(device);
    if (port == nullptr) return 1;
    DmxPort& p = *port;
    uint32_t v = 0;
    switch (reg) {
    case EventCode: v = p.status1.eventCode; break;
    case LineState: v = p.status1.lineState; break;
    case FrameCounter:
        v = p.status2.frameCounter;
        p.status2.frameCounter = 0;
        break;
    case FrameLength: v = p.status2.acceptedLength; break;
    case StartCode: v = p.lastStartCode; break;
    case FrameDivider: v = p.status2.frameDivider; break;
    case ErrorCount:
        v = p.status1.errorCount;
        p.status1.errorCount = 0;
        break;
    case ErrorKind:
        v = p.status1.errorKind;
        p.status1.errorKind = 0;
        break;
    // The minimum length is at least 1, so this cannot go below 0.
    case LastWindowSlot: v = p.minimumFrameLength - 1; break;
    case SlotsToDeliver: v = p.slotsToDeliver; break;
    case ManufacturerId: v = p.manufacturerId; break;
    case DeviceId: v = p.deviceId; break;
    case Mute: v = p.mute; break;
    case RdmEnable: v = p.rdmEnable; break;
    case FirmwareEnable: v = p.firmwareEnable; break;
    case FirmwareChunkLength:
        v = p.lastChunkLength;
        p.lastChunkLength = 0;
        break;
    default: return 1;
    }
    *value = v;
    return 0;
}

void WriteMode(DmxPort& p, uint32_t mode)
{
    switch (mode) {
    case ModeStop: StopPort(p); break;
    case ModeDmxReceive:
        p.status1.lineState = LineDmx;
        // No frame precedes the first break, and the cleared DMA counters would look like 513
        // bytes; FrameNone keeps handleBreak from checking them. The state is complete before the
        // last call enables interrupts.
        p.status1.lastFrameType = FrameNone;
        p.status1.eventCode = 0;
        p.status1.receiveStep = StepIdle;
        p.status1.errorKind = 0;
        p.flags |= FlagStarted;
        switchUartToDmxReceiver(p);
        break;
    case ModeTransmit:
        if (p.flags & (FlagMinimumLength | FlagWindow | FlagManufacturer | FlagDevice)) switchUartToDmxTransmitter(p);
        break;
    case ModeSendResponse:
        // An answer that comes after the ACK_TIMER is dropped here, and the write still succeeds.
        if (!p.ackTimerSent) SendResponseFromRegion(p);
        break;
    default: break;
    }
}

rtos::Error dmxWriteRegister(rtos::IODeviceVector* device, rtos::Value reg, rtos::Value value)
{
    DmxPort* port = get_thisDev(device);
    if (port == nullptr) return 1;
    DmxPort& p = *port;
    switch (reg) {
    case Mode: WriteMode(p, value); break;
    case FrameDivider:
        p.status2.frameDivider = value;
        p.status2.dividerCount = 1;
        break;
    case MinimumFrameLength:
        // A value outside 1 to 513 leaves the old length in force without an error.
        if (value >= 1 && value <= MaxFrame) p.minimumFrameLength = value;
        p.flags |= FlagMinimumLength;
        break;
    case SlotsToDeliver:
        p.slotsToDeliver = std::min<uint32_t>(value, 512);
        p.flags |= FlagWindow;
        break;
    case ManufacturerId:
        p.manufacturerId = static_cast<uint16_t>(value);
        p.flags |= FlagManufacturer;
        // The UID is part of the prepared discovery response, so a change of either half rebuilds
        // it.
        initializeDiscoveryResponce(p);
        break;
    case DeviceId:
        p.deviceId = value;
        p.flags |= FlagDevice;
        initializeDiscoveryResponce(p);
        break;
    case Mute: p.mute = value != 0 ? 1 : 0; break;
    case RdmEnable: p.rdmEnable = value != 0 ? 1 : 0; break;
    case FirmwareEnable: p.firmwareEnable = value != 0 ? 1 : 0; break;
    case FlushFirmware:
        if (p.status1.lineState == LineFirmware) handleFirmwarePayloadFlush(p);
        break;
    default: break;
    }
    return 0;
}

rtos::Error dmxReadStatus(rtos::IODeviceVector* device, rtos::Value kind, void* buffer, rtos::Value length)
{
    DmxPort* port = get_thisDev(device);
    if (port == nullptr) return 1;
    // A shorter buffer receives the beginning of the record. An unknown kind succeeds without
    // copying.
    if (kind == StatusLine) std::memcpy(buffer, &port->status1, std::min<rtos::Value>(length, sizeof(LineStatus)));
    if (kind == StatusCounters) std::memcpy(buffer, &port->status2, std::min<rtos::Value>(length, sizeof(CounterStatus)));
    return 0;
}

rtos::Error dmxWriteStatus(rtos::IODeviceVector*, rtos::Value, const void*, rtos::Value)
{
    return 0;
}

}  // namespace

rtos::Error dev_at91sam926x_dmx_init(uint32_t number, uint32_t baud)
{
    if (number < 1 || number >= PortCount) return 1;
    // A clock of 0 would give a divisor of 0 and a port without a baud rate, so start-up ends here
    // with a message.
    if (KernelMasterClock() == 0) {
        rtos::ConsolePrintf("PANIC: DMX port start-up without a master clock\n");
        std::abort();
    }
    const PortTable& t = portTable[number];
    size_t regionLength = 0;
    void* region = rtos::FindMemoryRegion(t.region, &regionLength);
    // Checked before the port record is touched, so a missing or short region leaves the port as
    // it was.
    if (region == nullptr || regionLength < RegionSize) return 1;

    DmxPort& p = ports[number];
    p = DmxPort{};
    p.number = number;
    p.deviceName = t.device;
    p.interruptName = t.interrupt;
    p.usart = t.usart;
    p.dma = t.usart + 0x100;
    p.pio = t.pioBase;
    p.txPin = t.txPin;
    p.dePin = t.dePin;
    p.baud = baud;

    Us(p, us::CR, us::RSTRX | us::RSTTX | us::RXDIS | us::TXDIS);
    Us(p, us::BRGR, Divisor(baud));
    Us(p, us::TTGR, 0);
    Us(p, us::MR, ModeReceive);
    ClearDma(p);
    Pio(p, pio::ASR, t.peripheralA);
    if (t.peripheralB != 0) Pio(p, pio::BSR, t.peripheralB);
    Pio(p, pio::PDR, t.peripheralA | t.peripheralB);
    hw::Write32(chip::PmcBase + chip::pmc::PCER, 1u << t.clockBit);
    // The driver-enable pin is low before it becomes an output, so the port does not drive the
    // line. It is taken for the PIO after the PDR write above, whose masks include it.
    Pio(p, pio::CODR, p.dePin);
    Pio(p, pio::OER, p.dePin);
    Pio(p, pio::PER, p.dePin);

    p.vector.name = t.device;
    p.vector.create = dmxCreate;
    p.vector.readRegister = dmxReadRegister;
    p.vector.writeRegister = dmxWriteRegister;
    p.vector.readStatus = dmxReadStatus;
    p.vector.writeStatus = dmxWriteStatus;
    const rtos::Error error = rtos::RegisterIODeviceVector(&p.vector);
    if (error != rtos::Success) {
        rtos::ConsolePrintf("Error %d Registering Dmx IODeviceVector\n", error);
        return 1;
    }
    p.region = static_cast<uint8_t*>(region);
    p.lastFrame = p.buffers[0];
    p.receiveBuffer = p.buffers[1];
    sim::BusAddressOf(p.buffers[0], BufferSize);
    sim::BusAddressOf(p.buffers[1], BufferSize);
    sim::BusAddressOf(p.txBuffer, BufferSize);
    sim::BusAddressOf(discoveryResponse, BufferSize);
    // A full frame counts 513 bytes with its start code, so it has to arrive twice before it is
    // accepted. With a divider of 0 nothing is delivered until the application sets one.
    p.status2.acceptedLength = 512;
    p.status2.frameDivider = 0;
    p.status2.dividerCount = 1;
    p.minimumFrameLength = 1;
    p.productCode = ProductCode;
    // Ports 1 to 3 use vectors 12 to 14.
    p.vectorNumber = number + 11;
    // Installed last, because the handler uses the region and both buffer pointers.
    rtos::InstallInterruptHandler(p.vectorNumber, p.interruptName, dmxInterruptHandler, &p);
    rtos::EnableInterruptVector(p.vectorNumber);
    return 0;
}

rtos::Error initDmxDevice()
{
    // Both ports are started even if the first fails, and the first error is the one returned.
    const rtos::Error second = dev_at91sam926x_dmx_init(2, 250000);
    const rtos::Error third = dev_at91sam926x_dmx_init(3, 250000);
    return second != 0 ? second : third;
}
