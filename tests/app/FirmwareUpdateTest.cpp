// A firmware update through the whole start-up, from a USB stick (the stick is
// mounted and its usable banks listed by the running tasks, the chosen bank is
// copied, installed and the controller reset) and over the DMX line.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "dmx/input/DmxInput.h"
#include "dmx/input/KDSerialInTask.h"
#include "framework/errors/ErrorList.h"
#include "platform/Emulation.h"
#include "sim/Board.h"
#include "sim/dmx/DmxPeer.h"
#include "sim/usb/UsbSticks.h"
#include "storage/firmware/AutomountTask.h"
#include "storage/firmware/FirmwareReceiveControl.h"
#include "storage/firmware/FirmwareUtil.h"
#include "tests/app/ApplicationFixture.h"
#include "tools/firmware/FirmwareFiles.h"

namespace {

using firmware_files::Bytes;

class FirmwareUpdateTest : public ApplicationFixture {
protected:
    static Bytes Bank(const std::string& project, uint32_t revision, const std::string& tag)
    {
        const std::string descriptor = firmware_files::Descriptor(project, "2.0.A", "PUBLIC", revision);
        Bytes elf(4000, 0x5A);
        const std::string head = "\x7f" "ELF" + tag;
        std::copy(head.begin(), head.end(), elf.begin());
        return firmware_files::BuildBank({{"./ProjectDescriptorFile.xml", Bytes(descriptor.begin(), descriptor.end())},
                                          {"./bin/", {}},
                                          {"./bin/" + project + ".bin", firmware_files::BuildImage(elf)},
                                          {"./release.txt", Bytes(tag.begin(), tag.end())}});
    }
    void putOnStick(const std::string& name, const Bytes& bank)
    {
        const std::string folder = stateDirectory_ + "/usb/stick/0";
        std::filesystem::create_directories(folder);
        firmware_files::WriteFile(folder + "/" + name, bank);
    }
    std::vector<std::string> listedBanks()
    {
        std::vector<BankVersionRecord> records;
        bool done = false;
        spawn("display", 127, [&] {
            AutomountTask::GetInstance()->GetBankFiles(records);
            done = true;
        });
        runUntil([&] { return done; }, now() + 5);
        std::vector<std::string> paths;
        for (const BankVersionRecord& record : records) paths.push_back(record.path);
        std::sort(paths.begin(), paths.end());
        return paths;
    }
};

TEST_F(FirmwareUpdateTest, AStickBankIsListedInstalledAndTheControllerResets)
{
    sim::UsbSticks::Watch();
    bootApplication();
    runUntil(70.0);
    putOnStick("good.bank", Bank("5812_WASH_AP", 140, "good"));
    putOnStick("foreign.bank", Bank("5806_PROFILE_AP", 700, "foreign"));
    putOnStick("old.bank", Bank("5812_WASH_AP", 90, "old"));
    runFor(3);
    EXPECT_EQ(listedBanks(), (std::vector<std::string>{"/usb/1/0/0/foreign.bank", "/usb/1/0/0/good.bank"}));
    EXPECT_FALSE(FirmwareReceiveControl::IsEnabled());
    EXPECT_EQ(DmxInput::Instance()->Port(1)->Flags() & KDSerialInTask::FlagFirmware, 0u);

    spawn("display", 127, [] { FirmwareUtil::StartUpdate("/usb/1/0/0/good.bank", true); });
    runUntil([] { return rtos::emulation::ResetRequested(); }, now() + 120);
    ASSERT_TRUE(rtos::emulation::ResetRequested());
    Bytes release;
    ASSERT_TRUE(firmware_files::ReadFile(stateDirectory_ + "/flash/vol0/data/app/release.txt", release));
    EXPECT_EQ(std::string(release.begin(), release.end()), "good");
    EXPECT_NE(console().find("FileBankManager::StoreApplicatinBinaryInNandflash()"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(stateDirectory_ + "/flash/vol0/data/banks/good.bank"));
    // Data, not programs: files 0644, folders 0755 (as far as the umask lets them).
    const mode_t mask = umask(0);
    umask(mask);
    struct stat status{};
    ASSERT_EQ(stat((stateDirectory_ + "/flash/vol0/data/app/release.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u & ~mask);
    ASSERT_EQ(stat((stateDirectory_ + "/flash/vol0/data/app/bin").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0755u & ~mask);
}

// A bank whose image is no ELF file passes the bank check but is refused before it
// replaces anything: one line says which bank and why, the controller runs on.
TEST_F(FirmwareUpdateTest, AStickBankWithABadImageSaysWhyAndLeavesTheApplication)
{
    sim::UsbSticks::Watch();
    bootApplication();
    runUntil(70.0);
    putOnStick("good.bank", Bank("5812_WASH_AP", 140, "good"));
    runFor(3);
    spawn("display", 127, [] { FirmwareUtil::StartUpdate("/usb/1/0/0/good.bank", true); });
    runUntil([] { return rtos::emulation::ResetRequested(); }, now() + 120);
    ASSERT_TRUE(rtos::emulation::ResetRequested());
    rtos::emulation::ClearResetRequest();

    const std::string descriptor = firmware_files::Descriptor("5812_WASH_AP", "2.0.B", "PUBLIC", 141);
    putOnStick("noelf.bank",
               firmware_files::BuildBank({{"./ProjectDescriptorFile.xml", Bytes(descriptor.begin(), descriptor.end())},
                                          {"./bin/", {}},
                                          {"./bin/5812_WASH_AP.bin", firmware_files::BuildImage(Bytes(4000, 0x5A))},
                                          {"./release.txt", Bytes{'b', 'a', 'd'}}}));
    clearConsole();
    spawn("display", 127, [] { FirmwareUtil::StartUpdate("/usb/1/0/0/noelf.bank", true); });
    runUntil([&] { return console().find("not installed") != std::string::npos; }, now() + 120);
    runFor(5);
    EXPECT_FALSE(rtos::emulation::ResetRequested());
    EXPECT_NE(console().find("FileBankManager: bank noelf.bank not installed: the image 5812_WASH_AP.bin has no "
                             "\"ELF\" in its first 1024 bytes\n"),
              std::string::npos)
        << console();
    EXPECT_TRUE(ErrorList::IsErrorActive(13));
    Bytes release;
    ASSERT_TRUE(firmware_files::ReadFile(stateDirectory_ + "/flash/vol0/data/app/release.txt", release));
    EXPECT_EQ(std::string(release.begin(), release.end()), "good");
}

// A console sends an upload: the firmware start code with the product code at the DMX
// rate, then the upload file at the firmware rate, which the driver delivers in
// chunks of 500 bytes and the last part on the task's flush.
class DmxUploadTest : public FirmwareUpdateTest {
protected:
    void SetUp() override
    {
        FirmwareUpdateTest::SetUp();
        sim::UsbSticks::Watch();
        bootApplication();
        // Past the boot, whose module reset runs the pan/tilt group to its 30 s limit.
        runUntil(70.0);
        peer_ = std::make_unique<sim::DmxPeer>(sim::TheBoard().DmxLineOf(2));
    }
    void TearDown() override
    {
        peer_.reset();
        FirmwareUpdateTest::TearDown();
    }
    // Stray bytes first, the last equal to the pattern's first character, so that the
    // pattern straddles the first two chunks.
    static Bytes Stream(const Bytes& bank, uint32_t type)
    {
        Bytes stream(488, 0x55);
        stream.push_back('0');
        const Bytes upload = firmware_files::BuildUpload(bank, "dmx.bank", type);
        stream.insert(stream.end(), upload.begin(), upload.end());
        return stream;
    }
    void send(const Bytes& stream)
    {
        std::vector<uint8_t> header(17, 0);
        header[0] = 0xBB;
        std::memcpy(header.data() + 1, "QRTWASH", 7);
        peer_->Send(header);
        runFor(0.01);
        for (size_t at = 0; at < stream.size(); at += 700) {
            const auto end = stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + 700));
            peer_->Send(std::vector<uint8_t>(stream.begin() + static_cast<std::ptrdiff_t>(at), end), false, 125000);
        }
    }
    bool bankSaved() const { return std::filesystem::exists(stateDirectory_ + "/flash/vol0/data/banks/dmx.bank"); }
    std::unique_ptr<sim::DmxPeer> peer_;
};

class DmxUploadTypeTest : public DmxUploadTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(DmxUploadTypeTest, IsSavedInstalledAndTheControllerResets)
{
    const std::string tag = GetParam() == 0 ? "plain" : "deflated";
    send(Stream(Bank("5812_WASH_AP", 140, tag), GetParam()));
    runUntil([] { return rtos::emulation::ResetRequested(); }, now() + 60);
    ASSERT_TRUE(rtos::emulation::ResetRequested());
    EXPECT_NE(console().find("DMX Serial Firmware: File saved on file system"), std::string::npos);
    EXPECT_FALSE(bankSaved());  // removed once installed
    Bytes release;
    ASSERT_TRUE(firmware_files::ReadFile(stateDirectory_ + "/flash/vol0/data/app/release.txt", release));
    EXPECT_EQ(std::string(release.begin(), release.end()), tag);
    EXPECT_FALSE(ErrorList::IsErrorActive(156));
    EXPECT_NE(console().find("DMX Serial Firmware: File received correctly: dmx.bank"), std::string::npos);
    EXPECT_NE(console().find("DMX Serial Firmware: Good bank file... unpacked it"), std::string::npos);
}
INSTANTIATE_TEST_SUITE_P(Types, DmxUploadTypeTest, ::testing::Values(0u, 1u));

// A foreign upload is refused with its header: the line is back on DMX at once.
TEST_F(DmxUploadTest, AWrongSignatureIsRefusedWithItsHeader)
{
    Bytes stream = Stream(Bank("5812_WASH_AP", 140, "foreign"), 0);
    stream[489 + 32 + 5] ^= 1;  // behind the stray bytes and the pattern, in the signature
    send(stream);
    runFor(1);
    EXPECT_NE(console().find("DMX Serial Firmware: Invalid upload (dmx.bank): wrong signature"), std::string::npos)
        << console();
    EXPECT_FALSE(DmxInput::Instance()->FirmwareFifo().InUploadMode());
    EXPECT_EQ(sim::TheBoard().DmxUsart(2).Baud(), 250061u);
    EXPECT_TRUE(ErrorList::IsErrorActive(156));
    runFor(12);
    EXPECT_EQ(console().find("Upload aborted/timed out"), std::string::npos);
    EXPECT_FALSE(bankSaved());
}

// Received correctly but not the announced file: the reason comes before the error.
TEST_F(DmxUploadTest, AnUploadThatDoesNotInflateToItsFileSizeSaysWhy)
{
    Bytes stream = Stream(Bank("5812_WASH_AP", 140, "short"), 1);
    const size_t at = 489 + 32;
    stream[at + 68] ^= 1;  // the announced file size
    firmware_files::SealUpload(stream, at);
    send(stream);
    runFor(5);
    EXPECT_FALSE(rtos::emulation::ResetRequested());
    EXPECT_NE(console().find("DMX Serial Firmware: bank dmx.bank not installed: the payload inflates to another size "
                             "than the announced file size\nDMX Serial Firmware: Bank install error."),
              std::string::npos)
        << console();
    EXPECT_TRUE(ErrorList::IsErrorActive(156));
}

TEST_F(DmxUploadTest, BadSumsGive156NoFileAndDmxAgain)
{
    Bytes stream = Stream(Bank("5812_WASH_AP", 140, "bad"), 1);
    stream[stream.size() - 5] ^= 0x10;
    send(stream);
    runFor(5);
    EXPECT_FALSE(rtos::emulation::ResetRequested());
    EXPECT_TRUE(ErrorList::IsErrorActive(156));
    EXPECT_FALSE(bankSaved());
    EXPECT_FALSE(DmxInput::Instance()->FirmwareFifo().InUploadMode());
    EXPECT_EQ(sim::TheBoard().DmxUsart(2).Baud(), 250061u);
}

// While a stick is mounted the driver refuses the firmware start code; once the stick
// is pulled an upload is received again.
TEST_F(DmxUploadTest, AMountedStickSwitchesReceptionOff)
{
    putOnStick("other.txt", Bytes{'x'});
    runFor(3);
    ASSERT_FALSE(FirmwareReceiveControl::IsEnabled());
    const Bytes stream = Stream(Bank("5812_WASH_AP", 140, "stick"), 0);
    send(stream);
    runFor(3);
    EXPECT_FALSE(bankSaved());
    EXPECT_EQ(console().find("DMX Serial Firmware: Hunting MAIN_SYNC..."), std::string::npos);

    std::filesystem::remove_all(stateDirectory_ + "/usb/stick");
    runFor(3);
    ASSERT_TRUE(FirmwareReceiveControl::IsEnabled());
    send(stream);
    runUntil([] { return rtos::emulation::ResetRequested(); }, now() + 60);
    EXPECT_TRUE(rtos::emulation::ResetRequested());
    EXPECT_NE(console().find("DMX Serial Firmware: File saved on file system"), std::string::npos);
}

}  // namespace

