// Virtual time plus a state folder of its own, with the file servers started on it.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/FileServer.h"
#include "platform/HostSettings.h"
#include "tests/support/VirtualTimeFixture.h"

// Gives each test a fresh folder under /tmp as the state directory. content() and put() go
// straight to the host's files, past the file servers, so a test can prepare or inspect what the
// servers work on.
class StorageFixture : public VirtualTimeFixture {
public:
    static std::string content(const std::string& hostPath)
    {
        std::ifstream in(hostPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void put(const std::string& hostPath, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path());
        std::ofstream(hostPath, std::ios::binary) << text;
    }

protected:
    void SetUp() override
    {
        VirtualTimeFixture::SetUp();
        char pattern[] = "/tmp/storage-XXXXXX";
        // mkdtemp writes the chosen name into the pattern, which therefore has to be a writable
        // array.
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        state_ = pattern;
        // Set before the servers start, so that they come up on this folder.
        rtos::host::SetStateDirectory(state_);
        rtos::fs::StartFileServers(flashOnline());
    }
    void TearDown() override
    {
        VirtualTimeFixture::TearDown();
        std::filesystem::remove_all(state_);
    }
    // Asked during SetUp(), not in a constructor, so a derived fixture's override takes effect.
    virtual bool flashOnline() const { return true; }

    // Runs body in a task (file calls take the file mutex) until it returns.
    void inTask(std::function<void()> body, double limitSeconds = 100)
    {
        bool done = false;
        spawn("test", 100, [&] {
            body();
            done = true;
        });
        // The limit counts from the current instant. A fatal assertion inside body leaves body
        // alone, so done is still set and the wait ends.
        runUntil([&] { return done; }, now() + limitSeconds);
        ASSERT_TRUE(done) << rtos::emulation::DescribeTasks();
    }

    std::string host(const std::string& relative) const { return state_ + "/" + relative; }
    std::string flash(const std::string& relative) const { return host("flash/vol0/" + relative); }

    std::string state_;
};
