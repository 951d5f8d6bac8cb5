// A filter over a stream of float samples.
#pragma once

#include <cstdint>

class GeneralFilterInterface {
public:
    virtual ~GeneralFilterInterface() = default;

    virtual void add(float sample) = 0;
    // The filtered value once the filter is full, 0.0 before.
    virtual float output() = 0;
    virtual bool isFull() = 0;
    virtual uint32_t length() = 0;
};
