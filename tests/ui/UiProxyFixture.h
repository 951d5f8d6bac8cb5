// The mirror on the simulated fixture: the CAN side with the wash node set (whose
// display/keypad node answers the mirror), the message store on, and a proxy whose
// task the test starts. Outside services (reset, bank list, update) are fakes that
// record their calls.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/errors/ErrorList.h"
#include "framework/bus/MsgDatabase.h"
#include "tests/messages/PostChanged.h"
#include "tests/messages/PostLog.h"
#include "tests/modules/can/CanFixture.h"
#include "ui/UiProxy.h"

class UiTestErrors : public ErrorList {};

struct FakeServices {
    static inline std::vector<uint32_t> resets;
    static inline std::vector<std::string> updates;
    static inline uint32_t bankCount = 0;

    static void install()
    {
        resets.clear();
        updates.clear();
        bankCount = 0;
        UiProxyServices& services = UiProxyServices::Installed();
        services.resetModules = [](uint32_t kind) { resets.push_back(kind); };
        services.bankFiles = [](UiBankVersion* out, uint32_t room) {
            for (uint32_t i = 0; i < bankCount && i < room; ++i) {
                std::memset(&out[i], 0, sizeof out[i]);
                std::snprintf(out[i].path, sizeof out[i].path, "/usb/0/bank%u.bnk", static_cast<unsigned>(i));
                out[i].major = 2;
                out[i].minor = static_cast<uint8_t>(i);
                out[i].buildCharacter = 'A';
                out[i].projectIndex = 1;
            }
            return bankCount;
        };
        services.startUpdate = [](const char* path, bool match) {
            updates.push_back(std::string(path) + (match ? " match" : " other"));
        };
    }
};

class UiProxyFixture : public CanFixture {
protected:
    void SetUp() override
    {
        CanFixture::SetUp();
        TheDatabase.enableStore(true);
        UiStickUpdate::ResetProgressState();
        FakeServices::install();
        fit("wash");
        display_ = board().Display();
        ASSERT_NE(display_, nullptr);
    }

    void TearDown() override
    {
        if (proxy_ != nullptr) {
            inTask([this] {
                delete proxy_;
                proxy_ = nullptr;
            });
        }
        UiProxyServices::Installed() = UiProxyServices{};
        CanFixture::TearDown();
    }

    // Creates the proxy and starts its task; waits for its start-up when asked to.
    void startProxy(bool waitForSync = true)
    {
        ASSERT_TRUE(inTask([this] {
            proxy_ = new UiProxy();
            proxy_->start(UiProxy::Priority, UiProxy::StackBytes);
        }));
        if (waitForSync) {
            runUntil([this] { return proxy_->IsSynchronized(); }, now() + 60.0);
            ASSERT_TRUE(proxy_->IsSynchronized());
        }
    }

    // Posts the latest message of the class with change applied, then lets the proxy work.
    template <class Msg, class Change>
    void post(Change change)
    {
        ASSERT_TRUE(inTask([change] { PostChanged<Msg>(change); }));
        runFor(0.5);
    }

    void press(uint32_t index, int32_t value)
    {
        display_->Press(index, value);
        runFor(0.5);
    }

    sim::DisplayNode* display_ = nullptr;
    UiProxy* proxy_ = nullptr;
};
