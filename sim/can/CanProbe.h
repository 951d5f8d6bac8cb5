// A bare station on the bus for tests and tools: it acknowledges, records every
// frame it receives, and sends the frames it is given in order.
#pragma once

#include <deque>
#include <vector>

#include "sim/can/CanBus.h"

namespace sim {

class CanProbe : public CanStation {
public:
    explicit CanProbe(CanBus& bus) : m_bus(bus) { m_bus.Attach(*this); }
    ~CanProbe() override { m_bus.Detach(*this); }

    void Send(const BusFrame& frame)
    {
        m_outbox.push_back(frame);
        m_bus.Wake();
    }

    bool NextFrame(BusFrame& frame) override
    {
        if (m_outbox.empty()) return false;
        frame = m_outbox.front();
        return true;
    }
    void FrameSent(const BusFrame&) override { m_outbox.pop_front(); }
    void FrameReceived(const BusFrame& frame) override { received.push_back(frame); }
    uint32_t BitRate() const override { return m_bus.BitRate(); }

    std::vector<BusFrame> received;

private:
    CanBus& m_bus;
    std::deque<BusFrame> m_outbox;
};

}  // namespace sim
