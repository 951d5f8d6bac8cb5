// The children of a node resource whose classes live above this library (motors,
// fans, temperature sensors, the ballast: modules/motion). That library installs one
// factory per kind at start-up; a node created while a kind has no factory leaves
// those children out.
#pragma once

#include <cstdint>

class TResource_Base;

enum class NodeChildKind : uint8_t { Motor, Fan, Temperature, Ballast };
constexpr int NodeChildKinds = 4;

// Creates the child with its resource identifier and its number (counted from 1).
using NodeChildFactory = TResource_Base* (*)(uint32_t identifier, uint8_t number);

void SetNodeChildFactory(NodeChildKind kind, NodeChildFactory factory);
NodeChildFactory GetNodeChildFactory(NodeChildKind kind);
