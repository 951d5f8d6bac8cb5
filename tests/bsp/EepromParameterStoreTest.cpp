/*
 * Exercises the parameter store in the 24LC16 EEPROM, from raw transfers up to the TwiDev0 device.
 * The store has two sectors, at logical 0 and 1024: identifying picks the valid one with the
 * higher generation as the RAM image, parameter writes change that image, and a commit puts it in
 * the other sector with the next generation and wipes the old header. The tests build sector
 * images, load them straight into the simulated chip, call InitEEpromParameters or
 * IdentifyValidSector before other store calls, and compare the outcome with the RAM image and the
 * raw device bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bsp/at91sam9263_sw_i2c.h"
#include "kernel/src/global_table.h"
#include "platform/DriverServices.h"
#include "platform/Resources.h"
#include "tests/support/BoardFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The id has to fit in 12 bits and the data in 15 bytes, because Sector packs id and length
// together into a two-byte entry header.
struct Entry {
    uint16_t id;
    Bytes data;
};

// A sector image: generation, used length, checksum (big-endian), entries, end mark.
Bytes Sector(uint16_t generation, const std::vector<Entry>& entries, bool breakChecksum = false)
{
    Bytes image = {static_cast<uint8_t>(generation >> 8), static_cast<uint8_t>(generation), 0, 0, 0, 0};
    for (const Entry& e : entries) {
        // The upper 12 bits hold the id and the lower 4 the length: id 20 with 3 bytes becomes
        // 0x01 0x43.
        image.push_back(static_cast<uint8_t>(e.id >> 4));
        image.push_back(static_cast<uint8_t>((e.id << 4) | e.data.size()));
        image.insert(image.end(), e.data.begin(), e.data.end());
    }
    image.push_back(0xFF);
    image.push_back(0xFF);
    // The used length counts header and end mark, so a sector without entries has 8 bytes. It must
    // be in place before the sum is taken, because the checksum covers it, while the checksum
    // bytes still count as zero.
    image[2] = static_cast<uint8_t>(image.size() >> 8);
    image[3] = static_cast<uint8_t>(image.size());
    uint16_t sum = 0;
    for (uint8_t byte : image) sum = static_cast<uint16_t>(sum + byte);
    // Byte sum and checksum together give zero in 16 bits. For Sector(1, {}) the bytes add up to
    // 519, so the checksum is 0xFDF9; a broken one is one higher.
    uint16_t checksum = static_cast<uint16_t>(0u - sum + (breakChecksum ? 1 : 0));
    image[4] = static_cast<uint8_t>(checksum >> 8);
    image[5] = static_cast<uint8_t>(checksum);
    return image;
}

class EepromParameterStoreTest : public BoardFixture {
protected:
    // Logical sector 1024 sits at device address 512 (see the addressing of the store).
    void loadSector(uint16_t logical, const Bytes& image)
    {
        board().Eeprom().Load(logical == 0 ? 0 : 512, image.data(), static_cast<uint32_t>(image.size()));
    }
    Bytes deviceBytes(uint32_t address, uint32_t length)
    {
        Bytes bytes;
        for (uint32_t i = 0; i < length; ++i) bytes.push_back(board().Eeprom().At(address + i));
        return bytes;
    }
    // An entry that cannot be read and one without data both come back empty. The buffer has room
    // for 15 bytes, the longest data an entry can hold.
    Bytes parameter(uint16_t id)
    {
        uint8_t buffer[15] = {};
        uint8_t length = 0;
        if (readEEpromParameter(id, buffer, &length) != 0) return {};
        return Bytes(buffer, buffer + length);
    }
    // Copies the RAM image as far as the used length in its own bytes 2 and 3, so it needs a store
    // with a valid sector. Later writes do not change the copy.
    Bytes image()
    {
        const uint8_t* current = CurrentEEpromImage();
        return Bytes(current, current + ((current[2] << 8) | current[3]));
    }
};

TEST_F(EepromParameterStoreTest, CommitSurvivesARestart)
{
    loadSector(0, Sector(1, {{9, {1, 2, 3, 4}}}));
    InitEEpromParameters();
    ASSERT_EQ(CurrentEEpromSector(), 0);
    const uint8_t name[3] = {'a', 'b', 'c'};
    ASSERT_EQ(WriteEEpromParameter(20, name, 3), 0);
    ASSERT_EQ(CommitBuffer(), 0);
    // The commit went to sector 1024 and wiped the six header bytes of sector 0, so the restart
    // below finds just one valid sector.
    EXPECT_EQ(deviceBytes(0, 6), Bytes(6, 0xFF));

    restart();
    InitEEpromParameters();
    EXPECT_EQ(CurrentEEpromSector(), 1024);
    EXPECT_EQ(parameter(20), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(parameter(9), (Bytes{1, 2, 3, 4}));
}

TEST_F(EepromParameterStoreTest, BadChecksumFallsBackToTheOtherSector)
{
    loadSector(0, Sector(5, {{1, {0xAA}}}, true));
    loadSector(1024, Sector(3, {{1, {0xBB}}}));
    // Generation 5 would win over 3, but its checksum is one too high. Identifying is enough to
    // load the other sector, and it also wipes the header of the bad one.
    EXPECT_EQ(IdentifyValidSector(), 0);
    EXPECT_EQ(CurrentEEpromSector(), 1024);
    EXPECT_EQ(parameter(1), Bytes{0xBB});
    EXPECT_EQ(deviceBytes(0, 6), Bytes(6, 0xFF));
}

TEST_F(EepromParameterStoreTest, UsedLengthOutsideTheImageMakesASectorInvalid)
{
    struct Case {
        const char* name;
        uint16_t used;
    };
    // The sector really uses 11 bytes: 6 of header, 3 of entry and 2 of end mark. 1200 is patched
    // in as 0x04 0xB0, and 4 is below the 8 bytes of an empty sector.
    const Case cases[] = {{"longer than the image", 1200}, {"shorter than header and end mark", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ResetBoard();
        Bytes bad = Sector(5, {{1, {0xAA}}});
        bad[2] = static_cast<uint8_t>(c.used >> 8);
        bad[3] = static_cast<uint8_t>(c.used);
        loadSector(0, bad);
        loadSector(1024, Sector(3, {{1, {0xBB}}}));
        InitEEpromParameters();
        EXPECT_EQ(CurrentEEpromSector(), 1024);
        EXPECT_EQ(parameter(1), Bytes{0xBB});
    }
}

TEST_F(EepromParameterStoreTest, BothSectorsBadRefusesWrites)
{
    loadSector(0, Sector(5, {{1, {0xAA}}}, true));
    loadSector(1024, Sector(3, {{1, {0xBB}}}, true));
    InitEEpromParameters();
    // With two bad checksums the current sector becomes 0xFFFF, meaning none. Parameter writes
    // then give 8 and a commit gives 1.
    EXPECT_EQ(IdentifyValidSector(), 1);
    EXPECT_EQ(CurrentEEpromSector(), 0xFFFF);
    const uint8_t data[1] = {1};
    EXPECT_EQ(WriteEEpromParameter(2, data, 1), 8);
    EXPECT_EQ(CommitBuffer(), 1);
    // With no good sector to fall back on, the bad header is kept: generation 5 is still there.
    EXPECT_EQ(deviceBytes(0, 2), (Bytes{0x00, 0x05}));
}

TEST_F(EepromParameterStoreTest, NewestCommitWinsAndEachCommitIsNewer)
{
    // Both sectors valid, as after a power loss between a commit and the clean-up.
    loadSector(0, Sector(5, {{1, {0xAA}}}));
    loadSector(1024, Sector(6, {{1, {0xBB}}}));
    InitEEpromParameters();
    EXPECT_EQ(CurrentEEpromSector(), 1024);
    EXPECT_EQ(parameter(1), Bytes{0xBB});

    // Generation 6 in sector 1024 beat 5, so this commit writes generation 7 to sector 0 and wipes
    // the header at device address 512.
    ASSERT_EQ(CommitBuffer(), 0);
    EXPECT_EQ(CurrentEEpromSector(), 0);
    EXPECT_EQ(deviceBytes(0, 2), (Bytes{0x00, 0x07}));
    EXPECT_EQ(deviceBytes(512, 6), Bytes(6, 0xFF));
}

TEST_F(EepromParameterStoreTest, NoValidSectorAndTheRefusedWrites)
{
    InitEEpromParameters();
    // A blank chip gives 9, where two sectors with bad checksums give 1.
    EXPECT_EQ(IdentifyValidSector(), 9);
    const uint8_t data[16] = {};
    EXPECT_EQ(WriteEEpromParameter(1, data, 1), 8);

    loadSector(0, Sector(1, {}));
    InitEEpromParameters();
    // Sixteen bytes do not fit the four-bit length, so even with a valid sector the write is
    // refused and the image stays as it was.
    EXPECT_EQ(WriteEEpromParameter(1, data, 16), 1);
    EXPECT_EQ(image(), Sector(1, {}));
}

TEST_F(EepromParameterStoreTest, ReplacingAnEntryShiftsTheOnesAfterIt)
{
    loadSector(0, Sector(2, {{1, {1}}, {2, {2, 2}}, {3, {3}}}));
    InitEEpromParameters();
    const uint8_t data[4] = {9, 9, 9, 9};
    ASSERT_EQ(WriteEEpromParameter(2, data, 4), 0);
    // Comparing with a whole built sector also checks the used length and the checksum, which a
    // write has to bring up to date. The generation stays at 2, as it is the commit that raises
    // it.
    EXPECT_EQ(image(), Sector(2, {{1, {1}}, {2, {9, 9, 9, 9}}, {3, {3}}}));
    ASSERT_EQ(WriteEEpromParameter(4, data, 2), 0);
    EXPECT_EQ(image(), Sector(2, {{1, {1}}, {2, {9, 9, 9, 9}}, {3, {3}}, {4, {9, 9}}}));
}

// Logical addresses from 256 on alias lower device addresses: a longer image would
// overwrite its own header when committed to the sector at 1024.
TEST_F(EepromParameterStoreTest, ImageNeverGrowsPast256Bytes)
{
    loadSector(0, Sector(1, {}));
    InitEEpromParameters();
    const uint8_t data[15] = {};
    // Fourteen entries of 2 + 15 bytes take 238, header and end mark 8, and the next entry 2 + 5,
    // which makes 253. Replacing those 5 bytes with 15 would need 263, while a new entry with one
    // byte gives exactly 256 and is still accepted.
    for (uint16_t id = 100; id < 114; ++id) ASSERT_EQ(WriteEEpromParameter(id, data, 15), 0);
    ASSERT_EQ(WriteEEpromParameter(114, data, 5), 0);
    Bytes before = image();
    ASSERT_EQ(before.size(), 253u);
    EXPECT_EQ(WriteEEpromParameter(115, data, 2), 8);  // would need 257 bytes
    EXPECT_EQ(WriteEEpromParameter(114, data, 15), 8);  // replacing grows it too
    EXPECT_EQ(image(), before);
    ASSERT_EQ(WriteEEpromParameter(115, data, 1), 0);
    EXPECT_EQ(image().size(), 256u);
    ASSERT_EQ(CommitBuffer(), 0);
    EXPECT_EQ(CurrentEEpromSector(), 1024);

    restart();
    InitEEpromParameters();
    EXPECT_EQ(CurrentEEpromSector(), 1024);
    EXPECT_EQ(parameter(100), Bytes(15, 0));
    EXPECT_EQ(parameter(115), Bytes(1, 0));
}

// The entry header holds a 12-bit id, and 0xFFF is the end mark.
TEST_F(EepromParameterStoreTest, IdsOutsideTwelveBitsAreRefused)
{
    loadSector(0, Sector(1, {{8, {1}}}));
    InitEEpromParameters();
    const uint8_t data[1] = {2};
    // Cut to 12 bits, 0x1008 would be id 8, which exists here; the unchanged image shows that the
    // id is refused and not shortened. 0xFFE is the highest id accepted.
    for (uint16_t id : {0x1008, 0xFFF, 0xFFFF}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(WriteEEpromParameter(id, data, 1), 1);
        EXPECT_EQ(image(), Sector(1, {{8, {1}}}));
    }
    EXPECT_EQ(WriteEEpromParameter(0xFFE, data, 1), 0);
    EXPECT_EQ(parameter(0xFFE), Bytes{2});
}

// With no valid sector the image holds the bytes that failed their check: nothing is
// read from it, and the network table keeps its defaults.
TEST_F(EepromParameterStoreTest, NoValidSectorReadsNothingAndTheNetworkTableKeepsItsDefaults)
{
    // With a good checksum these entries would set the hardware and IP address, so a changed table
    // would show that unchecked bytes got through.
    const Bytes corrupt = Sector(1, {{8, {0x02, 0, 0, 0, 0, 0x99}}, {9, {10, 0, 0, 99}}}, true);
    loadSector(0, corrupt);
    loadSector(1024, corrupt);
    ResetNetDevs();
    NetDevice before = NetDevs[0];
    InitEEpromParameters();
    twiLoadNetParameters();
    EXPECT_EQ(parameter(9), Bytes{});
    const NetDevice& net = NetDevs[0];
    EXPECT_EQ(Bytes(net.hardwareAddress, net.hardwareAddress + 6),
              Bytes(before.hardwareAddress, before.hardwareAddress + 6));
    EXPECT_EQ(net.ipAddress, before.ipAddress);
}

// Reads wait for the write cycle of a commit as writes do.
TEST_F(EepromParameterStoreTest, SectorIsIdentifiedRightAfterACommit)
{
    loadSector(0, Sector(1, {{9, {1, 2, 3, 4}}}));
    InitEEpromParameters();
    const uint8_t data[2] = {5, 6};
    ASSERT_EQ(WriteEEpromParameter(20, data, 2), 0);
    ASSERT_EQ(CommitBuffer(), 0);
    // The test lets no time pass after the commit. A 24LC16 does not acknowledge its address
    // during a write cycle, so a read that did not wait would fail here.
    EXPECT_EQ(IdentifyValidSector(), 0);
    EXPECT_EQ(CurrentEEpromSector(), 1024);
    EXPECT_EQ(WriteEEpromParameter(21, data, 2), 0);
    EXPECT_EQ(parameter(20), (Bytes{5, 6}));
}

TEST_F(EepromParameterStoreTest, EntryWalkStaysInsideTheUsedLength)
{
    // Used length 14: one entry, then a header announcing 15 bytes of which 2 are there.
    Bytes sector = {0x00, 0x01, 0x00, 0x0E, 0, 0, 0x00, 0x12, 0xAA, 0xBB, 0x00, 0x7F, 0xCC, 0xDD};
    // The checksum is formed over the hand-made bytes, so the sector counts as valid although its
    // last entry is cut short. The walk finds id 1 at offset 6 and id 7 at offset 10, whose data
    // would run from 12 to 27, past the used 14.
    uint16_t sum = 0;
    for (uint8_t byte : sector) sum = static_cast<uint16_t>(sum + byte);
    sector[4] = static_cast<uint8_t>((0u - sum) >> 8);
    sector[5] = static_cast<uint8_t>(0u - sum);
    loadSector(0, sector);
    InitEEpromParameters();
    ASSERT_EQ(CurrentEEpromSector(), 0);
    EXPECT_EQ(parameter(1), (Bytes{0xAA, 0xBB}));
    uint8_t buffer[15] = {};
    uint8_t length = 0;
    EXPECT_EQ(readEEpromParameter(7, buffer, &length), 1);
    const uint8_t data[1] = {5};
    // The broken entry stops writes as well, and with 1, not with the 8 given for a full image or
    // no valid sector.
    EXPECT_EQ(WriteEEpromParameter(8, data, 1), 1);
}

TEST_F(EepromParameterStoreTest, NetworkParametersFillTheNetworkTable)
{
    // Entries 8 to 11 feed the hardware address, ipAddress, afterIpAddress and netmask. Bytes fill
    // a word from the top, so 01 02 03 04 becomes 0x01020304 and FF FF alone 0xFFFF0000. Fields
    // without an entry keep what they held before.
    loadSector(0, Sector(1, {{8, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
                             {9, {0x01, 0x02, 0x03, 0x04}},
                             {10, Bytes(15, 0x77)},
                             {11, {0xFF, 0xFF}}}));
    ResetNetDevs();
    NetDevice before = NetDevs[0];
    InitEEpromParameters();
    twiLoadNetParameters();
    const NetDevice& net = NetDevs[0];
    EXPECT_EQ(Bytes(net.hardwareAddress, net.hardwareAddress + 6), (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_EQ(net.ipAddress, 0x01020304u);
    EXPECT_EQ(net.afterIpAddress, 0x77777777u);  // 15 bytes: only 4 are taken
    EXPECT_EQ(net.netmask, 0xFFFF0000u);         // 2 bytes: the rest is zero
    EXPECT_EQ(net.afterNetmask, before.afterNetmask);
    EXPECT_EQ(net.secondAfterNetmask, before.secondAfterNetmask);
    EXPECT_STREQ(net.hostName, before.hostName);
}

TEST_F(EepromParameterStoreTest, EepromTransfersSplitAtPagesAndBlocks)
{
    Bytes data(40);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
    uint16_t length = 40;
    // Address 15 is the last byte of a 16-byte page, so 1 byte goes out first, then two full pages
    // and the remaining 7. The chip wraps inside a page, so an unsplit write would overwrite bytes
    // at the page start.
    ASSERT_EQ(WriteEEprom_24LC16(0x0F, data.data(), &length), 0);
    EXPECT_EQ(length, 40);
    EXPECT_EQ(board().Eeprom().Writes(), 4);  // 1, 16, 16 and 7 bytes
    EXPECT_EQ(deviceBytes(0x0F, 40), data);
    runFor(0.01);  // the last write cycle ends

    // Logical 256 reaches device block 0 again: 6 bytes from 250, then 4 from 0.
    const uint8_t tail[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    // The write above covered device addresses 15 to 54, so 0 to 3 are still blank and the last
    // four bytes read as 0xFF.
    board().Eeprom().Load(250, tail, 6);
    Bytes read(10);
    length = 10;
    ASSERT_EQ(ReadEEprom_24LC16(250, read.data(), &length), 0);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(read, (Bytes{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(EepromParameterStoreTest, TransfersEndAtTheEndOfTheDevice)
{
    uint8_t data[16] = {};
    struct Case {
        uint32_t address;
        uint16_t length;
        int result;
    };
    // The device ends at 2048: 2040 + 16 reaches 2056 and fails, 2032 + 16 ends exactly there and
    // passes. An empty transfer may start at 2048 but not at 2049.
    const Case cases[] = {{2040, 16, 1}, {2049, 0, 1}, {2032, 16, 0}, {2048, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.address << "+" << c.length);
        uint16_t length = c.length;
        EXPECT_EQ(WriteEEprom_24LC16(c.address, data, &length), c.result);
        runFor(0.01);
        length = c.length;
        EXPECT_EQ(ReadEEprom_24LC16(c.address, data, &length), c.result);
    }
    // Of the four writes, just the 16 bytes at 2032 start a write cycle.
    EXPECT_EQ(board().Eeprom().Writes(), 1);
}

TEST_F(EepromParameterStoreTest, FaultInEachPhaseGivesItsResult)
{
    using Phase = sim::Eeprom24LC16::Phase;
    struct Case {
        const char* name;
        void (*inject)(sim::Eeprom24LC16&);
        bool write;
        int result;
    };
    // A one-byte write takes 27 clocks, nine each for device address, word address and data.
    // Holding the clock after 27 therefore hits the stop, and after 3 a bit of the first byte.
    const Case cases[] = {
        {"clock stuck low before start", [](sim::Eeprom24LC16& e) { e.StickSclLow(true); }, true, 3},
        {"device address not acknowledged", [](sim::Eeprom24LC16& e) { e.RefuseAcknowledge(Phase::DeviceAddress, true); }, false, 5},
        {"write never acknowledged: retries end", [](sim::Eeprom24LC16& e) { e.RefuseAcknowledge(Phase::DeviceAddress, true); }, true, 5},
        {"word address not acknowledged", [](sim::Eeprom24LC16& e) { e.RefuseAcknowledge(Phase::WordAddress, true); }, true, 6},
        {"data not acknowledged", [](sim::Eeprom24LC16& e) { e.RefuseAcknowledge(Phase::Data, true); }, true, 7},
        {"clock held during a bit", [](sim::Eeprom24LC16& e) { e.HoldClockAfter(3); }, true, 2},
        {"clock held at the stop", [](sim::Eeprom24LC16& e) { e.HoldClockAfter(27); }, true, 4},
        {"data line stuck low", [](sim::Eeprom24LC16& e) { e.StickSdaLow(true); }, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh board removes the fault that the previous case injected.
        sim::ResetBoard();
        c.inject(board().Eeprom());
        uint8_t byte = 0x42;
        uint16_t length = 1;
        int result = c.write ? WriteEEprom_24LC16(0x20, &byte, &length) : ReadEEprom_24LC16(0x20, &byte, &length);
        EXPECT_EQ(result, c.result);
        // The chip starts to store a byte at the stop condition, so even the fault at the stop
        // leaves the cell blank.
        EXPECT_EQ(board().Eeprom().At(0x20), 0xFF);
    }
}

class TwiDeviceTest : public EepromParameterStoreTest {
protected:
    void SetUp() override
    {
        EepromParameterStoreTest::SetUp();
        loadSector(0, Sector(1, {{9, {1, 2, 3, 4}}}));
        // The order matters: the device works on the memory registered as _twibuf0, and TwiDev0
        // can be requested once the init has created it.
        ASSERT_EQ(rtos::RegisterMemoryRegion("_twibuf0", region_, sizeof region_), rtos::Success);
        ASSERT_EQ(dev_at91sam926x_twi_init(1), 0);
        ASSERT_EQ(rtos::RequestResource(&device_, "TwiDev0", rtos::ResourceManagerPassword()), rtos::Success);
    }
    // Request header: device, sub-address count, sub-address, length (little-endian).
    rtos::Error request(rtos::Value type, uint8_t device, uint8_t subCount, uint32_t sub, uint16_t length,
                        rtos::Value size = 12)
    {
        // A request has 12 bytes; the thirteenth lets a test pass size 13 without reading past the
        // array.
        uint8_t header[13] = {100, 0, device, subCount, static_cast<uint8_t>(sub), static_cast<uint8_t>(sub >> 8),
                              static_cast<uint8_t>(sub >> 16), static_cast<uint8_t>(sub >> 24),
                              static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), 0, 0, 0};
        return rtos::WriteIODeviceStatus(device_, type, header, size);
    }
    // Reading can change a register: register 10 gives the written count once and then 0, so the
    // order of the checks matters.
    rtos::Value reg(rtos::Value number)
    {
        rtos::Value value = 0;
        EXPECT_EQ(rtos::ReadIODeviceRegister(device_, number, &value), 0);
        return value;
    }

    uint8_t region_[4096] = {};
    rtos::IODevice device_ = nullptr;
};

TEST_F(TwiDeviceTest, RequestsReportTheirStatus)
{
    // A request that fails in its work still returns 0, and register 15 tells the outcome.
    // Parameter 9 exists and gives 6 with four bytes in the region; parameter 12 is missing and
    // gives 27 with a count of 0 in register 9.
    ASSERT_EQ(request(3, 0, 0, 9, 0), 0);
    EXPECT_EQ(reg(15), 6u);
    EXPECT_EQ(Bytes(region_, region_ + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(reg(9), 4u);
    ASSERT_EQ(request(3, 0, 0, 12, 0), 0);
    EXPECT_EQ(reg(15), 27u);
    EXPECT_EQ(reg(9), 0u);

    ASSERT_EQ(request(1, 0x50, 4, 0, 8), 0);
    EXPECT_EQ(reg(15), 2u);
    EXPECT_EQ(reg(9), 0u);

    // Data to be written is taken from the start of the same region in which replies arrive.
    region_[0] = 0x5A;
    ASSERT_EQ(request(5, 0, 0, 0x40, 1), 0);
    EXPECT_EQ(reg(15), 11u);
    EXPECT_EQ(reg(10), 1u);
    EXPECT_EQ(reg(10), 0u);
    EXPECT_EQ(board().Eeprom().At(0x40), 0x5A);
    // Lets the write cycle end before address 0x40 is read back.
    runFor(0.01);

    ASSERT_EQ(request(2, 0, 0, 0x40, 1), 0);
    EXPECT_EQ(reg(15), 4u);
    EXPECT_EQ(reg(9), 1u);

    EXPECT_EQ(reg(7), 29u);
    EXPECT_EQ(reg(16), 0x30u);
    ASSERT_EQ(rtos::WriteIODeviceRegister(device_, 17, 0), 0);
    EXPECT_EQ(reg(15), 25u);
    EXPECT_EQ(rtos::WriteIODeviceRegister(device_, 20, 0), 1);
}

TEST_F(TwiDeviceTest, OversizedRequestsAreRefused)
{
    // Here the call itself returns 1 and register 15 stays 0: a header of 13 bytes and a length
    // one above the 4096-byte region are turned down before a status is set.
    EXPECT_EQ(request(2, 0, 0, 0, 8, 13), 1);
    EXPECT_EQ(request(2, 0, 0, 0, 4097), 1);
    EXPECT_EQ(reg(15), 0u);
}

}  // namespace
