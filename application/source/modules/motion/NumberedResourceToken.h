// A token for one numbered child of a node (a motor, fan or sensor): it matches a
// resource of exactly one of the listed classes whose number is the token's; a
// negative number matches any. Named "<label>: <number>".
#pragma once

#include <cstdint>

#include "modules/can/TResourceToken.h"

template <class Numbered, class... Exact>
class NumberedResourceToken : public TResourceToken {
public:
    NumberedResourceToken(const char* label, int32_t number) : m_number(number)
    {
        SetName("%s: %d", label, static_cast<int>(number));
    }

    bool Matches(TResource_Base* resource) override
    {
        return (IsExactly<Exact>(resource) || ...) &&
               (m_number < 0 || static_cast<Numbered*>(resource)->Number() == m_number);
    }

private:
    int32_t m_number;
};
