/*
 * Tests how a tree of required resources is matched against the tree of existing ones, along with
 * reference counting and register access. A requirement is built from token nodes with N, and
 * Match walks it against the resource tree, either just scoring it or also binding each token to a
 * resource. Binding claims the resource, except for the bus root, which several requirements may
 * share, and deleting the requirement gives everything back. Link then fetches a bound resource by
 * its position in the requirement. The resource trees come from build(), which the tests call
 * inside a task.
 */
#include "modules/can/TResourceToken.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "modules/can/TResource_Base.h"
#include "tests/modules/can/CanFixture.h"

namespace {

// Node, Leaf and Other behave alike and differ in type alone, which is what a token looks for.
struct Node : TResource_Base {
    [[maybe_unused]] static constexpr const char* ClassName = "Node";
    explicit Node(uint32_t id) : TResource_Base(id) { SetName("node %x", static_cast<unsigned>(id)); }
};
struct Leaf : TResource_Base {
    static constexpr const char* ClassName = "Leaf";
    explicit Leaf(uint32_t id) : TResource_Base(id) { SetName("leaf %x", static_cast<unsigned>(id)); }
};
struct Other : TResource_Base {
    // Link prints this name when the bound resource is not of the type asked for.
    static constexpr const char* ClassName = "Other";
    explicit Other(uint32_t id) : TResource_Base(id) { SetName("other %x", static_cast<unsigned>(id)); }
};
// An image that may be still loading: its poll reports work pending, and so does
// every resource above it.
struct Loading : TResource_Base {
    explicit Loading(uint32_t id) : TResource_Base(id) { SetName("loading %x", static_cast<unsigned>(id)); }
    bool Poll() override { return loading; }
    // Set by a case after build(), so the tree starts with nothing pending.
    bool loading = false;
};

using NodeToken = TResourceTokenOf<Node>;
using LeafToken = TResourceTokenOf<Leaf>;
using OtherToken = TResourceTokenOf<Other>;
using LoadingToken = TResourceTokenOf<Loading>;

// Puts the token first, unlike the constructor, so that nested calls read from top to bottom. N(x,
// N(y, nullptr, N(z))) makes y and z children of x. The caller deletes the top node.
TResourceTokenNode* N(TResourceToken* token, TResourceTokenNode* children = nullptr, TResourceTokenNode* next = nullptr)
{
    return new TResourceTokenNode(children, next, token);
}

class ResourceTreeTest : public CanFixture {
public:
    // root: A {1, 2}, B {3, other 4, loading 5}
    void build()
    {
        // Each call makes a whole new tree, so claims and flags set in one case cannot reach the
        // next.
        root = new TResource_Can();
        root->AddRef();
        kept->push_back(root);
        a = new Node(0xA);
        b = new Node(0xB);
        // The order of adding matters: matching takes the first resource that fits, so a is tried
        // before b and leaf 1 before leaf 2.
        TResource_Base::AddChild(root, a);
        TResource_Base::AddChild(root, b);
        leaves[0] = new Leaf(1);
        leaves[1] = new Leaf(2);
        leaves[2] = new Leaf(3);
        TResource_Base::AddChild(a, leaves[0]);
        TResource_Base::AddChild(a, leaves[1]);
        TResource_Base::AddChild(b, leaves[2]);
        TResource_Base::AddChild(b, new Other(4));
        loading = new Loading(5);
        TResource_Base::AddChild(b, loading);
    }
    // The bound resources in pre-order, "-" for an unbound token.
    static void collect(TResourceTokenNode* list, std::vector<std::string>* names)
    {
        // Goes along the siblings and down into each one's children before the next. The positions
        // given to Find and Link count in this same order.
        for (TResourceTokenNode* node = list; node != nullptr; node = node->NextSibling()) {
            names->push_back(node->Token()->Bound() == nullptr ? "-" : node->Token()->Bound()->Name());
            collect(node->FirstChild(), names);
        }
    }
    static std::vector<std::string> bound(TResourceTokenNode* tree)
    {
        std::vector<std::string> names;
        collect(tree, &names);
        // A tree with nothing bound becomes an empty list and equals the {} of the cases. One
        // bound in part keeps its "-" entries and so fails the comparison.
        if (std::all_of(names.begin(), names.end(), [](const std::string& n) { return n == "-"; })) names.clear();
        return names;
    }

    // The trees of earlier cases stay reachable to the end of the program.
    static inline std::vector<TResource_Base*>* kept = new std::vector<TResource_Base*>();
    TResource_Base* root = nullptr;
    TResource_Base* a = nullptr;
    TResource_Base* b = nullptr;
    TResource_Base* leaves[3] = {};
    Loading* loading = nullptr;
};

TEST_F(ResourceTreeTest, RequirementTreesScoreAndBind)
{
    struct Case {
        const char* what;
        // A function instead of a finished tree, so that tokens are made when the case runs and
        // deleted at its end.
        std::function<TResourceTokenNode*()> requirement;
        std::function<void(ResourceTreeTest&)> before;
        // Each token counts its depth, with the root at 1: root, node and leaf give 1 + 2 + 3 = 6,
        // and a second leaf adds 3 more for 9. If one part cannot be met the whole score is 0.
        int32_t score;
        std::vector<std::string> binds;
    };
    auto nothing = [](ResourceTreeTest&) {};
    const std::vector<Case> cases = {
        {"empty list", [] { return nullptr; }, nothing, 0, {}},
        {"bus root", [] { return N(new TResourceToken_Can()); }, nothing, 1, {"Can resource"}},
        {"nested leaf",
         [] { return N(new TResourceToken_Can(), N(new NodeToken(), N(new LeafToken()))); }, nothing, 6,
         {"Can resource", "node a", "leaf 1"}},
        {"two leaves of one node",
         [] { return N(new TResourceToken_Can(), N(new NodeToken(), N(new LeafToken(), nullptr, N(new LeafToken())))); },
         nothing, 9, {"Can resource", "node a", "leaf 1", "leaf 2"}},
        {"the node that has the other",
         [] { return N(new TResourceToken_Can(), N(new NodeToken(), N(new OtherToken()))); }, nothing, 6,
         {"Can resource", "node b", "other 4"}},
        {"claimed node: the next one, root shared",
         [] { return N(new TResourceToken_Can(), N(new NodeToken(), N(new LeafToken()))); },
         [](ResourceTreeTest& t) { t.a->SetClaimed(true); }, 6, {"Can resource", "node b", "leaf 3"}},
        {"claimed and disabled",
         [] { return N(new TResourceToken_Can(), N(new NodeToken(), N(new LeafToken()))); },
         [](ResourceTreeTest& t) {
             // Node a is taken and the one leaf of b is disabled, so no node with a usable leaf is
             // left.
             t.a->SetClaimed(true);
             t.leaves[2]->SetEnabled(false);
         },
         0, {}},
        {"the loading image", [] { return N(new TResourceToken_Can(), N(new NodeToken(), N(new LoadingToken()))); },
         nothing, 6, {"Can resource", "node b", "loading 5"}},
        {"an image still loading holds the whole tree",
         [] { return N(new TResourceToken_Can(), N(new NodeToken(), N(new LeafToken()))); },
         [](ResourceTreeTest& t) { t.loading->loading = true; }, 0, {}},
    };
    ASSERT_TRUE(inTask([&] {
        for (const Case& c : cases) {
            build();
            c.before(*this);
            TResourceTokenNode* tree = c.requirement();
            // The third argument decides whether tokens are bound, and the last is the depth at
            // which counting starts.
            EXPECT_EQ(TResourceTokenNode::Match(tree, root, false, 1), c.score) << c.what;
            EXPECT_TRUE(bound(tree).empty()) << c.what;  // scoring binds nothing
            EXPECT_EQ(TResourceTokenNode::Match(tree, root, true, 1), c.score) << c.what;
            EXPECT_EQ(bound(tree), c.binds) << c.what;
            // Cases with score 0 bind nothing, and their last position would be -1.
            if (c.score > 0) {
                EXPECT_FALSE(root->IsClaimed()) << c.what;
                TResource_Base* last = TResourceTokenNode::Find(tree, static_cast<int32_t>(c.binds.size()) - 1);
                // When the root is the last one bound it stays unclaimed; a node or leaf must be
                // claimed.
                EXPECT_EQ(last->IsClaimed(), last != root) << c.what;
            }
            delete tree;
            EXPECT_FALSE(leaves[0]->IsClaimed()) << c.what;  // destroying the tree unbinds
        }
    }));
}

TEST_F(ResourceTreeTest, TwoDriversShareTheRootButNotALeaf)
{
    ASSERT_TRUE(inTask([&] {
        build();
        // Just node b has an Other, so two of these requirements cannot be met at once.
        auto want = [] { return N(new TResourceToken_Can(), N(new NodeToken(), N(new OtherToken()))); };
        TResourceTokenNode* first = want();
        TResourceTokenNode* second = want();
        EXPECT_EQ(TResourceTokenNode::Match(first, root, true, 1), 6);
        EXPECT_EQ(TResourceTokenNode::Match(second, root, true, 1), 0);
        TResourceTokenNode* third = N(new TResourceToken_Can());
        // The root can still be bound while the first requirement holds it, because it is shared.
        EXPECT_EQ(TResourceTokenNode::Match(third, root, true, 1), 1);
        delete third;
        int32_t before = root->References();
        delete first;
        // Each bound root token holds one reference, returned when its tree is deleted.
        EXPECT_EQ(root->References(), before - 1);
        // A tree that failed to match can be tried again: with the first one gone, node b and its
        // child are free.
        EXPECT_EQ(TResourceTokenNode::Match(second, root, true, 1), 6);
        delete second;
    }));
}

TEST_F(ResourceTreeTest, LinksAndReleases)
{
    ASSERT_TRUE(inTask([&] {
        build();
        TResourceTokenNode* tree = N(new TResourceToken_Can(), N(new NodeToken(), N(new LeafToken())));
        ASSERT_GT(TResourceTokenNode::Match(tree, root, true, 1), 0);
        Leaf* leaf = nullptr;
        // Position 2 is the leaf: 0 is the root and 1 the node.
        EXPECT_EQ(ResourceLink::Link(tree, 2, &leaf), 1);
        EXPECT_EQ(leaf, leaves[0]);
        Other* other = nullptr;
        // A position beyond the tree returns 0 without a message. This must be checked before the
        // wrong type below, since the console keeps its text.
        EXPECT_EQ(ResourceLink::Link(tree, 9, &other), 0);
        EXPECT_EQ(console().find("ResourceLink type mismatch"), std::string::npos);
        EXPECT_EQ(ResourceLink::Link(tree, 2, &other), 0);
        EXPECT_NE(console().find("ResourceLink type mismatch on type: Other\n"), std::string::npos);
        EXPECT_EQ(other, nullptr);
        delete tree;

        // Releasing a node's last child deletes the unreferenced node too.
        int32_t live = TResource_Base::LiveResources();
        TResource_Base* only = new Node(0xC);
        TResource_Base::AddChild(root, only);
        TResource_Base* child = new Leaf(6);
        TResource_Base::AddChild(only, child);
        only->Release(0);  // the parent link's reference: still has a child
        EXPECT_EQ(TResource_Base::LiveResources(), live + 2);
        // With its parent's reference already given up, the child was all that kept the parent, so
        // both go and the count is back at its start.
        child->Release(0);
        EXPECT_EQ(TResource_Base::LiveResources(), live);
        // Node a loses both leaves but stays, because its own reference has not been released.
        leaves[1]->Release(0);
        leaves[0]->Release(0);
        EXPECT_EQ(a->FirstChild(), nullptr);
        b->Release(0);  // still has children: stays
        // One release more than there were references: it is reported on the console instead of
        // deleting the node under its children. The name in the message is the identifier in hex.
        b->Release(0);
        EXPECT_NE(console().find("Resource b detach overrun !\n"), std::string::npos);
    }));
}

TEST_F(ResourceTreeTest, RegisterAccessRetriesBoundedAndVerifies)
{
    fit("wash");
    ASSERT_TRUE(inTask([&] {
        // Needs no place in the tree, as registers are reached by identifier: 0xC000000 with
        // register 0x030 is written at 0xC000030 and read back at 0xC000031.
        Leaf node(0xC000000);
        const uint8_t value[1] = {5};
        // The first read-back returns a wrong value, which forces one more round of write and
        // check.
        board().Node(0xC000000)->faults.badReadBacks = 1;
        EXPECT_TRUE(node.WriteRegister(0x030, value, 1, true));
        EXPECT_EQ(framesWithId(0xC000030).size(), 2u);  // written again after one bad read-back
        EXPECT_EQ(framesWithId(0xC000031).size(), 4u);  // two reads, each a request and a reply

        board().Node(0xC000000)->faults.silent = true;
        double start = now();
        EXPECT_FALSE(node.WriteRegister(0x030, value, 1, true));
        uint8_t data[2] = {0xAA, 0xBB};
        EXPECT_FALSE(node.ReadRegister(0x003, data, 2));
        // A failed read clears the buffer, so the caller cannot take the old 0xAA for a register
        // value.
        EXPECT_EQ(data[0], 0);
        // The bound covers the failed write and the failed read together, so neither may retry
        // without end.
        EXPECT_LT(now() - start, 2.0);

        // A disabled resource refuses the read and clears the buffer in the same way.
        node.SetEnabled(false);
        data[0] = 0xAA;
        EXPECT_FALSE(node.ReadRegister(0x003, data, 2));
        EXPECT_EQ(data[0], 0);
    }));
}

}  // namespace
