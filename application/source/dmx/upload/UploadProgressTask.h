// Follows the node firmware validation of module state 2: keeps that state busy until
// the bus manager's progress reaches 100 and prints the progress on the console when
// its tenth changes. The bus manager lives above this library: the start-up hands
// over the function that reads its progress in the task's services.
#pragma once

#include <cstdint>

#include "framework/sequencer/GeneralModule.h"
#include "framework/tasks/Timer.h"

class TimingMsg;
class UploadProgressCtrlMsg;

struct UploadProgressServices {
    // Percent of the node firmware uploads, 100 once the validation has finished;
    // none reads as 100.
    float (*progress)() = nullptr;
};

class UploadProgressTask : public GeneralModule {
public:
    static constexpr rtos::Value Priority = 127;
    static constexpr rtos::Value StackBytes = 4096;
    static constexpr float TimerSeconds = 1.0f;

    using ProgressSource = float (*)();

    explicit UploadProgressTask(const UploadProgressServices& services);

    bool Validating() const { return m_validating; }
    uint8_t MessageCount() const { return m_messageCount; }

    void OnProgressTimer(const TimingMsg& msg);
    void OnUploadProgressCtrlMsg(const UploadProgressCtrlMsg& msg);

protected:
    int OnOtherState(bool first) override;
    int OnCommonInitialization(bool first) override;
    int OnMainsValidateFirmware(bool first) override;
    int OnMainsInitialization(bool first) override;
    int OnMainsStartMotors(bool first) override { return OnOtherState(first); }
    int OnMainsAttachAndRun(bool first) override { return OnOtherState(first); }
    int OnErrorFailSafe(bool first) override;

private:
    void SubscribeAll();
    void UnsubscribeAll();

    uint8_t m_messageCount = 0;
    volatile bool m_validating = false;
    Timer m_progressTimer;
    bool m_timerArmed = false;
    ProgressSource m_source;
    ProgressSource m_progress = nullptr;
    // The tenth last printed; none yet.
    int64_t m_lastTenth = -1;
};
