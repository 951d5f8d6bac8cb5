// Test posts of the bus's own kind: the latest message of a class with one change
// applied, posted in the calling task (a test wraps it in its fixture's inTask).
#pragma once

#include <cstdint>

#include "framework/bus/MsgDatabase.h"
#include "messages/OtherCtrlMsgs.h"

template <class Msg, class Change>
void PostChanged(Change change)
{
    Msg msg;
    TheDatabase.getLatest(msg);
    change(msg);
    msg.post();
}

// Asks every module for a state, as the sequencer does.
inline void RequestModuleState(int32_t state)
{
    PostChanged<ModuleStateCtrlMsg>([state](ModuleStateCtrlMsg& request) {
        request.m_state = state;
        request.m_handle = 0;
    });
}
