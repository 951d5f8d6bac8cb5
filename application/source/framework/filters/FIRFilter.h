// Finite-impulse-response filter of length N over the last N samples. Coefficient 0
// weighs the newest sample, coefficient 1 the oldest and coefficient N - 1 the one
// before the newest. The filter is full after N samples.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/filters/GeneralFilterInterface.h"

class FIRFilter : public GeneralFilterInterface {
public:
    // Takes N coefficients; a length of 0 is taken as 1 and missing coefficients as 0.
    FIRFilter(const float* coefficients, uint32_t length);

    void add(float sample) override;
    float output() override;
    bool isFull() override;
    uint32_t length() override;

protected:
    void setCoefficient(uint32_t k, float value) { m_coefficients[k] = value; }

private:
    uint32_t m_length;
    std::vector<float> m_coefficients;
    std::vector<float> m_ring;
    float m_output = 0.0f;
    uint32_t m_index = 0;
    bool m_full = false;
};
