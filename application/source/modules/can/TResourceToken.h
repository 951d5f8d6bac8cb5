// Requirement trees: a module driver names the resources it needs as a tree of
// tokens; the bus manager scores the tree against the resource tree and binds the
// chosen driver's tokens, and the driver takes typed pointers with ResourceLink.
#pragma once

#include <cstdint>
#include <typeinfo>

#include "modules/can/TResource_Base.h"
#include "platform/Console.h"

class TResourceToken {
public:
    static constexpr unsigned NameRoom = 50;

    TResourceToken();
    virtual ~TResourceToken();
    TResourceToken(const TResourceToken&) = delete;
    TResourceToken& operator=(const TResourceToken&) = delete;

    // True when the resource is exactly of the token's resource class (and, for
    // tokens with an identifier or a value, when that matches too).
    virtual bool Matches(TResource_Base* resource) = 0;

    const char* Name() const { return m_name; }
    TResource_Base* Bound() const { return m_bound; }
    void Bind(TResource_Base* resource) { m_bound = resource; }
    // Gives the bound resource back (claimed cleared, one reference released).
    void Unbind();

protected:
    void SetName(const char* format, ...) __attribute__((format(printf, 2, 3)));
    template <class R>
    static bool IsExactly(TResource_Base* resource)
    {
        return resource != nullptr && typeid(*resource) == typeid(R);
    }

    char m_name[NameRoom];
    TResource_Base* m_bound = nullptr;
};

// Any resource of one class.
template <class R>
class TResourceTokenOf : public TResourceToken {
public:
    bool Matches(TResource_Base* resource) override { return IsExactly<R>(resource); }
};

class TResourceToken_Can : public TResourceTokenOf<TResource_Can> {
public:
    TResourceToken_Can();
};

// One node of a requirement tree; a list is a node and its next siblings. The tree
// owns its children, siblings and tokens.
class TResourceTokenNode {
public:
    TResourceTokenNode(TResourceTokenNode* firstChild, TResourceTokenNode* nextSibling, TResourceToken* token);
    ~TResourceTokenNode();
    TResourceTokenNode(const TResourceTokenNode&) = delete;
    TResourceTokenNode& operator=(const TResourceTokenNode&) = delete;

    // Score of the list against the candidates from firstCandidate on (0: not
    // satisfied); with bind the tokens take their resources.
    static int32_t Match(TResourceTokenNode* list, TResource_Base* firstCandidate, bool bind, int32_t depth);
    static void Unbind(TResourceTokenNode* list);
    // The resource bound to the index-th token in pre-order, or null.
    static TResource_Base* Find(TResourceTokenNode* list, int32_t index);

    TResourceTokenNode* FirstChild() const { return m_firstChild; }
    TResourceTokenNode* NextSibling() const { return m_nextSibling; }
    TResourceToken* Token() const { return m_token; }

private:
    static TResource_Base* FindFrom(TResourceTokenNode* list, int32_t* index);

    TResourceTokenNode* m_firstChild;
    TResourceTokenNode* m_nextSibling;
    TResourceToken* m_token;
};

// Typed access to a bound resource: T names itself by T::ClassName.
namespace ResourceLink {
template <class T>
int Link(TResourceTokenNode* tree, int32_t index, T** out)
{
    TResource_Base* resource = TResourceTokenNode::Find(tree, index);
    if (resource == nullptr) return 0;
    if (typeid(*resource) != typeid(T)) {
        rtos::ConsolePrintf("ResourceLink type mismatch on type: %s\n", T::ClassName);
        return 0;
    }
    *out = static_cast<T*>(resource);
    return 1;
}
}  // namespace ResourceLink
