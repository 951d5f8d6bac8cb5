/*
 * Runs a KDSerialFirmwareTask in the emulation against a line whose FIFO the test fills itself,
 * and judges the result by files, errors, console lines, text messages and the line's counters.
 * The fixture starts the task; send then plays the port task, pushing a stream in uneven chunks
 * and waiting for a reset request. Good uploads end in an installed application and a reset,
 * refused ones in error 156. Where a test damages a stream, it matters whether the sums are made
 * again afterwards, because that decides which check stops the upload.
 */
#include "dmx/upload/KDSerialFirmwareTask.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "framework/errors/ErrorList.h"
#include "platform/Emulation.h"
#include "tests/dmx/upload/FifoOnlyLine.h"
#include "tests/storage/firmware/FirmwareFixture.h"

namespace {

class KDSerialFirmwareTaskTest : public FirmwareFixture {
protected:
    void SetUp() override
    {
        FirmwareFixture::SetUp();
        // Stands for the application already installed; the refusal tests read it back to show
        // that nothing replaced it.
        put("data/app/old.txt", std::string("old app"));
        // Each text message is logged as its bare index, which is why seen is asked for strings
        // such as "798".
        log_.watch<UiInfoCtrlMsg>([](const UiInfoCtrlMsg& msg) { return std::to_string(msg.m_textIndex); });
        ASSERT_TRUE(inTask([&] {
            line_ = new FifoOnlyLine();
            task_ = new KDSerialFirmwareTask(*line_);
            task_->start(127, 4096);
        }));
        // Lets the started task run for a moment before a test body pushes its first byte.
        runFor(0.1);
    }
    FifoOnlyLine& line() { return *line_; }
    // The driver accepts a firmware start, then the port task pushes the stream in
    // chunks of 1 to 512 bytes, pausing where asked.
    void send(const Bytes& stream, size_t pauseAt = SIZE_MAX, double pauseSeconds = 0)
    {
        bool done = false;
        spawn("Serial1 In", 136, [&] {
            line().Fifo().EnterUploadMode();
            // The fixed seed cuts the stream at the same places in each run, so a failure can be
            // repeated.
            std::mt19937 random(7);
            for (size_t at = 0; at < stream.size();) {
                // Checked between chunks, so the pause falls on the first chunk border at or
                // behind pauseAt: for 1000 that is somewhere from 1000 to 1511. Clearing
                // pauseSeconds keeps it to one pause.
                if (at >= pauseAt && pauseSeconds > 0) {
                    rtos::usleep(static_cast<rtos::Value>(pauseSeconds * 1e6));
                    pauseSeconds = 0;
                }
                // The remainder 0 to 511 plus 1 gives 1 to 512, and the minimum makes the last
                // chunk end exactly at the stream's end.
                const size_t chunk = std::min<size_t>(stream.size() - at, 1 + random() % 512);
                line().Fifo().Push(stream.data() + at, static_cast<uint32_t>(chunk));
                at += chunk;
                rtos::usleep(2000);
            }
            done = true;
        });
        runUntil([&] { return done; }, now() + 120);
        // A successful upload ends this wait early. A refused one requests no reset, so the 30
        // seconds run out and the caller checks a settled task.
        runUntil([] { return rtos::emulation::ResetRequested(); }, now() + 30);
    }
    static Bytes Stream(const Bytes& bank, uint32_t type, const std::string& name = "wash.bank")
    {
        // A search for the pattern has to recover from a false start here, in each stream the
        // tests send.
        Bytes stream{'0', 0x42};  // stray bytes, the first equal to the pattern's first
        const Bytes upload = firmware_files::BuildUpload(bank, name, type);
        stream.insert(stream.end(), upload.begin(), upload.end());
        return stream;
    }
    bool seen(const std::string& text) const
    {
        return std::find(log_.lines.begin(), log_.lines.end(), text) != log_.lines.end();
    }
    PostLog log_;
    FifoOnlyLine* line_ = nullptr;
    KDSerialFirmwareTask* task_ = nullptr;
};

// The parameter is the upload's type field: 0 for a stored payload, 1 for a compressed one.
class UploadTypeTest : public KDSerialFirmwareTaskTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(UploadTypeTest, IsSavedInstalledAndRestarts)
{
    {
        const uint32_t type = GetParam();
        const std::string tag = type == 0 ? "zero" : "one";
        send(Stream(firmware_files::BuildBank(GoodItems(tag)), type));
        EXPECT_TRUE(rtos::emulation::ResetRequested());
        // The tag's first letter is what the installed file must show: "data-z" for type 0 and
        // "data-o" for type 1.
        EXPECT_EQ(text("data/app/data.txt"), "data-" + tag.substr(0, 1));
        EXPECT_FALSE(exists("data/banks/wash.bank"));  // saved, installed, removed
        EXPECT_NE(console().find("DMX Serial Firmware: File saved on file system"), std::string::npos);
        EXPECT_TRUE(seen("798"));
        EXPECT_TRUE(seen("799"));
        EXPECT_FALSE(ErrorList::IsErrorActive(156));
        EXPECT_NE(console().find("DMX Serial Firmware: Good bank file... unpacked it"), std::string::npos);
    }
}
INSTANTIATE_TEST_SUITE_P(Types, UploadTypeTest, ::testing::Values(0u, 1u));

TEST_F(KDSerialFirmwareTaskTest, BadSumsGive156AndNoFile)
{
    Bytes stream = Stream(firmware_files::BuildBank(GoodItems()), 1);
    // Flips one payload bit after the sums were made and leaves the sums alone, so the upload is
    // refused before anything is saved.
    stream[stream.size() - 5] ^= 0x10;
    send(stream);
    runFor(2);
    EXPECT_FALSE(rtos::emulation::ResetRequested());
    EXPECT_TRUE(ErrorList::IsErrorActive(156));
    EXPECT_FALSE(exists("data/banks/wash.bank"));
    EXPECT_EQ(text("data/app/old.txt"), "old app");
    // The line goes back to receiving once, also after a failed upload.
    EXPECT_EQ(line().restarts, 1);
}

TEST_F(KDSerialFirmwareTaskTest, ABankThatFailsItsCheckIsDeleted)
{
    struct Case {
        const char* name;
        Bytes bank;
    };
    Bytes badChecksum = firmware_files::BuildBank(GoodItems());
    // Changed before the upload is built, so the upload's own sums cover the damage and match. The
    // bank's own check is then what has to fail.
    badChecksum[badChecksum.size() - 2] ^= 1;
    const Case cases[] = {
        {"not a bank", Bytes(3000, 'q')},
        {"checksum off", badChecksum},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        send(Stream(c.bank, 1, "broken.bank"));
        runFor(2);
        EXPECT_FALSE(rtos::emulation::ResetRequested());
        EXPECT_TRUE(ErrorList::IsErrorActive(156));
        EXPECT_FALSE(exists("data/banks/broken.bank"));
        EXPECT_EQ(text("data/app/old.txt"), "old app");
    }
}

// The upload starts behind the two stray bytes and the pattern of Stream.
constexpr size_t UploadAt = 2 + 32;

// Writes the low byte first, as the upload header expects: 3000, which is 0x0BB8, becomes B8 0B 00
// 00.
void PutLe32(firmware_files::Bytes& bytes, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Received correctly, then refused: one line names the bank and the reason before
// the install error, and nothing is installed.
TEST_F(KDSerialFirmwareTaskTest, AnUploadThatCannotBeSavedSaysWhy)
{
    const Bytes bank = firmware_files::BuildBank(GoodItems());
    auto changed = [&](uint32_t type, const std::function<void(Bytes&)>& change) {
        Bytes stream = Stream(bank, type);
        change(stream);
        // Without new sums these uploads would stop at the sum check, as in
        // BadSumsGive156AndNoFile, and not reach the reasons listed below.
        firmware_files::SealUpload(stream, UploadAt);
        return stream;
    };
    const uint32_t size = static_cast<uint32_t>(bank.size());
    struct Case {
        const char* name;
        Bytes stream;
        const char* reason;
    };
    // Offsets count from the upload's start: 68 is the announced file size, 64 the type. The last
    // case declares a stored payload as compressed, so inflating meets raw bank bytes.
    const Case cases[] = {
        {"inflates to another size", changed(1, [&](Bytes& s) { PutLe32(s, UploadAt + 68, size + 1); }),
         "the payload inflates to another size than the announced file size"},
        {"stored in another size", changed(0, [&](Bytes& s) { PutLe32(s, UploadAt + 68, size - 1); }),
         "the stored payload differs in size from the announced file size"},
        {"not a zlib stream", changed(0, [&](Bytes& s) { PutLe32(s, UploadAt + 64, 1); }),
         "the payload does not inflate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The searches below cover the whole console, so lines of the previous case would
        // otherwise match.
        clearConsole();
        send(c.stream);
        runFor(2);
        EXPECT_FALSE(rtos::emulation::ResetRequested());
        EXPECT_TRUE(ErrorList::IsErrorActive(156));
        EXPECT_EQ(text("data/app/old.txt"), "old app");
        const std::string line = std::string("DMX Serial Firmware: bank wash.bank not installed: ") + c.reason + "\n";
        const size_t at = console().find(line);
        EXPECT_NE(at, std::string::npos) << console();
        EXPECT_NE(console().find("DMX Serial Firmware: File received correctly: wash.bank"), std::string::npos);
        // The reason line includes its line break, so this demands that the install error starts
        // directly behind it, with nothing printed in between.
        EXPECT_EQ(console().find("DMX Serial Firmware: Bank install error.\n"), at + line.size());
    }
}

// A foreign upload is refused with its header: the line is back on DMX long before
// the upload's end, and no time-out follows.
TEST_F(KDSerialFirmwareTaskTest, AWrongSignatureIsRefusedWithItsHeader)
{
    Bytes stream = Stream(firmware_files::BuildBank(GoodItems()), 0);
    // This byte lies in the signature, ahead of the part the sums cover, so they need no repair.
    stream[UploadAt + 3] ^= 1;
    // Sends 34 + 72 = 106 bytes: the stray bytes, the pattern and the complete header, but no
    // payload. The refusal cannot depend on later data.
    send(Bytes(stream.begin(), stream.begin() + UploadAt + 72));
    runFor(0.5);
    EXPECT_EQ(task_->CurrentState(), KDSerialFirmwareTask::Idle);
    EXPECT_FALSE(line().Fifo().InUploadMode());
    EXPECT_EQ(line().restarts, 1);
    EXPECT_TRUE(ErrorList::IsErrorActive(156));
    EXPECT_NE(console().find("DMX Serial Firmware: Invalid upload (wash.bank): wrong signature"), std::string::npos)
        << console();
    // Longer than the ten silent seconds that abort a running upload, so a task still waiting for
    // data would print the time-out by now.
    runFor(15);
    EXPECT_EQ(console().find("Upload aborted/timed out"), std::string::npos);
}

// A pause of 9.5 seconds holds nine full silent seconds, each answered by one flush; the data
// resumes before the tenth is complete.
TEST_F(KDSerialFirmwareTaskTest, NineSilencesOfASecondContinue)
{
    send(Stream(firmware_files::BuildBank(GoodItems()), 0), 1000, 9.5);
    EXPECT_TRUE(rtos::emulation::ResetRequested());
    EXPECT_EQ(line().flushes, 9);
}

// At 10.5 seconds the tenth silence completes and aborts instead of flushing, so the count stays
// at nine. The rest of the stream is still pushed afterwards and must not lead to an installation.
TEST_F(KDSerialFirmwareTaskTest, TenSilencesOfASecondAbort)
{
    send(Stream(firmware_files::BuildBank(GoodItems()), 0), 1000, 10.5);
    runFor(2);
    EXPECT_FALSE(rtos::emulation::ResetRequested());
    EXPECT_NE(console().find("DMX Serial Firmware: Upload aborted/timed out..."), std::string::npos);
    EXPECT_EQ(line().flushes, 9);
    EXPECT_EQ(task_->CurrentState(), KDSerialFirmwareTask::Idle);
    EXPECT_TRUE(ErrorList::IsErrorActive(156));
}

TEST_F(KDSerialFirmwareTaskTest, AnUnsafeNameGives156AndOnlyACleanedNameIsPrinted)
{
    Bytes stream = Stream(firmware_files::BuildBank(GoodItems()), 0, "a/b\x01.bank");
    send(stream);
    runFor(2);
    EXPECT_TRUE(ErrorList::IsErrorActive(156));
    // The slash and the control character each become an underscore, so "a/b\x01.bank" prints as
    // "a_b_.bank".
    EXPECT_NE(console().find("Invalid upload (a_b_.bank)"), std::string::npos);
    // Had the raw name been used as a path, its slash would have led into a folder "a".
    EXPECT_FALSE(exists("data/banks/a"));
}

}  // namespace
