// The colour module driver: cyan, magenta, yellow and colour-temperature flags and the
// two dimmer motors on one node. Besides the colours it owns the intensity path: it
// splits the requested intensity between the mechanical dimmer and the lamp power,
// applies the dimmer curve and the strobe limit, and closes the shutter after the
// intensity has stayed at zero with the dimmer closed.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/bus/MessageRecords.h"
#include "framework/tasks/Timer.h"
#include "messages/OtherCtrlMsgs.h"
#include "modules/drivers/TModule_Base.h"
#include "modules/motion/DimmerCurveSet.h"
#include "modules/motion/motor/TMotorConverter.h"

class BalastIntensityCtrlMsg;
class CmyCalConfMsg;
class CmyCalCtrlMsg;
class CtcColorCtrlMsg;
class CyanColorCtrlMsg;
class DimmerCalConfMsg;
class DimmerCalCtrlMsg;
class DimmerAdjustConfMsg;
class DimmerAdjustCtrlMsg;
class DimmerAdjustExitCtrlMsg;
class DimmerAdjustResetCtrlMsg;
class DimmerCalEnabledCtrlMsg;
class DimmerCurveConfMsg;
class DimmerCurveCtrlMsg;
class EffectLockCtrlMsg;
class EffectsConfMsg;
class IntensityCtrlMsg;
class IntensityOverrideCtrlMsg;
class IntensitySafetyCtrlMsg;
class MagentaColorCtrlMsg;
class PanTiltSpeedCtrlMsg;
class ParameterShutterBlackoutConfMsg;
class ResetMotorsCtrlMsg;
class TResource_CanNode_VK3NT8R5;
class TResource_Eeprom;
class TResource_Motor;
class TimingMsg;
class YellowColorCtrlMsg;

// The split of one intensity request between the dimmer and the lamp power.
struct IntensitySplit {
    double lamp;           // percent of lamp power
    double dimmer;         // dimmer position
    float functionSpeed;   // the record's function speed after the strobe rule
    bool zero;             // the request was (scaled) zero
};

// The dimmer blades' travel for a dimmer position of 0 to 100 %: the position is taken
// onto the blade curve's -5.0 to +5.0, whose 41 points give the blade position.
class DimmerBladeConverter : public TMotorConverter {
public:
    static constexpr int Points = 41;
    static constexpr double Minimum = -5.0;
    static constexpr double Maximum = 5.0;

    DimmerBladeConverter();
    double Convert(double x) const override;

private:
    TMotorConverter_Table m_table;
};

class TModule_TOrb_CmyColor_73916107 : public TModule_Base {
public:
    static constexpr uint32_t PartNumber = 73916107;
    static constexpr uint16_t ModuleType = 4;
    static constexpr int32_t UploadErrorId = ErrorId::UploadErrorCmy;
    static constexpr int32_t LostErrorId = ErrorId::CmyModuleMissing;
    static constexpr int32_t ModuleCheckError = ErrorId::DimmerNotAdjusted;
    static constexpr int32_t EepromError = ErrorId::CalDataCmyError;
    static constexpr int Motors = 6;
    static constexpr int ColorMotors = 4;
    static constexpr int SpeedModes = 3;
    // The dimmer blades are adjusted within their normal travel.
    static constexpr double DimmerAdjustLimit = 100.0;
    // Period of the timer that carries out requested resets in the driver's task.
    static constexpr float ResetSeconds = 0.1f;

    static TResourceTokenNode* RequirementTree();
    // The intensity path without its side effects: safety 0 applies the dimmer curve,
    // 1 opens fully, 2 closes; the lamp runs from 80 % up to the limit and the dimmer
    // opens further while it runs below the limit.
    static IntensitySplit SplitIntensity(const EffectAxis& request, double scale, int32_t safetyState,
                                         uint8_t curve, double lampLimit, const DimmerCurveSet& curves);

    explicit TModule_TOrb_CmyColor_73916107(TResourceTokenNode* tree);
    int ConfigureModule() override;

    int32_t SpeedMode() const { return m_speedMode; }
    bool BlackoutActive() const { return m_blackoutActive != 0; }
    TResource_Motor* Motor(int index) const { return m_motors[index]; }

    void OnReset(const ResetMotorsCtrlMsg& msg);
    void OnGlobalEffect(const GlobalEffectCtrlMsg& msg);
    void OnCyan(const CyanColorCtrlMsg& msg);
    void OnMagenta(const MagentaColorCtrlMsg& msg);
    void OnYellow(const YellowColorCtrlMsg& msg);
    void OnCtc(const CtcColorCtrlMsg& msg);
    void OnIntensity(const IntensityCtrlMsg& msg);
    void OnBallastIntensity(const BalastIntensityCtrlMsg& msg);
    void OnIntensityOverride(const IntensityOverrideCtrlMsg& msg);
    void OnIntensitySafety(const IntensitySafetyCtrlMsg& msg);
    void OnEffectLock(const EffectLockCtrlMsg& msg);
    void OnCmyCal(const CmyCalCtrlMsg& msg);
    void OnCmyCalConf(const CmyCalConfMsg& msg);
    void OnDimmerCal(const DimmerCalCtrlMsg& msg);
    void OnDimmerCalConf(const DimmerCalConfMsg& msg);
    void OnDimmerCalEnabled(const DimmerCalEnabledCtrlMsg& msg);
    void OnDimmerAdjust(const DimmerAdjustCtrlMsg& msg);
    void OnDimmerAdjustConf(const DimmerAdjustConfMsg& msg);
    void OnDimmerAdjustReset(const DimmerAdjustResetCtrlMsg& msg);
    void OnDimmerAdjustExit(const DimmerAdjustExitCtrlMsg& msg);
    void OnDimmerCurve(const DimmerCurveCtrlMsg& msg);
    void OnDimmerCurveConf(const DimmerCurveConfMsg& msg);
    void OnEffects(const EffectsConfMsg& msg);
    void OnPanTiltSpeed(const PanTiltSpeedCtrlMsg& msg);
    void OnShutterBlackout(const ParameterShutterBlackoutConfMsg& msg);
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
    void ApplyColor(int index, const EffectAxis& axis);
    void RunIntensity();
    void ApplyLatestColors();
    void UpdateReset(int group);
    void EnsureTimer();
    void AdjustDimmers(double first, double second);
    void RestartDimmers();

    TResource_CanNode_VK3NT8R5* m_node = nullptr;
    TResource_Eeprom* m_eeprom = nullptr;
    TResource_Motor* m_motors[Motors] = {};  // cyan, magenta, yellow, CTC, dimmer A, dimmer B
    GlobalEffectCtrlMsg m_global;
    Timer m_statusTimer;
    bool m_timerAttached = false;
    double m_colorOffsets[ColorMotors] = {};
    double m_dimmerOffset = 0.0;
    uint8_t m_dimmerCurve = 0;
    int32_t m_effectSpeed = 0;
    int32_t m_panTiltSpeed = 0;
    int32_t m_speedMode = 0;
    int32_t m_safetyState = 0;
    bool m_intensityLocked = false;
    float m_lampLimit = 100.0f;
    float m_intensityScale = 1.0f;
    uint8_t m_blackoutEnabled = 0;
    uint8_t m_blackoutActive = 0;
    uint8_t m_intensityZero = 0;
    int32_t m_blackoutCountdown = 2;
    bool m_calibrating = false;
    Timer m_resetTimer;
    bool m_resetTimerAttached = false;
    // Reset hand-shakes: 0 the dimmer group, 1 the colour group. A request arrives in
    // the poster's task and is only recorded there; the reset timer restarts the motors.
    std::atomic<bool> m_restartPending[2] = {};
    ResetReport m_reset[2];
    uint16_t m_errorBits[5] = {};
    DimmerCurveSet m_curves;
    TMotorConverter_Table m_colorCurves[ColorMotors];
    DimmerBladeConverter m_bladeCurve;
};
