// The pan/tilt module driver: the bridge node with the pan and tilt motors, its fans,
// board sensors and the ballast. It configures both motors from the speed mode and
// the module EEPROM's calibration and encoder data, applies PanTiltCtrlMsg to them
// unless the safety state or a reset holds the axes, mirrors the motors' status bits
// into errors, registers the board sensors and fans with the cooling module, hands
// the ballast to the lamp task and runs the pan/tilt part of a fixture reset.
#pragma once

#include <cstdint>

#include "framework/bus/MessageRecords.h"
#include "framework/tasks/Timer.h"
#include "messages/ConfMsgs.h"
#include "modules/drivers/TModule_Base.h"
#include "modules/motion/motor/TMotorConverter.h"
#include "modules/motion/TResource_Motor.h"

class GlobalPanTiltCtrlMsg;
class PanTiltCalCtrlMsg;
class PanTiltCtrlMsg;
class PanTiltFeedbackEnabledMsg;
class PanTiltInitPositionMsg;
class PanTiltMotorEnabledMsg;
class PanTiltSafetyCtrlMsg;
class PanTiltSettingConfMsg;
class PanTiltSpeedCtrlMsg;
class ResetMotorsCtrlMsg;
class TResource_Ballast;
class TResource_CanNode_TORB_Bridge;
class TResource_Eeprom;
class TResource_Fan;
class TResource_Temperature;
class TimingMsg;

class TModule_TOrb_PanTilt_86420370 : public TModule_Base {
public:
    static constexpr uint32_t PartNumber = 86420370;
    static constexpr uint16_t ModuleType = 8;
    static constexpr int32_t UploadErrorId = ErrorId::UploadErrorPanTilt;
    static constexpr int32_t LostErrorId = ErrorId::PanTiltModuleMissing;
    static constexpr int32_t EncoderDataError = ErrorId::PanTiltAbsEncAdjError;
    static constexpr int32_t EepromError = ErrorId::CalDataPanTiltError;
    static constexpr int SpeedModes = 3;
    static constexpr int Fans = 4;
    static constexpr int Sensors = 4;
    static constexpr int BallastPoints = 65;
    // The ResetMotorsStatMsg type of the pan/tilt group.
    static constexpr int32_t ResetGroup = 4;

    // The feedback position averaged over the last 50 reports. The running sum is
    // corrected by each new sample and recomputed whenever the write index is back at
    // 0, so rounding errors do not pile up; pan and tilt start half a round apart.
    class FeedbackAverage {
    public:
        static constexpr int Samples = 50;
        explicit FeedbackAverage(int firstIndex) : m_index(firstIndex) {}
        double Add(double position);
        void Fill(double position);
        double Value() const { return m_sum / Samples; }
        int Index() const { return m_index; }

    private:
        double m_samples[Samples] = {};
        double m_sum = 0.0;
        int m_index;
    };

    static TResourceTokenNode* RequirementTree();

    explicit TModule_TOrb_PanTilt_86420370(TResourceTokenNode* tree);
    ~TModule_TOrb_PanTilt_86420370() override;
    int ConfigureModule() override;

    int32_t SafetyState() const { return m_safetyState; }
    int32_t SpeedMode() const { return m_speedMode; }
    int32_t ResetStep() const { return m_resetStep; }
    TResource_Motor* Pan() const { return m_pan; }
    TResource_Motor* Tilt() const { return m_tilt; }
    TResource_Ballast* Ballast() const { return m_ballast; }
    const FeedbackAverage& PanAverage() const { return m_panAverage; }
    const FeedbackAverage& TiltAverage() const { return m_tiltAverage; }

    void OnPanTilt(const PanTiltCtrlMsg& msg);
    void OnSafety(const PanTiltSafetyCtrlMsg& msg);
    void OnSpeed(const PanTiltSpeedCtrlMsg& msg);
    void OnSetting(const PanTiltSettingConfMsg& msg);
    void OnMotorEnabled(const PanTiltMotorEnabledMsg& msg);
    void OnFeedbackEnabled(const PanTiltFeedbackEnabledMsg& msg);
    void OnInitPosition(const PanTiltInitPositionMsg& msg);
    // Direct: runs in the poster's task and only records the request; the reset timer
    // in the driver's own task does the register work.
    void OnReset(const ResetMotorsCtrlMsg& msg);
    void OnCalibration(const PanTiltCalCtrlMsg& msg);
    void OnCalibrationConf(const PanTiltCalConfMsg& msg);
    // Direct: the global values only change motor fields, no register.
    void OnGlobal(const GlobalPanTiltCtrlMsg& msg);
    void OnStatusTimer(const TimingMsg& msg);
    void OnResetTimer(const TimingMsg& msg);

protected:
    int OnCommonInitialization(bool first) override;
    int OnMainsInitialization(bool first) override;
    int OnMainsStartMotors(bool first) override;
    int OnMainsAttachAndRun(bool first) override;

private:
    using ResetAction = int (TModule_TOrb_PanTilt_86420370::*)();

    // The handlers of the run; unsubscribeAll drops them in the other states.
    void BindHandlers();
    void ConfigureMotors();
    void ApplyOffsets();
    void ReadEncoderEntries();
    void StoreEncoderEntries();
    void RegisterCooling();
    void LinkBallast();
    void SetFeedback(bool on);
    // Applies the newest PanTiltCtrlMsg unless the safety state holds the axes.
    void ApplyLatest();
    void OnPanFeedback(double position, bool busy, bool moving);
    void OnTiltFeedback(double position, bool busy, bool moving);

    // The reset: its start in the driver's task, its steps and the hand-shake.
    void StartReset();
    void KeepResetTimer();
    void ResetHandshake();
    bool ResetWanted() const;
    int ResetStop();
    int ResetRun();
    int ResetTakePositions();
    int ResetWaitMoved();
    int ResetMoveBack();
    int ResetEnd();
    static const ResetAction ResetSteps[7];

    TResource_CanNode_TORB_Bridge* m_node = nullptr;
    TResource_Eeprom* m_eeprom = nullptr;
    TResource_Motor* m_pan = nullptr;
    TResource_Motor* m_tilt = nullptr;
    TResource_Fan* m_fans[Fans] = {};
    TResource_Ballast* m_ballast = nullptr;
    TResource_Temperature* m_sensors[Sensors] = {};
    Timer m_statusTimer;
    Timer m_resetTimer;
    bool m_timerAttached = false;
    bool m_resetTimerAttached = false;
    float m_maxSpeed = 100.0f;
    uint32_t m_tracking = 1;
    int32_t m_blackOut = 0;
    PanTiltAbsEncoderConfMsg m_encoder;
    MotorEncoderSetup m_panEncoder;
    MotorEncoderSetup m_tiltEncoder;
    double m_panOffset = 0.0;
    double m_tiltOffset = 0.0;
    uint8_t m_encoderPending = 1;
    uint8_t m_initPending = 0;
    uint8_t m_feedbackOff = 0;
    bool m_feedbackSwitchedOff = false;
    int32_t m_safetyState = 0;
    int32_t m_speedMode = 0;
    int32_t m_resetStep = 0;
    bool m_resetSeenRunning = false;  // the node reported the reset running since the run code
    int m_resetStartTicks = 0;
    // Set by the direct handler, taken by the reset timer.
    volatile bool m_resetRequest = false;
    ResetReport m_reset;
    double m_resetPan = 0.0;
    double m_resetTilt = 0.0;
    EffectAxis m_lastPan{};
    EffectAxis m_lastTilt{};
    uint16_t m_errorBits[6] = {};
    FeedbackAverage m_panAverage{0};
    FeedbackAverage m_tiltAverage{FeedbackAverage::Samples / 2};
    TMotorConverter_Table m_ballastCurve;
};
