/*
 * Plays a module node on the CAN bus: identity, versions, EEPROM, image flash, motors, fans,
 * temperatures and a ballast. FrameReceived splits the identifier and passes remote requests to
 * the read side and data frames to the command side. Slow work runs later through timers, while
 * status values show it as busy. Outgoing frames pass through Queue into the outbox, where the bus
 * fetches them. EEPROM and flash transfers share one block buffer, so the controller fills it,
 * starts a window or sector and polls until it is done before using the buffer again.
 */
#include "sim/nodes/ModuleNode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "platform/HostFiles.h"

namespace sim {

namespace {

constexpr uint32_t NodeMask = 0x1FF00000;
constexpr uint32_t SyncId = 0x100;
constexpr double ReplyDelay = 0.0002;  // seconds from request to reply
constexpr double EngineBusy = 0.001;   // an EEPROM window or a confirmation
constexpr double ProgramBusy = 0.002;  // one flash sector
constexpr double AnnouncePeriod = 1.0;
constexpr double BallastPeriod = 0.5;
constexpr double StrikeTime = 1.0;
constexpr double MotorResetTime = 0.5;
constexpr uint8_t MotorResetting = 0x01;  // status flag while a reset (reference run) runs
constexpr uint32_t SectorSize = 256;
constexpr uint16_t VersionWord = 0x0001;

// Node commands (class 0, index 0) and resource registers.
enum : uint32_t {
    // Numbers repeat between classes (Status and FanPercent are both 0), so a command has a
    // meaning only together with its class.
    Status = 0x000, BootVersion = 0x001, AppVersion = 0x003, RunControl = 0x006, NodeTemperature = 0x007,
    FirstItem = 0x021,
    EepromWrite = 0x060, EepromStatus = 0x061, EepromRead = 0x062, EepromOffer = 0x063,
    ConfirmInternal = 0x064, ConfirmExternal = 0x066,
    BlockData = 0x080, BlockReady = 0x081, BlockSum = 0x083, BlockRelease = 0x084, BlockAvailable = 0x085,
    BlockReadBack = 0x087,
    FlashSelect = 0x200, FlashGeometry = 0x201, FlashProgram = 0x202, FlashState = 0x203,
    MotorSetpoint = 0x010, MotorRunCode = 0x04A, MotorStatusRequest = 0x06E, MotorStatus = 0x06F,
    FanPercent = 0x000, FanSpeed = 0x003,
};
enum : uint32_t { ClassNode = 0, ClassMotor = 1, ClassTemperature = 6, ClassFan = 8, ClassBallast = 0xB };

uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Stores the low 16 bits and drops the rest, which lets PutLe32 pass its value unmasked.
void PutLe16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(uint8_t* p, uint32_t v)
{
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}

// The factory image of the module EEPROM: header, identity, calibration, terminator,
// with the checksum that makes the 16-bit sum of the image zero (big-endian fields).
std::vector<uint8_t> FactoryImage(const NodeConfig& config)
{
    // The four zeros hold the place of size and checksum, which are known only once the entries
    // are in.
    std::vector<uint8_t> image = {0x01, 0x00, 0, 0, 0, 0};
    auto entry = [&image](uint16_t id, const std::vector<uint8_t>& data) {
        // The id takes the upper 12 bits and the length the lower 4, so id 2 with 4 bytes gives
        // 0x0024. Entry data must therefore stay within 15 bytes.
        uint16_t key = static_cast<uint16_t>(id << 4 | (data.size() & 0xF));
        image.push_back(static_cast<uint8_t>(key >> 8));
        image.push_back(static_cast<uint8_t>(key));
        image.insert(image.end(), data.begin(), data.end());
    };
    entry(1, {static_cast<uint8_t>(config.moduleType >> 8), static_cast<uint8_t>(config.moduleType)});
    entry(2, {static_cast<uint8_t>(config.partNumber >> 24), static_cast<uint8_t>(config.partNumber >> 16),
              static_cast<uint8_t>(config.partNumber >> 8), static_cast<uint8_t>(config.partNumber)});
    for (const EepromEntryConfig& calibration : config.calibration) entry(calibration.id, calibration.data);
    image.push_back(0xFF);
    image.push_back(0xFF);
    // The size counts header and terminator: without calibration it is 6 + 4 + 6 + 2 = 18.
    image[2] = static_cast<uint8_t>(image.size() >> 8);
    image[3] = static_cast<uint8_t>(image.size());
    uint32_t sum = 0;
    for (uint8_t byte : image) sum += byte;
    // Taken while the checksum bytes are still zero. A byte sum of 0x0345 gives 0xFCBB, and the
    // two add up to 0x10000.
    uint16_t checksum = static_cast<uint16_t>(-sum);
    image[4] = static_cast<uint8_t>(checksum >> 8);
    image[5] = static_cast<uint8_t>(checksum);
    return image;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* out, size_t size)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> data(size);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size));
    // A short file counts as missing and leaves the output untouched; the constructor then builds
    // a factory image.
    if (static_cast<size_t>(in.gcount()) != size) return false;
    *out = std::move(data);
    return true;
}

// Whole or not at all: a kill while saving leaves the last saved image.
void WriteFile(const std::string& path, const std::vector<uint8_t>& data)
{
    rtos::host::ReplaceFile(path, data.data(), data.size());
}

}  // namespace

ModuleNode::ModuleNode(CanBus& bus, const NodeConfig& config, const std::string& stateDirectory)
    : m_bus(bus), m_config(config), m_stateDirectory(stateDirectory + "/can")
{
    std::filesystem::create_directories(m_stateDirectory);
    m_motors.resize(config.motors);
    m_fanPercent.assign(config.fans, 0);
    // -1 means no speed was set, and reads derive one from the percentage.
    m_fanSpeed.assign(config.fans, -1);
    // Tenths of a degree, so 250 is 25.0. The extra last slot is the node's own temperature.
    m_temperature.assign(config.temperatures + 1u, 250);
    if (!ReadFile(FilePath("eeprom"), &m_eeprom, config.eepromBytes)) {
        // The EEPROM must be at least as large as the factory image; the part behind the image
        // stays erased.
        m_eeprom.assign(config.eepromBytes, 0xFF);
        std::vector<uint8_t> image = FactoryImage(config);
        std::copy(image.begin(), image.end(), m_eeprom.begin());
        SaveEeprom();
    }
    for (uint8_t kind = 1; kind <= 3; ++kind) {
        // A file cut short (a write that never ended) is flash never programmed beyond it.
        std::ifstream in(FilePath(("flash-" + std::to_string(kind)).c_str()), std::ios::binary);
        if (!in) continue;
        std::vector<uint8_t> flash(FlashBytes(kind), 0xFF);
        in.read(reinterpret_cast<char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
        m_flash[kind] = std::move(flash);
    }
    // The boot loader starts a complete application only.
    uint32_t revision = 0;
    // Applies only when an application image was loaded from a file. Without one the node keeps
    // its initial mode and reports the configured revision.
    if (m_flash.count(ImageApplication) != 0 && !ApplicationRecord(&revision)) m_mode = ModeBootLoader;
    // Makes the offered bytes differ between nodes: number 1 starts with 0xA5 ^ 0x11 = 0xB4, then
    // 0xB7.
    for (int i = 0; i < 8; ++i) m_challenge[i] = static_cast<uint8_t>(0xA5 ^ (config.number * 17 + i));
    // Attached after the state is loaded, because the bus can call into the node from here on.
    m_bus.Attach(*this);
    // Nodes announce out of step with each other, each within its first period.
    Later(std::fmod(0.05 + 0.137 * config.number, AnnouncePeriod), [this] { Announce(); });
    if (config.ballast) Later(BallastPeriod, [this] { BallastStatus(); });
}

ModuleNode::~ModuleNode()
{
    m_bus.Detach(*this);
}

// The actions capture this, so none may run once the node is gone.
void ModuleNode::Later(double seconds, std::function<void()> action)
{
    m_timed.After(seconds, std::move(action));
}

// Starts at once, without a timer, when after is zero or less, so the caller's next step already
// meets a silent node. The end counts from the start: after 2 and seconds 3 end at 5 seconds. An
// infinite duration sets no end. Overlapping calls share one flag, so the earliest end lifts the
// silence for both.
void ModuleNode::SilenceLater(double after, double seconds)
{
    if (after <= 0) {
        faults.silent = true;
    } else {
        Later(after, [this] { faults.silent = true; });
    }
    if (seconds < std::numeric_limits<double>::infinity()) Later(after + seconds, [this] { faults.silent = false; });
}

// Looks for the version record in the last bytes of the application area: the marker of four
// bytes, then the revision with its low word first. The output is written only on success. A
// partly programmed image fails here because its end is still 0xFF.
bool ModuleNode::ApplicationRecord(uint32_t* revision) const
{
    auto it = m_flash.find(ImageApplication);
    if (it == m_flash.end() || it->second.size() < VersionRecordBytes) return false;
    const uint8_t* record = it->second.data() + it->second.size() - VersionRecordBytes;
    if (!std::equal(VersionMarker, VersionMarker + 4, record)) return false;
    *revision = static_cast<uint32_t>(Le16(record + 4) | static_cast<uint32_t>(Le16(record + 6)) << 16);
    return true;
}

// With no image in flash the configured revision counts, with a complete one its record, and with
// an incomplete one the erased value. The read count added here grows only under the
// versionChanges fault, so that successive reads differ.
uint32_t ModuleNode::AppRevision() const
{
    uint32_t revision = m_config.appRevision;
    if (m_flash.count(ImageApplication) != 0 && !ApplicationRecord(&revision)) return ErasedRevision;
    return revision + m_revisionReads;
}

std::string ModuleNode::FilePath(const char* what) const
{
    // Base 0x200000 gives node-0200000-eeprom.bin, which keeps the files of several nodes apart in
    // one folder.
    char name[64];
    std::snprintf(name, sizeof name, "/node-%07X-%s.bin", m_config.base, what);
    return m_stateDirectory + name;
}

// Kinds from 3 up have the size of the item area. Kind 0 gives 0, which callers take as no flash
// to erase or program.
uint32_t ModuleNode::FlashBytes(uint8_t kind) const
{
    if (kind == 1) return m_config.bootArea;
    if (kind == 2) return m_config.appArea;
    return kind >= 3 ? m_config.itemArea : 0;
}

void ModuleNode::SaveEeprom()
{
    WriteFile(FilePath("eeprom"), m_eeprom);
}

void ModuleNode::SaveFlash(uint8_t kind)
{
    WriteFile(FilePath(("flash-" + std::to_string(kind)).c_str()), m_flash[kind]);
}

void ModuleNode::BlankEeprom()
{
    std::fill(m_eeprom.begin(), m_eeprom.end(), 0xFF);
    SaveEeprom();
}

void ModuleNode::CorruptEeprom()
{
    // Byte 5 is the low byte of the checksum in the factory layout, so the contents stay readable
    // but no longer add up.
    m_eeprom[5] ^= 0x5A;
    SaveEeprom();
}

std::vector<uint8_t> ModuleNode::Flash(uint8_t kind) const
{
    auto it = m_flash.find(kind);
    // Uses find rather than the index operator: a new map entry would make AppRevision believe an
    // application image is present.
    return it == m_flash.end() ? std::vector<uint8_t>(FlashBytes(kind), 0xFF) : it->second;
}

void ModuleNode::SetTemperature(uint8_t index, double celsius)
{
    // Index 0xFF picks the node's own slot at the end. Values are cut to tenths, so 21.57 is
    // stored as 215.
    size_t slot = index == 0xFF ? m_temperature.size() - 1 : index;
    if (slot < m_temperature.size()) m_temperature[slot] = static_cast<int16_t>(celsius * 10.0);
}

void ModuleNode::SetFanSpeed(uint8_t index, uint16_t speed)
{
    if (index < m_fanSpeed.size()) m_fanSpeed[index] = speed;
}

void ModuleNode::SetMotorFlags(uint8_t index, uint8_t flags)
{
    if (index < m_motors.size()) m_motors[index].flags = flags;
}

int64_t ModuleNode::MotorPosition(uint8_t index) const
{
    return index < m_motors.size() ? m_motors[index].position : 0;
}

// Hands out a copy and leaves the frame at the front until FrameSent removes it.
bool ModuleNode::NextFrame(BusFrame& frame)
{
    if (m_outbox.empty()) return false;
    frame = m_outbox.front();
    return true;
}

void ModuleNode::FrameSent(const BusFrame&)
{
    if (!m_outbox.empty()) m_outbox.erase(m_outbox.begin());
}

void ModuleNode::Queue(const BusFrame& frame, double delay)
{
    // Silence is tested when the delay ends, so a reply under way is lost if the node falls silent
    // meanwhile. The frame is copied because the caller's is gone by then.
    Later(delay + faults.extraDelay, [this, frame] {
        if (faults.silent) return;
        m_outbox.push_back(frame);
        m_bus.Wake();
    });
}

// The length fault changes the announced length only: an error of 2 turns 5 bytes into 3, a
// negative one lengthens up to 8. The data bytes are copied by the true length, so the source must
// hold them.
void ModuleNode::Reply(uint32_t id, const uint8_t* data, uint32_t length)
{
    BusFrame frame;
    frame.id = id;
    int shortened = static_cast<int>(length) - faults.lengthError;
    frame.length = static_cast<uint8_t>(std::clamp(shortened, 0, 8));
    std::copy(data, data + std::min<uint32_t>(length, 8), frame.data);
    Queue(frame, ReplyDelay);
}

// Uses Queue and not Reply, so the length fault spares announcements. The next one is scheduled
// even while the node is silent, which lets them resume afterwards.
void ModuleNode::Announce()
{
    uint8_t data[5];
    uint32_t length = 0;
    OnNodeRead(Status, 5, data, &length);
    BusFrame frame;
    frame.id = m_config.base | Status;
    frame.length = 5;
    std::copy(data, data + 5, frame.data);
    Queue(frame, 0);
    Later(AnnouncePeriod, [this] { Announce(); });
}

void ModuleNode::FrameReceived(const BusFrame& frame)
{
    // Handled before the node filter, as this identifier carries no node base. Motors therefore
    // follow it even on a silent node.
    if (frame.id == SyncId && !frame.remote) {
        OnSync();
        return;
    }
    if ((frame.id & NodeMask) != m_config.base) return;
    // Frames that reach a silent node are still counted.
    ++m_received;
    if (faults.silent) return;
    // Id 0x21106E on base 0x200000 splits into class 1, index 1 and command 0x06E.
    uint32_t resourceClass = (frame.id >> 16) & 0xF;
    uint32_t index = (frame.id >> 12) & 0xF;
    uint32_t command = frame.id & 0xFFF;
    // Dropped before OnNodeRead runs, so an unanswered read does not advance the read-back
    // position or use up a fault count.
    if (frame.remote && resourceClass == ClassNode && index == 0 && static_cast<int>(command) == faults.unansweredCommand) {
        return;
    }
    if (frame.remote) {
        uint8_t data[8] = {};
        uint32_t length = 0;
        bool known = resourceClass == ClassNode && index == 0 && OnNodeRead(command, frame.length, data, &length);
        // Motor status is sent in answer to a MotorStatusRequest data frame. Without this return
        // the fallback below would answer with a register value or zeros.
        if (!known && resourceClass == ClassMotor && command == MotorStatus) return;
        if (!known && resourceClass == ClassTemperature && command == 0 && index < m_config.temperatures) {
            PutLe16(data, static_cast<uint16_t>(m_temperature[index]));
            length = 2;
            known = true;
        }
        if (!known && resourceClass == ClassFan && command == FanSpeed && index < m_config.fans) {
            // A fan at 50 percent reads 1500 unless a test has set its speed.
            int speed = m_fanSpeed[index] >= 0 ? m_fanSpeed[index] : m_fanPercent[index] * 30;
            PutLe16(data, static_cast<uint16_t>(speed));
            length = 2;
            known = true;
        }
        if (!known) {
            // Register c + 1 reads back what was written to c.
            auto it = m_registers.find(frame.id - 1);
            if (it != m_registers.end()) {
                length = it->second.length;
                std::copy(it->second.data, it->second.data + 8, data);
                if (faults.badReadBacks > 0) {
                    --faults.badReadBacks;
                    data[0] ^= 0xFF;
                }
            } else {
                // A register never written answers with zeros in the length the request asked for.
                length = std::min<uint32_t>(frame.length, 8);
            }
        }
        Reply(frame.id, data, length);
        return;
    }
    if (resourceClass == ClassNode && index == 0) {
        OnNodeCommand(command, frame);
    } else {
        OnResource(resourceClass, index, command, frame);
    }
}

// Fills the reply for one node register and returns false for an unknown one, so the caller can
// try the written registers. The buffer must hold the register's full reply, up to 8 bytes. Some
// reads change state: BlockReadBack moves on, and the version and checksum reads work through
// their faults.
bool ModuleNode::OnNodeRead(uint32_t command, uint32_t length, uint8_t* out, uint32_t* outLength)
{
    switch (command) {
    case Status:
        PutLe16(out, m_config.type);
        PutLe16(out + 2, m_config.number);
        // The mode shares its byte with the termination flag in bit 7.
        out[4] = static_cast<uint8_t>(m_mode | (m_config.termination ? 0x80 : 0));
        *outLength = 5;
        return true;
    case BootVersion:
    case AppVersion: {
        // Fetched before the fault counts this read, so the first answer still shows the true
        // revision.
        uint32_t revision = command == BootVersion ? m_config.bootRevision : AppRevision();
        if (command == AppVersion && faults.versionChanges) ++m_revisionReads;
        if (revision == ErasedRevision) {
            std::fill(out, out + 7, 0xFF);
            *outLength = faults.shortVersion ? 2 : 7;
            return true;
        }
        PutLe16(out, VersionWord);
        PutLe32(out + 2, revision);
        out[6] = 1;
        *outLength = faults.shortVersion ? 2 : 7;
        return true;
    }
    case NodeTemperature:
        PutLe16(out, static_cast<uint16_t>(m_temperature.back()));
        *outLength = 2;
        return true;
    case EepromStatus:
        out[0] = m_eepromStatus;
        *outLength = 1;
        return true;
    case EepromOffer:
        std::copy(m_challenge, m_challenge + 8, out);
        *outLength = 8;
        return true;
    case BlockReady:
        // Busy during a window (1), a confirmation (0x80) or a sector. A failed window (2) counts
        // as ready, so failure shows only in EepromStatus.
        out[0] = (m_eepromStatus == 1 || m_eepromStatus == 0x80 || !m_flashReady) ? 0 : 1;
        *outLength = 1;
        return true;
    case BlockSum: {
        uint16_t sum1 = 0, sum2 = 0;
        BlockSums(&sum1, &sum2);
        if (faults.checksumErrors > 0) {
            --faults.checksumErrors;
            sum1 ^= 0x0101;
        }
        PutLe16(out, sum1);
        PutLe16(out + 2, sum2);
        *outLength = 4;
        return true;
    }
    case BlockAvailable:
        out[0] = m_blockHoldsRead && m_blockRead < m_blockFill ? 1 : 0;
        *outLength = 1;
        return true;
    case BlockReadBack: {
        // Each request takes the next part, so a window of 20 bytes comes out as 8, 8 and 4, and
        // then as empty replies.
        uint32_t n = std::min<uint32_t>(std::min<uint32_t>(length, 8), m_blockFill - m_blockRead);
        std::copy(m_block.begin() + m_blockRead, m_block.begin() + m_blockRead + n, out);
        m_blockRead += n;
        *outLength = n;
        return true;
    }
    case FlashGeometry:
        PutLe16(out, FlashBytes(m_selectedKind) / SectorSize + (faults.extraSector ? 1 : 0));
        PutLe16(out + 2, SectorSize);
        out[4] = m_selectedKind;
        *outLength = 5;
        return true;
    case FlashState:
        PutLe16(out, m_expectedSector);
        out[2] = m_flashReady;
        *outLength = 3;
        return true;
    default:
        // Items sit on every second command: 0x021 is item 1, 0x023 item 2. The commands between
        // them return false and fall back to the written registers.
        if (command >= FirstItem && command < FirstItem + 2u * m_config.items && (command - FirstItem) % 2 == 0) {
            uint32_t item = (command - FirstItem) / 2;
            for (int i = 0; i < 8; ++i) out[i] = 0;
            out[0] = static_cast<uint8_t>(item + 1);
            out[1] = static_cast<uint8_t>(m_config.type);
            *outLength = 8;
            return true;
        }
        return false;
    }
}

void ModuleNode::OnNodeCommand(uint32_t command, const BusFrame& frame)
{
    switch (command) {
    case RunControl:
        // A request for the mode already running is ignored and brings no status frame.
        if (frame.length >= 1 && (frame.data[0] == ModeBootLoader || frame.data[0] == ModeApplication) &&
            frame.data[0] != m_mode) {
            m_mode = frame.data[0];
            Later(0.005, [this] {
                BusFrame status;
                status.id = m_config.base | Status;
                status.length = 5;
                uint32_t length = 0;
                OnNodeRead(Status, 5, status.data, &length);
                Queue(status, 0);
            });
        }
        return;
    case EepromWrite:
    case EepromRead:
        if (frame.length >= 4) EepromWindow(frame.data, command == EepromWrite);
        return;
    case ConfirmInternal:
    case ConfirmExternal:
        if (frame.length == 8) Confirm(frame.data);
        return;
    case BlockData:
        // The first data after a read window discards what that window left; later frames append.
        // Bytes beyond the block are dropped.
        if (m_blockHoldsRead) {
            m_blockHoldsRead = false;
            m_blockFill = 0;
        }
        for (uint32_t i = 0; i < frame.length && i < 8 && m_blockFill < m_block.size(); ++i) {
            m_block[m_blockFill++] = frame.data[i];
        }
        return;
    case BlockRelease:
        m_blockFill = 0;
        m_blockRead = 0;
        m_blockHoldsRead = false;
        return;
    case FlashSelect:
        // Selecting an image erases its flash: programming starts afresh.
        if (frame.length >= 1) {
            m_selectedKind = frame.data[0];
            m_expectedSector = 0;
            m_flashReady = 1;
            if (FlashBytes(m_selectedKind) > 0) {
                // The erased image is saved at once, so a restart before the application is
                // programmed finds no version record and stays in the boot loader.
                m_flash[m_selectedKind].assign(FlashBytes(m_selectedKind), 0xFF);
                SaveFlash(m_selectedKind);
            }
        }
        return;
    case FlashProgram:
        if (frame.length >= 2) ProgramSector(Le16(frame.data));
        return;
    default:
        // Kept under the full identifier; a remote request for the next identifier reads it back.
        m_registers[frame.id] = frame;
        return;
    }
}

void ModuleNode::OnResource(uint32_t resourceClass, uint32_t index, uint32_t command, const BusFrame& frame)
{
    if (resourceClass == ClassMotor && index < m_motors.size()) {
        Motor& motor = m_motors[index];
        if (command == MotorSetpoint && frame.length >= 6) {
            int32_t whole = static_cast<int32_t>(Le16(frame.data) | static_cast<uint32_t>(Le16(frame.data + 2)) << 16);
            // Positions carry 16 fraction bits: whole 1 with fraction 0x8000 gives 98304. The
            // motor itself moves only at the next sync.
            motor.target = static_cast<int64_t>(whole) * 65536 + Le16(frame.data + 4);
            return;
        }
        // Any code starts the reset, whatever its data. There is no return, so the frame also
        // lands in m_registers and can be read back.
        if (command == MotorRunCode) {
            // A run code starts the motor's reset: it reports resetting, then stands at 0.
            motor.flags |= MotorResetting;
            // A target received while the reset runs is overwritten with 0 at its end.
            Later(MotorResetTime, [this, index] {
                Motor& reset = m_motors[index];
                reset.flags &= static_cast<uint8_t>(~MotorResetting);
                reset.target = 0;
                reset.position = 0;
            });
        }
        if (command == MotorStatusRequest) {
            uint8_t data[8];
            data[0] = 1;
            data[1] = motor.flags;
            // Splits the position as the setpoint was put together: 98304 goes out as whole 1 and
            // fraction 0x8000.
            PutLe32(data + 2, static_cast<uint32_t>(static_cast<uint64_t>(motor.position) >> 16));
            PutLe16(data + 6, static_cast<uint32_t>(motor.position & 0xFFFF));
            Reply(frame.id | MotorStatus, data, 8);
            return;
        }
    }
    if (resourceClass == ClassFan && index < m_fanPercent.size() && command == FanPercent && frame.length >= 1) {
        m_fanPercent[index] = std::min<uint8_t>(frame.data[0], 100);
        return;
    }
    if (resourceClass == ClassBallast && command == 0 && frame.length >= 2) {
        uint16_t power = Le16(frame.data);
        // Striking starts only when the power crosses 500 from below, so changes while the lamp
        // burns do not start it again.
        bool wasOff = m_ballastPower < 500;
        m_ballastPower = power;
        if (power < 500) {
            m_lampOn = false;
        } else if (wasOff) {
            // Power is tested again when the strike time ends: 700 followed by 0 within the second
            // leaves the lamp off.
            Later(StrikeTime, [this] { m_lampOn = m_ballastPower >= 500; });
        }
        return;
    }
    m_registers[frame.id] = frame;
}

// Setpoints wait in target until this frame, so motors on different nodes move together.
void ModuleNode::OnSync()
{
    for (Motor& motor : m_motors) motor.position = motor.target;
}

void ModuleNode::BallastStatus()
{
    if (faults.flicker) m_lampOn = !m_lampOn;
    BusFrame frame;
    frame.id = m_config.base | (ClassBallast << 16) | MotorStatus;
    frame.length = 3;
    frame.data[0] = static_cast<uint8_t>(m_ballastPower);
    frame.data[1] = static_cast<uint8_t>(m_ballastPower >> 8);
    // Bit 0 means the lamp is off and bit 1 a lamp error, so both together give 3.
    frame.data[2] = static_cast<uint8_t>((m_lampOn ? 0 : 1) | (faults.lampError ? 2 : 0));
    Queue(frame, 0);
    Later(BallastPeriod, [this] { BallastStatus(); });
}

// The running sums over the block padded with zeros to 256 bytes.
void ModuleNode::BlockSums(uint16_t* sum1, uint16_t* sum2) const
{
    // The padding has to be run through, since each zero still adds a to b. For bytes 1 and 2 in a
    // block of 256, a is 3 and b is 1 + 255 * 3 = 766.
    uint32_t a = 0, b = 0;
    for (uint32_t i = 0; i < m_block.size(); ++i) {
        a += i < m_blockFill ? m_block[i] : 0;
        b += a;
    }
    *sum1 = static_cast<uint16_t>(a);
    *sum2 = static_cast<uint16_t>(b);
}

// Takes offset, length and device from the window's four bytes and copies between block and EEPROM
// after the busy time. Status goes from 1 to 0 on success or 2 on refusal. The fields are captured
// by value because the frame no longer exists when the action runs.
void ModuleNode::EepromWindow(const uint8_t* window, bool write)
{
    uint32_t offset = Le16(window);
    uint32_t length = window[2];
    uint8_t select = window[3];
    m_eepromStatus = 1;
    Later(EngineBusy, [this, offset, length, select, write] {
        // Only the internal EEPROM exists; a window must fit the EEPROM and the block.
        if (select != 0 || offset + length > m_eeprom.size() || length > m_block.size()) {
            m_eepromStatus = 2;
            return;
        }
        if (write) {
            // Too little data refuses the window before a byte is copied, and the block keeps its
            // contents.
            if (m_blockFill < length) {
                m_eepromStatus = 2;
                return;
            }
            std::copy(m_block.begin(), m_block.begin() + length, m_eeprom.begin() + offset);
            m_blockFill = 0;
        } else {
            std::copy(m_eeprom.begin() + offset, m_eeprom.begin() + offset + length, m_block.begin());
            // Sets the block up for reading back: BlockAvailable reports 1 until m_blockRead
            // reaches this fill.
            m_blockFill = length;
            m_blockRead = 0;
            m_blockHoldsRead = true;
        }
        m_eepromStatus = 0;
    });
}

// Written windows reach the EEPROM's file when the controller echoes the offered
// bytes: a transfer that never confirms leaves the stored EEPROM as it was.
void ModuleNode::Confirm(const uint8_t* bytes)
{
    // Compared right away, against the bytes on offer when the frame came in.
    bool match = std::equal(bytes, bytes + 8, m_challenge);
    m_eepromStatus = 0x80;
    Later(EngineBusy, [this, match] {
        if (!match || faults.rejectConfirmation) {
            m_eepromStatus = 2;
            return;
        }
        SaveEeprom();
        ++m_confirmations;
        // Changes the offer after each accepted confirmation, so the controller has to read it
        // anew. The first time, 0xB4 becomes 0xB4 * 5 + 1, cut to 0x85.
        for (int i = 0; i < 8; ++i) m_challenge[i] = static_cast<uint8_t>(m_challenge[i] * 5 + m_confirmations);
        m_eepromStatus = 0;
    });
}

// Writes the block into one sector after the busy time. The node reports ready again whether or
// not the sector was taken; success shows only in the expected sector of FlashState, which the
// controller has to compare.
void ModuleNode::ProgramSector(uint16_t sector)
{
    m_flashReady = 0;
    Later(ProgramBusy, [this, sector] {
        m_flashReady = 1;
        uint32_t bytes = FlashBytes(m_selectedKind);
        // Sectors must come in order and fit the area: with 4096 bytes sector 15 is the last one
        // taken.
        if (sector != m_expectedSector || static_cast<uint32_t>(sector + 1) * SectorSize > bytes) return;
        if (static_cast<int>(sector) == faults.stuckSector) return;
        std::vector<uint8_t>& flash = m_flash[m_selectedKind];
        if (flash.size() != bytes) flash.assign(bytes, 0xFF);
        // A block that is not full is padded with zeros, the same padding BlockSums counts.
        for (uint32_t i = 0; i < SectorSize; ++i) flash[sector * SectorSize + i] = i < m_blockFill ? m_block[i] : 0;
        m_blockFill = 0;
        SaveFlash(m_selectedKind);
        // The skippedSector fault moves the expectation one too far: after sector 3 the node asks
        // for 5.
        m_expectedSector = static_cast<uint16_t>(sector + (static_cast<int>(sector) == faults.skippedSector ? 2 : 1));
    });
}

}  // namespace sim
