// What a simulated module node is: its identity on the bus, its firmware versions,
// its EEPROM with the module identity and calibration it leaves the factory with,
// its flash geometry and the resources it carries. The fixtures are tables of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

struct EepromEntryConfig {
    uint16_t id;
    std::vector<uint8_t> data;  // at most 15 bytes
};

struct NodeConfig {
    uint32_t base;          // node base identifier (bits 28-20)
    uint16_t type;          // node type of the announcement
    uint16_t number;        // node number of the announcement
    uint32_t bootRevision;  // reported at 0x001
    uint32_t appRevision;   // reported at 0x003
    uint32_t eepromBytes;   // internal EEPROM size
    uint16_t moduleType;    // EEPROM entry 1
    uint32_t partNumber;    // EEPROM entry 2
    std::vector<EepromEntryConfig> calibration;  // further factory entries (0x800 on)
    uint32_t bootArea;      // flash bytes of image kind 1
    uint32_t appArea;       // flash bytes of image kind 2
    uint32_t itemArea;      // flash bytes of image kinds 3 and up
    uint8_t items;          // item-information registers 0x021 + 2i
    uint8_t motors;
    uint8_t fans;
    uint8_t temperatures;   // board sensors at class 6 (the node sensor is command 0x007)
    bool ballast;
    bool termination;       // bit 7 of the mode byte
};

// The node sets of the fixtures: "wash" (bridge, zoom/focus, CMY; termination on the
// CMY node), "dx" (the same with the effect module, termination there), both with the
// display/keypad node (type 0x2000 at 0x200000); "none".
// False for an unknown name.
bool FixtureNodeSet(const char* name, std::vector<NodeConfig>* out);

}  // namespace sim
