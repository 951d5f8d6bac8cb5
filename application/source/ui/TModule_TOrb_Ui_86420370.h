// The driver of the display/keypad node: it creates the user-interface mirror at
// each mains initialisation, holds that state busy until the mirror has synchronised
// with the display, and every 0.2 s hands the mirror the display mode (which screen
// the display shows) that follows the module states and the firmware-update texts.
#pragma once

#include <cstdint>

#include "framework/tasks/Timer.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"
#include "modules/drivers/TModule_Base.h"

class TResource_CanNode_TORB_M3_UI128x64;
class TimingMsg;
class UiProxy;
struct DriverFactory;

class TModule_TOrb_Ui_86420370 : public TModule_Base {
public:
    static constexpr const char* TaskName = "TOrb_Ui";
    static constexpr uint32_t NodeBase = 0x200000;
    static constexpr int32_t UploadErrorId = ErrorId::UploadErrorUi;
    static constexpr int32_t LostErrorId = ErrorId::UiComError;
    static constexpr float TickSeconds = 0.2f;
    static constexpr int32_t HoldOffTicks = 50;  // 10 s of progress texts ignored

    // The requirement tree: under the bus, the display node at 0x200000.
    static TResourceTokenNode* Factory();
    // This driver kind for the bus manager's factory list.
    static const DriverFactory& Kind();

    explicit TModule_TOrb_Ui_86420370(TResourceTokenNode* tree);
    ~TModule_TOrb_Ui_86420370() override;

    int ConfigureModule() override { return HandlerDone; }

    int32_t UiMode() const { return m_uiMode; }
    bool HoldOff() const { return m_holdOff; }
    UiProxy* Proxy() const { return m_proxy; }

protected:
    int OnOtherState(bool first) override;
    int OnCommonInitialization(bool first) override;
    int OnMainsValidateFirmware(bool first) override;
    int OnMainsInitialization(bool first) override;
    int OnMainsStartMotors(bool first) override;
    int OnMainsAttachAndRun(bool first) override;
    int OnErrorFailSafe(bool first) override { return OnOtherState(first); }

private:
    void SubscribeAll();
    void KeepTick();
    void OnTimer(const TimingMsg& msg);
    void OnUiInfoCtrlMsg(const UiInfoCtrlMsg& msg);
    void OnUsbStatMsg(const UsbStatMsg& msg);

    UiInfoCtrlMsg m_info;
    UsbStatMsg m_usb;
    TResource_CanNode_TORB_M3_UI128x64* m_node = nullptr;
    UiProxy* m_proxy = nullptr;
    Timer m_tick;
    bool m_tickArmed = false;
    int32_t m_uiMode = 0;
    bool m_holdOff = false;
    int32_t m_holdOffCount = 0;
};
