/*
 * Runs copies through CopyFileManagerTask and checks the result, the copied bytes and the progress
 * messages posted meanwhile. The fixture turns each UiInfoCtrlMsg into a line of text index,
 * progress and visibility, such as "792 20 shown". CopyFile returns to its caller when the copy is
 * over, and the caller's start and end values set the range in which progress is shown.
 */
#include "storage/firmware/CopyFileManagerTask.h"

#include <gtest/gtest.h>

#include "tests/storage/firmware/FirmwareFixture.h"

namespace {

class CopyFileManagerTaskTest : public FirmwareFixture {
protected:
    void SetUp() override
    {
        FirmwareFixture::SetUp();
        log_.watch<UiInfoCtrlMsg>([](const UiInfoCtrlMsg& msg) {
            return std::to_string(msg.m_textIndex) + " " + std::to_string(msg.m_progressBar) +
                   (msg.m_show != 0 ? " shown" : " hidden");
        });
        manager_ = CopyFileManagerTask::GetInstance();
        ASSERT_TRUE(inTask([&] { manager_->start(127, 4096); }));
        runFor(0.1);
        // Messages posted while the task starts are dropped, so the tests can compare the complete
        // log.
        log_.lines.clear();
    }
    int32_t copy(const char* destination, const char* source, int32_t start = 0, int32_t end = 100)
    {
        int32_t result = -1;
        EXPECT_TRUE(inTask([&] { result = manager_->CopyFile(destination, source, 792, start, end); }));
        // Messages that arrive after CopyFile has returned are still to be logged before the test
        // looks at them.
        runFor(1);
        return result;
    }
    PostLog log_;
    CopyFileManagerTask* manager_ = nullptr;
};

TEST_F(CopyFileManagerTaskTest, ACopyShowsItsProgressThenHidesTheText)
{
    put("usb.bank", Bytes(300000, 7));
    // The destination is an existing folder, so the copy gets the source's file name inside it.
    std::filesystem::create_directories(flash("data/banks"));
    EXPECT_EQ(copy("i:/vol0/data/banks", "i:/vol0/usb.bank"), 0);
    EXPECT_EQ(text("data/banks/usb.bank"), text("usb.bank"));
    // The file layer takes no virtual time, so the first poll already sees the end.
    EXPECT_EQ(log_.lines, (std::vector<std::string>{"792 100 shown", "792 0 hidden", "792 0 hidden"}));
}

TEST_F(CopyFileManagerTaskTest, ProgressIsMappedIntoTheCallersWindow)
{
    put("slow.bank", Bytes(16 * 65536, 3));
    // Each written piece takes 100 ms, so the 200 ms polls see the copy go on.
    rtos::fs::SetFaultHook([](rtos::fs::Call call, const char*) {
        if (call == rtos::fs::Call::Write) rtos::usleep(100000);
        return 0;
    });
    EXPECT_EQ(copy("i:/vol0/copy.bank", "i:/vol0/slow.bank", 20, 60), 0);
    ASSERT_GE(log_.lines.size(), 6u);
    EXPECT_EQ(log_.lines.front(), "792 20 shown");
    int last = 20;
    // The first line and the last three are left out, as they are checked on their own. substr(4)
    // skips "792 ", and each value must be higher than the one before.
    for (size_t i = 1; i + 3 < log_.lines.size(); ++i) {
        const int value = std::stoi(log_.lines[i].substr(4));
        EXPECT_GT(value, last) << log_.lines[i];
        EXPECT_LE(value, 60) << log_.lines[i];
        last = value;
    }
    // 50 lies three quarters of the way from 20 to 60, so the polls must have followed most of the
    // copy.
    EXPECT_GE(last, 50);
    // The closing message shows 100 although the window ends at 60. Its exact place among the last
    // three lines is left open; only the hidden text has to come last.
    const std::vector<std::string> end(log_.lines.end() - 3, log_.lines.end());
    EXPECT_NE(std::find(end.begin(), end.end(), "792 100 shown"), end.end());
    EXPECT_EQ(end.back(), "792 0 hidden");
}

TEST_F(CopyFileManagerTaskTest, AMissingSourceGives17AndHidesTheText)
{
    EXPECT_EQ(copy("i:/vol0/data", "i:/vol0/none.bank", 20, 60), 17);
    EXPECT_EQ(log_.lines, (std::vector<std::string>{"792 100 shown", "792 0 hidden", "792 0 hidden"}));
}

TEST_F(CopyFileManagerTaskTest, PathsLongerThanTheFieldsAreRefused)
{
    const std::string longDestination = "i:/vol0/" + std::string(503, 'd');  // 511 characters
    const std::string longSource = "i:/vol0/" + std::string(505, 's');        // 513 characters
    // The source exists, so the first 9 can only come from the long destination.
    put("x.bank", std::string("x"));
    EXPECT_EQ(copy(longDestination.c_str(), "i:/vol0/x.bank"), 9);
    EXPECT_EQ(copy("i:/vol0/data", longSource.c_str()), 9);
    EXPECT_TRUE(log_.lines.empty());
}

TEST_F(CopyFileManagerTaskTest, TwoCallersAreServedOneAfterTheOther)
{
    put("a.bank", Bytes(100000, 1));
    put("b.bank", Bytes(100000, 2));
    std::vector<std::string> order;
    int done = 0;
    for (const char* name : {"a", "b"}) {
        // The name is captured by value because the loop variable moves on before the task uses
        // it. The other captures outlive both tasks, as runUntil waits for them.
        spawn(name, 120, [&, name] {
            const std::string source = std::string("i:/vol0/") + name + ".bank";
            const std::string destination = std::string("i:/vol0/copy-") + name + ".bank";
            order.push_back(std::string("start ") + name);
            EXPECT_EQ(manager_->CopyFile(destination.c_str(), source.c_str(), 792, 0, 100), 0);
            order.push_back(std::string("end ") + name);
            ++done;
        });
    }
    runUntil([&] { return done == 2; }, now() + 30);
    // Both calls begin before either ends, so the second caller waits inside CopyFile until the
    // first copy is done.
    EXPECT_EQ(order, (std::vector<std::string>{"start a", "start b", "end a", "end b"}));
    EXPECT_EQ(text("copy-a.bank"), text("a.bank"));
    EXPECT_EQ(text("copy-b.bank"), text("b.bank"));
}

}  // namespace
