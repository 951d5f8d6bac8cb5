// A fan of a CAN node: speed in percent as one plain byte (0x000), its mode as a
// verified register (0x010, read back at 0x011), its measured speed read at 0x003.
#pragma once

#include <cstdint>

#include "modules/can/TResource_Base.h"
#include "modules/motion/NumberedResourceToken.h"

class TResource_Fan : public TResource_Base {
public:
    static constexpr const char* ClassName = "TResource_Fan";

    TResource_Fan(uint32_t identifier, int32_t number);

    virtual bool SetMode(uint8_t mode);
    // Clamped to 0-100 and truncated; a plain send, not confirmed.
    virtual void SetSpeed(float percent);
    // 0 when the node does not answer.
    virtual float GetSpeed();

    int32_t Number() const { return m_number; }

private:
    int32_t m_number;
};

// A fan behind an I2C bridge: keeps its values, no bus traffic.
class TResource_Fan_I2C_hack : public TResource_Fan {
public:
    using TResource_Fan::TResource_Fan;

    bool SetMode(uint8_t mode) override;
    void SetSpeed(float percent) override;
    float GetSpeed() override { return m_readBack; }

    uint8_t Mode() const { return m_mode; }
    float Speed() const { return m_speed; }
    void SetReadBack(float value) { m_readBack = value; }

private:
    uint8_t m_mode = 0;
    float m_speed = 0.0f;
    float m_readBack = 0.0f;
};

// "Fan: %d"; a negative number matches any fan.
class TResourceToken_Fan : public NumberedResourceToken<TResource_Fan, TResource_Fan> {
public:
    explicit TResourceToken_Fan(int32_t number = -1) : NumberedResourceToken("Fan", number) {}
};
