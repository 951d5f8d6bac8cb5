/*
 * Follows node resources from creation through polling to loss and release, on the simulated board
 * set "wash". Each test fits the nodes, sets faults on them where it needs them, and then calls
 * createNodes, which builds one resource with a running task per fitted node. From there the node
 * tasks do the work while the test lets simulated time pass and looks at names, versions, miss
 * counts and the error list.
 */
#include "modules/can/TResource_CanNode_Base.h"

#include <gtest/gtest.h>

#include "framework/errors/ErrorList.h"
#include "platform/Tasks.h"
#include "tests/modules/can/NodeFixture.h"

namespace {

class NodeResourceTest : public NodeFixture {};

TEST_F(NodeResourceTest, EveryNodeGetsItsResourceTaskAndChildren)
{
    fit("wash");
    createNodes();
    ASSERT_EQ(nodes_.size(), 4u);
    // The resource shows a name of its own making; the name given to the constructor turns up as
    // the task name instead.
    EXPECT_STREQ(node(0xC000000)->Name(), "0xC000000 - TORB bridge module");
    EXPECT_STREQ(node(0x200000)->Name(), "0x0200000 - TORB M3 UI 128x64 module");
    EXPECT_TRUE(childNames(node(0x200000)).empty());
    EXPECT_STREQ(node(0xC100000)->Name(), "0xC100000 - VK3NT8R5 module");
    // Task names end after 15 characters, so "TORB bridge c000000:..." is cut to this.
    EXPECT_STREQ(rtos::TaskName(node(0xC000000)->task()), "TORB bridge c00");
    EXPECT_EQ(rtos::TaskPriority(node(0xC000000)->task()), 127u);
    EXPECT_EQ(rtos::TaskStackSize(node(0xC000000)->task()), 4096u);
    EXPECT_EQ(childNames(node(0xC000000)),
              (std::vector<std::string>{"0xC000000 - Internal eeprom", "temperature C000007 #1", "motor C010000 #1",
                                        "motor C011000 #2", "fan C080000 #1", "fan C081000 #2", "fan C082000 #3",
                                        "fan C083000 #4", "temperature C060000 #2", "temperature C061000 #3",
                                        "temperature C062000 #4", "ballast C0B0000 #0"}));
    std::vector<std::string> board = childNames(node(0xC200000));
    ASSERT_EQ(board.size(), 12u);
    EXPECT_EQ(board[0], "0xC200000 - Internal eeprom");
    EXPECT_EQ(board[8], "motor C216000 #7");
    EXPECT_EQ(board[11], "fan C282000 #3");

    // The limit is a point on the simulated clock, not a duration, which is why later waits add
    // now(). A timeout is not reported here but shows up in the expectations below.
    runUntil([&] { return node(0xC000000)->IsSettled() && node(0xC100000)->IsSettled() && node(0xC200000)->IsSettled(); }, 5.0);
    const TResource_CanNode_Base* bridge = node(0xC000000);
    EXPECT_TRUE(bridge->IsSettled());
    EXPECT_EQ(bridge->BootLoaderVersion().word, 1);
    EXPECT_EQ(bridge->BootLoaderVersion().revision, 37u);
    EXPECT_TRUE(bridge->BootLoaderVersion().flag);
    EXPECT_EQ(bridge->ApplicationVersion().revision, 75u);
    EXPECT_EQ(node(0xC100000)->ApplicationVersion().revision, 106u);
    runUntil([&] { return node(0x200000)->IsSettled(); }, 5.0);
    EXPECT_EQ(node(0x200000)->BootLoaderVersion().revision, 121u);
    EXPECT_EQ(node(0x200000)->ApplicationVersion().revision, 0x01000035u);
    EXPECT_EQ(bridge->ItemInformation(7)[0], 8);
    EXPECT_TRUE(bridge->IsStatusBlocked());  // until the upload machine saw the application run
    EXPECT_TRUE(framesWithId(0xC000000).size() > 0);
}

TEST_F(NodeResourceTest, VersionFormsAndChanges)
{
    fit("wash");
    board().Node(0xC100000)->faults.shortVersion = true;
    board().Node(0xC200000)->faults.versionChanges = true;
    createNodes();
    // A fixed time instead of a wait for a condition, because the test must also show that one
    // node has not settled by then.
    runFor(3.0);
    EXPECT_TRUE(node(0xC100000)->IsSettled());
    // A short version answer is accepted and settles the node: the word is there, while revision
    // and flag read as 0 and false.
    EXPECT_EQ(node(0xC100000)->ApplicationVersion().word, 1);
    EXPECT_EQ(node(0xC100000)->ApplicationVersion().revision, 0u);
    EXPECT_FALSE(node(0xC100000)->ApplicationVersion().flag);
    EXPECT_FALSE(node(0xC200000)->IsSettled());  // a changing version keeps it polling
}

TEST_F(NodeResourceTest, ASilentNodeIsLostOnTheEleventhMissAndFoundAgain)
{
    fit("wash");
    createNodes();
    TResource_CanNode_Base* bridge = node(0xC000000);
    bridge->SetLostErrorId(149);
    // The firmware validation permits the settled node, as the bus manager will.
    runUntil([&] { return bridge->IsSettled(); }, 5.0);
    // The target group is static and so shared by all nodes, while the permission below is given
    // to this one.
    TResource_CanNode_Base::SetUploadTargetGroup(0);
    bridge->SetUploadPermitted(true);
    runUntil([&] { return bridge->ApplicationRunning() && !bridge->IsStatusBlocked(); }, now() + 5.0);
    ASSERT_FALSE(bridge->IsStatusBlocked());
    runFor(2.0);
    board().Node(0xC000000)->faults.silent = true;
    // Stops exactly at the tenth miss to show that the error is not raised yet. The next miss
    // raises it, and the count stays at 10 instead of going on to 11.
    runUntil([&] { return bridge->Misses() == 10; }, now() + 30.0);
    EXPECT_FALSE(ErrorList::IsErrorActive(149));
    runUntil([&] { return ErrorList::IsErrorActive(149); }, now() + 5.0);
    EXPECT_TRUE(ErrorList::IsErrorActive(149));
    EXPECT_EQ(bridge->Misses(), 10);
    EXPECT_FALSE(bridge->ApplicationRunning());
    board().Node(0xC000000)->faults.silent = false;
    // Once the node answers again the error clears and the count starts from 0.
    runUntil([&] { return !ErrorList::IsErrorActive(149); }, now() + 5.0);
    EXPECT_FALSE(ErrorList::IsErrorActive(149));
    EXPECT_EQ(bridge->Misses(), 0);
}

// A node dropped while its task is inside a bus exchange: the task ends first, the
// node and its children are freed once, and the bus's read lock is free again.
TEST_F(NodeResourceTest, ANodeReleasedWhileItsTaskReadsIsFreedOnceAfterItsTaskEnded)
{
    fit("wash");
    // Silence makes each read run through all its attempts, so the task spends its time inside
    // exchanges when the release comes.
    board().Node(0xC000000)->faults.silent = true;
    createNodes();
    TResource_CanNode_Base* bridge = node(0xC000000);
    runFor(0.5);
    int32_t live = TResource_Base::LiveResources();
    int32_t result = -1;
    ASSERT_TRUE(inTask([&] {
        bridge->Release(1);
        uint8_t data[5];
        uint32_t length = 5;
        // Reading another node from this task shows that the lock is free: had the ended task kept
        // it, this read could not succeed.
        result = bus_->Read(0xC100000, data, &length);
    }));
    // The bridge is the first entry, and its pointer is stale after the release.
    nodes_.erase(nodes_.begin());
    EXPECT_EQ(result, KDBus::Ok);
    // The bridge, its image with no identity yet, and its eleven other children.
    EXPECT_EQ(TResource_Base::LiveResources(), live - 13);
    EXPECT_EQ(console().find("detach overrun"), std::string::npos);
    EXPECT_EQ(root_->FirstChild(), node(0xC100000));
}

}  // namespace
