/*
 * Checks the CAN bus layer against a simulated bus: how text is cut into frames, how reads retry
 * and give up, when an acknowledged send succeeds, how observers are matched and ordered, and
 * which arguments are refused. A probe added by the fixture records the frames that reach it and
 * injects frames of its own, while fitted node boards answer reads. Calls that wait for the bus
 * run in a task through inTask. After the plain sends runFor lets simulated time pass, so that
 * frames are delivered before the checks look at them.
 */
#include "modules/can/KDBus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/DriverServices.h"
#include "tests/modules/can/CanFixture.h"

namespace {

class KDBusTest : public CanFixture {};

// Takes just the first length bytes, so a comparison is not disturbed by what lies behind them in
// the frame's data array.
std::vector<uint8_t> Bytes(const sim::BusFrame& frame)
{
    return std::vector<uint8_t>(frame.data, frame.data + frame.length);
}

TEST_F(KDBusTest, SendTextSplitsIntoFramesOf8WithTheNulInTheLast)
{
    addProbe();
    struct Case {
        const char* text;
        std::vector<uint32_t> ids;
        size_t nulAt;  // index of the NUL in the last frame
    };
    // The NUL counts as payload: 7 characters and the NUL fill one frame, while 8 characters push
    // the NUL to index 0 of a second one. Frames with more to follow carry 0x6000, the last
    // carries 0x6002.
    const Case cases[] = {
        {"", {0x6002}, 0},
        {"abcdefg", {0x6002}, 7},
        {"abcdefgh", {0x6000, 0x6002}, 0},
        {"abcdefghijklmnop", {0x6000, 0x6000, 0x6002}, 0},
    };
    for (const Case& c : cases) {
        // The probe collects frames across cases, so the list must be emptied for the identifiers
        // to be those of this text.
        probe_->received.clear();
        ASSERT_EQ(KDBus::SendText(c.text), KDBus::Ok);
        runFor(0.01);
        std::vector<uint32_t> ids;
        std::string carried;
        for (const sim::BusFrame& frame : probe_->received) {
            ids.push_back(frame.id);
            // Even the empty text goes out as a full frame of 8 bytes.
            EXPECT_EQ(frame.length, 8);
            // The explicit count of 8 is needed because appending as a C string would stop at the
            // NUL.
            carried.append(reinterpret_cast<const char*>(frame.data), 8);
        }
        EXPECT_EQ(ids, c.ids) << c.text;
        ASSERT_FALSE(probe_->received.empty());
        EXPECT_EQ(probe_->received.back().data[c.nulAt], 0) << c.text;
        EXPECT_EQ(carried.substr(0, std::strlen(c.text)), c.text);
    }
}

TEST_F(KDBusTest, ReadOfASilentNodeGivesUpAfterSixRemoteFrames)
{
    fit("wash");
    board().Node(0xC000000)->faults.silent = true;
    int32_t result = -1;
    double took = 0;
    ASSERT_TRUE(inTask([&] {
        uint8_t data[7];
        uint32_t length = 7;
        double start = now();
        result = bus_->Read(0xC000001, data, &length);
        took = now() - start;
    }));
    EXPECT_EQ(result, KDBus::NoAnswer);
    // The log holds requests and replies alike. With the node silent just the remote frames of the
    // reader are left, one per attempt, which makes about 10 ms for each of the six.
    std::vector<Logged> requests = framesWithId(0xC000001);
    EXPECT_EQ(requests.size(), 6u);
    for (const Logged& logged : requests) EXPECT_TRUE(logged.frame.remote);
    EXPECT_NEAR(took, 0.060, 0.002);
}

TEST_F(KDBusTest, ReadResults)
{
    fit("wash");
    struct Case {
        int lengthError;
        uint32_t wanted;
        int32_t result;
        std::vector<uint8_t> data;
    };
    // With lengthError 1 the reply is one byte short. The read then reports LengthDiffers but
    // still hands over the six bytes that came, and the seventh reads 0 instead of 1.
    const Case cases[] = {
        {0, 7, KDBus::Ok, {0x01, 0x00, 37, 0x00, 0x00, 0x00, 0x01}},
        {1, 7, KDBus::LengthDiffers, {0x01, 0x00, 37, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        board().Node(0xC000000)->faults.lengthError = c.lengthError;
        // The frame log grows over the cases, so each case counts from where it began.
        size_t before = framesWithId(0xC000001).size();
        int32_t result = -1;
        std::vector<uint8_t> data(7, 0);
        ASSERT_TRUE(inTask([&] {
            uint32_t length = c.wanted;
            result = bus_->Read(0xC000001, data.data(), &length);
        }));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(data, c.data);
        size_t frames = framesWithId(0xC000001).size() - before;
        // A good answer ends the read after one attempt, 2 frames. A short one is tried again like
        // a missing one: 6 attempts of 2 frames make 12.
        EXPECT_EQ(frames, c.result == KDBus::Ok ? 2u : 12u);  // request and reply per attempt
    }
}

TEST_F(KDBusTest, AcknowledgedSendTimesOutOnABusWithoutNodes)
{
    const uint8_t data[1] = {2};
    int32_t result = -1;
    double took = 0;
    ASSERT_TRUE(inTask([&] {
        double start = now();
        // Nobody is on the bus to acknowledge the frame, so the call waits out its 50 ms and
        // returns NoAnswer.
        result = bus_->SendAcknowledged(0xC000006, data, 1);
        took = now() - start;
    }));
    EXPECT_EQ(result, KDBus::NoAnswer);
    EXPECT_NEAR(took, 0.050, 0.0005);
    addProbe();
    // The probe sends no reply; that a node received the frame is enough for Ok.
    ASSERT_TRUE(inTask([&] { result = bus_->SendAcknowledged(0xC000006, data, 1); }));
    EXPECT_EQ(result, KDBus::Ok);
    ASSERT_EQ(probe_->received.size(), 1u);
    EXPECT_EQ(Bytes(probe_->received[0]), std::vector<uint8_t>{2});
}

// Several recorders write to one list, so the order of calls between observers can be seen. The
// identifier is written in decimal: 0xC000123 becomes 201326883.
struct Recorder {
    std::vector<std::string>* calls;
    std::string name;
    void OnFrame(const CanFrame& frame) { calls->push_back(name + ":" + std::to_string(frame.identifier)); }
};

TEST_F(KDBusTest, ObserversAreCalledNewestFirstByIdentifierAndMask)
{
    addProbe();
    std::vector<std::string> calls;
    Recorder exact{&calls, "exact"}, any{&calls, "any"}, family{&calls, "family"};
    int32_t handles[3] = {};
    int32_t bad = 0;
    // Refused because bit 29 of the mask lies outside the 29-bit identifier; the next call is
    // refused for its empty callback.
    EXPECT_EQ(bus_->AddObserver(0x123, 0x20000000, CanObserverCallback::bind<&Recorder::OnFrame>(&exact), &bad),
              KDBus::BadArguments);
    EXPECT_EQ(bus_->AddObserver(0x123, 0, CanObserverCallback(), &bad), KDBus::BadArguments);
    EXPECT_EQ(bus_->AddObserver(0xC000123, 0x1FFFFFFF, CanObserverCallback::bind<&Recorder::OnFrame>(&exact), &handles[0]), 0);
    EXPECT_EQ(bus_->AddObserver(0, 0, CanObserverCallback::bind<&Recorder::OnFrame>(&any), &handles[1]), 0);
    // The mask compares the upper nine identifier bits: 0xC000123 gives 0xC000000 and matches,
    // 0xC100123 gives 0xC100000 and does not.
    EXPECT_EQ(bus_->AddObserver(0xC000000, 0x1FF00000, CanObserverCallback::bind<&Recorder::OnFrame>(&family), &handles[2]), 0);
    EXPECT_EQ(handles[1], handles[0] + 1);
    for (uint32_t id : {0xC000123u, 0xC100123u}) {
        sim::BusFrame frame;
        frame.id = id;
        frame.length = 1;
        probe_->Send(frame);
    }
    runFor(0.01);
    EXPECT_EQ(calls, (std::vector<std::string>{"family:201326883", "any:201326883", "exact:201326883",
                                               "any:202375459"}));
    int32_t unknown = 99;
    EXPECT_EQ(bus_->RemoveObserver(&unknown), KDBus::NoAnswer);
    // Taken by reference because RemoveObserver writes -1 back into the handle.
    for (int32_t& handle : handles) {
        EXPECT_EQ(bus_->RemoveObserver(&handle), 0);
        EXPECT_EQ(handle, -1);
    }
    EXPECT_EQ(bus_->ObserverCount(), 0u);
    calls.clear();
    sim::BusFrame frame;
    frame.id = 0xC000123;
    probe_->Send(frame);
    runFor(0.01);
    EXPECT_TRUE(calls.empty());
}

TEST_F(KDBusTest, SendArguments)
{
    addProbe();
    const uint8_t data[9] = {};
    // A null pointer is refused even with length 0, whereas a valid pointer with length 0 sends an
    // empty frame. Nine bytes exceed what a CAN frame holds.
    EXPECT_EQ(bus_->Send(0x10, nullptr, 0), KDBus::BadArguments);
    EXPECT_EQ(bus_->Send(0x10, data, 9), KDBus::BadArguments);
    EXPECT_EQ(bus_->Send(0x10, data, 0), KDBus::Ok);
    runFor(0.01);
    ASSERT_EQ(probe_->received.size(), 1u);
    EXPECT_EQ(probe_->received[0].length, 0);
    uint32_t length = 9;
    EXPECT_EQ(bus_->Read(0x10, nullptr, nullptr), KDBus::BadArguments);
    EXPECT_EQ(bus_->Read(0x10, nullptr, &length), KDBus::BadArguments);
}

// An acknowledged send from an observer callback could never see its frame go out:
// it is a programming fault, stopped at its precondition.
struct AcknowledgingObserver {
    KDBus* bus;
    void OnFrame(const CanFrame&)
    {
        const uint8_t data[1] = {1};
        bus->SendAcknowledged(0xC000006, data, 1);
    }
};

TEST_F(KDBusTest, AcknowledgedSendFromAnObserverIsAProgrammingFault)
{
    addProbe();
    AcknowledgingObserver observer{bus_};
    int32_t handle = 0;
    ASSERT_EQ(bus_->AddObserver(0x42, 0x1FFFFFFF, CanObserverCallback::bind<&AcknowledgingObserver::OnFrame>(&observer), &handle), 0);
    sim::BusFrame frame;
    frame.id = 0x42;
    probe_->Send(frame);
    runFor(0.1);
    EXPECT_NE(console().find("Requirement failed"), std::string::npos);
    // The precondition stops the call before anything is sent, otherwise the probe would have
    // received the frame.
    EXPECT_TRUE(probe_->received.empty());
}

}  // namespace
