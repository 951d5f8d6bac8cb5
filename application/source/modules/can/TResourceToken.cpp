/*
 * Scores a requirement tree against the resource tree by recursive search and keeps the binding
 * that results. A binding is a pointer in the token, one reference on the resource and its claimed
 * flag; Unbind gives all three back, and so does deleting the token, so deleting a tree releases
 * what it still holds.
 */
#include "modules/can/TResourceToken.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

TResourceToken::TResourceToken()
{
    std::strcpy(m_name, "No token name set");
}

TResourceToken::~TResourceToken()
{
    Unbind();
}

void TResourceToken::SetName(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(m_name, sizeof m_name, format, arguments);
    va_end(arguments);
}

void TResourceToken::Unbind()
{
    if (m_bound == nullptr) return;
    TResource_Base* resource = m_bound;
    // Cleared first, because Release may delete the resource and the token must not keep a
    // dangling pointer.
    m_bound = nullptr;
    resource->SetClaimed(false);
    resource->Release(0);
}

TResourceToken_Can::TResourceToken_Can()
{
    SetName("Can bus");
}

TResourceTokenNode::TResourceTokenNode(TResourceTokenNode* firstChild, TResourceTokenNode* nextSibling,
                                       TResourceToken* token)
    : m_firstChild(firstChild), m_nextSibling(nextSibling), m_token(token)
{
}

TResourceTokenNode::~TResourceTokenNode()
{
    // Children go first, so their resources are released before the one this node's token holds.
    delete m_firstChild;
    delete m_nextSibling;
    delete m_token;
}

// Each matched token adds its depth: called with depth 1, a root with two matched children scores
// 1 + 2 + 2 = 5. Starting at depth 0 would make a lone match look like a failure.
int32_t TResourceTokenNode::Match(TResourceTokenNode* list, TResource_Base* firstCandidate, bool bind, int32_t depth)
{
    if (list == nullptr) return 0;
    int32_t score = 0;
    for (TResourceTokenNode* node = list; node != nullptr; node = node->m_nextSibling) {
        bool found = false;
        for (TResource_Base* candidate = firstCandidate; candidate != nullptr && !found;
             candidate = candidate->NextSibling()) {
            if (!node->m_token->Matches(candidate) || candidate->IsClaimed() || candidate->Poll() ||
                !candidate->IsEnabled()) {
                continue;
            }
            int32_t gained = depth;
            if (node->m_firstChild != nullptr) {
                if (candidate->FirstChild() == nullptr) continue;
                int32_t below = Match(node->m_firstChild, candidate->FirstChild(), bind, depth + 1);
                if (below == 0) continue;
                gained = below + depth;
            }
            score += gained;
            if (bind) {
                node->m_token->Bind(candidate);
                candidate->AddRef();
                // A shared resource stays unclaimed, so other trees can still match it.
                candidate->SetClaimed(candidate->IsExclusive());
            }
            found = true;
        }
        if (!found) {
            // One unmatched token fails the whole list, so bindings already made for its siblings
            // are undone.
            if (bind) Unbind(list);
            return 0;
        }
    }
    return score;
}

void TResourceTokenNode::Unbind(TResourceTokenNode* list)
{
    for (TResourceTokenNode* node = list; node != nullptr; node = node->m_nextSibling) {
        Unbind(node->m_firstChild);
        TResource_Base* bound = node->m_token->Bound();
        if (bound != nullptr && bound->IsClaimed() == bound->IsExclusive()) node->m_token->Unbind();
    }
}

TResource_Base* TResourceTokenNode::FindFrom(TResourceTokenNode* list, int32_t* index)
{
    for (TResourceTokenNode* node = list; node != nullptr; node = node->m_nextSibling) {
        // The hit leaves the index at -1, which tells the callers above that an unbound token was
        // found, not that the search should go on.
        if ((*index)-- == 0) return node->m_token->Bound();
        TResource_Base* below = FindFrom(node->m_firstChild, index);
        if (below != nullptr || *index < 0) return below;
    }
    return nullptr;
}

TResource_Base* TResourceTokenNode::Find(TResourceTokenNode* list, int32_t index)
{
    if (index < 0) return nullptr;
    return FindFrom(list, &index);
}
