// A fault of one simulated module node as the host program's --node-fault option
// names it, "BASE:KIND[:ARGS]": BASE the node base in hexadecimal (0xC100000 or
// C100000), KIND one of the knobs below with its colon-separated numbers. Times count
// in seconds of fixture time from the moment the nodes were fitted (the program's
// start). The kinds are a table; the help text is made from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/nodes/ModuleNode.h"
#include "sim/nodes/NodeConfig.h"

namespace sim {

struct NodeFault {
    uint32_t base = 0;
    int kind = -1;         // row of the kind table
    double args[3] = {};   // as the kind lists them, defaults filled in
};

// One line a kind: "KIND[:ARGS]  what the node does".
std::string NodeFaultKinds();

// False with the reason in *why when the text is not a fault.
bool ParseNodeFault(const std::string& text, NodeFault* fault, std::string* why);

// False with the reason when no node of the set is at the fault's base or the node
// lacks the sensor or fan the fault names.
bool CheckNodeFault(const NodeFault& fault, const std::vector<NodeConfig>& nodes, std::string* why);

// Switches the fault on at the node; a timed one as a timed event of the node.
void ApplyNodeFault(const NodeFault& fault, ModuleNode& node);

}  // namespace sim
