// The message of the timer service: it carries the handler of the timer that expired
// and is handled through that handler, not through a binding.
#pragma once

#include "framework/bus/GeneralMsg.h"
#include "framework/bus/MsgHandler.h"

class TimingMsg final : public GeneralMsg {
public:
    TimingMsg() = default;
    explicit TimingMsg(const MsgHandler& handler) : m_handler(handler) {}

    uint32_t GetSize() const override { return sizeof(TimingMsg); }
    const MsgHandler& handler() const { return m_handler; }

private:
    MsgHandler m_handler;
};
