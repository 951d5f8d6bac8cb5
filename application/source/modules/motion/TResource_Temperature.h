// A temperature sensor of a CAN node (the node's own sensor among them): a reading
// of 2 bytes at 0x000, int16 in 0.1 degrees Celsius.
#pragma once

#include <cstdint>

#include "modules/can/TResource_Base.h"
#include "modules/motion/NumberedResourceToken.h"

class TResource_Temperature : public TResource_Base {
public:
    static constexpr const char* ClassName = "TResource_Temperature";

    TResource_Temperature(uint32_t identifier, int32_t number);

    // Degrees Celsius; 0 when the node does not answer.
    virtual float GetTemperature();
    // Whether the last GetTemperature had no answer (its 0 is no reading).
    bool LastReadFailed() const { return m_readFailed; }

    int32_t Number() const { return m_number; }

protected:
    void SetReadFailed(bool failed) { m_readFailed = failed; }

private:
    int32_t m_number;
    bool m_readFailed = false;
};

// A sensor behind an I2C bridge: returns what was set, no bus traffic.
class TResource_Temperature_I2C_hack : public TResource_Temperature {
public:
    using TResource_Temperature::TResource_Temperature;

    float GetTemperature() override { return m_value; }
    void SetTemperature(float value) { m_value = value; }

private:
    float m_value = 0.0f;
};

// "Temperature: %d"; a negative number matches any sensor.
class TResourceToken_Temperature
    : public NumberedResourceToken<TResource_Temperature, TResource_Temperature, TResource_Temperature_I2C_hack> {
public:
    explicit TResourceToken_Temperature(int32_t number = -1) : NumberedResourceToken("Temperature", number) {}
};
