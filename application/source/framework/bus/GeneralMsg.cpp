/*
 * Supplies the do-nothing hooks for messages without database behaviour.
 */
#include "framework/bus/GeneralMsg.h"

void GeneralMsg::dbCommand(int32_t) {}

void GeneralMsg::onChanged() const {}
