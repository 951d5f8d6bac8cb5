// A simulated module node: a small state machine on timed events that speaks the
// node protocols the controller relies on, replying well within 10 ms.
//  - announcement on base | 0x000 about every second and as the reply to a remote
//    request; versions at 0x001 and 0x003; item information at 0x021 + 2i; run
//    control at 0x006 (1 boot loader, 2 application);
//  - registers: a data frame on command c is stored and a remote request on c + 1
//    returns it (a read of a register never written returns zeros of the length
//    asked for);
//  - the block buffer (0x080-0x087), flash programming (0x200-0x203) and the EEPROM
//    engine (0x060-0x066); EEPROM and flash live in files below the state folder;
//  - motors (set-point 0x010 taken at the sync 0x100, status 0x06E/0x06F, a run
//    code at 0x04A starts a reset with status flag 0x01 for 0.5 s), fans
//    (percent, mode echo, speed), temperature sensors, the ballast (power each tick,
//    status 0x06F sent unasked).
// Its application is what its application flash holds: an image ends in a version
// record ("REV", a zero, the revision), which the node reports at 0x003. A node
// without a flash file runs its factory application of the configured revision; a
// flash without a record (selecting the image for programming erases it, so an
// interrupted upload leaves it so) keeps the node in its boot loader from power-on,
// reporting an erased revision, until the controller starts the application.
// Fault knobs let tests make it misbehave; the timed ones switch at an instant.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/TimedActions.h"
#include "sim/can/CanBus.h"
#include "sim/nodes/NodeConfig.h"

namespace sim {

struct NodeFaults {
    bool silent = false;            // sends nothing at all (announcements included)
    int lengthError = 0;            // replies carry this many bytes fewer (never below 0)
    double extraDelay = 0;          // seconds added to every reply
    bool versionChanges = false;    // the application revision rises with each read
    bool shortVersion = false;      // versions only in the 2-byte form
    int checksumErrors = 0;         // this many block checksums reported wrong
    int stuckSector = -1;           // programming this sector never advances
    int skippedSector = -1;         // programming this sector advances by two
    bool extraSector = false;       // the flash geometry reports one sector more than there is
    bool rejectConfirmation = false;  // the EEPROM confirmation fails
    bool flicker = false;           // the lamp goes off and on with every status
    bool lampError = false;         // the ballast reports a lamp error
    int badReadBacks = 0;           // this many register read-backs come back altered
    int unansweredCommand = -1;     // remote requests on this node command (class 0) go unanswered
};

class ModuleNode : public CanStation {
public:
    static constexpr uint8_t ModeBootLoader = 1;
    static constexpr uint8_t ModeApplication = 2;
    static constexpr uint8_t ImageApplication = 2;
    // The last 8 bytes of an application image: "REV", a zero, the revision (little-endian).
    static constexpr uint32_t VersionRecordBytes = 8;
    static constexpr uint8_t VersionMarker[4] = {'R', 'E', 'V', 0};
    static constexpr uint32_t ErasedRevision = 0xFFFFFFFF;

    ModuleNode(CanBus& bus, const NodeConfig& config, const std::string& stateDirectory);
    ~ModuleNode() override;

    bool NextFrame(BusFrame& frame) override;
    void FrameSent(const BusFrame& frame) override;
    void FrameReceived(const BusFrame& frame) override;
    uint32_t BitRate() const override { return m_bus.BitRate(); }

    const NodeConfig& Config() const { return m_config; }
    NodeFaults faults;

    uint8_t Mode() const { return m_mode; }
    // The revision of the factory application (a node without an application flash file).
    void SetAppRevision(uint32_t revision) { m_config.appRevision = revision; }
    // The application revision the node reports now.
    uint32_t AppRevision() const;

    // A timed event of this node; it does not run once the node is gone.
    void Later(double seconds, std::function<void()> action);
    // Sends nothing from `after` seconds from now on, for `seconds` (for good when infinite).
    void SilenceLater(double after, double seconds);

    // The EEPROM as stored in its file.
    const std::vector<uint8_t>& Eeprom() const { return m_eeprom; }
    // Erased (0xFF everywhere), or holding a valid image whose checksum is broken.
    void BlankEeprom();
    void CorruptEeprom();
    // The flash of an image kind (1 boot loader, 2 application, 3 and up items).
    std::vector<uint8_t> Flash(uint8_t kind) const;

    // Sensors and motors as the test sets or reads them.
    void SetTemperature(uint8_t index, double celsius);  // index 0xFF: the node sensor
    void SetFanSpeed(uint8_t index, uint16_t speed);     // overrides the percent model
    int64_t MotorPosition(uint8_t index) const;          // 48.16 steps
    void SetMotorFlags(uint8_t index, uint8_t flags);    // the status flags it reports
    uint16_t BallastPower() const { return m_ballastPower; }
    bool LampOn() const { return m_lampOn; }

    // Frames the node has answered or taken, for tests.
    uint32_t FramesReceived() const { return m_received; }

protected:
    void Reply(uint32_t id, const uint8_t* data, uint32_t length);
    void Queue(const BusFrame& frame, double delay);
    std::string FilePath(const char* what) const;

private:
    struct Motor {
        int64_t target = 0;    // 48.16 steps from the last set-point
        int64_t position = 0;  // taken at the sync
        uint8_t flags = 0;
    };

    void Announce();
    void OnNodeCommand(uint32_t command, const BusFrame& frame);
    bool OnNodeRead(uint32_t command, uint32_t length, uint8_t* out, uint32_t* outLength);
    void OnResource(uint32_t resourceClass, uint32_t index, uint32_t command, const BusFrame& frame);
    void OnSync();
    void BlockSums(uint16_t* sum1, uint16_t* sum2) const;
    void EepromWindow(const uint8_t* window, bool write);
    void Confirm(const uint8_t* bytes);
    void ProgramSector(uint16_t sector);
    void SaveEeprom();
    void SaveFlash(uint8_t kind);
    void BallastStatus();
    uint32_t FlashBytes(uint8_t kind) const;
    bool ApplicationRecord(uint32_t* revision) const;

    CanBus& m_bus;
    NodeConfig m_config;
    std::string m_stateDirectory;
    uint8_t m_mode = ModeApplication;
    std::vector<BusFrame> m_outbox;
    std::map<uint32_t, BusFrame> m_registers;
    // Block buffer: 256 bytes with its fill level and read-back position.
    std::array<uint8_t, 256> m_block{};
    uint32_t m_blockFill = 0;
    uint32_t m_blockRead = 0;
    bool m_blockHoldsRead = false;
    // EEPROM engine: 0 done, 1 busy, 0x80 busy confirming, other values failed.
    uint8_t m_eepromStatus = 0;
    std::vector<uint8_t> m_eeprom;
    uint8_t m_challenge[8] = {};
    uint32_t m_confirmations = 0;
    // Flash: the selected kind, the sector expected next and its ready flag.
    uint8_t m_selectedKind = 0;
    uint16_t m_expectedSector = 0;
    uint8_t m_flashReady = 1;
    std::map<uint8_t, std::vector<uint8_t>> m_flash;
    std::vector<Motor> m_motors;
    std::vector<uint8_t> m_fanPercent;
    std::vector<int> m_fanSpeed;      // -1: follows the percent
    std::vector<int16_t> m_temperature;  // 0.1 degC; the node sensor last
    uint16_t m_ballastPower = 0;
    bool m_lampOn = false;
    uint32_t m_received = 0;
    uint32_t m_revisionReads = 0;  // reads of the application version (versionChanges)
    TimedActions m_timed;
};

}  // namespace sim
