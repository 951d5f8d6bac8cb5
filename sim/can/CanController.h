// The chip's CAN controller as the driver uses it: mode, interrupt enable, disable
// and mask, status, bit timing, transfer and abort command registers, and 16
// mailboxes (mode, acceptance mask, identifier with the extended bit, status with
// length, remote flag and ready, data low and high, control). The interrupt is
// level-triggered on its vector while a ready mailbox has its interrupt enabled. An
// idle transmit mailbox reads ready; a received frame goes to the lowest free
// receive mailbox whose filter matches; a receive mailbox holds ready until its next
// transfer command; the controller never receives its own frames.
#pragma once

#include "sim/chip/Peripheral.h"
#include "sim/can/CanBus.h"

namespace sim {

class PowerManagement;

class CanController : public Peripheral, public CanStation {
public:
    CanController(CanBus& bus, const PowerManagement& pmc);
    ~CanController() override;

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    bool NextFrame(BusFrame& frame) override;
    void FrameSent(const BusFrame& frame) override;
    void FrameReceived(const BusFrame& frame) override;
    uint32_t BitRate() const override;

    // Frames received with no free matching mailbox.
    uint32_t Overruns() const { return m_overruns; }
    bool LineRaised() const;

private:
    struct Mailbox {
        uint32_t mode = 0;       // MMR
        uint32_t mask = 0;       // MAM
        uint32_t id = 0;         // MID
        uint32_t dataLow = 0;    // MDL
        uint32_t dataHigh = 0;   // MDH
        uint32_t length = 0;     // MDLC of the status
        bool remote = false;     // MRTR of the status
        bool ready = false;      // MRDY
        bool aborted = false;    // MABT
        bool pending = false;    // transmit requested, not yet sent
        uint32_t family = 0;     // MFID
    };

    uint32_t Type(uint32_t n) const { return (m_mailbox[n].mode >> chip_mot_shift) & 0x7; }
    bool Enabled() const;
    uint32_t Status() const;
    // Every change of a mailbox's ready flag goes through here, so that the status
    // word's mailbox bits are kept rather than gathered on each read.
    void SetReady(uint32_t n, bool ready);
    void ReadMailbox(uint32_t n, uint32_t reg, uint32_t* value) const;
    void WriteMailbox(uint32_t n, uint32_t reg, uint32_t value);
    void Transfer(uint32_t n, bool fromControl, uint32_t control);
    void Abort(uint32_t n);
    void UpdateLine();
    static BusFrame ToFrame(const Mailbox& box, bool remote);

    static constexpr uint32_t chip_mot_shift = 24;

    CanBus& m_bus;
    const PowerManagement& m_pmc;
    uint32_t m_mode = 0;
    uint32_t m_interruptMask = 0;
    uint32_t m_bitTiming = 0;
    Mailbox m_mailbox[16];
    uint32_t m_readyMask = 0;  // MRDY of each mailbox, as the status word's low bits
    int m_offered = -1;
    uint32_t m_overruns = 0;
    bool m_lineRaised = false;
};

}  // namespace sim
