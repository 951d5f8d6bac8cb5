// The timed-event queue against a plain ordered map: random adds at few instants
// (many ties), removals of pending, run and never-issued names, and takes of the
// first event, in one long mixed sequence.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "platform/detail/EventQueue.h"

using rtos::detail::EventQueue;

TEST(EventQueueTest, FollowsAnOrderedMapThroughAddsRemovalsAndTakes)
{
    EventQueue queue;
    std::map<std::pair<uint64_t, uint64_t>, int> model;  // (when, sequence) -> tag
    std::map<int, EventQueue::Id> ids;                    // tag -> name, pending or not
    std::mt19937 random(7);
    uint64_t sequence = 0;
    int tags = 0;
    std::vector<int> ran;
    std::vector<int> expected;
    for (int step = 0; step < 20000; ++step) {
        const unsigned choice = random() % 10;
        if (choice < 5) {
            const uint64_t when = random() % 16;
            const int tag = tags++;
            ids[tag] = queue.add(when, ++sequence, [&ran, tag] { ran.push_back(tag); }, nullptr);
            model[{when, sequence}] = tag;
        } else if (choice < 8 && !ids.empty()) {
            // Any name ever issued: pending, already run or already removed.
            auto it = ids.begin();
            std::advance(it, static_cast<long>(random() % ids.size()));
            queue.remove(it->second);
            for (auto m = model.begin(); m != model.end(); ++m) {
                if (m->second == it->first) {
                    model.erase(m);
                    break;
                }
            }
        } else if (!model.empty()) {
            ASSERT_FALSE(queue.empty());
            ASSERT_EQ(queue.first().when, model.begin()->first.first);
            ASSERT_EQ(queue.first().sequence, model.begin()->first.second);
            EventQueue::Event event = queue.takeFirst();
            event.action();
            expected.push_back(model.begin()->second);
            model.erase(model.begin());
        }
        ASSERT_EQ(queue.empty(), model.empty()) << "step " << step;
    }
    EXPECT_EQ(ran, expected);
    queue.remove(0);  // never issued
    while (!queue.empty()) queue.takeFirst();
    EXPECT_GT(expected.size(), 1000u);
}
