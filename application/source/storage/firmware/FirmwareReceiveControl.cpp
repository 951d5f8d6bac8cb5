/*
 * Holds one switch state and one handler; Enable stores the state before it calls the handler, so
 * IsEnabled already returns the new value inside it.
 */
#include "storage/firmware/FirmwareReceiveControl.h"

namespace {

FirmwareReceiveControl::Handler g_handler = nullptr;
bool g_enabled = true;

}  // namespace

void FirmwareReceiveControl::SetHandler(Handler handler)
{
    // The current state is not passed on here; a handler registered after an Enable call can read
    // it through IsEnabled.
    g_handler = handler;
}

void FirmwareReceiveControl::Enable(bool enabled)
{
    g_enabled = enabled;
    if (g_handler != nullptr) {
        g_handler(enabled);
    }
}

bool FirmwareReceiveControl::IsEnabled()
{
    return g_enabled;
}
