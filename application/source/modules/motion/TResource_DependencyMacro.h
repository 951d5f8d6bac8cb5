// Table entries of a node's dependency macro, sent by the zoom/focus driver: a value
// byte on 0x000 and up to ten entries of two uint32 on 0x002 + 2a.
#pragma once

#include <cstdint>

#include "modules/can/TResource_Base.h"

class TResource_DependencyMacro : public TResource_Base {
public:
    static constexpr const char* ClassName = "TResource_DependencyMacro";
    static constexpr uint32_t Offset = 0xE1000;  // class 0xE, index 1
    static constexpr uint8_t Entries = 10;

    // For the node with this identifier base.
    explicit TResource_DependencyMacro(uint32_t nodeIdentifier);

    void SetValue(uint8_t value);
    // Indexes from 10 on send nothing.
    void SetEntry(uint8_t index, uint32_t x, uint32_t y);
};
