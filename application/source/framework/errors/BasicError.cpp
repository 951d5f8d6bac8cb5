/*
 * Turns the owner's periodic evaluate() calls into raised and cleared error ids. Set and Clear
 * pass only changes of m_active on to the ErrorList registry, so repeating them is harmless. A
 * disabled temperature error returns early and keeps its present state; disabling does not clear
 * it.
 */
#include "framework/errors/BasicError.h"

void BasicError::Set()
{
    if (!m_active) {
        m_active = true;
        SetError(m_id);
    }
}

void BasicError::Clear()
{
    if (m_active) {
        m_active = false;
        ClearError(m_id);
    }
}

void TimedError::Set()
{
    BasicError::Set();
    m_holdCounter = m_reloadCount;
}

void TimedError::Clear()
{
    BasicError::Clear();
    m_holdCounter = 0;
}

void TimedError::evaluate()
{
    if (!isActive()) {
        return;
    }
    if (m_holdCounter > 0) {
        --m_holdCounter;
    }
    // With a reload count of 3, the third evaluation after Set brings the counter to 0 and clears;
    // a count of 0 clears at the first.
    if (m_holdCounter == 0) {
        Clear();
    }
}

void TemperatureHighError::evaluate()
{
    if (!isEnabled()) {
        return;
    }
    if (temperature() >= limit()) {
        Set();
    } else {
        Clear();
    }
}

void TemperatureLowError::evaluate()
{
    if (!isEnabled()) {
        return;
    }
    if (temperature() <= limit()) {
        Set();
    } else {
        Clear();
    }
}

void TemperatureRangeError::evaluate()
{
    if (!isEnabled()) {
        return;
    }
    if (limit() <= temperature() && temperature() <= m_upperLimit) {
        Set();
    } else {
        Clear();
    }
}

void TemperatureCutoffError::evaluate()
{
    if (!isEnabled()) {
        return;
    }
    const TimeValue now = TimeValue::now();
    const TimeValue zero(0, 0);
    if (temperature() >= limit()) {
        if (m_overSince == zero) {
            m_overSince = now;
        }
        // Over the limit since 1000 s: not set at 1020, set at 1031. If last seen over at 1200, it
        // stays set at 2000 and clears at 2101.
        if (now.isLaterThan(m_overSince + TimeValue(SetAfterSeconds, 0))) {
            m_lastOver = now;
            Set();
        }
    } else if (now.isLaterThan(m_lastOver + TimeValue(ClearAfterSeconds, 0))) {
        m_overSince = zero;
        Clear();
    }
}
