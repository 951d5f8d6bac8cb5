// A started board with the flash volume online, helpers to put files and banks on it
// and to write or read raw NAND, and a log of the display's info messages.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/bus/MsgDatabase.h"
#include "messages/OtherCtrlMsgs.h"
#include "pjfs_server/PJFSInit.h"
#include "platform/FileServer.h"
#include "tests/messages/PostLog.h"
#include "tests/storage/DeviceWrapperFixture.h"
#include "tools/firmware/FirmwareFiles.h"

// Paths given to the file helpers are relative to the host folder that backs the flash volume:
// "data/app/a.txt" is what product code opens as i:/vol0/data/app/a.txt. The NAND helpers go past
// the file servers and take byte addresses, where bits 17 and up pick the block, bits 11 to 16 one
// of its 64 pages and the low 11 bits the offset in a 2048-byte page.
class FirmwareFixture : public DeviceWrapperFixture {
protected:
    using Bytes = firmware_files::Bytes;
    using Items = std::vector<firmware_files::BankItem>;

    void SetUp() override
    {
        DeviceWrapperFixture::SetUp();
        rtos::fs::StartFileServers(true);
        // The start-up check waits for the flash server's ready state.
        ASSERT_EQ(rtos::Success, PJFSInit_StartAddressSpace());
        TheDatabase.enableStore(true);
    }
    void TearDown() override
    {
        // A hook left by one test would still be in force for the next. GoogleTest runs TearDown
        // even when the assertion in SetUp failed, so these steps must also work after a start
        // that stopped halfway.
        rtos::fs::SetFaultHook(nullptr);
        TheDatabase.enableStore(false);
        DeviceWrapperFixture::TearDown();
    }

    std::string flash(const std::string& relative) const { return stateFolder() + "/flash/vol0/" + relative; }
    void put(const std::string& relative, const Bytes& bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(flash(relative)).parent_path());
        firmware_files::WriteFile(flash(relative), bytes);
    }
    void put(const std::string& relative, const std::string& text) const { put(relative, Bytes(text.begin(), text.end())); }
    std::string text(const std::string& relative) const
    {
        Bytes bytes;
        if (!firmware_files::ReadFile(flash(relative), bytes)) {
            // A marker instead of a failure lets a comparison in the test show that the file is
            // absent; an empty file gives an empty string.
            return "<missing>";
        }
        return std::string(bytes.begin(), bytes.end());
    }
    bool exists(const std::string& relative) const { return std::filesystem::exists(flash(relative)); }

    // A small ELF-looking application whose content tells builds apart.
    static Bytes Elf(const std::string& tag, size_t size = 3000)
    {
        Bytes bytes(size);
        // The filler depends on the tag's length alone, so tags of equal length differ just in the
        // head. With tag "stick", byte 9, the first after the head, is 9 * 7 + 5 = 68.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + tag.size());
        // The literal is split because E is a hex digit and would be read as part of \x7f. The
        // size must be at least 4 plus the tag's length, or the copy below runs past the buffer.
        const std::string head = "\x7f" "ELF" + tag;
        std::copy(head.begin(), head.end(), bytes.begin());
        return bytes;
    }
    // The items of a good bank of this fixture's project: descriptor, bin folder,
    // application image, one data file.
    static Items GoodItems(const std::string& tag = "A", const std::string& project = "5812_WASH_AP",
                           uint32_t revision = 120)
    {
        const std::string descriptor = firmware_files::Descriptor(project, "1.4.B", "PUBLIC", revision);
        return {
            {"./ProjectDescriptorFile.xml", Bytes(descriptor.begin(), descriptor.end())},
            {"./bin/", {}},
            {"./bin/" + project + ".bin", firmware_files::BuildImage(Elf(tag))},
            {"./data.txt", Bytes{'d', 'a', 't', 'a', '-', static_cast<uint8_t>(tag[0])}},
        };
    }
    void putBank(const std::string& name, const Bytes& bank) const { put("data/banks/" + name, bank); }

    // Raw NAND through the chip model.
    Bytes chip(uint32_t address, uint32_t length)
    {
        Bytes bytes;
        Bytes page(2048);
        // Whole pages are read from the one holding the address, and the surplus is cut off at the
        // end. For address 2050 and length 32, page 1 is read and its bytes 2 to 33 are returned.
        for (uint32_t at = address & ~2047u; at < address + length; at += 2048) {
            EXPECT_TRUE(board().Nand().Read(at >> 17, (at >> 11) & 63, 0, 2048, page.data()));
            bytes.insert(bytes.end(), page.begin(), page.end());
        }
        return Bytes(bytes.begin() + (address & 2047), bytes.begin() + (address & 2047) + length);
    }
    void program(uint32_t address, const Bytes& bytes)
    {
        // Programming can't turn cleared bits back on, so the blocks are erased first. Whatever
        // else they held is lost, which matters when a test programs two things close together.
        for (uint32_t block = address >> 17; block <= (address + static_cast<uint32_t>(bytes.size())) >> 17; ++block) {
            board().Nand().Erase(block);
        }
        for (size_t done = 0; done < bytes.size(); done += 2048) {
            // Each piece is written from the start of its page, so the address must be a multiple
            // of 2048.
            const uint32_t at = address + static_cast<uint32_t>(done);
            const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(2048, bytes.size() - done));
            EXPECT_TRUE(board().Nand().Program(at >> 17, (at >> 11) & 63, 0, piece, bytes.data() + done));
        }
    }
    bool signatureAt(uint32_t slot) { return firmware_files::IsImage(chip(slot, 32)); }
};
