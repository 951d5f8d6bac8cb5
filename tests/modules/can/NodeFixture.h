// Node resources on the simulated fixture, created as the bus manager will create
// them: under a bus root, each with its task. Children of the classes built above
// the CAN library come from stand-in factories that name them by kind and number.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "modules/can/NodeChildFactory.h"
#include "modules/can/TResource_CanNodes.h"
#include "modules/can/TResource_Eeprom.h"
#include "tests/modules/can/CanFixture.h"

// Puts the factory's arguments into its name, so that a test can tell from names alone which
// children a node asked for: kind motor, identifier 0xC010000 and number 1 give "motor C010000
// #1".
struct NodeChild : TResource_Base {
    NodeChild(const char* kind, uint32_t id, uint8_t number) : TResource_Base(id)
    {
        SetName("%s %07X #%d", kind, static_cast<unsigned>(id), number);
    }
};

class NodeFixture : public CanFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first. The factories must be in place before createNodes,
        // since the node resources have their children as soon as it returns.
        CanFixture::SetUp();
        SetNodeChildFactory(NodeChildKind::Motor, [](uint32_t id, uint8_t n) -> TResource_Base* { return new NodeChild("motor", id, n); });
        SetNodeChildFactory(NodeChildKind::Fan, [](uint32_t id, uint8_t n) -> TResource_Base* { return new NodeChild("fan", id, n); });
        SetNodeChildFactory(NodeChildKind::Temperature, [](uint32_t id, uint8_t n) -> TResource_Base* { return new NodeChild("temperature", id, n); });
        SetNodeChildFactory(NodeChildKind::Ballast, [](uint32_t id, uint8_t n) -> TResource_Base* { return new NodeChild("ballast", id, n); });
    }

    // Creates the node resources of the fitted nodes (bridge, node boards, display) and starts their tasks.
    void createNodes()
    {
        // A failed ASSERT leaves just this helper, so the calling test goes on and has to check
        // nodes_ or node() itself.
        ASSERT_TRUE(inTask([&] {
            root_ = new TResource_Can();
            root_->AddRef();
            // One resource per simulated node, in board order. The type picks the class, and a
            // type other than 0x1002 and 0x2000 becomes a VK3NT8R5 board without complaint.
            for (const auto& node : board().Nodes()) {
                const sim::NodeConfig& config = node->Config();
                char name[32];
                TResource_CanNode_Base* resource = nullptr;
                if (config.type == 0x1002) {
                    std::snprintf(name, sizeof name, "TORB bridge %x:%x", static_cast<unsigned>(config.base), config.number);
                    resource = new TResource_CanNode_TORB_Bridge(name, config.base, config.number);
                } else if (config.type == 0x2000) {
                    std::snprintf(name, sizeof name, "TORB UI %x:%x", static_cast<unsigned>(config.base), config.number);
                    resource = new TResource_CanNode_TORB_M3_UI128x64(name, config.base, config.number);
                } else {
                    std::snprintf(name, sizeof name, "VK3NT8R5 %x:%x", static_cast<unsigned>(config.base), config.number);
                    resource = new TResource_CanNode_VK3NT8R5(name, config.base, config.number);
                }
                // The resource joins the tree before its task starts, so the task does not begin
                // on a node without a parent.
                TResource_Base::AddChild(root_, resource);
                resource->start(TResource_CanNode_Base::Priority, TResource_CanNode_Base::StackBytes);
                nodes_.push_back(resource);
            }
        }));
    }

    // Returns null for a base that was not fitted.
    TResource_CanNode_Base* node(uint32_t base)
    {
        for (TResource_CanNode_Base* resource : nodes_) {
            if (resource->NodeIdentifier() == base) return resource;
        }
        return nullptr;
    }

    // Lists direct children in link order and does not descend further.
    static std::vector<std::string> childNames(TResource_Base* resource)
    {
        std::vector<std::string> names;
        for (TResource_Base* child = resource->FirstChild(); child != nullptr; child = child->NextSibling()) {
            names.push_back(child->Name());
        }
        return names;
    }

    TResource_Base* root_ = nullptr;
    // Plain pointers that hold no reference: a test that releases a node must erase its entry, or
    // node() would read freed memory.
    std::vector<TResource_CanNode_Base*> nodes_;
};
