/*
 * Evaluates the two converter curves, a table and a polynomial. The table converter needs Init
 * before its first Convert, which reads the table through the pointer kept there.
 */
#include "modules/motion/motor/TMotorConverter.h"

#include <cmath>

#include "framework/errors/KDRequire.h"

void TMotorConverter_Table::Init(double minimum, double maximum, const double* table, int count)
{
    KD_REQUIRE(table != nullptr);
    KD_REQUIRE(count >= 2);
    m_minimum = minimum;
    m_table = table;
    m_lastIndex = count - 1;
    m_step = (maximum - minimum) / static_cast<double>(count - 1);
}

double TMotorConverter_Table::Convert(double x) const
{
    // The input in units of table entries: 5 entries from 0 to 100 give a step of 25, so 60
    // becomes 2.4, which is 40 % of the way from entry 2 to entry 3.
    const double t = (x - m_minimum) / m_step;
    // Not a number would fail both range checks below and reach the integer conversion.
    if (std::isnan(t)) {
        return t;
    }
    if (t < 0.0) {
        return m_table[0];
    }
    // Compared as a double first: the integer conversion of a value beyond the int
    // range is undefined.
    if (t >= static_cast<double>(m_lastIndex)) {
        return m_table[m_lastIndex];
    }
    const int32_t i = static_cast<int32_t>(t);
    return m_table[i] + (m_table[i + 1] - m_table[i]) * (t - static_cast<double>(i));
}

double TMotorConverter_ThirdOrder::Convert(double x) const
{
    const double a = m_k1 * x + m_k0;
    const double b = a + m_k2 * (x * x);
    return b + m_k3 * ((x * x) * x);
}
