// "FixtureRdm" on a started board: what it defines in the running state, how an
// accepted SET becomes the setting's message, how settings changed elsewhere reach the
// store, and errors, identify and reset.
#include "dmx/FixtureRdmTask.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "framework/errors/ErrorList.h"
#include "framework/bus/GeneralObserver.h"
#include "framework/tasks/GeneralTimingTask.h"
#include "framework/bus/MsgDatabase.h"
#include "framework/sequencer/SystemStateSequencer.h"
#include "messages/ConfMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StorMsgs.h"
#include "tests/dmx/rdm/RdmWire.h"
#include "tests/messages/PostLog.h"
#include "tests/storage/DeviceWrapperFixture.h"
#include "ui/text/TextTable.h"

using namespace rdmtest;

namespace {

// Drives a FixtureRdm task and the responder it works on in emulated time. A test calls run()
// first, sends requests with request(), and changes settings behind the responder's back with
// post() or change(). The messages that come out are caught by the watches set on posts.
class FixtureRdmTaskTest : public DeviceWrapperFixture {
protected:
    void SetUp() override
    {
        DeviceWrapperFixture::SetUp();
        TheDatabase.enableStore(true);
        TextTable::Init();
        spawn("boot", 140, [] { GeneralTimingTask::getInstance()->start(128, 4096); });
        // A run of zero seconds lets the boot task do its work without moving the clock, so the
        // timing task is started before a test creates anything that may need it.
        runFor(0.0);
    }

    // Brings the task from creation to the running state. What before posts or raises is in place
    // before the task exists, so a test can use it to show what the task picks up at its start
    // rather than from a later notice.
    void run(const std::function<void()>& before = {})
    {
        if (before) {
            inTask(before);
        }
        task = std::make_unique<FixtureRdmTask>("FixtureRdm", *responder, FixtureRdmServices{});
        spawn("starter", 126, [&] { task->start(127, 4096); });
        runFor(1.0);
        // -1 stands for "no answer yet". If the sequencer does not finish within 30 s, the value
        // is still -1 and the assertion below fails. That assertion leaves only run(), so the
        // calling test goes on after a failed start.
        int result = -1;
        spawn("SSQ", 127, [&] { result = SystemStateSequencer::getInstance()->setModuleState(5); });
        runUntil([&] { return result != -1; }, now() + 30);
        ASSERT_EQ(0, result);
    }

    // A request handled in a task of the port's priority, as the port task does.
    Response request(const Bytes& wire, uint32_t event = 4)
    {
        // The spawned task fills e by reference, so it must have finished before e is parsed; the
        // zero-length run below gives it that chance. As the clock stands still meanwhile, work
        // the task puts off until after the response is still pending when request() returns.
        Exchange e;
        spawn("Serial1 In", 136, [&] { e = transact(*responder, wire, event); });
        runFor(0.0);
        Response r;
        // A fatal assertion cannot be used in a function that returns a value, so an unparsable
        // response is recorded as a failure and r is returned as parsing left it.
        EXPECT_TRUE(parse(e.response, r));
        return r;
    }
    void post(const GeneralMsg& msg)
    {
        inTask([&] { msg.post(); });
        // The 0.1 s give the FixtureRdm task time to take the message in, so a request straight
        // after post() sees its effect.
        runFor(0.1);
    }
    // Posts the latest Msg as edit leaves it.
    template <class Msg, class Edit>
    void change(Edit edit)
    {
        // Starting from the latest message keeps the fields that edit does not touch. A fresh
        // message would put its defaults in their place, and a case that changes one DMX setting
        // would then change the others too.
        Msg msg;
        TheDatabase.getLatest(msg);
        edit(msg);
        post(msg);
    }

    // Members are destroyed in reverse order, so the task goes before the responder it was given
    // by reference. Keep this order.
    std::unique_ptr<RdmResponder> responder = makeResponder();
    std::unique_ptr<FixtureRdmTask> task;
    PostLog posts;
};

// Checks the parameter list as a whole, then one answer of each kind of table: device info,
// labels, slot, sensor, self-test and status texts, and the descriptions of the maker's own PIDs.
TEST_F(FixtureRdmTaskTest, RunningStateDefinesEveryParameterInItsOrder)
{
    run();
    const Response list = request(get(0x0050));
    std::vector<uint16_t> pids;
    // The answer is a row of two-byte PIDs, high byte first. The condition at + 1 < size keeps a
    // stray last byte from being read as half a PID.
    for (size_t at = 0; at + 1 < list.data.size(); at += 2) {
        pids.push_back(static_cast<uint16_t>(be(list.data, at, 2)));
    }
    // The order is that of definition, not of number: 0x8300 follows 0x8302. PIDs such as 0x0060,
    // 0x00C0 and 0x00F0 are answered although they are not listed, since RDM leaves its required
    // parameters out of this answer.
    EXPECT_EQ((std::vector<uint16_t>{0x0020, 0x0030, 0x0031, 0x0032, 0x0080, 0x0081, 0x0082, 0x0090, 0x00E0,
                                     0x00E1, 0x0121, 0x0200, 0x0201, 0x0400, 0x0401, 0x0402, 0x0403, 0x0404,
                                     0x0405, 0x0500, 0x0501, 0x0600, 0x0601, 0x1001, 0x1020, 0x1021, 0x8000,
                                     0x8001, 0x8003, 0x8301, 0x8302, 0x8300, 0x8308, 0x8310, 0x8311, 0x8312,
                                     0x831F, 0x8320, 0x8400, 0x8408, 0x8603, 0x8700}),
              pids);

    // Defaults: extended personality of two, address 1, sixteen sensors.
    const Response info = request(get(0x0060));
    EXPECT_EQ((Bytes{0x01, 0x00, 0x01, 0x01, 0x01, 0x02}), Bytes(info.data.begin(), info.data.begin() + 6));
    // Bytes 6 to 9, the software version ID, are skipped. From byte 10 on come the footprint of 24
    // slots, personality 2 of 2, start address 1, no sub-devices and the sensor count.
    EXPECT_EQ((Bytes{0x00, 24, 0x02, 0x02, 0x00, 0x01, 0x00, 0x00, 16}),
              Bytes(info.data.begin() + 10, info.data.end()));
    EXPECT_EQ("Brelvanix Lightwork A/S", text(request(get(0x0081)).data));
    EXPECT_EQ("1.1.0", text(request(get(0x00C0)).data));
    // Each text starts after the fixed part of its answer: 2 bytes of slot number here, 13 bytes
    // of sensor definition below. Sensors count from 0, so 15 is the last of the sixteen.
    EXPECT_EQ("Strobe/Shutter", text(request(get(0x0121, {0, 0})).data, 2));
    EXPECT_EQ("UI PCB Temperature", text(request(get(0x0200, {0})).data, 13));
    EXPECT_EQ("Head Fan Mid RPM", text(request(get(0x0200, {15})).data, 13));
    // The self-test number is the first byte of the answer and is compared along with the text.
    // The literal is split because C is a hex digit: written in one piece, the escape would read
    // as 0x1C.
    EXPECT_EQ("\x01" "Complete test sequence", text(request(get(0x1021, {1})).data));
    EXPECT_EQ("Lamp Error (%d)", text(request(get(0x0031, {0x90, 0x00})).data));

    // Every maker-specific PID has its description.
    for (size_t i = 26; i < pids.size(); ++i) {
        const Response d = request(get(0x0051, {static_cast<uint8_t>(pids[i] >> 8), static_cast<uint8_t>(pids[i])}));
        ASSERT_EQ(0x00, d.responseType) << std::hex << pids[i];
        // The description follows 20 fixed bytes. This must hold before the reads below, where
        // size() - 20 would wrap around for a shorter answer.
        ASSERT_GT(d.data.size(), 20u);
        EXPECT_EQ(pids[i], be(d.data, 0, 2));
        EXPECT_EQ(d.data.size() - 20, text(d.data, 20).size());
    }
    EXPECT_EQ("FIXTURE_ID", text(request(get(0x0051, {0x80, 0x03})).data, 20));
}

TEST_F(FixtureRdmTaskTest, StartAddressSetIsPostedAfterTheResponseAndQueuedOnce)
{
    run();
    // The negative start value makes the lower bound below fail if no message is posted at all.
    double postedAt = -1;
    uint32_t address = 0;
    posts.watch<ComDmxConfMsg>([&](const ComDmxConfMsg& msg) {
        postedAt = now();
        address = msg.m_dmxAddress;
        return std::string();
    });
    const double sentAt = now();
    EXPECT_EQ(0x00, request(set(0x00F0, {0x00, 100})).responseType);
    runFor(0.1);
    EXPECT_EQ(100u, address);
    // The post has to come at least 2.1 ms after the request went in, which leaves the response
    // its time on the line, and within 10 ms.
    EXPECT_GE(postedAt - sentAt, 0.0021);
    EXPECT_LT(postedAt - sentAt, 0.01);
    EXPECT_EQ(1u, responder->QueuedMessageCount());
    // Asking for queued messages returns the waiting parameter itself, so the response carries PID
    // 0x00F0 and the new address instead of 0x0020. A count of one shows that the task's own post
    // did not queue the address a second time.
    const Response queued = request(get(0x0020, {4}));
    EXPECT_EQ(0x00F0, queued.pid);
    EXPECT_EQ((Bytes{0x00, 100}), queued.data);
}

TEST_F(FixtureRdmTaskTest, AcknowledgedSettingsSurviveAnOlderChange)
{
    run();
    // While the task applies a personality, the display changes a DMX setting and a
    // controller sets the address: the display's message, older than the address,
    // must not undo the acknowledged address.
    request(set(0x00E0, {1}));
    // 1 ms is less than the 2.1 ms that pass before a SET is posted, so the display's message is
    // built while the personality change is still under way.
    runFor(0.001);
    inTask([] {
        ComDmxConfMsg display;
        TheDatabase.getLatest(display);
        display.m_fixtureID = 7;
        display.post();
    });
    request(set(0x00F0, {0x00, 200}));
    runFor(0.1);
    ComDmxConfMsg dmx;
    TheDatabase.getLatest(dmx);
    // Personalities count from 1 in RDM and from 0 in m_mode, so the SET of 1 ends up as mode 0
    // and is read back as 1 of 2.
    EXPECT_EQ(0, dmx.m_mode);
    EXPECT_EQ(200u, dmx.m_dmxAddress);
    EXPECT_EQ((Bytes{0x00, 200}), request(get(0x00F0)).data);
    EXPECT_EQ((Bytes{1, 2}), request(get(0x00E0)).data);
    // The new footprint brought the basic slot texts.
    EXPECT_EQ(0x0006, request(get(0x0121, {0, 18})).nackReason());
}

TEST_F(FixtureRdmTaskTest, SettingsChangedElsewhereReachTheStore)
{
    run();
    ComDmxConfMsg dmx;
    dmx.m_mode = 0;
    dmx.m_dmxAddress = 33;
    post(dmx);
    EXPECT_EQ((Bytes{1, 2}), request(get(0x00E0)).data);
    EXPECT_EQ((Bytes{0, 33}), request(get(0x00F0)).data);
    // Slot 18 has a text in the extended personality but is out of range (0x0006) in the basic
    // one, while slot 0 has the same text in both.
    EXPECT_EQ(0x0006, request(get(0x0121, {0, 18})).nackReason());
    EXPECT_EQ("Strobe/Shutter", text(request(get(0x0121, {0, 0})).data, 2));

    DimmerCurveConfMsg curve;
    curve.m_dimmercurve = 3;
    post(curve);
    EXPECT_EQ(Bytes{3}, request(get(0x8310)).data);

    BasePcbTempStatMsg temperature;
    temperature.sensor.temperature = 41.7f;
    post(temperature);
    temperature.sensor.temperature = -3.5f;
    post(temperature);
    // After the sensor number come the present, lowest, highest and recorded values, two bytes
    // each. Fractions are cut towards zero: -3.5 gives -3 (0xFFFD), present and lowest alike, and
    // 41.7 gives 41 (0x0029), kept as the highest from the first post.
    EXPECT_EQ((Bytes{0, 0xFF, 0xFD, 0xFF, 0xFD, 0x00, 0x29, 0x80, 0x00}), request(get(0x0201, {0})).data);
}

// Each maker setting changed elsewhere (the display, a settings file) reaches its
// entry, converted as its GET answers it.
TEST_F(FixtureRdmTaskTest, EveryMakerSettingChangedElsewhereReachesItsEntry)
{
    run();
    struct Case {
        uint16_t pid;
        std::function<void()> change;
        Bytes answer;
    };
    // The cases run in turn on one board, so each starts from what the earlier ones left. Some
    // values are converted: fixture ID 1234 is 0x04D2, and error mode 1 is answered as 0. 0x831F
    // gives the start and 0x8320 the end of the same gobo message.
    const Case cases[] = {
        {0x8000, [&] { change<ComDmxConfMsg>([](auto& m) { m.m_dmxLampOff = 0; }); }, {0}},
        {0x8001, [&] { change<ComDmxConfMsg>([](auto& m) { m.m_dmxReset = 0; }); }, {0}},
        {0x8003, [&] { change<ComDmxConfMsg>([](auto& m) { m.m_fixtureID = 1234; }); }, {0x04, 0xD2}},
        {0x8301, [&] { change<EffectsConfMsg>([](auto& m) { m.m_EFFSpeed = 2; }); }, {2}},
        {0x8302, [&] { change<ParameterShortcutsConfMsg>([](auto& m) { m.m_ParameterShortcuts = 0; }); }, {0}},
        {0x8300, [&] { change<ParameterShutterBlackoutConfMsg>([](auto& m) { m.m_ParameterShutterBlackout = 1; }); },
         {1}},
        {0x8308, [&] { change<ErrorModeConfMsg>([](auto& m) { m.m_errorMode = 1; }); }, {0}},
        {0x8310, [&] { change<DimmerCurveConfMsg>([](auto& m) { m.m_dimmercurve = 3; }); }, {3}},
        {0x8311, [&] { change<LinkedZoomFocusConfMsg>([](auto& m) { m.m_LinkType = 0; }); }, {0}},
        {0x8312, [&] { change<DisplayConfMsg>([](auto& m) { m.m_displayMode = 2; }); }, {2}},
        {0x831F, [&] { change<Gobo3SlotsConfMsg>([](auto& m) { m.m_Start = 3; m.m_End = 6; }); }, {3}},
        {0x8320, [&] { change<Gobo3SlotsConfMsg>([](auto& m) { m.m_Start = 2; m.m_End = 7; }); }, {7}},
        {0x8400, [&] { change<PanTiltSpeedCtrlMsg>([](auto& m) { m.m_PTSpeed = 2; }); }, {2}},
        {0x8408, [&] { change<PanTiltFeedbackEnabledMsg>([](auto& m) { m.m_FeedbackEnabled = 0; }); }, {0}},
        {0x8603, [&] { change<FanCleanModeCtrlMsg>([](auto& m) { m.m_mode = 1; }); }, {1}},
    };
    for (const Case& c : cases) {
        // Without this check a case whose answer equals the value already held would pass even if
        // the change did not arrive.
        ASSERT_NE(c.answer, request(get(c.pid)).data) << std::hex << "PID 0x" << c.pid << " before the change";
        c.change();
        EXPECT_EQ(c.answer, request(get(c.pid)).data) << std::hex << "PID 0x" << c.pid;
    }
}

TEST_F(FixtureRdmTaskTest, SetsBecomeTheirMessages)
{
    run();
    std::vector<std::string> lines;
    posts.watch<PowerOnCounterStorMsg>(
        [](const PowerOnCounterStorMsg& m) { return "hours " + std::to_string(m.m_resetCounter); });
    posts.watch<ErrorModeConfMsg>([](const ErrorModeConfMsg& m) { return "errors " + std::to_string(m.m_errorMode); });
    posts.watch<BalastIntensityCtrlMsg>([](const BalastIntensityCtrlMsg& m) {
        return "lamp " + std::to_string(static_cast<int>(m.balastIntensity.position));
    });
    posts.watch<DimmerCurveConfMsg>(
        [](const DimmerCurveConfMsg& m) { return "curve " + std::to_string(m.m_dimmercurve); });
    // Five SETs give four messages, in the order of the requests. 100 hours become 6000 minutes,
    // and 0 for 0x8308 becomes error mode 1. The two SETs of 0x0403 give a single lamp message
    // between them.
    request(set(0x0400, {0, 0, 0, 100}));
    request(set(0x8308, {0}));
    request(set(0x0403, {3}));
    request(set(0x0403, {4}));
    request(set(0x8310, {3}));
    runFor(0.1);
    EXPECT_EQ((std::vector<std::string>{"hours 6000", "errors 1", "lamp 60", "curve 3"}), posts.lines);
}

TEST_F(FixtureRdmTaskTest, ErrorsBecomeStatusMessages)
{
    run();
    ErrorStatMsg error;
    error.errorCode = 39;
    error.errorSet = 1;
    post(error);
    error.errorSet = 0;
    post(error);
    error.errorCode = 17;  // no row
    post(error);
    error.errorCode = 1;
    error.errorSet = 1;
    post(error);
    const Response r = request(get(0x0030, {2}));
    // Each status message takes nine bytes: sub-device, type, message ID and two data values.
    // Error 39 appears twice as type 4, ID 0x9000, with first value 1 when raised and 0 when
    // cleared. Code 17 adds nothing, and code 1 gives type 3, ID 0x8002.
    EXPECT_EQ((Bytes{0, 0, 4, 0x90, 0x00, 0, 1, 0, 0, 0, 0, 4, 0x90, 0x00, 0, 0, 0, 0, 0, 0, 3, 0x80, 0x02, 0, 1, 0, 0}),
              r.data);
}

// 130 (the middle head fan) is raised but has no maker status: it is not reported.
TEST_F(FixtureRdmTaskTest, AnErrorWithoutMakerStatusPostsNoStatusMessage)
{
    run();
    ErrorStatMsg error;
    error.errorCode = 130;
    error.errorSet = 1;
    post(error);
    // errorSet is still 1 here. This second error proves that reporting works, so the missing
    // record for 130 is not just a silent task.
    error.errorCode = 1;
    post(error);
    const Response r = request(get(0x0030, {2}));
    EXPECT_EQ((Bytes{0, 0, 3, 0x80, 0x02, 0, 1, 0, 0}), r.data);
}

TEST_F(FixtureRdmTaskTest, IdentifyOffPutsTheSavedControlsBack)
{
    run();
    posts.watch<SequenceCtrlMsg>([](const SequenceCtrlMsg& m) {
        return "sequence " + std::to_string(m.m_Activated) + " " + std::to_string(m.m_PlayAction) + " " +
               std::to_string(m.m_SequenceType);
    });
    posts.watch<StrobeCtrlMsg>([](const StrobeCtrlMsg&) { return std::string("strobe"); });
    posts.watch<ShutterCtrlMsg>([](const ShutterCtrlMsg&) { return std::string("shutter"); });
    posts.watch<PanTiltCtrlMsg>([](const PanTiltCtrlMsg&) { return std::string("pan/tilt"); });
    posts.watch<BalastIntensityCtrlMsg>([](const BalastIntensityCtrlMsg&) { return std::string("lamp"); });
    posts.watch<IntensityCtrlMsg>([](const IntensityCtrlMsg&) { return std::string("intensity"); });
    request(set(0x1000, {1}));
    runFor(0.1);
    request(set(0x1000, {0}));
    runFor(0.1);
    request(set(0x1000, {0}));
    runFor(0.1);
    // The first identify off stops sequence 5 and then posts the five saved controls. The second
    // one only stops the sequence again, because the saved controls have been used up.
    EXPECT_EQ((std::vector<std::string>{"sequence 1 0 5", "sequence 0 1 5", "strobe", "shutter", "pan/tilt", "lamp",
                                        "intensity", "sequence 0 1 5"}),
              posts.lines);
}

// Identify asked again while it runs keeps the controls saved before it began: the
// sequence's own controls are not what identify off puts back.
TEST_F(FixtureRdmTaskTest, ASecondIdentifyKeepsTheControlsFromBeforeIdentify)
{
    run();
    IntensityCtrlMsg intensity;
    intensity.intensity.position = 30.0f;
    post(intensity);
    request(set(0x1000, {1}));
    runFor(0.1);
    intensity.intensity.position = 100.0f;  // what the identify sequence plays
    post(intensity);
    request(set(0x1000, {1}));
    runFor(0.1);
    request(set(0x1000, {0}));
    runFor(0.1);
    IntensityCtrlMsg restored;
    TheDatabase.getLatest(restored);
    EXPECT_EQ(restored.intensity.position, 30.0f);
}

TEST_F(FixtureRdmTaskTest, ResetDeviceRestartsTheControllerTwoSecondsAfterTheAck)
{
    run();
    EXPECT_EQ(0x00, request(set(0x1001, {0xFF})).responseType);
    // 1.9 s and then 2.1 s after the request enclose the two-second delay from both sides.
    runFor(1.9);
    EXPECT_FALSE(rtos::emulation::ResetRequested());
    runFor(0.2);
    EXPECT_TRUE(rtos::emulation::ResetRequested());
}

// A SET whose notice is lost to a full queue (the task is busy for 2 s before the
// controller restart) does not block the entry for good: a change made elsewhere
// still reaches it.
TEST_F(FixtureRdmTaskTest, ASetWhoseNoticeWasLostDoesNotFreezeItsEntry)
{
    run();
    EXPECT_EQ(0x00, request(set(0x1001, {0xFF})).responseType);
    runFor(0.1);
    const uint32_t lostBefore = GeneralObserver::lostMessages();
    // Every SET carries a new level, and there are more of them than the queue holds. The counter
    // is eight bits wide, so the loop ends only while QueueLength + 2 stays below 255.
    for (uint8_t level = 1; level <= GeneralObserver::QueueLength + 2; ++level) {
        spawn("Serial1 In", 136, [this, level] { transact(*responder, set(0x0501, {level})); });
        runFor(0.0);
    }
    spawn("Serial1 In", 136, [this] { transact(*responder, set(0x8310, {3})); });
    runFor(0.5);
    // If no notice was lost, the rest would pass without testing anything. The count is compared
    // with lostBefore because it may not start at zero.
    ASSERT_GT(GeneralObserver::lostMessages(), lostBefore);
    // With the 0.6 s already run, this goes past the two busy seconds, so the task is free again
    // when the change arrives. The entry must then follow to 2 and not stay at the 3 of the SET.
    runFor(2.0);
    DimmerCurveConfMsg curve;
    TheDatabase.getLatest(curve);
    curve.m_dimmercurve = 2;
    post(curve);
    EXPECT_EQ(Bytes{2}, request(get(0x8310)).data);
}

}  // namespace

namespace {

TEST_F(FixtureRdmTaskTest, LampStateFollowsBallastAndSafety)
{
    run();
    struct Case {
        uint16_t ballast;
        int32_t safety;
        float intensity;
        uint8_t rdm;
    };
    // With ballast state 4 and safety 0, an intensity of 70 reads as on (0x01) and 65 as standby
    // (0x03). Safety 1 gives standby and safety 2 off, even at 70. Ballast state 3 reads as strike
    // (0x02) and 0x101 as error (0x7F).
    const Case cases[] = {{4, 0, 70.0f, 0x01}, {4, 0, 65.0f, 0x03}, {4, 1, 70.0f, 0x03}, {4, 2, 70.0f, 0x00},
                          {3, 0, 0.0f, 0x02},  {0x101, 0, 0.0f, 0x7F}, {1, 0, 0.0f, 0x00}};
    for (const Case& c : cases) {
        // The state is evaluated only when the pair of ballast and safety states changes.
        inTask([] {
            // 0xFFFF is the ballast state of no case. Without it the second case, which has the
            // same pair 4 and 0 as the first, would keep the first one's answer.
            LampBalastStatMsg other;
            other.lampState = 0xFFFF;
            other.post();
        });
        inTask([&] {
            LampSafetyCtrlMsg safety;
            safety.state = c.safety;
            safety.post();
            BalastIntensityCtrlMsg intensity;
            intensity.balastIntensity.position = c.intensity;
            intensity.post();
            // The ballast state goes last, so the intensity is already in place when the new pair
            // is evaluated.
            LampBalastStatMsg ballast;
            ballast.lampState = c.ballast;
            ballast.post();
        });
        runFor(0.1);
        EXPECT_EQ(Bytes{c.rdm}, request(get(0x0403)).data) << c.ballast << " " << c.safety << " " << c.intensity;
    }
}

TEST_F(FixtureRdmTaskTest, HoursAreWholeHoursOfTheMinuteCounter)
{
    run([] {
        PowerOnCounterStorMsg counter;
        counter.m_resetCounter = 6059;
        counter.post();
    });
    EXPECT_EQ((Bytes{0, 0, 0, 100}), request(get(0x0400)).data);
    posts.watch<PowerOnCounterStorMsg>(
        [](const PowerOnCounterStorMsg& m) { return std::to_string(m.m_resetCounter); });
    // 6059 minutes are 100 hours and 59 minutes. Setting the 100 hours already shown posts
    // nothing, so the odd minutes are kept; 101 hours posts 101 * 60 = 6060.
    request(set(0x0400, {0, 0, 0, 100}));
    runFor(0.1);
    EXPECT_TRUE(posts.lines.empty());
    request(set(0x0400, {0, 0, 0, 101}));
    runFor(0.1);
    EXPECT_EQ(std::vector<std::string>{"6060"}, posts.lines);
}

TEST_F(FixtureRdmTaskTest, SelfTestStartsAndStopsItsSequence)
{
    run();
    posts.watch<SequenceCtrlMsg>([](const SequenceCtrlMsg& m) {
        return std::to_string(m.m_Activated) + " " + std::to_string(m.m_PlayAction) + " " +
               std::to_string(m.m_SequenceType);
    });
    request(set(0x1020, {2}));
    runFor(0.1);
    request(set(0x1020, {0}));
    runFor(0.1);
    // The SET of 0 names no test, yet the stop message carries type 4, the sequence started
    // before.
    EXPECT_EQ((std::vector<std::string>{"1 0 4", "0 1 4"}), posts.lines);
}

}  // namespace

namespace {

// Lets a test raise an error through an error list before the task exists, where the tests above
// post ErrorStatMsg to a running task.
class Raiser : public ErrorList {};

TEST_F(FixtureRdmTaskTest, ErrorsActiveAtStartAreReportedOnce)
{
    Raiser raiser;
    run([&] { raiser.SetError(39); });
    const Response r = request(get(0x0030, {4}));
    // Nine bytes are exactly one record, the same one that raising error 39 gives while the task
    // runs.
    EXPECT_EQ((Bytes{0, 0, 4, 0x90, 0x00, 0, 1, 0, 0}), r.data);
}

TEST_F(FixtureRdmTaskTest, ServiceCommandRestoresUserSettings)
{
    run([] {
        DimmerCurveConfMsg curve;
        curve.m_dimmercurve = 3;
        curve.post();
    });
    const uint8_t serviceEnable = 0xC7;
    request(set(0xA000, {serviceEnable}));
    // The byte sent to 0xA003 selects the action: 0x12 leaves the dimmer curve at 3, while 0x11
    // brings it back to 1.
    request(set(0xA003, {0x12}));
    runFor(0.1);
    EXPECT_EQ(Bytes{3}, request(get(0x8310)).data);
    request(set(0xA003, {0x11}));
    runFor(0.1);
    EXPECT_EQ(Bytes{1}, request(get(0x8310)).data);
}

}  // namespace
