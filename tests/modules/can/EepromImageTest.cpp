/*
 * Checks how a node's EEPROM image is loaded, formatted, changed and refused, using simulated
 * module nodes. A test fits the nodes, applies any damage, and only then calls createNodes, so
 * that the first load already meets the damage. settle lets virtual time run until the image has
 * no work left. Reads and writes of entries run in a task through inTask, and written entries stay
 * pending until writeRequested is set. The results are seen from three sides: the resource's own
 * answers, the raw bytes in the node, and the console or error list.
 */
#include "modules/can/TResource_Eeprom.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/errors/ErrorList.h"
#include "tests/modules/can/NodeFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class EepromImageTest : public NodeFixture {
protected:
    // Gives null once the image has been taken out of the tree, as happens after a failed first
    // write.
    TResource_Eeprom* image(uint32_t base) { return node(base)->InternalEeprom(); }
    // Runs until the image's first load has ended and nothing is pending.
    bool settle(uint32_t base, double limit = 30.0)
    {
        // A missing image also ends the wait, so a true result does not promise that image(base)
        // can be used.
        runUntil([&] { return image(base) == nullptr || !image(base)->Poll(); }, now() + limit);
        // Asked again because runUntil may have stopped at the limit with work still pending.
        return image(base) == nullptr || !image(base)->Poll();
    }
    // Copies the raw bytes from the node model, past the image resource. The length must not
    // exceed the size of the EEPROM.
    Bytes stored(uint32_t base, size_t length)
    {
        const std::vector<uint8_t>& eeprom = board().Node(base)->Eeprom();
        return Bytes(eeprom.begin(), eeprom.begin() + static_cast<long>(length));
    }
    Bytes entry(uint32_t base, int32_t id, int32_t size, bool reverse = false)
    {
        // The 0xEE filling makes bytes that ReadEntry did not write stand out in a comparison.
        Bytes buffer(static_cast<size_t>(size), 0xEE);
        int32_t length = -1;
        bool found = false;
        inTask([&] { found = image(base)->ReadEntry(id, buffer.data(), &length, size, reverse); });
        // An entry that was not found gives an empty vector, which no expected value in these
        // tests equals.
        return found ? buffer : Bytes{};
    }
};

TEST_F(EepromImageTest, FactoryImageGivesTheIdentityChildren)
{
    fit("wash");
    createNodes();
    ASSERT_TRUE(settle(0xC000000));
    TResource_Eeprom* bridge = image(0xC000000);
    EXPECT_TRUE(bridge->IsValid());
    ASSERT_NE(bridge->ModuleType(), nullptr);
    EXPECT_EQ(bridge->ModuleType()->Value(), 8u);
    EXPECT_STREQ(bridge->ModuleType()->Name(), "Module: 8 (Pan/tilt module)");
    ASSERT_NE(bridge->PartNumber(), nullptr);
    EXPECT_STREQ(bridge->PartNumber()->Name(), "Part number: 86420370");
    EXPECT_EQ(entry(0xC000000, 0x801, 2), (Bytes{0x12, 0x34}));
    // Asking for more than the entry holds fills up with zeros, and the reversal covers the full
    // size: 12 34 becomes 12 34 00 00 and then 00 00 34 12.
    EXPECT_EQ(entry(0xC000000, 0x801, 4, true), (Bytes{0x00, 0x00, 0x34, 0x12}));
    ASSERT_TRUE(settle(0xC200000));
    EXPECT_STREQ(image(0xC200000)->ModuleType()->Name(), "Module: 4 (CMY module)");
    EXPECT_STREQ(image(0xC200000)->PartNumber()->Name(), "Part number: 73916107");

    // A driver's tree binds only to the module its identity tokens name.
    ASSERT_TRUE(inTask([&] {
        // Built from the inside out: the CAN token is the root, then come the bridge and its
        // internal EEPROM, with module type and part number side by side beneath it.
        auto tree = [](uint32_t type, uint32_t part) {
            return new TResourceTokenNode(
                new TResourceTokenNode(
                    new TResourceTokenNode(
                        new TResourceTokenNode(nullptr, new TResourceTokenNode(nullptr, nullptr, new TResourceToken_EepromToken_PartNumber(part)),
                                               new TResourceToken_EepromToken_Module(type)),
                        nullptr, new TResourceTokenEeprom_Internal()),
                    nullptr, new TResourceToken_CanNode_TORB_Bridge()),
                nullptr, new TResourceToken_Can());
        };
        TResourceTokenNode* right = tree(8, 86420370);
        // Only the last digit of the part number differs, so the module type alone must not be
        // enough for a match.
        TResourceTokenNode* wrong = tree(8, 86420371);
        EXPECT_GT(TResourceTokenNode::Match(right, root_, false, 1), 0);
        EXPECT_EQ(TResourceTokenNode::Match(wrong, root_, false, 1), 0);
        delete right;
        delete wrong;
    }));
}

TEST_F(EepromImageTest, BlankEepromIsFormattedToTheEmptyImage)
{
    fit("wash");
    board().Node(0xC100000)->BlankEeprom();
    createNodes();
    ASSERT_TRUE(settle(0xC100000));
    EXPECT_EQ(stored(0xC100000, 10), (Bytes{0x01, 0x00, 0x00, 0x08, 0xFD, 0xF9, 0xFF, 0xFF, 0xFF, 0xFF}));
    // A blank EEPROM is reported as a read error on the console, yet the image ends up valid. It
    // merely has no identity, because formatting does not invent one.
    EXPECT_TRUE(image(0xC100000)->IsValid());
    EXPECT_EQ(image(0xC100000)->ModuleType(), nullptr);
    EXPECT_NE(console().find("0xC100000 - Internal eeprom: Error reading eeprom data structure.\n"), std::string::npos);
}

TEST_F(EepromImageTest, EntriesWrittenByADriverReadBackAfterTheNodesRestart)
{
    fit("wash");
    createNodes();
    ASSERT_TRUE(settle(0xC200000));
    const uint8_t calibration[5] = {0x01, 0x80, 0x7F, 0x00, 0xFE};
    const uint8_t replaced[2] = {0xAB, 0xCD};
    ASSERT_TRUE(inTask([&] {
        image(0xC200000)->WriteEntry(0x901, calibration, 5, false);
        image(0xC200000)->WriteEntry(0x902, calibration, 3, false);
        // Shorter than the first write of 0x902, so the later read also shows that nothing of the
        // three older bytes remains.
        image(0xC200000)->WriteEntry(0x902, replaced, 2, false);  // the second write wins
        // Set after the last WriteEntry, so that one request covers all the entries.
        image(0xC200000)->writeRequested = 1;
    }));
    EXPECT_EQ(entry(0xC200000, 0x902, 2), (Bytes{0xAB, 0xCD}));  // pending, before the merge
    ASSERT_TRUE(settle(0xC200000));
    EXPECT_TRUE(image(0xC200000)->IsValid());

    // The node models start again from their files, and a new node resource loads them.
    ASSERT_TRUE(inTask([&] { node(0xC200000)->Release(1); }));
    // The old list is emptied before createNodes, so the checks below look at the new node
    // resources and what those loaded.
    nodes_.clear();
    fit("wash");
    createNodes();
    ASSERT_TRUE(settle(0xC200000));
    EXPECT_EQ(entry(0xC200000, 0x901, 5), (Bytes{0x01, 0x80, 0x7F, 0x00, 0xFE}));
    EXPECT_EQ(entry(0xC200000, 0x902, 2), (Bytes{0xAB, 0xCD}));
    // The identity from the factory image is still there: merging the driver's entries did not
    // drop it.
    EXPECT_EQ(image(0xC200000)->PartNumber()->Value(), 73916107u);
}

TEST_F(EepromImageTest, BadChecksumGivesNoIdentityAndRaisesTheError)
{
    fit("wash");
    board().Node(0xC100000)->CorruptEeprom();
    createNodes();
    // The id is attached before settle, so that the failing load has an error to raise.
    ASSERT_TRUE(inTask([&] { image(0xC100000)->SetErrorId(111); }));
    ASSERT_TRUE(settle(0xC100000));
    EXPECT_FALSE(image(0xC100000)->IsValid());
    EXPECT_EQ(image(0xC100000)->ModuleType(), nullptr);
    EXPECT_EQ(image(0xC100000)->PartNumber(), nullptr);
    EXPECT_TRUE(ErrorList::IsErrorActive(111));
    EXPECT_EQ(childNames(image(0xC100000)), std::vector<std::string>{});
}

TEST_F(EepromImageTest, AnImageWithABadChecksumNeverShowsItsIdentity)
{
    // The identity entries count only after the checksum: with this node alone nothing
    // is added to the tree while its image loads, not even for a moment.
    std::vector<sim::NodeConfig> configs;
    ASSERT_TRUE(sim::FixtureNodeSet("wash", &configs));
    // Other nodes would load good images and add their identities to the tree, which would hide
    // what this node does.
    std::erase_if(configs, [](const sim::NodeConfig& config) { return config.base != 0xC100000; });
    board().FitNodes(configs);
    board().Node(0xC100000)->CorruptEeprom();
    createNodes();
    // Cleared after createNodes, so that only changes made while the image loads are counted.
    ASSERT_TRUE(inTask([] { TResource_Base::ClearTreeChanged(); }));
    ASSERT_TRUE(settle(0xC100000));
    EXPECT_FALSE(image(0xC100000)->IsValid());
    EXPECT_FALSE(TResource_Base::TreeChanged());
}

// An image longer than the EEPROM holds would be stored cut: it is refused.
TEST_F(EepromImageTest, OverlongImageIsRefusedAndRaisesTheError)
{
    fit("wash");
    createNodes();
    ASSERT_TRUE(settle(0xC000000));
    // 0x400 is 1024 bytes, taken before the writes to show that the refused image changed none of
    // them.
    Bytes before = stored(0xC000000, 0x400);
    ASSERT_TRUE(inTask([&] {
        image(0xC000000)->SetErrorId(109);
        uint8_t data[15] = {};
        // 60 entries of 15 bytes are 900 bytes of data alone; the identity entries and what the
        // format needs for each entry come on top.
        for (int32_t id = 0x900; id < 0x900 + 60; ++id) image(0xC000000)->WriteEntry(id, data, 15, false);
        image(0xC000000)->writeRequested = 1;
    }));
    ASSERT_TRUE(settle(0xC000000));
    EXPECT_NE(console().find("0xC000000 - Internal eeprom: Error synchronizing eeprom data.\n"), std::string::npos);
    EXPECT_TRUE(ErrorList::IsErrorActive(109));
    EXPECT_EQ(stored(0xC000000, 0x400), before);
}

TEST_F(EepromImageTest, FailuresOfTheNodeEndInAnErrorNotAHang)
{
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers, which can also
        // be compared.
        void (*fault)(sim::ModuleNode&);
        bool valid;
        const char* line;
    };
    const Case cases[] = {
        {"silent node", [](sim::ModuleNode& n) { n.faults.silent = true; }, false, "Error reading eeprom data structure."},
        {"rejected confirmation", [](sim::ModuleNode& n) {
             // The blank EEPROM makes the image write at once in order to format it, and that
             // write meets the rejected confirmation.
             n.BlankEeprom();
             n.faults.rejectConfirmation = true;
         },
         false, "Error synchronizing eeprom data."},
    };
    fit("wash");
    // Comparing the function pointers picks the node: the first case goes to 0xC100000, the other
    // to 0xC200000. Both faults are in place before the nodes are created.
    for (const Case& c : cases) c.fault(*board().Node(cases[0].fault == c.fault ? 0xC100000 : 0xC200000));
    createNodes();
    ASSERT_TRUE(inTask([&] {
        image(0xC100000)->SetErrorId(110);
        image(0xC200000)->SetErrorId(112);
    }));
    // A fixed time instead of settle: both images must have given up by themselves within 120
    // virtual seconds.
    runFor(120.0);
    for (uint32_t base : {0xC100000u, 0xC200000u}) {
        TResource_Eeprom* loaded = image(base);
        // Either image may have left the tree by now; one that is still there must be idle and
        // invalid.
        if (loaded != nullptr) {
            EXPECT_FALSE(loaded->Poll()) << base;
            EXPECT_FALSE(loaded->IsValid()) << base;
        }
    }
    EXPECT_TRUE(ErrorList::IsErrorActive(110));
    EXPECT_TRUE(ErrorList::IsErrorActive(112));
    EXPECT_NE(console().find(cases[0].line), std::string::npos);
    EXPECT_NE(console().find(cases[1].line), std::string::npos);
    // A failed first write after a blank EEPROM takes the image out of the tree.
    EXPECT_EQ(image(0xC200000), nullptr);
}

}  // namespace
