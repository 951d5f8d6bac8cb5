// The CAN side on the virtual clock: a fresh board with its CAN controller, the
// kernel device "CanDev0", the bus task running, and optionally the module nodes of
// a fixture. A probe on the bus records every frame (and acknowledges, so that a bus
// without nodes still carries frames when a test wants it to).
#pragma once

#include <memory>
#include <vector>

#include "kernel/src/at91sam9263_can.h"
#include "modules/can/KDBus.h"
#include "sim/can/CanProbe.h"
#include "tests/support/BoardFixture.h"

class CanFixture : public BoardFixture {
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        ASSERT_EQ(can_init(), 0);
        bus_ = KDBus::GetInstance();
        bus_->start(KDBus::Priority, KDBus::StackBytes);
        observer_ = board().Bus().AddObserver([this](uint64_t ticks, const sim::BusFrame& frame) {
            log_.push_back({static_cast<double>(ticks) / 4294967296.0, frame});
        });
    }

    void fit(const char* nodeSet) { ASSERT_TRUE(board().FitModules(nodeSet)); }
    void addProbe() { probe_ = std::make_unique<sim::CanProbe>(board().Bus()); }

    // Runs a body in a task of the given priority until it ends (or the limit).
    bool inTask(std::function<void()> body, double limit = 30.0, rtos::Value priority = 127)
    {
        bool done = false;
        spawn("test", priority, [&] {
            body();
            done = true;
        });
        runUntil([&] { return done; }, now() + limit);
        return done;
    }

    struct Logged {
        double at;
        sim::BusFrame frame;
    };
    std::vector<Logged> framesWithId(uint32_t id) const
    {
        std::vector<Logged> found;
        for (const Logged& logged : log_) {
            if (logged.frame.id == id) found.push_back(logged);
        }
        return found;
    }

    KDBus* bus_ = nullptr;
    std::unique_ptr<sim::CanProbe> probe_;
    std::vector<Logged> log_;
    int observer_ = 0;
};
