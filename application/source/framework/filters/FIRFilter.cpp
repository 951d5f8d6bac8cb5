/*
 * Keeps the last N samples in a ring and recomputes the whole weighted sum on every add, so
 * reading the output costs nothing more.
 */
#include "framework/filters/FIRFilter.h"

FIRFilter::FIRFilter(const float* coefficients, uint32_t length)
    : m_length(length > 0 ? length : 1), m_coefficients(m_length, 0.0f), m_ring(m_length, 0.0f)
{
    if (coefficients != nullptr) {
        for (uint32_t k = 0; k < length; ++k) {
            m_coefficients[k] = coefficients[k];
        }
    }
}

void FIRFilter::add(float sample)
{
    ++m_index;
    // With N = 4 the first sample lands in slot 1 and the fourth wraps to slot 0, which marks the
    // ring full.
    if (m_index >= m_length) {
        m_index = 0;
        m_full = true;
    }
    m_ring[m_index] = sample;
    float sum = 0.0f;
    for (uint32_t k = 0; k < m_length; ++k) {
        sum = m_coefficients[k] * m_ring[(m_index + k) % m_length] + sum;
    }
    m_output = sum;
}

float FIRFilter::output()
{
    return m_full ? m_output : 0.0f;
}

bool FIRFilter::isFull()
{
    return m_full;
}

uint32_t FIRFilter::length()
{
    return m_length;
}
