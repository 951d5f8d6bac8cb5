// The sequence player on the file server: scenes, their timing steps, repeat, pause,
// and the files that must end cleanly.
#include "dmx/decoding/SequencePlayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dmx/decoding/KDSequence.h"
#include "tests/storage/StorageFixture.h"

namespace {

struct Report {
    double at;
    int32_t status;
    uint32_t scene;
    uint32_t elapsed;
    uint32_t kind;
};

// The callbacks are plain functions without a context argument, so they collect into globals,
// which SetUp empties for each test.
std::vector<Report> reports;
std::vector<std::vector<uint8_t>> frames;
double (*clock)() = nullptr;

void OnStatus(int32_t status, uint32_t scene, uint32_t, uint32_t, uint32_t, uint32_t elapsed, const char*,
              uint32_t kind, uint32_t)
{
    reports.push_back({clock(), status, scene, elapsed, kind});
}

// Copies exactly the length that read returns, so comparing a frame with an 18-byte vector checks
// its size as well as its values.
void OnFrame(uint32_t)
{
    uint8_t bytes[50] = {};
    const uint32_t length = KDSequence::Instance()->FrameBuffer().read(bytes);
    frames.emplace_back(bytes, bytes + length);
    KDSequence::Instance()->FrameBuffer().arm();
}

double FixtureNow()
{
    return rtos::emulation::NowSeconds();
}

// Builds one complete scene line: Scene(1, 250, 10) starts with 1;250;10,10 and ends with the
// quoted text, a semicolon and CR LF.
std::string Scene(int number, int ms, int value, int channels = 18)
{
    std::string line = std::to_string(number) + ";" + std::to_string(ms) + ";";
    for (int i = 0; i < channels; ++i) line += (i ? "," : "") + std::to_string(value);
    return line + ";\"Scene " + std::to_string(number) + "\";\r\n";
}

const char* const Setup18 = "Channels: 18\r\nNoOfScenes: 2\r\nDmxMode: 16BT\r\n";

class SequencePlayerTest : public StorageFixture {
protected:
    // The clock is set before the status callback is registered, because OnStatus calls it and it
    // is null until the first SetUp.
    void SetUp() override
    {
        StorageFixture::SetUp();
        reports.clear();
        frames.clear();
        clock = FixtureNow;
        inTask([this] {
            sequence_ = KDSequence::Instance();
            sequence_->StartPlayer();
            sequence_->SetStatusCallback(OnStatus);
            sequence_->FrameBuffer().setCallback(OnFrame);
        });
    }
    void putSequence(int number, const std::string& text)
    {
        put(flash("data/app/sequence/ControlModeExt/Sequence" + std::to_string(number) + ".seq"), text);
    }
    // The values 6 and 0 select the ControlModeExt folder that putSequence writes to, so the
    // number alone picks the file. It has to fit a byte; the tests here go up to 39.
    void play(int number, bool repeat)
    {
        inTask([this, number, repeat] { SetSequencePlayer(sequence_, 6, 0, static_cast<uint8_t>(number), repeat); });
    }
    std::vector<uint32_t> elapsedOf(uint32_t scene) const
    {
        std::vector<uint32_t> steps;
        for (const Report& r : reports) {
            if (r.kind == KDSequence::StatusScene && r.scene == scene) steps.push_back(r.elapsed);
        }
        return steps;
    }
    // The last full report says stopped.
    bool stopped() const
    {
        for (auto r = reports.rbegin(); r != reports.rend(); ++r) {
            if (r->kind == KDSequence::StatusFull) return r->status == KDSequence::Stopped;
        }
        return false;
    }

    KDSequence* sequence_ = nullptr;
};

TEST_F(SequencePlayerTest, PlaysEachSceneForItsTimeThenStops)
{
    putSequence(12, std::string(Setup18) + Scene(1, 250, 10) + Scene(2, 100, 20));
    play(12, false);
    runFor(1.0);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], std::vector<uint8_t>(18, 10));
    EXPECT_EQ(frames[1], std::vector<uint8_t>(18, 20));
    // A scene reports at its start, after every 100 ms and at its end. 250 ms gives 0, 100, 200
    // and a shorter last step to 250; in a scene of 100 ms the step and the end coincide and are
    // reported once.
    EXPECT_EQ(elapsedOf(1), (std::vector<uint32_t>{0, 100, 200, 250}));
    EXPECT_EQ(elapsedOf(2), (std::vector<uint32_t>{0, 100}));
    EXPECT_TRUE(stopped());
    EXPECT_NE(console().find("KDSequence:SetSequencePlayer: File selected: "
                             "i:/vol0/data/app/sequence/ControlModeExt/Sequence12.seq"),
              std::string::npos);
}

TEST_F(SequencePlayerTest, RepeatStartsAgainAtSceneOne)
{
    putSequence(3, std::string(Setup18) + Scene(1, 100, 10) + Scene(2, 100, 20));
    play(3, true);
    // Two scenes of 100 ms make a round of 200 ms, so 0.55 s reaches into the third round. Frames
    // 2 and 3 are then the second round, scene 1 followed by scene 2.
    runFor(0.55);
    ASSERT_GE(frames.size(), 5u);
    EXPECT_EQ(frames[2], std::vector<uint8_t>(18, 10));
    EXPECT_EQ(frames[3], std::vector<uint8_t>(18, 20));
    EXPECT_FALSE(stopped());
    inTask([this] { sequence_->Player()->Stop(); });
    runFor(0.2);
    EXPECT_TRUE(stopped());
}

TEST_F(SequencePlayerTest, PauseHoldsTheSceneAndStartResumes)
{
    putSequence(4, std::string(Setup18) + Scene(1, 300, 10) + Scene(2, 100, 20));
    play(4, false);
    // The pause falls about halfway through the 300 ms of scene 1. The full second that follows
    // would be enough to finish both scenes, so a single frame shows that the time stands still.
    runFor(0.15);
    inTask([this] { sequence_->Player()->TogglePause(); });
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().status, KDSequence::Paused);
    runFor(1.0);
    EXPECT_EQ(frames.size(), 1u);
    // About 150 ms of scene 1 remain, which the next 0.3 s cover. The second frame must be scene
    // 2: resuming does not send scene 1 again.
    inTask([this] { sequence_->Player()->Start(0); });
    runFor(0.3);
    EXPECT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1], std::vector<uint8_t>(18, 20));
}

// Each of these files ends in the stopped state, within a second and without a hang;
// with repeat set, a file that plays a scene plays on (every scene waiting at least a
// tick) until stopped, and one that plays none ends as without repeat.
TEST_F(SequencePlayerTest, MalformedFilesEndCleanly)
{
    // The frame count is exact where the play ends by itself. Where repeatPlaysOn applies it is
    // the count of one round, which a repeating play has to exceed.
    struct Case {
        const char* what;
        std::string file;
        size_t frames;
        bool repeatPlaysOn;
    };
    // A gap and a wrong order differ under repeat. Scenes 1 and 3 play one frame and end even with
    // repeat set, while 2 before 1 plays scene 1 alone and goes round again. A bad value in scene
    // 1 ends the play before the first frame, although scene 2 would be valid.
    const Case cases[] = {
        {"20 channels", "Channels: 20\r\nNoOfScenes: 1\r\n" + Scene(1, 100, 1, 20), 0, false},
        {"274 channels read wide", "Channels: 274\r\nNoOfScenes: 1\r\n" + Scene(1, 100, 1, 18), 0, false},
        {"no setup", "\r\n\r\n" + Scene(1, 100, 1), 0, false},
        {"a setup and no scene", "Channels: 18\r\nNoOfScenes: 1\r\nDmxMode: 16BT\r\n", 0, false},
        {"empty lines among the scenes", std::string(Setup18) + "\r\n\n" + Scene(1, 100, 1) + "\n\r\n", 1, true},
        {"a value above 255", std::string(Setup18) + Scene(1, 100, 256) + Scene(2, 100, 2), 0, false},
        {"a missing scene", std::string(Setup18) + Scene(1, 100, 1) + Scene(3, 100, 3), 1, false},
        {"out of order", std::string(Setup18) + Scene(2, 100, 2) + Scene(1, 100, 1), 1, true},
        {"only a larger scene", std::string(Setup18) + Scene(5, 100, 5), 0, false},
        {"scenes of 0 ms", std::string(Setup18) + Scene(1, 0, 1) + Scene(2, 0, 2), 2, true},
    };
    // Each run gets a file number of its own, 20 to 39 for ten cases with and without repeat, so
    // no run reads the file of another.
    int number = 20;
    for (const bool repeat : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (repeat ? ", repeat" : ""));
            frames.clear();
            reports.clear();
            putSequence(number, c.file);
            play(number++, repeat);
            // A player that rewinds without a wait never lets the clock move on: the
            // kernel's spin check then ends the test.
            runFor(1.0);
            if (repeat && c.repeatPlaysOn) {
                EXPECT_GT(frames.size(), c.frames);
                EXPECT_FALSE(stopped());
                inTask([this] { sequence_->Player()->Stop(); });
                runFor(0.2);
                EXPECT_TRUE(stopped());
            } else {
                EXPECT_EQ(frames.size(), c.frames);
                // A file refused before it plays may send no report at all, which counts as a
                // clean end too.
                EXPECT_TRUE(reports.empty() || stopped());
            }
            // Nothing left running: every task waits (a search without end would spin).
            const rtos::emulation::RunResult result = rtos::emulation::RunFor(0.01);
            EXPECT_TRUE(result == rtos::emulation::RunResult::Reached ||
                        result == rtos::emulation::RunResult::Deadlock);
        }
    }
    EXPECT_NE(console().find("SerCom: Sequence Player not started. NOT correct number of channels"), std::string::npos);
}

TEST_F(SequencePlayerTest, FileNames)
{
    char path[100];
    // Number 0 is refused with 0 and 6, where the number becomes part of the name, but accepted
    // with 1 and 5, which lead to a fixed name. The 0 and 6 stand in the opposite order to the
    // SetSequencePlayer call in play.
    EXPECT_FALSE(GetSequenceFilename(nullptr, path, 0, 6, 0));
    EXPECT_FALSE(GetSequenceFilename(nullptr, path, 2, 1, 0));
    EXPECT_FALSE(GetSequenceFilename(nullptr, path, 0, 7, 0));
    ASSERT_TRUE(GetSequenceFilename(nullptr, path, 1, 5, 0));
    EXPECT_STREQ(path, "i:/vol0/data/app/sequence/ControlMode4Ray/RDM_IDENTIFY.seq");
    ASSERT_TRUE(GetSequenceFilename(nullptr, path, 0, 6, 12));
    EXPECT_STREQ(path, "i:/vol0/data/app/sequence/ControlModeExt/Sequence12.seq");
}

// Taking the instance starts nothing: the player task comes only with the start-up's
// StartPlayer, and only once.
class SequenceInstanceTest : public StorageFixture {};

TEST_F(SequenceInstanceTest, TheInstanceAloneStartsNoPlayer)
{
    KDSequence* sequence = nullptr;
    inTask([&sequence] { sequence = KDSequence::Instance(); });
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequence->Player(), nullptr);
    inTask([sequence] { sequence->StartPlayer(); });
    SequencePlayer* player = sequence->Player();
    EXPECT_NE(player, nullptr);
    inTask([sequence] { sequence->StartPlayer(); });
    // The same pointer shows that the second StartPlayer kept the first player and did not put a
    // new one in its place.
    EXPECT_EQ(sequence->Player(), player);
}

}  // namespace
