// The zoom/focus module driver: zoom, focus and the four motors of the four-ray effect
// on one node. Focus can follow zoom through a link curve; the calibration offsets
// live in the module EEPROM and the speed records follow the effect speed setting.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/bus/MessageRecords.h"
#include "framework/tasks/Timer.h"
#include "messages/OtherCtrlMsgs.h"
#include "modules/drivers/TModule_Base.h"
#include "modules/motion/motor/TMotorConverter.h"
#include "modules/motion/TResource_DependencyMacro.h"

class DimmerCalEnabledCtrlMsg;
class EffectsConfMsg;
class FourRayCalConfMsg;
class FourRayCalCtrlMsg;
class LinkedZoomFocusConfMsg;
class LinkedZoomFocusCtrlMsg;
class PanTiltSpeedCtrlMsg;
class ParameterShortcutsConfMsg;
class Ray1CtrlMsg;
class Ray2CtrlMsg;
class Ray3CtrlMsg;
class Ray4CtrlMsg;
class ResetMotorsCtrlMsg;
class TResource_CanNode_VK3NT8R5;
class TResource_Eeprom;
class TResource_Fan;
class TResource_Motor;
class TResource_Temperature;
class TimingMsg;
class ZoomFocusCalConfMsg;
class ZoomFocusCalCtrlMsg;
class ZoomFocusCtrlMsg;

class TModule_TOrb_ZoomFocus_73916119 : public TModule_Base {
public:
    static constexpr uint32_t PartNumber = 73916119;
    static constexpr uint16_t ModuleType = 2;
    static constexpr int32_t UploadErrorId = ErrorId::UploadErrorZoomFocus;
    static constexpr int32_t LostErrorId = ErrorId::ZoomFocusModuleMissing;
    static constexpr int32_t EepromError = ErrorId::CalDataZoomFocusError;
    static constexpr int Motors = 6;
    static constexpr int SpeedModes = 3;
    static constexpr int LinkTypes = 3;
    // Reads of node register 0x011 before the variant is left at 0.
    static constexpr int VariantReads = 3;
    static constexpr int RayCurvePoints = 17;
    // Period of the second timer, which runs the reset hand-shake.
    static constexpr float ResetSeconds = 0.25f;

    static TResourceTokenNode* RequirementTree();

    explicit TModule_TOrb_ZoomFocus_73916119(TResourceTokenNode* tree);
    int ConfigureModule() override;

    int32_t SpeedMode() const { return m_speedMode; }
    uint8_t Variant() const { return m_variant; }
    TResource_Motor* Motor(int index) const { return m_motors[index]; }
    // The focus set-point for a zoom/focus pair under a link type (1 to 3 follow zoom).
    double LinkedFocus(double zoom, double focus) const;

    void OnReset(const ResetMotorsCtrlMsg& msg);
    void OnGlobalEffect(const GlobalEffectCtrlMsg& msg);
    void OnZoomFocus(const ZoomFocusCtrlMsg& msg);
    void OnLinked(const LinkedZoomFocusCtrlMsg& msg);
    void OnLinkedConf(const LinkedZoomFocusConfMsg& msg);
    void OnZoomFocusCal(const ZoomFocusCalCtrlMsg& msg);
    void OnZoomFocusCalConf(const ZoomFocusCalConfMsg& msg);
    void OnFourRayCal(const FourRayCalCtrlMsg& msg);
    void OnFourRayCalConf(const FourRayCalConfMsg& msg);
    void OnDimmerCalEnabled(const DimmerCalEnabledCtrlMsg& msg);
    void OnRay1(const Ray1CtrlMsg& msg);
    void OnRay2(const Ray2CtrlMsg& msg);
    void OnRay3(const Ray3CtrlMsg& msg);
    void OnRay4(const Ray4CtrlMsg& msg);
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
    void ApplyLatestZoomFocus();
    void ApplyMotor(int index, const EffectAxis& axis);
    void UpdateReset();
    void SetDependencyMacros();
    void RegisterCooling();

    TResource_CanNode_VK3NT8R5* m_node = nullptr;
    TResource_Eeprom* m_eeprom = nullptr;
    TResource_Motor* m_motors[Motors] = {};  // zoom, focus, rays 1 to 4
    TResource_Temperature* m_temperature = nullptr;
    TResource_Fan* m_fans[2] = {};
    TResource_DependencyMacro m_macro;
    GlobalEffectCtrlMsg m_global;
    Timer m_statusTimer;
    bool m_timerAttached = false;
    Timer m_resetTimer;
    bool m_resetTimerAttached = false;
    double m_offsets[Motors] = {};
    int32_t m_linkType = 0;
    int32_t m_effectSpeed = 0;
    int32_t m_panTiltSpeed = 0;
    int32_t m_speedMode = 0;
    uint8_t m_variant = 0;
    bool m_calibrating = false;
    // Recorded in the poster's task; the reset timer takes it over.
    std::atomic<bool> m_resetRequest{false};
    ResetReport m_reset;
    uint16_t m_errorBits[Motors] = {};
    TMotorConverter_Table m_linkCurves[2][LinkTypes];  // by variant, then link type
    TMotorConverter_Table m_calibrationCurve;
    TMotorConverter_Table m_rayCurve;
};
