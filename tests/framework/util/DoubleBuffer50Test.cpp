/*
 * Checks a buffer that holds a frame of up to 50 bytes and compares it with the frame before. With
 * a callback set, a write that is taken disarms the buffer, and later writes leave the frame alone
 * until arm() is called. The compare flag decides whether compare() reports every slot as changed
 * or just those that differ. Each case gets a fresh buffer inside a task.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "framework/util/DoubleBuffer50.h"
#include "tests/support/VirtualTimeFixture.h"

namespace {

// Lengths passed to the callback, in order; global because the callback is a plain function
// without a context argument.
std::vector<uint32_t> g_notified;

void recordChange(uint32_t length)
{
    g_notified.push_back(length);
}

// Runs each case in a task, as the producer and the decoder do.
class DoubleBuffer50Test : public VirtualTimeFixture {
protected:
    void inTask(const std::function<void(DoubleBuffer50&)>& body)
    {
        g_notified.clear();
        bool done = false;
        spawn("BufferTest", 127, [&] {
            DoubleBuffer50 buffer;
            body(buffer);
            done = true;
        });
        // The condition guards against a body that blocks: without it the test would go on as if
        // the checks had run.
        ASSERT_EQ(rtos::emulation::RunResult::ConditionMet, runUntil([&] { return done; }, 1.0));
    }

    // The slots that compare() reports as changed, over the first count slots.
    static std::vector<uint32_t> changed(DoubleBuffer50& buffer, uint32_t count)
    {
        std::vector<uint32_t> slots;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t byte = 0;
            // The return value tells whether the slot counts as changed; the slot's current byte
            // comes back through the reference.
            if (buffer.compare(i, byte)) {
                slots.push_back(i);
            }
        }
        return slots;
    }
};

TEST_F(DoubleBuffer50Test, FollowsTheConsumerCycle)
{
    inTask([](DoubleBuffer50& buffer) {
        // Fresh: every slot counts as changed.
        EXPECT_EQ(50u, changed(buffer, 50).size());
        buffer.setCallback(recordChange);

        const uint8_t first[] = {10, 20, 30, 40};
        buffer.write(first, 4);
        EXPECT_EQ(std::vector<uint32_t>{4}, g_notified);
        EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), changed(buffer, 4));
        uint8_t byte = 0;
        buffer.compare(2, byte);
        EXPECT_EQ(30, byte);

        buffer.setCompareFlag(false);
        // The first frame against the zeroed buffer before it.
        EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), changed(buffer, 50));
        buffer.arm();

        // Differs from the first frame in slot 1 alone, 20 against 21. The arm() above is what
        // lets this frame be taken.
        const uint8_t second[] = {10, 21, 30, 40};
        buffer.write(second, 4);
        EXPECT_EQ((std::vector<uint32_t>{4, 4}), g_notified);
        EXPECT_EQ(std::vector<uint32_t>{1}, changed(buffer, 50));

        buffer.setCompareFlag(true);
        EXPECT_EQ(50u, changed(buffer, 50).size());
    });
}

TEST_F(DoubleBuffer50Test, AWriteWhileDisarmedKeepsTheFrameButStillNotifies)
{
    inTask([](DoubleBuffer50& buffer) {
        buffer.setCallback(recordChange);
        const uint8_t first[] = {1, 2, 3};
        const uint8_t second[] = {9, 9, 9, 9, 9};
        buffer.write(first, 3);
        buffer.write(second, 5);
        // The second notification carries 3, the length of the frame kept, and not the 5 bytes
        // offered.
        EXPECT_EQ((std::vector<uint32_t>{3, 3}), g_notified);

        uint8_t out[50] = {};
        EXPECT_EQ(3u, buffer.read(out));
        EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 0}), std::vector<uint8_t>(out, out + 4));
        buffer.setCompareFlag(false);
        EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), changed(buffer, 50));
    });
}

TEST_F(DoubleBuffer50Test, WithoutCallbackEveryWriteIsTaken)
{
    inTask([](DoubleBuffer50& buffer) {
        const uint8_t first[] = {1, 2};
        const uint8_t second[] = {7};
        buffer.write(first, 2);
        buffer.write(second, 1);
        uint8_t out[50] = {};
        // The second write replaces the first, length included, with no arm() between them.
        EXPECT_EQ(1u, buffer.read(out));
        EXPECT_EQ(7, out[0]);
        EXPECT_TRUE(g_notified.empty());
    });
}

TEST_F(DoubleBuffer50Test, KeepsAtMostFiftyBytes)
{
    inTask([](DoubleBuffer50& buffer) {
        buffer.setCallback(recordChange);
        uint8_t frame[80];
        // Each slot holds its index plus one, so the last byte kept, in slot 49, is 50, and a 51
        // in out[50] would betray a copy past the limit.
        for (uint8_t i = 0; i < 80; ++i) {
            frame[i] = static_cast<uint8_t>(i + 1);
        }
        buffer.write(frame, 80);
        EXPECT_EQ(std::vector<uint32_t>{50}, g_notified);

        uint8_t out[60] = {};
        EXPECT_EQ(50u, buffer.read(out));
        EXPECT_EQ(50, out[49]);
        EXPECT_EQ(0, out[50]);

        // A nonzero start shows that compare() clears the byte for a slot out of range as well as
        // returning false.
        uint8_t byte = 0xAA;
        EXPECT_FALSE(buffer.compare(50, byte));
        EXPECT_EQ(0, byte);
    });
}

}  // namespace
