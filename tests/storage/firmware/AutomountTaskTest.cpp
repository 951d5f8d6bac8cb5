/*
 * Plays USB sticks as folders below the state folder and follows AutomountTask as it mounts them,
 * lists their banks and unmounts them. The fixture starts the task and logs the event number of
 * each UsbStatMsg, while runFor gives the task time to notice a change. A stick that mounts gives
 * the events 2 and 3, one with nothing to mount gives 2 and 1, and removal adds 0. Firmware
 * reception is off while a stick is mounted and on again after it is gone.
 */
#include "storage/firmware/AutomountTask.h"

#include <gtest/gtest.h>

#include "messages/StatMsgs.h"
#include "sim/usb/UsbSticks.h"
#include "storage/firmware/FirmwareReceiveControl.h"
#include "tests/storage/firmware/FirmwareFixture.h"

namespace {

class AutomountTaskTest : public FirmwareFixture {
protected:
    void SetUp() override
    {
        FirmwareFixture::SetUp();
        // The log listens before the task starts, so messages from its start are recorded as well.
        log_.watch<UsbStatMsg>([](const UsbStatMsg& msg) { return std::to_string(msg.m_event); });
        sim::UsbSticks::Watch();
        ASSERT_TRUE(inTask([] { AutomountTask::GetInstance()->start(126, 8192); }));
        runFor(1);
    }
    std::string stick(const std::string& relative) const { return stateFolder() + "/usb/" + relative; }
    void putOnStick(const std::string& relative, const Bytes& bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(stick(relative)).parent_path());
        firmware_files::WriteFile(stick(relative), bytes);
    }
    std::vector<std::string> banks()
    {
        std::vector<BankVersionRecord> records;
        EXPECT_TRUE(inTask([&] { AutomountTask::GetInstance()->GetBankFiles(records); }));
        std::vector<std::string> paths;
        for (const BankVersionRecord& record : records) paths.push_back(record.path);
        // Sorting makes the comparison independent of the order in which the banks were found.
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    bool ramDisk(const std::string& path) const { return std::filesystem::exists(stateFolder() + "/ramdisk" + path); }
    PostLog log_;
};

TEST_F(AutomountTaskTest, AStickIsMountedItsBanksListedAndItsRemovalUnmountsIt)
{
    // Partition folder 0 of the stick shows up as /usb/1/0/0. Of the four banks only the two in
    // update are expected: old.bank, built with 94, and deep.bank, six folders down, stay out of
    // the list.
    putOnStick("red/0/update/good.bank", firmware_files::BuildBank(GoodItems()));
    putOnStick("red/0/update/foreign.bank", firmware_files::BuildBank(GoodItems("f", "5806_PROFILE_AP", 700)));
    putOnStick("red/0/old.bank", firmware_files::BuildBank(GoodItems("o", "5812_WASH_AP", 94)));
    putOnStick("red/0/a/b/c/d/e/f/deep.bank", firmware_files::BuildBank(GoodItems()));
    putOnStick("red/0/notes.txt", Bytes{'n'});
    runFor(2);
    EXPECT_EQ(log_.lines, (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(banks(), (std::vector<std::string>{"/usb/1/0/0/update/foreign.bank", "/usb/1/0/0/update/good.bank"}));
    EXPECT_FALSE(FirmwareReceiveControl::IsEnabled());
    EXPECT_EQ(AutomountTask::GetInstance()->MountedDirectories(), (std::vector<std::string>{"/usb/1/0/0"}));
    EXPECT_NE(console().find("Vendor ID: 0x0781   Product ID: 0x5567   Device release: 1.00"), std::string::npos);

    // Deleting the stick's folder stands for pulling it out.
    std::filesystem::remove_all(stick("red"));
    runFor(2);
    EXPECT_EQ(log_.lines, (std::vector<std::string>{"2", "3", "0"}));
    EXPECT_TRUE(FirmwareReceiveControl::IsEnabled());
    EXPECT_TRUE(AutomountTask::GetInstance()->MountedDirectories().empty());
    EXPECT_FALSE(ramDisk("/usb/1"));
}

TEST_F(AutomountTaskTest, AStickWithoutPartitionTableIsMountedWhole)
{
    // The folder "whole" takes the place of a partition number, so the mount path is one level
    // shorter: /usb/1/0.
    putOnStick("plain/whole/good.bank", firmware_files::BuildBank(GoodItems()));
    runFor(2);
    EXPECT_EQ(log_.lines, (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(banks(), (std::vector<std::string>{"/usb/1/0/good.bank"}));
    EXPECT_NE(console().find("Could not mount individual partitions"), std::string::npos);
}

TEST_F(AutomountTaskTest, ADeviceWithNothingToMountIsRefused)
{
    std::filesystem::create_directories(stick("empty"));
    runFor(2);
    EXPECT_EQ(log_.lines, (std::vector<std::string>{"2", "1"}));
    EXPECT_TRUE(FirmwareReceiveControl::IsEnabled());
    // The folder made for the device must be removed again when nothing could be mounted in it.
    EXPECT_FALSE(ramDisk("/usb/1"));
    EXPECT_NE(console().find("Unable to mount anything from device: 1 removing directory: /usb/1"), std::string::npos);
}

TEST_F(AutomountTaskTest, AnAddressBeyondTheRecordsIsRefused)
{
    int32_t mount = -1;
    int32_t unmount = -1;
    ASSERT_TRUE(inTask([&] {
        // Address 640 is too high for the task's records. Mounting reports 14, while unmounting
        // the same address counts as done and returns 0.
        mount = AutomountTask::GetInstance()->MountDevice({rtos::usb::EventConnected, 640, 1});
        unmount = AutomountTask::GetInstance()->UnmountDevice({rtos::usb::EventDisconnected, 640, 0});
    }));
    EXPECT_EQ(mount, 14);
    EXPECT_EQ(unmount, 0);
    EXPECT_NE(console().find("USB automounter:  Increase NUM_USB_ADDRESSES."), std::string::npos);
}

}  // namespace
