// The task that carries out a firmware update chosen on the display: copies the bank
// from the USB stick into the bank folder with a progress bar, installs it and
// restarts the controller. A bank of another fixture of the family drops the user
// configuration, so that the next start runs with defaults.
#pragma once

#include <cstdint>
#include <string>

#include "framework/errors/ErrorList.h"
#include "framework/tasks/GeneralTask.h"
#include "platform/Kernel.h"
#include "storage/firmware/FileBankManager.h"

class FirmwareUtil : public GeneralTask, public ErrorList {
public:
    static constexpr rtos::Value Priority = 126;
    static constexpr rtos::Value StackBytes = 4096;
    static constexpr int32_t TextUpdating = 792;
    static constexpr int32_t UsbUpdateRunning = 4;
    static constexpr int32_t UsbUpdateDone = 5;
    static constexpr uint32_t RestartDelaySeconds = 3;

    // The one instance "FirmwareUtil", created on first use.
    static FirmwareUtil* GetInstance();

    // Hands a request to the task (in the caller's task); requests queue up.
    static void StartUpdate(const char* bankPath, bool matchesFixture);

    void run() override;

private:
    FirmwareUtil();
    // One request to its end; returns only when the update failed.
    void Serve(const std::string& path, bool matchesFixture);
    void PostUploading(uint32_t uploading);

    FileBankManager m_banks;
    int32_t m_handle = -1;

    static rtos::Semaphore s_request;
};
