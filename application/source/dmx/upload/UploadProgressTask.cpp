/*
 * Holds the validation state busy until the polled progress reaches 100. OnMainsValidateFirmware
 * and OnProgressTimer share m_validating: the first sets it on entry and reports busy while it is
 * set, the second clears it at 100. OnOtherState clears it too.
 */
#include "dmx/upload/UploadProgressTask.h"

#include "framework/tasks/TimingMsg.h"
#include "messages/OtherCtrlMsgs.h"
#include "platform/Console.h"

UploadProgressTask::UploadProgressTask(const UploadProgressServices& services)
    : GeneralModule("UploadProgress Task"), m_source(services.progress)
{
}

void UploadProgressTask::SubscribeAll()
{
    subscribe<&UploadProgressTask::OnUploadProgressCtrlMsg>(this);
}

void UploadProgressTask::UnsubscribeAll()
{
    unsubscribe<UploadProgressCtrlMsg>();
}

void UploadProgressTask::OnUploadProgressCtrlMsg(const UploadProgressCtrlMsg&)
{
    // The counter has eight bits: after 255 it goes back to 0.
    ++m_messageCount;
}

int UploadProgressTask::OnCommonInitialization(bool first)
{
    // Until this runs, m_progress is null, which the timer handler reads as 100.
    if (first) m_progress = m_source;
    return HandlerDone;
}

int UploadProgressTask::OnMainsValidateFirmware(bool first)
{
    if (first) {
        m_validating = true;
        if (!m_timerArmed) {
            m_progressTimer.attach(*this);
            m_progressTimer.setPeriod(TimerSeconds);
            m_progressTimer.setPeriodic(false);
            m_progressTimer.setHandler(MsgHandler::bind<&UploadProgressTask::OnProgressTimer>(this));
            m_progressTimer.start();
            m_timerArmed = true;
        }
        SubscribeAll();
    }
    if (!m_validating) return HandlerDone;
    // The timer is not periodic, so repeated calls of this handler start it again after it has run
    // out.
    if (!m_progressTimer.isActive()) m_progressTimer.start();
    return HandlerBusy;
}

void UploadProgressTask::OnProgressTimer(const TimingMsg&)
{
    // Without a bus manager there is nothing to wait for.
    float progress = m_progress != nullptr ? m_progress() : 100.0f;
    // Clamped first, because converting a negative float such as -1 to an unsigned integer is
    // undefined.
    if (progress < 0) progress = 0;
    auto percent = static_cast<uint32_t>(progress);
    // A progress of 37.6 gives 37 and the tenth 3, so after 31 nothing is printed before 40. The
    // first reading differs from the initial -1 and is printed.
    if (static_cast<int64_t>(percent / 10) != m_lastTenth) {
        m_lastTenth = percent / 10;
        rtos::ConsolePrintf("Upload progress: %u\n", static_cast<unsigned>(percent));
    }
    if (progress >= 100.0f) m_validating = false;
}

int UploadProgressTask::OnMainsInitialization(bool first)
{
    if (first) m_messageCount = 0;
    return OnOtherState(first);
}

int UploadProgressTask::OnOtherState(bool first)
{
    if (first) m_validating = false;
    return HandlerDone;
}

int UploadProgressTask::OnErrorFailSafe(bool first)
{
    if (first) UnsubscribeAll();
    return OnOtherState(first);
}
