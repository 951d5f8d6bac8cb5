// What the mirror calls outside the message bus: the module reset, the bank list of
// the USB stick and the firmware update. They belong to tasks above this library, so
// the start-up plugs them in; a service not plugged in does nothing (no reset, an
// empty bank list, no update).
#pragma once

#include <cstdint>

#include "platform/FileServer.h"

// One bank file found on the stick: its whole path (any the file server opens) and
// its version.
struct UiBankVersion {
    char path[rtos::fs::MaximumPathLength + 1];
    uint8_t major;
    uint8_t minor;
    uint32_t revision;       // internal builds
    uint8_t projectIndex;
    char buildCharacter;     // public builds
    uint8_t internalBuild;
    uint8_t modified;
};

struct UiProxyServices {
    static constexpr uint32_t BankSlots = 20;

    // ResetModules::Reset (kind).
    void (*resetModules)(uint32_t kind) = nullptr;
    // AutomountTask::GetBankFiles: copies up to room entries, returns how many the list holds.
    uint32_t (*bankFiles)(UiBankVersion* out, uint32_t room) = nullptr;
    // FirmwareUtil::StartUpdate (path, matches fixture).
    void (*startUpdate)(const char* path, bool matchesFixture) = nullptr;

    static UiProxyServices& Installed();
};
