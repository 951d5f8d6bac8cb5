// The effect module driver: barndoor rotation, the two barndoor blades, the iris and
// the fixed-colour wheel on one node. The iris also carries out the fixture's shutter
// blackout; the fixed-colour wheel takes slot indices or positions.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/bus/MessageRecords.h"
#include "framework/tasks/Timer.h"
#include "messages/OtherCtrlMsgs.h"
#include "modules/drivers/TModule_Base.h"

class BarndoorAdjustConfMsg;
class BarndoorAdjustCtrlMsg;
class BarndoorAdjustExitCtrlMsg;
class BarndoorAdjustResetCtrlMsg;
class BarndoorPositionCalConfMsg;
class BarndoorPositionCalCtrlMsg;
class BarndoorPositionCtrlMsg;
class BarndoorRotationCalConfMsg;
class BarndoorRotationCalCtrlMsg;
class BarndoorRotationCtrlMsg;
class DimmerCalEnabledCtrlMsg;
class EffectLockCtrlMsg;
class EffectsConfMsg;
class FixedColorCalConfMsg;
class FixedColorCalCtrlMsg;
class FixedColorCtrlMsg;
class IrisCalConfMsg;
class IrisCalCtrlMsg;
class IrisCtrlMsg;
class PanTiltSpeedCtrlMsg;
class ParameterShortcutsConfMsg;
class ResetMotorsCtrlMsg;
class ShutterBlackoutCtrlMsg;
class TResource_CanNode_VK3NT8R5;
class TResource_Eeprom;
class TResource_Fan;
class TResource_Motor;
class TResource_Temperature;
class TimingMsg;

class TModule_TOrb_Projection_73916118 : public TModule_Base {
public:
    static constexpr uint32_t PartNumber = 73916118;
    static constexpr uint16_t ModuleType = 5;
    static constexpr int32_t UploadErrorId = ErrorId::UploadErrorEffect;
    static constexpr int32_t LostErrorId = ErrorId::EffectModuleMissing;
    static constexpr int32_t EepromError = ErrorId::CalDataEffectError;
    static constexpr int32_t BarndoorAdjustError = ErrorId::BarndoorNotAdjusted;
    static constexpr int Motors = 5;
    static constexpr int SpeedModes = 3;
    static constexpr int Slots = 9;
    // The travel the blades may take while they are adjusted.
    static constexpr double BarndoorAdjustLimit = 224.0;
    // Period of the timer that carries out requested resets in the driver's task.
    static constexpr float ResetSeconds = 0.1f;

    static TResourceTokenNode* RequirementTree();
    // The wheel position of a slot index given as a position: its integer part, with
    // anything outside the nine slots (negative, above 8, not a number) taken as slot 0.
    static float FixedColorSlot(float position);

    explicit TModule_TOrb_Projection_73916118(TResourceTokenNode* tree);
    int ConfigureModule() override;

    int32_t SpeedMode() const { return m_speedMode; }
    TResource_Motor* Motor(int index) const { return m_motors[index]; }
    TResource_Eeprom* Eeprom() const { return m_eeprom; }

    void OnReset(const ResetMotorsCtrlMsg& msg);
    void OnGlobalEffect(const GlobalEffectCtrlMsg& msg);
    void OnFixedColor(const FixedColorCtrlMsg& msg);
    void OnIris(const IrisCtrlMsg& msg);
    void OnBarndoorPosition(const BarndoorPositionCtrlMsg& msg);
    void OnBarndoorRotation(const BarndoorRotationCtrlMsg& msg);
    void OnEffectLock(const EffectLockCtrlMsg& msg);
    void OnShutterBlackout(const ShutterBlackoutCtrlMsg& msg);
    void OnDimmerCalEnabled(const DimmerCalEnabledCtrlMsg& msg);
    void OnFixedColorCal(const FixedColorCalCtrlMsg& msg);
    void OnFixedColorCalConf(const FixedColorCalConfMsg& msg);
    void OnIrisCal(const IrisCalCtrlMsg& msg);
    void OnIrisCalConf(const IrisCalConfMsg& msg);
    void OnRotationCal(const BarndoorRotationCalCtrlMsg& msg);
    void OnRotationCalConf(const BarndoorRotationCalConfMsg& msg);
    void OnBarndoorCal(const BarndoorPositionCalCtrlMsg& msg);
    void OnBarndoorCalConf(const BarndoorPositionCalConfMsg& msg);
    void OnBarndoorAdjust(const BarndoorAdjustCtrlMsg& msg);
    void OnBarndoorAdjustConf(const BarndoorAdjustConfMsg& msg);
    void OnBarndoorAdjustReset(const BarndoorAdjustResetCtrlMsg& msg);
    void OnBarndoorAdjustExit(const BarndoorAdjustExitCtrlMsg& msg);
    void OnEffects(const EffectsConfMsg& msg);
    void OnPanTiltSpeed(const PanTiltSpeedCtrlMsg& msg);
    void OnShortcuts(const ParameterShortcutsConfMsg& msg);
    void OnStatusTimer(const TimingMsg& msg);
    void OnResetTimer(const TimingMsg& msg);

protected:
    int OnCommonInitialization(bool first) override;
    int OnMainsInitialization(bool first) override;
    int OnMainsStartMotors(bool first) override;
    int OnMainsAttachAndRun(bool first) override;

private:
    // The handlers of the run; unsubscribeAll drops them in the other states.
    void BindHandlers();
    void ConfigureMotors();
    void ApplyOffsets();
    void ApplyMotor(int index, const EffectAxis& axis);
    void UpdateIris();
    void SetAdjust(uint32_t first, uint32_t second);
    // Both blades into adjust mode with these values.
    void AdjustBlades(uint32_t first, uint32_t second);
    void RegisterCooling();
    void UpdateReset(int group);
    void EnsureTimer();

    TResource_CanNode_VK3NT8R5* m_node = nullptr;
    TResource_Eeprom* m_eeprom = nullptr;
    TResource_Motor* m_motors[Motors] = {};  // rotation, barndoor 1, barndoor 2, iris, fixed colour
    TResource_Temperature* m_temperature = nullptr;
    TResource_Fan* m_fan = nullptr;
    GlobalEffectCtrlMsg m_global;
    Timer m_statusTimer;
    bool m_timerAttached = false;
    double m_offsets[Motors] = {};
    uint8_t m_adjust[2] = {};
    int32_t m_effectSpeed = 0;
    int32_t m_panTiltSpeed = 0;
    int32_t m_speedMode = 0;
    bool m_irisLocked = false;
    bool m_blackout = false;
    bool m_calibrating = false;
    uint32_t m_parameterShortcuts = 0;
    Timer m_resetTimer;
    bool m_resetTimerAttached = false;
    // Reset hand-shakes: 0 group A (iris, rotation, blades), 1 group B (fixed colour).
    // A request arrives in the poster's task and is only recorded there; the reset
    // timer restarts the motors.
    std::atomic<bool> m_restartPending[2] = {};
    ResetReport m_reset[2];
    uint16_t m_errorBits[Motors] = {};
};
