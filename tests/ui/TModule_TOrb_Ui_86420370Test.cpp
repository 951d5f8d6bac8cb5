/*
 * Drives the user interface module through its states and watches its status, its display mode and
 * its mirror object. Requests and messages go in from tasks, the virtual clock is advanced so that
 * the driver can react, and the results are read from the driver, the display parameters and the
 * console.
 */
#include "ui/TModule_TOrb_Ui_86420370.h"

#include <gtest/gtest.h>

#include "framework/tasks/GeneralTimingTask.h"
#include "tests/ui/UiProxyFixture.h"
#include "tests/messages/PostChanged.h"

namespace {

class UiDriverTest : public UiProxyFixture {
protected:
    void SetUp() override
    {
        UiProxyFixture::SetUp();
        // The driver is created and started inside a task, after the timing task, and the ASSERT
        // stops the set-up if that task does not finish.
        ASSERT_TRUE(inTask([this] {
            GeneralTimingTask::getInstance()->start(128, 4096);
            driver_ = new TModule_TOrb_Ui_86420370(TModule_TOrb_Ui_86420370::Factory());
            driver_->start(TModule_Base::Priority, TModule_Base::StackBytes);
        }));
        runFor(0.5);
    }

    void TearDown() override
    {
        // The driver is deleted in a task while the emulation still exists, before the base class
        // takes it down.
        inTask([this] { delete driver_; });
        UiProxyFixture::TearDown();
    }

    void setModuleState(int32_t state)
    {
        ASSERT_TRUE(inTask([state] { RequestModuleState(state); }));
        // Gives the driver a moment to take up the request before its state is compared.
        runFor(0.01);
        ASSERT_EQ(driver_->moduleState(), state);
    }

    void progressText(int32_t text, uint32_t uploading = 1)
    {
        post<UiInfoCtrlMsg>([&](UiInfoCtrlMsg& m) {
            m.m_textIndex = text;
            m.m_progressBar = 10;
            m.m_show = 1;
            m.m_FwUploading = uploading;
        });
    }

    size_t announcements() const
    {
        size_t count = 0;
        for (size_t at = console().find("\x55\xCD-module: Proxy is now synchronized\n"); at != std::string::npos;
             at = console().find("\x55\xCD-module: Proxy is now synchronized\n", at + 1)) {
            ++count;
        }
        return count;
    }

    TModule_TOrb_Ui_86420370* driver_ = nullptr;
};

TEST_F(UiDriverTest, MainsInitialisationIsBusyUntilTheMirrorIsSynchronised)
{
    setModuleState(1);
    setModuleState(2);
    setModuleState(3);
    EXPECT_EQ(driver_->status(), MODULE_STATUS_BUSY);
    UiProxy* first = driver_->Proxy();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name(), "UiProxy");
    runUntil([&] { return driver_->status() == MODULE_STATUS_DONE; }, now() + 30.0);
    EXPECT_EQ(driver_->status(), MODULE_STATUS_DONE);
    EXPECT_TRUE(first->IsSynchronized());
    runFor(0.5);
    EXPECT_EQ(announcements(), 1u);
    // Taken once the first mirror is synchronised. An equal count after the second initialisation
    // means that the new observers replaced the old ones and were not added to them.
    uint32_t observers = bus_->ObserverCount();

    // A second mains initialisation: a new mirror in place of the first, its bus
    // observers gone with it; the line is not printed again.
    setModuleState(4);
    setModuleState(3);
    EXPECT_EQ(driver_->status(), MODULE_STATUS_BUSY);
    runUntil([&] { return driver_->status() == MODULE_STATUS_DONE; }, now() + 30.0);
    runFor(0.5);
    EXPECT_EQ(bus_->ObserverCount(), observers);
    EXPECT_EQ(announcements(), 1u);
    // The first mirror left no subscription behind: a setting reaches the new one alone.
    post<ComDmxConfMsg>([](ComDmxConfMsg& m) { m.m_dmxAddress = 77; });
    EXPECT_EQ(display_->Param(20), 77);
}

TEST_F(UiDriverTest, DisplayModeFollowsStatesAndUpdateTexts)
{
    setModuleState(1);
    EXPECT_EQ(driver_->UiMode(), 0);
    setModuleState(2);
    EXPECT_EQ(driver_->UiMode(), 1);
    setModuleState(3);
    runUntil([&] { return driver_->status() == MODULE_STATUS_DONE; }, now() + 30.0);
    runFor(0.5);
    EXPECT_EQ(display_->Param(221), 1);  // the tick hands the mode to the display
    setModuleState(4);
    EXPECT_EQ(driver_->UiMode(), 1);  // kept during a firmware check
    // With uploading at 0 this text switches the mode from 1 to 3, and the change to state 5 then
    // leaves it at 3.
    progressText(0, 0);
    EXPECT_EQ(driver_->UiMode(), 3);
    setModuleState(5);
    EXPECT_EQ(driver_->UiMode(), 3);

    struct Step {
        int32_t text;
        int32_t mode;
    };
    // Each text is posted with uploading at 1, and the mode is read directly from the driver. The
    // row ending in 800 brings the mode back to 3, which the display shows after the next tick.
    for (const Step& step : {Step{791, 1}, Step{792, 4}, Step{793, 5}, Step{797, 5}, Step{796, 5}, Step{798, 4},
                             Step{799, 5}, Step{800, 3}}) {
        progressText(step.text);
        EXPECT_EQ(driver_->UiMode(), step.mode) << step.text;
    }
    runFor(0.5);
    EXPECT_EQ(display_->Param(221), 3);

    // The stick pulled while the update runs: normal menus, and for 10 s the texts
    // leave the mode alone.
    progressText(792);
    post<UsbStatMsg>([](UsbStatMsg& m) { m.m_event = 0; });
    EXPECT_EQ(driver_->UiMode(), 3);
    EXPECT_NE(console().find("\x55\xCD-module: USB stik detached\n\x55\xCD-module: Set normal menu mode\n"),
              std::string::npos);
    progressText(792);
    EXPECT_EQ(driver_->UiMode(), 3);
    runFor(8.0);  // 9 s since the stick went
    progressText(792);
    EXPECT_EQ(driver_->UiMode(), 3);
    // With the 9 s already gone this passes the 10 s mark, so the same text that was ignored
    // before now sets mode 4.
    runFor(1.5);
    progressText(792);
    EXPECT_EQ(driver_->UiMode(), 4);
}

}  // namespace
