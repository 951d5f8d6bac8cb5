// The pan/tilt module driver: the bridge node with the pan and tilt motors, its fans,
// board sensors and the ballast. It configures both motors from the speed mode and
// the module EEPROM's calibration, applies PanTiltCtrlMsg to them unless the safety
// state holds the axes, and mirrors the motors' status bits into errors.
#pragma once

#include <cstdint>

#include "framework/MessageRecords.h"
#include "framework/Timer.h"
#include "modules/drivers/TModule_Base.h"

class PanTiltCtrlMsg;
class PanTiltMotorEnabledMsg;
class PanTiltSafetyCtrlMsg;
class PanTiltSettingConfMsg;
class PanTiltSpeedCtrlMsg;
class TResource_CanNode_TORB_Bridge;
class TResource_Eeprom;
class TResource_Motor;
class TimingMsg;

class TModule_TOrb_PanTilt_86420370 : public TModule_Base {
public:
    static constexpr uint32_t PartNumber = 86420370;
    static constexpr uint16_t ModuleType = 8;
    static constexpr int32_t UploadErrorId = 110;
    static constexpr int32_t LostErrorId = 151;
    static constexpr int32_t EncoderDataError = 72;
    static constexpr int32_t EepromError = 144;
    static constexpr int SpeedModes = 3;

    static TResourceTokenNode* RequirementTree();

    explicit TModule_TOrb_PanTilt_86420370(TResourceTokenNode* tree);
    int ConfigureModule() override;

    int32_t SafetyState() const { return m_safetyState; }
    int32_t SpeedMode() const { return m_speedMode; }
    TResource_Motor* Pan() const { return m_pan; }
    TResource_Motor* Tilt() const { return m_tilt; }

    void OnPanTilt(const PanTiltCtrlMsg& msg);
    void OnSafety(const PanTiltSafetyCtrlMsg& msg);
    void OnSpeed(const PanTiltSpeedCtrlMsg& msg);
    void OnSetting(const PanTiltSettingConfMsg& msg);
    void OnMotorEnabled(const PanTiltMotorEnabledMsg& msg);
    void OnStatusTimer(const TimingMsg& msg);

protected:
    int OnOtherState(bool first) override;
    int OnCommonInitialization(bool first) override;
    int OnMainsValidateFirmware(bool first) override;
    int OnMainsInitialization(bool first) override;
    int OnMainsStartMotors(bool first) override;
    int OnMainsAttachAndRun(bool first) override;
    int OnErrorFailSafe(bool first) override;

private:
    void SubscribeAll();
    void UnsubscribeAll();
    void ConfigureMotors();
    // Applies the newest PanTiltCtrlMsg unless the safety state holds the axes.
    void ApplyLatest();

    TResource_CanNode_TORB_Bridge* m_node = nullptr;
    TResource_Eeprom* m_eeprom = nullptr;
    TResource_Motor* m_pan = nullptr;
    TResource_Motor* m_tilt = nullptr;
    Timer m_statusTimer;
    bool m_timerAttached = false;
    bool m_subscribed = false;
    double m_panOffset = 0.0;
    double m_tiltOffset = 0.0;
    uint8_t m_encoderPending = 1;
    int32_t m_safetyState = 0;
    int32_t m_speedMode = 0;
    int32_t m_resetStep = 0;
    EffectAxis m_lastPan{};
    EffectAxis m_lastTilt{};
    uint16_t m_errorBits[6] = {};
};
