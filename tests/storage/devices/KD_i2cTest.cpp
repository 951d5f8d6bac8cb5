/*
 * Checks the I2C wrapper in two ways: the mapping from status to result alone, without a board,
 * and then a full pass against the simulated EEPROM. The pass depends on its order: it starts with
 * a blank sector, writes one with a valid checksum, reads parameters from it and finally spoils
 * the checksum.
 */
#include "storage/devices/KD_i2c.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/Tasks.h"

#include "tests/storage/DeviceWrapperFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(KD_i2cStatus, FinishedRequestsGiveTheirResults)
{
    // Several statuses mean success, and those as different as 1, 8, 25 and 31 share the general
    // result 6.
    const struct {
        rtos::Value status;
        int32_t result;
    } cases[] = {{2, 0},   {4, 0},   {6, 0},   {9, 0},  {11, 0}, {13, 0}, {27, 1}, {15, 29}, {16, 30},
                 {17, 7},  {19, 28}, {20, 31}, {22, 32}, {28, 5}, {1, 6},  {8, 6},  {25, 6},  {31, 6}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, KD_i2c::ResultOfStatus(c.status)) << c.status;
    }
}

class KD_i2cTest : public DeviceWrapperFixture {};

TEST_F(KD_i2cTest, EepromBytesAndParametersTravelThroughTheRegion)
{
    const Bytes sector = {0x00, 0x01, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x11, 0x07, 0x00, 0x22, 0x12, 0x34, 0xFF, 0xFF};
    Bytes checked = sector;
    uint16_t sum = 0;
    for (uint8_t byte : checked) sum = static_cast<uint16_t>(sum + byte);
    // The checksum is the 16-bit negative of the byte sum, taken while its own two bytes are zero,
    // and is stored high byte first. Here the sum is 0x028E, so bytes 4 and 5 become 0xFD and
    // 0x72.
    checked[4] = static_cast<uint8_t>((0u - sum) >> 8);
    checked[5] = static_cast<uint8_t>(0u - sum);
    ASSERT_TRUE(inTask([&] {
        KD_i2c i2c("KD_i2c");
        EXPECT_EQ(33, i2c.GetParameterSectorState());
        ASSERT_EQ(0, i2c.WriteEeprom(0, checked.data(), static_cast<uint32_t>(checked.size())));
        rtos::usleep(10000);  // the EEPROM's write cycle
        Bytes back(checked.size());
        ASSERT_EQ(0, i2c.ReadEeprom(0, back.data(), static_cast<uint32_t>(back.size())));
        EXPECT_EQ(checked, back);
        EXPECT_EQ(0, i2c.GetParameterSectorState());

        uint8_t value[15] = {};
        uint32_t length = sizeof value;
        ASSERT_EQ(0, i2c.ReadParameter(2, value, &length));
        EXPECT_EQ((Bytes{0x12, 0x34}), Bytes(value, value + length));
        // length is the capacity going in and the value's size coming out, and one byte can't hold
        // this two-byte value.
        length = 1;
        EXPECT_EQ(1, i2c.ReadParameter(2, value, &length));
        EXPECT_EQ(1u, length);
        length = sizeof value;
        EXPECT_EQ(1, i2c.ReadParameter(3, value, &length));
        EXPECT_EQ(0u, length);

        // A request longer than the region is refused before it reaches the device.
        EXPECT_EQ(8, i2c.ReadEeprom(0, back.data(), 4096));
        // No device answers at address 0x10.
        EXPECT_EQ(28, i2c.Read(0x10, 1, 0, value, 1));

        // A sector whose checksum fails is neither valid nor blank.
        const uint8_t wrong = 0x00;
        ASSERT_EQ(0, i2c.WriteEeprom(5, &wrong, 1));
        rtos::usleep(10000);
        EXPECT_EQ(1, i2c.GetParameterSectorState());
    }));
    EXPECT_NE(std::string::npos, console().find("KD_i2c: read invalid params\n"));
}

}  // namespace
