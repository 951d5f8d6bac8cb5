// The USART model at register level, with a peer on its line.
#include "sim/chip/Usart.h"

#include <gtest/gtest.h>

#include "platform/DriverServices.h"
#include "sim/chip/Chip.h"
#include "sim/chip/DmaAddresses.h"
#include "sim/chip/RegisterAccess.h"
#include "sim/chip/UsartRegisters.h"
#include "sim/dmx/DmxPeer.h"
#include "tests/support/BoardFixture.h"

namespace {

namespace us = chip::usart;
namespace pdc = chip::pdc;
namespace pio = chip::pio;

constexpr uint32_t PioD = 0xFFFFF800;
constexpr uint32_t TxPin = 1u << 0;
constexpr uint32_t DePin = 1u << 7;

// Puts the USART at Usart1Base on a line with a DMX peer. The transmit pin belongs to the USART
// and the driver-enable pin is an ordinary output, so a test decides with driverEnable() whether
// characters get out.
class UsartTest : public BoardFixture {
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        peer_ = std::make_unique<sim::DmxPeer>(board().DmxLineOf(2));
        write(us::BRGR, 25);  // 250 kbaud from the board's master clock
        write(us::MR, 0x28C1);
        // Hands the pin to the peripheral; the break test later takes it back with PER.
        hw::Write32(PioD + pio::PDR, TxPin);
        hw::Write32(PioD + pio::PER, DePin);
        hw::Write32(PioD + pio::OER, DePin);
    }
    void TearDown() override
    {
        // The peer is attached to a line of the board and has to go before it.
        peer_.reset();
        BoardFixture::TearDown();
    }
    void write(uint32_t offset, uint32_t value) { hw::Write32(chip::Usart1Base + offset, value); }
    uint32_t read(uint32_t offset) { return hw::Read32(chip::Usart1Base + offset); }
    void driverEnable(bool high) { hw::Write32(PioD + (high ? pio::SODR : pio::CODR), DePin); }

    std::unique_ptr<sim::DmxPeer> peer_;
};

TEST_F(UsartTest, OnlyADrivenTransmitterReachesTheLine)
{
    write(us::CR, us::TXEN);
    driverEnable(false);
    write(us::THR, 0x41);
    runFor(0.001);
    EXPECT_TRUE(peer_->ReceivedTransmissions().empty());
    // The character did leave the shift register; it was lost at the disabled driver, not held
    // back. That is why 0x42 arrives alone below.
    EXPECT_TRUE(read(us::CSR) & us::TXEMPTY);
    driverEnable(true);
    write(us::THR, 0x42);
    runFor(0.001);
    ASSERT_EQ(peer_->ReceivedTransmissions().size(), 1u);
    EXPECT_EQ(peer_->ReceivedTransmissions()[0].bytes, std::vector<uint8_t>{0x42});
    // The PIO holds the pin low: the characters shift and time a break.
    hw::Write32(PioD + pio::CODR, TxPin);
    // The low level and the output direction are set before PER switches the pin over, so the line
    // does not pass through another state.
    hw::Write32(PioD + pio::OER, TxPin);
    hw::Write32(PioD + pio::PER, TxPin);
    // Static, so that the memory behind the bus address outlives the test body.
    static uint8_t dummy[5];
    write(pdc::TPR, sim::BusAddressOf(dummy, sizeof dummy));
    write(pdc::TCR, 5);
    write(pdc::PTCR, pdc::TXTEN);
    runFor(0.001);
    ASSERT_EQ(peer_->ReceivedTransmissions().size(), 2u);
    // Five characters of about 44 us hold the line low for about 220 us; the break lasts as long
    // as the DMA count says, whatever the bytes are.
    EXPECT_EQ(peer_->ReceivedTransmissions()[1].breakDuration, 5 * sim::CharacterTimeNs(250061, 2));
}

TEST_F(UsartTest, ReceiveDmaReloadsAndRaisesItsEndFlags)
{
    static uint8_t buffer[40];
    const uint32_t bus = sim::BusAddressOf(buffer, sizeof buffer);
    write(us::MR, 0x8C1);
    write(us::CR, us::RXEN);
    write(pdc::RPR, bus);
    write(pdc::RCR, 16);
    // The next pair takes over when the first count reaches zero: 16 bytes, then 20 directly
    // behind them, which is the 36 sent.
    write(pdc::RNPR, bus + 16);
    write(pdc::RNCR, 20);
    write(pdc::PTCR, pdc::RXTEN);
    EXPECT_FALSE(read(us::CSR) & (us::ENDRX | us::RXBUFF));
    std::vector<uint8_t> bytes(36);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    peer_->Send(bytes, false);
    // The 16th character ends at about 0.7 ms and the 36th at about 1.6 ms. At 1 ms the first
    // buffer is full, which sets ENDRX, while RXBUFF waits until the second is full too.
    runFor(0.001);  // 44 us a character: after the 16th, before the 36th
    EXPECT_TRUE(read(us::CSR) & us::ENDRX);
    EXPECT_FALSE(read(us::CSR) & us::RXBUFF);
    runFor(0.01);
    EXPECT_TRUE(read(us::CSR) & us::RXBUFF);
    for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(buffer[i], bytes[i]);
    EXPECT_EQ(read(pdc::RCR), 0u);
}

TEST_F(UsartTest, LineEventsSetTheirStatusBits)
{
    write(us::MR, 0x8C1);
    write(us::CR, us::RXEN);
    struct Case {
        const char* what;
        std::function<void()> send;
        uint32_t bits;
    };
    // The 20 us low is shorter than a 44 us character, so it counts as a framing error and not as
    // a break. In the last case nobody reads the first character, so the second overruns it.
    const Case cases[] = {
        {"a break, both edges", [this] { peer_->Send({}, true); }, us::RXBRK},
        {"a short break", [this] { peer_->SendShortBreak(20000); }, us::FRAME},
        {"another rate", [this] { peer_->Send({1, 2, 3}, false, 125000); }, us::FRAME},
        {"characters without DMA", [this] { peer_->Send({1, 2}, false); }, us::RXRDY | us::OVRE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The error bits stay set until this reset, and the read of RHR takes away a waiting
        // character; without both, one case would leak into the next.
        write(us::CR, us::RSTSTA);
        read(us::RHR);
        c.send();
        runFor(0.01);
        EXPECT_EQ(read(us::CSR) & (us::RXBRK | us::FRAME | us::RXRDY | us::OVRE), c.bits);
    }
}

TEST_F(UsartTest, TimeOutFollowsTheLastCharacter)
{
    write(us::MR, 0x8C1);
    write(us::CR, us::RXEN);
    // Counted in bit times: 22 bits of 4 us are 88 us, or two characters of silence.
    write(us::RTOR, 22);
    write(us::CR, us::STTTO);
    write(us::IER, us::TIMEOUT);
    bool raised = false;
    rtos::InstallInterruptHandler(13, "test", [](void* flag) {
        *static_cast<bool*>(flag) = true;
        // Masks the interrupt instead of clearing the status. The line drops, and the bit is still
        // there for the check at the end of the test.
        hw::Write32(chip::Usart1Base + us::IDR, us::TIMEOUT);
    }, &raised);
    rtos::EnableInterruptVector(13);
    runFor(0.01);
    EXPECT_FALSE(raised);  // waits for a first character
    peer_->Send({1, 2, 3}, false);
    runFor(0.01);
    EXPECT_TRUE(raised);
    EXPECT_TRUE(read(us::CSR) & us::TIMEOUT);
}

}  // namespace
