#include "sim/nodes/NodeConfig.h"

#include <cstring>

namespace sim {

namespace {

// Bridge node: pan and tilt, four fans, three board sensors and the ballast. Its
// EEPROM holds the pan/tilt calibration area from 0x800 on.
NodeConfig Bridge()
{
    NodeConfig config{0xC000000, 0x1002, 1, 37, 75, 0x800, 8, 86420370, {}, 0x10000, 0x20000, 0xC00, 8, 2, 4, 3, true, false};
    config.calibration = {
        {0x800, {0x00, 0x00}},
        {0x801, {0x12, 0x34}},
        {0x802, {0x23, 0x45}},
        {0x804, {0x01}},
        {0x805, {0x00, 0x00, 0x00, 0x00}},
        {0x806, {0x00, 0x00, 0x00, 0x00}},
        {0x807, {1, 2, 3, 4, 5, 6, 7, 8}},
        {0x808, {2, 3, 4, 5, 6, 7, 8, 9}},
        {0x809, {3, 4, 5, 6, 7, 8, 9, 10}},
        {0x80A, {4, 5, 6, 7, 8, 9, 10, 11}},
    };
    return config;
}

// A node board of type 0x507 with seven motors and three fans.
NodeConfig NodeBoard(uint32_t base, uint16_t number, uint16_t moduleType, uint32_t partNumber, bool termination)
{
    return NodeConfig{base, 0x507, number, 60, 106, 0x2000, moduleType, partNumber, {}, 0x4000, 0x24000, 0xC00,
                    8, 7, 3, 0, false, termination};
}

// The display/keypad node on the head: no motors, fans or sensors of its own; its
// parameter table is the display node's model (DisplayNode).
NodeConfig Display()
{
    return NodeConfig{0x200000, 0x2000, 5, 121, 0x01000035, 0x800, 0x20, 0, {}, 0x3C00, 0x37000, 0, 0, 0, 0, 0, false,
                    false};
}

}  // namespace

bool FixtureNodeSet(const char* name, std::vector<NodeConfig>* out)
{
    out->clear();
    if (std::strcmp(name, "none") == 0) return true;
    bool dx = std::strcmp(name, "dx") == 0;
    if (!dx && std::strcmp(name, "wash") != 0) return false;
    out->push_back(Bridge());
    out->push_back(NodeBoard(0xC100000, 2, 2, 73916119, false));
    out->push_back(NodeBoard(0xC200000, 3, 4, 73916107, !dx));
    out->back().calibration = {{0x801, {0x01}}};  // the colour module's check entry
    if (dx) out->push_back(NodeBoard(0xC300000, 4, 5, 73916118, true));
    out->push_back(Display());
    return true;
}

}  // namespace sim
