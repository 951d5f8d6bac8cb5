// The task "DMXfirmware": finds an upload file in the firmware byte stream of the
// DMX line, checks it, inflates it, saves it as a bank file, has the bank checked
// and installed, and restarts the controller.
#pragma once

#include <cstdint>

#include "dmx/upload/FirmwareLine.h"
#include "dmx/upload/UploadDataDecoder.h"
#include "framework/errors/ErrorList.h"
#include "framework/tasks/GeneralTask.h"
#include "messages/OtherCtrlMsgs.h"
#include "storage/firmware/FileBankManager.h"

class KDSerialFirmwareTask : public GeneralTask, public ErrorList {
public:
    static constexpr rtos::Value Priority = 127;
    static constexpr rtos::Value StackBytes = 4096;
    static constexpr int32_t UploadError = ErrorId::DmxUploadError;
    static constexpr int32_t TextReceiving = 798;
    static constexpr int32_t TextSaving = 799;
    static constexpr int32_t Retries = 10;
    static constexpr uint32_t TransferBytes = 1024;
    static constexpr uint32_t NameRoom = 300;
    enum State { Idle = 0, Hunting = 1, Receiving = 2 };

    explicit KDSerialFirmwareTask(FirmwareLine& line);

    void run() override;
    // One turn of the receiver: one Pop and what follows it.
    void Step();
    // 0 when the bank was saved, checked and installed (the controller then restarts).
    int32_t InstallUpload(UploadDataDecoder& decoder);

    State CurrentState() const { return m_state; }

private:
    void ShowText(int32_t text, int32_t progress, uint32_t show);
    void ToIdle();
    void Hunt(const uint8_t* bytes, uint32_t count);
    void Receive(const uint8_t* bytes, uint32_t count);

    FirmwareLine& m_line;
    FileBankManager m_banks;
    int32_t m_handle;
    UploadDataDecoder m_decoder;
    State m_state = Idle;
    int32_t m_retries = Retries;
    uint32_t m_matched = 0;
    double m_startSeconds = 0;
    uint8_t m_transfer[TransferBytes] = {};
};
