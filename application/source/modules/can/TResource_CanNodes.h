// The node classes the bus manager creates by node type, and their tokens. A token
// with a negative identifier matches any node of its class, otherwise only the node
// with that identifier.
#pragma once

#include <cstdint>

#include "modules/can/TResourceToken.h"
#include "modules/can/TResource_CanNode_Base.h"

// One node class as data: node type, upload group, items, areas, resource name,
// children, and the application image the node should run.
struct CanNodeClass {
    uint16_t nodeType;
    uint16_t uploadGroup;
    uint8_t items;
    uint32_t applicationArea;
    uint32_t itemArea;
    const char* nameFormat;  // with the node identifier
    const CanNodeChild* children;
    int childCount;
    const char* applicationImage;
    int64_t applicationRevision;
};

// A node class: the base built from the class's row of the table.
template <class Self>
class TResource_CanNodeOf : public TResource_CanNode_Base {
public:
    TResource_CanNodeOf(const char* name, uint32_t nodeIdentifier, uint16_t nodeNumber)
        : TResource_CanNode_Base(name, nodeIdentifier, nodeNumber, Self::Class.nodeType, Self::Class.uploadGroup)
    {
        ConfigureClass(Self::Class);
    }
};

class TResource_CanNode_TORB_Bridge : public TResource_CanNodeOf<TResource_CanNode_TORB_Bridge> {
public:
    static constexpr const char* ClassName = "TResource_CanNode_TORB_Bridge";
    static constexpr const char* TokenName = "TORB bridge module";
    static const CanNodeClass Class;
    using TResource_CanNodeOf::TResource_CanNodeOf;
};

class TResource_CanNode_VK3NT8R5 : public TResource_CanNodeOf<TResource_CanNode_VK3NT8R5> {
public:
    static constexpr const char* ClassName = "TResource_CanNode_VK3NT8R5";
    static constexpr const char* TokenName = "VK3NT8R5 module";
    static const CanNodeClass Class;
    using TResource_CanNodeOf::TResource_CanNodeOf;
};

class TResource_CanNode_TORB_M3_UI128x64 : public TResource_CanNodeOf<TResource_CanNode_TORB_M3_UI128x64> {
public:
    static constexpr const char* ClassName = "TResource_CanNode_TORB_M3_UI128x64";
    static constexpr const char* TokenName = "TORB M3 UI 128x64 module";
    static const CanNodeClass Class;
    using TResource_CanNodeOf::TResource_CanNodeOf;
};

class TResource_CanNode_IdBusTermination : public TResource_CanNodeOf<TResource_CanNode_IdBusTermination> {
public:
    static constexpr const char* ClassName = "TResource_CanNode_IdBusTermination";
    static constexpr const char* TokenName = "IdBusTermination module";
    static const CanNodeClass Class;
    using TResource_CanNodeOf::TResource_CanNodeOf;
};

template <class Node>
class TResourceToken_CanNode : public TResourceToken {
public:
    explicit TResourceToken_CanNode(int32_t identifier = -1) : m_identifier(identifier)
    {
        if (identifier < 0) {
            SetName("%s", Node::TokenName);
        } else {
            SetName("%s, 0x%07X", Node::TokenName, static_cast<unsigned>(identifier));
        }
    }
    bool Matches(TResource_Base* resource) override
    {
        return IsExactly<Node>(resource) &&
               (m_identifier < 0 || static_cast<uint32_t>(m_identifier) == static_cast<Node*>(resource)->NodeIdentifier());
    }

private:
    int32_t m_identifier;
};

using TResourceToken_CanNode_TORB_Bridge = TResourceToken_CanNode<TResource_CanNode_TORB_Bridge>;
using TResourceToken_CanNode_VK3NT8R5 = TResourceToken_CanNode<TResource_CanNode_VK3NT8R5>;
using TResourceToken_CanNode_TORB_M3_UI128x64 = TResourceToken_CanNode<TResource_CanNode_TORB_M3_UI128x64>;
using TResourceToken_CanNode_IdBusTermination = TResourceToken_CanNode<TResource_CanNode_IdBusTermination>;
