/*
 * Gives messages hooks that do nothing unless a class overrides them.
 */
#include "framework/GeneralMsg.h"

void GeneralMsg::dbCommand(int32_t) {}

void GeneralMsg::onChanged() const {}
