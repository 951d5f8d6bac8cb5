/*
 * Keeps one factory pointer per child kind, null until installed, in a table indexed by the kind.
 */
#include "modules/can/NodeChildFactory.h"

namespace {
NodeChildFactory factories[NodeChildKinds] = {};
}

void SetNodeChildFactory(NodeChildKind kind, NodeChildFactory factory)
{
    factories[static_cast<int>(kind)] = factory;
}

NodeChildFactory GetNodeChildFactory(NodeChildKind kind)
{
    return factories[static_cast<int>(kind)];
}
