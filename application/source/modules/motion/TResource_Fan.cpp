/*
 * Maps fan calls to bus registers, with the byte conversions left to NodeReadings; the second
 * class overrides the same calls to work on fields only.
 */
#include "modules/motion/TResource_Fan.h"

#include "modules/can/KDBus.h"
#include "modules/motion/NodeReadings.h"

namespace {
constexpr uint32_t SpeedCommand = 0x000;
constexpr uint32_t ReadingCommand = 0x003;
constexpr uint32_t ModeCommand = 0x010;
}  // namespace

TResource_Fan::TResource_Fan(uint32_t identifier, int32_t number) : TResource_Base(identifier), m_number(number)
{
    SetName("0x%07X - Fan%d resource", static_cast<unsigned>(identifier), static_cast<int>(number));
}

bool TResource_Fan::SetMode(uint8_t mode)
{
    return WriteRegister(ModeCommand, &mode, 1, true);
}

void TResource_Fan::SetSpeed(float percent)
{
    const uint8_t speed = FanSpeedByte(percent);
    if (Bus() != nullptr) Bus()->Send(m_identifier | SpeedCommand, &speed, 1);
}

float TResource_Fan::GetSpeed()
{
    uint8_t data[2] = {};
    // The result is not checked: the zeroed buffer makes an unanswered read come out as speed 0.
    ReadRegister(ReadingCommand, data, sizeof data);
    return FanSpeedOfReading(data);
}

bool TResource_Fan_I2C_hack::SetMode(uint8_t mode)
{
    m_mode = mode;
    return true;
}

void TResource_Fan_I2C_hack::SetSpeed(float percent)
{
    // Kept as given, without clamping, and not returned by GetSpeed, which gives the value from
    // SetReadBack.
    m_speed = percent;
}
