/*
 * Chooses the display mode and passes it on to the mirror. State handlers, firmware-update texts
 * and stick removal write m_uiMode, while the timer handler alone hands it to the mirror. Mains
 * initialisation creates the mirror, subscribes the message handlers and arms the timer;
 * validation and the other states unsubscribe them again. The timer fires once per start, so the
 * state handlers keep it going through KeepTick.
 */
#include "ui/TModule_TOrb_Ui_86420370.h"

#include "framework/tasks/TimingMsg.h"
#include "modules/can/TResource_CanNodes.h"
#include "modules/drivers/BusManagerTask.h"
#include "platform/Console.h"
#include "ui/UiProxy.h"

namespace {

// Display modes.
enum : int32_t { ModeStart = 0, ModeFirmwareCheck = 1, ModeMotorStart = 2, ModeNormal = 3, ModeUpdate = 4, ModeUpdateSteps = 5 };

constexpr int32_t StickRemoved = 0;

// Printed once per run of the controller.
bool announced = false;

TModule_Base* Create(TResourceTokenNode* claimed)
{
    return new TModule_TOrb_Ui_86420370(claimed);
}

}  // namespace

TResourceTokenNode* TModule_TOrb_Ui_86420370::Factory()
{
    // Built from the inside out: the display node must exist first because the bus node takes it
    // as its first argument.
    auto* node = new TResourceTokenNode(nullptr, nullptr, new TResourceToken_CanNode_TORB_M3_UI128x64(static_cast<int32_t>(NodeBase)));
    return new TResourceTokenNode(node, nullptr, new TResourceToken_Can());
}

const DriverFactory& TModule_TOrb_Ui_86420370::Kind()
{
    static const DriverFactory kind = {"TModule_TOrb_Ui_86420370", &TModule_TOrb_Ui_86420370::Factory, Create};
    return kind;
}

TModule_TOrb_Ui_86420370::TModule_TOrb_Ui_86420370(TResourceTokenNode* tree) : TModule_Base(tree, TaskName)
{
    if (ResourceLink::Link(tree, 1, &m_node) != 0) {
        m_node->SetUploadErrorId(UploadErrorId);
        m_node->SetLostErrorId(LostErrorId);
    }
}

TModule_TOrb_Ui_86420370::~TModule_TOrb_Ui_86420370()
{
    // Messages and the timer are cut off before the mirror is deleted, because OnTimer uses it.
    unsubscribeAll();
    m_tick.detach();
    delete m_proxy;
}

void TModule_TOrb_Ui_86420370::SubscribeAll()
{
    bind<&TModule_TOrb_Ui_86420370::OnUiInfoCtrlMsg>();
    bind<&TModule_TOrb_Ui_86420370::OnUsbStatMsg>();
}

// The one-shot timer becomes a 0.2 s tick for as long as the task receives messages.
void TModule_TOrb_Ui_86420370::KeepTick()
{
    // Does nothing until mains initialisation has armed the timer, and leaves a running interval
    // alone, so frequent calls do not push the tick back.
    if (m_tickArmed && !m_tick.isActive()) m_tick.start();
}

int TModule_TOrb_Ui_86420370::OnCommonInitialization(bool first)
{
    if (first) {
        m_uiMode = ModeStart;
        m_tickArmed = false;
    }
    return HandlerDone;
}

int TModule_TOrb_Ui_86420370::OnMainsValidateFirmware(bool first)
{
    if (first) {
        ClearError(UploadErrorId);
        m_uiMode = ModeFirmwareCheck;
        // Without the subscriptions no update text can replace the firmware-check mode until mains
        // initialisation subscribes again.
        unsubscribeAll();
    }
    return HandlerDone;
}

int TModule_TOrb_Ui_86420370::OnMainsInitialization(bool first)
{
    if (first) {
        delete m_proxy;
        m_proxy = new UiProxy();
        m_proxy->start(UiProxy::Priority, UiProxy::StackBytes);
        SubscribeAll();
        // The flag is cleared in OnCommonInitialization, so a repeated mains initialisation
        // replaces the mirror but keeps the timer as it was set up.
        if (!m_tickArmed) {
            m_tick.attach(*this);
            m_tick.setPeriod(TickSeconds);
            m_tick.setPeriodic(false);
            m_tick.setHandler(MsgHandler::bind<&TModule_TOrb_Ui_86420370::OnTimer>(this));
            m_tickArmed = true;
        }
    }
    KeepTick();
    return m_proxy->IsSynchronized() ? HandlerDone : HandlerBusy;
}

int TModule_TOrb_Ui_86420370::OnMainsStartMotors(bool first)
{
    if (first) {
        // Modes 1 and 4 outlast the change of state; any other, mode 5 included, gives way to the
        // motor-start mode.
        if (m_uiMode != ModeFirmwareCheck && m_uiMode != ModeUpdate) m_uiMode = ModeMotorStart;
        ConfigureModule();
    }
    KeepTick();
    return HandlerDone;
}

int TModule_TOrb_Ui_86420370::OnMainsAttachAndRun(bool first)
{
    if (first) {
        if (m_uiMode != ModeFirmwareCheck && m_uiMode != ModeUpdate) m_uiMode = ModeNormal;
        SubscribeAll();
    }
    KeepTick();
    return HandlerDone;
}

int TModule_TOrb_Ui_86420370::OnOtherState(bool first)
{
    if (first) unsubscribeAll();
    KeepTick();
    return HandlerDone;
}

void TModule_TOrb_Ui_86420370::OnTimer(const TimingMsg&)
{
    if (m_proxy == nullptr || !m_proxy->IsSynchronized()) return;
    m_proxy->SetUiMode(m_uiMode);
    // Only ticks with a synchronised mirror get here, so the 50 counts of 0.2 s can take longer
    // than 10 s.
    if (m_holdOffCount > 0 && --m_holdOffCount == 0) m_holdOff = false;
    if (!announced) {
        announced = true;
        rtos::ConsolePrintf("\x55\xCD-module: Proxy is now synchronized\n");
    }
}

void TModule_TOrb_Ui_86420370::OnUiInfoCtrlMsg(const UiInfoCtrlMsg& msg)
{
    m_info = msg;
    // A text that comes during the hold-off is not caught up on later: the mode waits for the next
    // message.
    if (m_holdOff) return;
    // Text 792 shown with m_FwUploading 1 gives ModeUpdate, and 797 leaves the mode alone. A
    // message with m_FwUploading 1 but m_show 0 matches neither branch and changes nothing.
    if (msg.m_show != 0 && msg.m_FwUploading == 1) {
        switch (msg.m_textIndex) {
        case 791: m_uiMode = ModeFirmwareCheck; break;
        case 792:
        case 798: m_uiMode = ModeUpdate; break;
        case 793:
        case 794:
        case 795:
        case 796:
        case 799: m_uiMode = ModeUpdateSteps; break;
        case 797: break;
        default: m_uiMode = ModeNormal; break;
        }
    } else if (msg.m_FwUploading == 0) {
        m_uiMode = ModeNormal;
    }
}

void TModule_TOrb_Ui_86420370::OnUsbStatMsg(const UsbStatMsg& msg)
{
    m_usb = msg;
    if (msg.m_event != StickRemoved) return;
    rtos::ConsolePrintf("\x55\xCD-module: USB stik detached\n");
    if (m_uiMode == ModeUpdate) {
        rtos::ConsolePrintf("\x55\xCD-module: Set normal menu mode\n");
        // Without the hold-off the next progress text, such as 792, would put the update mode
        // straight back.
        m_holdOff = true;
        m_holdOffCount = HoldOffTicks;
        m_uiMode = ModeNormal;
    }
}
