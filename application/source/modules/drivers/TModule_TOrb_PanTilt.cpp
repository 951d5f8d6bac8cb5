#include "modules/drivers/TModule_TOrb_PanTilt.h"

#include <algorithm>

#include "framework/MsgDatabase.h"
#include "framework/TimingMsg.h"
#include "messages/ConfMsgs.h"
#include "messages/EffectCtrlMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "modules/can/TResource_CanNodes.h"
#include "modules/can/TResource_Eeprom.h"
#include "modules/motion/TResource_Ballast.h"
#include "modules/motion/TResource_Fan.h"
#include "modules/motion/TResource_Motor.h"
#include "modules/motion/TResource_Temperature.h"

namespace {

constexpr uint32_t BridgeBase = 0xC000000;
constexpr float StatusSeconds = 1.0f;

// Positions of the links in the requirement tree, in pre-order.
enum TreeIndex : int32_t { NodeLink = 1, EepromLink = 2, PanLink = 5, TiltLink = 6 };

// Percent of travel at motor position 0 and at the motor's maximum, and that maximum.
const MotorAxisScaling PanScaling{-10.83, 109.54, 0.0, 650.0};
const MotorAxisScaling TiltScaling{-1.32, 100.34, 0.0, 274.5};

struct SpeedModeRecords {
    MotorSpeedRecord panSpeed;
    MotorDriveRecord panDrive;
    MotorSpeedRecord tiltSpeed;
    MotorDriveRecord tiltDrive;
};

const SpeedModeRecords SpeedModeTable[TModule_TOrb_PanTilt_86420370::SpeedModes] = {
    {{100.0, 35.0, 50, 5.0, 25.0}, {650.0, 0.0, 200.0, 270.0, 0.0, 100.0},
     {100.0, 70.0, 50, 5.0, 25.0}, {274.0, 0.0, 200.0, 270.0, 0.0, 100.0}},
    {{100.0, 40.0, 50, 5.0, 16.0}, {650.0, 0.0, 220.0, 300.0, 0.0, 100.0},
     {100.0, 80.0, 50, 5.0, 16.0}, {274.0, 0.0, 220.0, 300.0, 0.0, 100.0}},
    {{100.0, 25.0, 50, 5.0, 32.0}, {650.0, 0.0, 150.0, 200.0, 0.0, 100.0},
     {100.0, 55.0, 50, 5.0, 32.0}, {274.0, 0.0, 150.0, 200.0, 0.0, 100.0}},
};

const MotorRangeFunctionRecord PanTiltRange{10.0, 10, 10, 10.0, 10, 10, 100.0, 10.0, 0.0};

// Motor status bits mirrored into errors: pan, then tilt.
struct MotorErrorBit {
    bool tilt;
    uint16_t mask;
    int32_t errorId;
};
constexpr MotorErrorBit MotorErrorBits[6] = {
    {false, 0x30, 68}, {false, 0x04, 70}, {false, 0x08, 66}, {true, 0x30, 69}, {true, 0x04, 71}, {true, 0x08, 67},
};

TResourceTokenNode* N(TResourceToken* token, TResourceTokenNode* firstChild = nullptr,
                      TResourceTokenNode* next = nullptr)
{
    return new TResourceTokenNode(firstChild, next, token);
}

}  // namespace

TResourceTokenNode* TModule_TOrb_PanTilt_86420370::RequirementTree()
{
    TResourceTokenNode* children =
        N(new TResourceTokenEeprom_Internal(),
          N(new TResourceToken_EepromToken_Module(ModuleType), nullptr,
            N(new TResourceToken_EepromToken_PartNumber(PartNumber))),
          N(new TResourceToken_Motor(1), nullptr,
            N(new TResourceToken_Motor(2), nullptr,
              N(new TResourceToken_Fan(1), nullptr,
                N(new TResourceToken_Fan(2), nullptr,
                  N(new TResourceToken_Fan(3), nullptr,
                    N(new TResourceToken_Fan(4), nullptr,
                      N(new TResourceToken_Ballast(), nullptr,
                        N(new TResourceToken_Temperature(1), nullptr,
                          N(new TResourceToken_Temperature(2), nullptr,
                            N(new TResourceToken_Temperature(3), nullptr,
                              N(new TResourceToken_Temperature(4)))))))))))));
    return N(new TResourceToken_Can(), N(new TResourceToken_CanNode_TORB_Bridge(BridgeBase), children));
}

TModule_TOrb_PanTilt_86420370::TModule_TOrb_PanTilt_86420370(TResourceTokenNode* tree)
    : TModule_Base(tree, "T-Orb_PanTilt")
{
    setPartNumber(PartNumber);
    ResourceLink::Link(tree, NodeLink, &m_node);
    ResourceLink::Link(tree, EepromLink, &m_eeprom);
    ResourceLink::Link(tree, PanLink, &m_pan);
    ResourceLink::Link(tree, TiltLink, &m_tilt);
    if (m_node != nullptr) {
        m_node->SetUploadErrorId(UploadErrorId);
        m_node->SetLostErrorId(LostErrorId);
    }
}

void TModule_TOrb_PanTilt_86420370::SubscribeAll()
{
    if (m_subscribed) return;
    m_subscribed = true;
    subscribe<&TModule_TOrb_PanTilt_86420370::OnPanTilt>(this);
    subscribe<&TModule_TOrb_PanTilt_86420370::OnSafety>(this);
    subscribe<&TModule_TOrb_PanTilt_86420370::OnSpeed>(this);
    subscribe<&TModule_TOrb_PanTilt_86420370::OnSetting>(this);
    subscribe<&TModule_TOrb_PanTilt_86420370::OnMotorEnabled>(this);
}

void TModule_TOrb_PanTilt_86420370::UnsubscribeAll()
{
    if (!m_subscribed) return;
    m_subscribed = false;
    unsubscribe<PanTiltCtrlMsg>();
    unsubscribe<PanTiltSafetyCtrlMsg>();
    unsubscribe<PanTiltSpeedCtrlMsg>();
    unsubscribe<PanTiltSettingConfMsg>();
    unsubscribe<PanTiltMotorEnabledMsg>();
}

void TModule_TOrb_PanTilt_86420370::ApplyLatest()
{
    PanTiltCtrlMsg latest;
    TheDatabase.getLatest(latest);
    OnPanTilt(latest);
}

void TModule_TOrb_PanTilt_86420370::OnPanTilt(const PanTiltCtrlMsg& msg)
{
    // Held in the safety states above 1 and while a reset runs; the newest message is
    // applied when that ends.
    if (m_safetyState > 1 || m_resetStep != 0 || m_pan == nullptr || m_tilt == nullptr) return;
    m_pan->ApplyEffectAxis(msg.pan);
    m_tilt->ApplyEffectAxis(msg.tilt);
    m_lastPan = msg.pan;
    m_lastTilt = msg.tilt;
}

void TModule_TOrb_PanTilt_86420370::OnSafety(const PanTiltSafetyCtrlMsg& msg)
{
    if (msg.state == m_safetyState) return;
    m_safetyState = msg.state;
    ApplyLatest();
}

void TModule_TOrb_PanTilt_86420370::OnSpeed(const PanTiltSpeedCtrlMsg& msg)
{
    m_speedMode = std::clamp(msg.m_PTSpeed, 0, SpeedModes - 1);
    ConfigureMotors();
    ApplyLatest();
}

void TModule_TOrb_PanTilt_86420370::OnSetting(const PanTiltSettingConfMsg& msg)
{
    m_speedMode = std::clamp(msg.m_PTSpeed, 0, SpeedModes - 1);
    ApplyLatest();
}

void TModule_TOrb_PanTilt_86420370::OnMotorEnabled(const PanTiltMotorEnabledMsg& msg)
{
    for (TResource_Motor* motor : {m_pan, m_tilt}) {
        if (motor == nullptr) continue;
        if (msg.m_MotorEnabled != 0) {
            motor->Enable();
        } else {
            motor->Disable();
        }
    }
}

void TModule_TOrb_PanTilt_86420370::OnStatusTimer(const TimingMsg&)
{
    for (int i = 0; i < 6; ++i) {
        TResource_Motor* motor = MotorErrorBits[i].tilt ? m_tilt : m_pan;
        if (motor != nullptr) {
            UpdateMotorError(motor->GetStatus(), &m_errorBits[i], MotorErrorBits[i].errorId, MotorErrorBits[i].mask);
        }
    }
}

void TModule_TOrb_PanTilt_86420370::ConfigureMotors()
{
    const SpeedModeRecords& records = SpeedModeTable[m_speedMode];
    if (m_pan != nullptr) {
        m_pan->Configure(records.panSpeed, PanScaling, MotorProfileRecord{}, records.panDrive, PanTiltRange,
                         MotorSpeedPercent{}, nullptr);
    }
    if (m_tilt != nullptr) {
        m_tilt->Configure(records.tiltSpeed, TiltScaling, MotorProfileRecord{}, records.tiltDrive, PanTiltRange,
                          MotorSpeedPercent{}, nullptr);
    }
}

int TModule_TOrb_PanTilt_86420370::ConfigureModule()
{
    m_encoderPending = 1;
    if (m_eeprom != nullptr && m_eeprom->IsValid()) {
        uint8_t data[16];
        int32_t length = 0;
        if (!m_eeprom->ReadEntry(0x800, data, &length, sizeof data, false)) {
            const uint8_t zero[2] = {0, 0};
            m_eeprom->WriteEntry(0x800, zero, 2, false);
            m_eeprom->writeRequested = 1;
        }
        PanTiltCalConfMsg calibration;
        TheDatabase.getLatest(calibration);
        LoadCalibrationPair(m_eeprom, calibration, 0x805, &calibration.pan.offset, &m_panOffset, 0x806,
                            &calibration.tilt.offset, &m_tiltOffset);
        bool complete = true;
        for (int32_t id : {0x801, 0x802, 0x804, 0x807, 0x808, 0x809, 0x80A}) {
            if (!m_eeprom->ReadEntry(id, data, &length, sizeof data, false)) complete = false;
        }
        if (complete) m_encoderPending = 0;
    } else if (m_eeprom == nullptr) {
        SetError(EepromError);
    }
    if (m_encoderPending != 0) SetError(EncoderDataError);
    ConfigureMotors();
    return HandlerDone;
}

int TModule_TOrb_PanTilt_86420370::OnOtherState(bool first)
{
    if (first) UnsubscribeAll();
    return HandlerDone;
}

int TModule_TOrb_PanTilt_86420370::OnCommonInitialization(bool)
{
    return HandlerDone;
}

int TModule_TOrb_PanTilt_86420370::OnMainsValidateFirmware(bool first)
{
    if (first) {
        ClearError(UploadErrorId);
        UnsubscribeAll();
    }
    return HandlerDone;
}

int TModule_TOrb_PanTilt_86420370::OnMainsInitialization(bool first)
{
    if (first) {
        PanTiltSettingConfMsg setting;
        TheDatabase.getLatest(setting);
        m_speedMode = std::clamp(setting.m_PTSpeed, 0, SpeedModes - 1);
        PanTiltSpeedCtrlMsg speed;
        TheDatabase.getLatest(speed);
        speed.m_PTSpeed = m_speedMode;
        speed.post();
        PanTiltCtrlMsg latest;
        TheDatabase.getLatest(latest);
        m_lastPan = latest.pan;
        m_lastTilt = latest.tilt;
        PanTiltSafetyCtrlMsg safety;
        TheDatabase.getLatest(safety);
        m_safetyState = safety.state;
    }
    return HandlerDone;
}

int TModule_TOrb_PanTilt_86420370::OnMainsStartMotors(bool first)
{
    if (first) {
        PanTiltCalConfMsg calibration;
        TheDatabase.getLatest(calibration);
        m_panOffset = calibration.pan.offset;
        m_tiltOffset = calibration.tilt.offset;
        ConfigureModule();
        SubscribeAll();
    }
    return HandlerDone;
}

int TModule_TOrb_PanTilt_86420370::OnMainsAttachAndRun(bool first)
{
    if (first) {
        // The drives follow the newest enable message (the reset that also enables
        // them is not part of this driver yet).
        PanTiltMotorEnabledMsg enabled;
        TheDatabase.getLatest(enabled);
        OnMotorEnabled(enabled);
        ApplyLatest();
        if (!m_timerAttached) {
            m_statusTimer.setPeriodic(false);
            m_statusTimer.setPeriod(StatusSeconds);
            m_statusTimer.setHandler(MsgHandler::bind<&TModule_TOrb_PanTilt_86420370::OnStatusTimer>(this));
            m_statusTimer.attach(*this);
            m_timerAttached = true;
        }
        SubscribeAll();
    }
    if (!m_statusTimer.isActive()) m_statusTimer.start();
    return HandlerDone;
}

int TModule_TOrb_PanTilt_86420370::OnErrorFailSafe(bool first)
{
    return OnOtherState(first);
}
