// Errors that wrap one id with the rule that sets and clears it. Each is used only
// by its owner's task.
#pragma once

#include <cstdint>

#include "framework/errors/ErrorList.h"
#include "framework/tasks/TimeValue.h"

class BasicError : public ErrorList {
public:
    explicit BasicError(int32_t id) : m_id(id) {}
    virtual ~BasicError() = default;

    // The owner calls it after updating the inputs.
    virtual void evaluate() = 0;

    void Set();
    void Clear();
    bool isActive() const { return m_active; }
    int32_t id() const { return m_id; }

private:
    bool m_active = false;
    int32_t m_id;
};

// Set and cleared by its owner.
class StdError : public BasicError {
public:
    using BasicError::BasicError;
    void evaluate() override {}
};

// Clears itself after reloadCount evaluations without a new Set.
class TimedError : public BasicError {
public:
    TimedError(int32_t id, uint32_t reloadCount) : BasicError(id), m_reloadCount(reloadCount) {}

    void Set();
    void Clear();
    void evaluate() override;

private:
    uint32_t m_holdCounter = 0;
    uint32_t m_reloadCount;
};

// A temperature against a limit; does nothing while disabled. The owner writes the
// temperature (degrees Celsius) before each evaluation.
class TemperatureError : public BasicError {
public:
    TemperatureError(int32_t id, float limit, bool enabled = true)
        : BasicError(id), m_enabled(enabled), m_limit(limit)
    {
    }

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    void setTemperature(float temperature) { m_temperature = temperature; }
    float temperature() const { return m_temperature; }
    void setLimit(float limit) { m_limit = limit; }
    float limit() const { return m_limit; }

private:
    bool m_enabled;
    float m_temperature = 0.0f;
    float m_limit;
};

// Set at or above the limit, cleared below it.
class TemperatureHighError : public TemperatureError {
public:
    using TemperatureError::TemperatureError;
    void evaluate() override;
};

// Set at or below the limit, cleared above it.
class TemperatureLowError : public TemperatureError {
public:
    using TemperatureError::TemperatureError;
    void evaluate() override;
};

// Set from the limit up to the upper limit, cleared outside.
class TemperatureRangeError : public TemperatureError {
public:
    TemperatureRangeError(int32_t id, float limit, float upperLimit, bool enabled = true)
        : TemperatureError(id, limit, enabled), m_upperLimit(upperLimit)
    {
    }
    void setUpperLimit(float upperLimit) { m_upperLimit = upperLimit; }
    void evaluate() override;

private:
    float m_upperLimit;
};

// Set after 30 s at or above the limit; cleared 900 s after the temperature was
// last seen over the limit.
class TemperatureCutoffError : public TemperatureError {
public:
    static constexpr int32_t SetAfterSeconds = 30;
    static constexpr int32_t ClearAfterSeconds = 900;

    using TemperatureError::TemperatureError;
    void evaluate() override;

private:
    TimeValue m_lastOver{0, 0};
    TimeValue m_overSince{0, 0};  // zero when not counting
};

class FanError : public BasicError {
public:
    using BasicError::BasicError;
};

class FanSpeedError : public FanError {
public:
    using FanError::FanError;
    void evaluate() override {}
};
