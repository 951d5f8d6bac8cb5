// Converters that shape a value on its way from an effect value to a motor position:
// a table with linear interpolation and a third-order polynomial. They keep no state
// after set-up, so the motor task and the drivers may call one at the same time.
#pragma once

#include <cstdint>

// Converters are never deleted through the base, hence no virtual destructor.
class TMotorConverter {
public:
    virtual double Convert(double x) const = 0;

protected:
    TMotorConverter() = default;
    ~TMotorConverter() = default;
    TMotorConverter(const TMotorConverter&) = default;
    TMotorConverter& operator=(const TMotorConverter&) = default;
};

// Entries at equal input distances from minimum to maximum; between two entries the
// output is interpolated, outside them it is the end entry.
class TMotorConverter_Table : public TMotorConverter {
public:
    // table holds count entries (count at least 2) and outlives the converter.
    void Init(double minimum, double maximum, const double* table, int count);

    // Not a number gives not a number: there is no value to convert.
    double Convert(double x) const override;

private:
    double m_minimum = 0.0;
    double m_step = 1.0;
    const double* m_table = nullptr;
    int32_t m_lastIndex = 0;
};

// k3·x³ + k2·x² + k1·x + k0, evaluated from the constant up.
class TMotorConverter_ThirdOrder : public TMotorConverter {
public:
    TMotorConverter_ThirdOrder(double k3, double k2, double k1, double k0) : m_k3(k3), m_k2(k2), m_k1(k1), m_k0(k0) {}

    double Convert(double x) const override;

private:
    double m_k3;
    double m_k2;
    double m_k1;
    double m_k0;
};
