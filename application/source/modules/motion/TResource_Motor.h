// One motor axis of a CAN node (pan, tilt, a colour flag, a gobo wheel, zoom, ...).
// A module driver configures it from the module's calibration and hands it the
// effect-axis records of its control messages; every 10 ms the motor task lets it
// step its motion and function, map the result through its converters, range and
// calibration to 48.16 motor steps, and send one set-point frame. It asks its node for
// status in turn and reports the node's position and flags to its owner.
//
// Frames on motor identifier | command: 0x010 set-point (int32 whole steps, uint16
// fraction, uint16 control word), 0x06E status request {1}, 0x06F status {1, flags,
// int32 whole steps, uint16 fraction}; little-endian.
#pragma once

#include <cstdint>

#include "framework/bus/MessageRecords.h"
#include "modules/can/CanRecords.h"
#include "modules/can/TResource_Base.h"
#include "modules/motion/motor/MotorCalibration.h"
#include "modules/motion/motor/MotorCallback.h"
#include "modules/motion/motor/MotorFeedback.h"
#include "modules/motion/motor/MotorFunctionGenerator.h"
#include "modules/motion/motor/MotorMotion.h"
#include "modules/motion/motor/MotorRange.h"
#include "modules/motion/motor/MotorSetpoint.h"
#include "modules/motion/motor/MotorSuspension.h"
#include "modules/motion/NumberedResourceToken.h"

class TMotorConverter;

namespace MotorCommand {
inline constexpr uint32_t Setpoint = 0x010;
inline constexpr uint32_t StatusRequest = 0x06E;
inline constexpr uint32_t Status = 0x06F;
inline constexpr uint32_t Rates = 0x000;
inline constexpr uint32_t Enable = 0x002;
inline constexpr uint32_t Limits = 0x020;
inline constexpr uint32_t SpeedAcceleration = 0x022;
inline constexpr uint32_t WrapRange = 0x024;
inline constexpr uint32_t Profile1 = 0x032;
inline constexpr uint32_t Profile2 = 0x034;
inline constexpr uint32_t Profile3 = 0x036;
inline constexpr uint32_t AdjustMode = 0x030;
inline constexpr uint32_t ConfigureTrigger = 0x03F;
inline constexpr uint32_t OutputMode = 0x042;
inline constexpr uint32_t RunCode = 0x04A;
inline constexpr uint32_t RunCodeTrigger = 0x04D;
inline constexpr uint32_t SecondSpeed = 0x04E;
inline constexpr uint32_t AdjustValues = 0x084;
// 0x030 is read by the node's firmware according to its motor: the adjust mode of a
// blade or dimmer, the PWM adjust of a pan or tilt drive.
inline constexpr uint32_t PwmAdjust = 0x030;
inline constexpr uint32_t AbsoluteEncoder = 0x0C7;
inline constexpr uint32_t PositionFeedback = 0x0D0;
inline constexpr uint32_t EncoderBlock = 0x0D2;  // blocks at 0x0D2 + 2i, read back at 0x0D3 + 2i
inline constexpr uint32_t EncoderOffset = 0x0DA;
}  // namespace MotorCommand

// Input range of the axis's values and the output range they map to.
struct MotorAxisScaling {
    double inputMinimum = 0.0;
    double inputMaximum = 100.0;
    double outputMinimum = 0.0;
    double outputMaximum = 100.0;
};

// Travel, speed and wrap of the axis as the node drives it.
struct MotorDriveRecord {
    double minimumPosition = 0.0;
    double maximumPosition = 0.0;
    double speed = 0.0;
    double acceleration = 0.0;
    double wrapRange = 0.0;
    double secondSpeed = 0.0;  // written only when above 0
};

// The node's motion profile; its meaning belongs to the node firmware.
struct MotorProfileRecord {
    uint8_t first = 0;
    float values[5] = {};
    uint16_t word = 0;
    uint8_t last[3] = {};
};

// The absolute encoder's set-up on the node: its offset, the PWM adjust value and the
// four calibration blocks (zeros where the module gives none).
struct MotorEncoderSetup {
    static constexpr int Blocks = 4;
    static constexpr int BlockBytes = 8;
    uint16_t offset = 0;
    uint8_t pwmAdjust = 0;
    uint8_t blocks[Blocks][BlockBytes] = {};
};

struct MotorSpeedPercent {
    float percent = 100.0f;
    bool directPosition = false;
};

class TResource_Motor : public TResource_Base {
public:
    static constexpr const char* ClassName = "TResource_Motor";
    static constexpr uint16_t kTickRate = 100;
    static constexpr uint16_t kSecondRate = 666;
    static constexpr int kMasterGroups = 2;

    TResource_Motor(uint32_t identifier, int32_t number);
    ~TResource_Motor() override;

    // Registers the status observer; runs when the node's application runs.
    void Start() override;

    // One 10 ms tick of the motor task: watchdog, motion and set-point.
    virtual void Tick(bool overrun);
    virtual void RequestStatus();
    virtual void UpdateMotion();
    virtual void SendSetpoint(bool suppress);

    // Set-up by the driver (its own task); each change holds the motor suspended.
    void Configure(const MotorSpeedRecord& speed, const MotorAxisScaling& scaling, const MotorProfileRecord& profile,
                   const MotorDriveRecord& drive, const MotorRangeFunctionRecord& range,
                   const MotorSpeedPercent& speedPercent, const TMotorConverter* converter);
    void SetCalibration(const MotorCalibration& calibration);
    void SetSpeedParameters(const MotorSpeedRecord& speed);
    void SetSpeedPercent(const MotorSpeedPercent& speedPercent);
    void SetRange(const MotorRangeFunctionRecord& range);
    // Registers 0x020, 0x022, 0x024 and 0x04E; false when a write failed.
    bool SetDriveParameters(const MotorDriveRecord& drive);
    bool SetProfileParameters(const MotorProfileRecord& profile);
    void ApplyEffectAxis(const EffectAxis& axis);
    bool Enable();
    bool Disable();
    void Freeze() { m_frozen = true; }
    void Unfreeze() { m_frozen = false; }
    bool SetRunCode(bool trigger, uint8_t code);
    bool SetRunCode() { return SetRunCode(true, 0xFF); }
    bool SetOutputMode(uint8_t mode);
    bool SetOutputModeOff();
    void SetPosition(double position);
    // Manual output bypasses the range: SetDirectOutput then gives the final position.
    void SetManualOutput(bool manual) { m_manualOutput = manual; }
    void SetDirectOutput(double position);
    // The newest converter runs first.
    void AddOutputConverter(MotorValueCallback callback);
    // A converter is added once; its owner removes it before it goes.
    void AddOutputConverter(const TMotorConverter* converter);
    void RemoveOutputConverter(const TMotorConverter* converter);
    // Absolute encoder and position feedback of the node (driver's task).
    bool ReadAbsoluteEncoder(uint16_t* value);
    bool SetEncoderSetup(const MotorEncoderSetup& setup);
    // The calibration blocks as the node holds them.
    bool ReadEncoderBlocks(MotorEncoderSetup* setup);
    bool SetPositionFeedback(bool on);
    void SetFeedbackCallback(MotorFeedbackCallback callback) { m_feedbackCallback = callback; }

    // The global effect values of the fixture: every speed of the axis is limited to
    // maxSpeed percent (0 to 100) of what its driver asks; the black-out is kept for
    // the owner to read.
    void SetGlobalValues(float maxSpeed, int32_t blackOut);
    float GlobalMaxSpeed() const { return m_globalMaxSpeed; }
    int32_t GlobalBlackOut() const { return m_globalBlackOut; }

    // Adjust mode of a blade or a dimmer: the node takes the axis beyond its normal
    // travel up to the limit, and the adjust value trims its end position. Register
    // 0x030 holds the mode, 0x084 the limit and the value in whole steps.
    bool SetAdjustMode(bool on, double limit);
    bool SetAdjustValue(double value);
    bool AdjustMode() const { return m_adjustMode; }
    double AdjustLimit() const { return m_adjustLimit; }
    double AdjustValue() const { return m_adjustValue; }

    // Master groups 0 and 1 of the function generator.
    void SetMaster(int group);
    bool FollowMaster(int group);

    int32_t Number() const { return m_number; }
    uint16_t GetStatus() const { return m_feedback.Status(); }
    double FeedbackPosition() const { return m_feedback.Position(); }
    uint8_t BusyHold() const { return m_feedback.BusyHold(); }
    uint8_t MovingHold() const { return m_feedback.MovingHold(); }
    bool IsStarted() const { return m_started; }
    bool IsFrozen() const { return m_frozen; }
    uint8_t PendingStatusRequests() const { return m_pendingStatusRequests; }
    void TakePendingStatusRequest() { if (m_pendingStatusRequests > 0) --m_pendingStatusRequests; }

    const MotorMotion& Motion() const { return m_motion; }
    const MotorFunctionGenerator& Function() const { return m_function; }
    const MotorRange& Range() const { return m_range; }
    const MotorCalibration& Calibration() const { return m_calibration; }
    const MotorProfileRecord& Profile() const { return m_profile; }
    double FinalPosition() const { return m_finalPosition; }
    uint32_t ControlWord() const { return m_controlWord; }
    int64_t LastSent() const { return m_setpoint.LastSent(); }
    uint16_t MissedTicks() const { return m_suspension.MissedTicks(); }
    // True while the motor may move: enabled, claimed by a driver, started, not frozen.
    bool IsActive() const { return IsEnabled() && IsClaimed() && m_started && !m_frozen; }

protected:
    // Under the suspend count: the motor task catches the ticks up afterwards.
    class Suspended {
    public:
        explicit Suspended(TResource_Motor& motor);
        ~Suspended();
        Suspended(const Suspended&) = delete;
        Suspended& operator=(const Suspended&) = delete;

    private:
        TResource_Motor& m_motor;
    };

    // The output value through the converter list, newest first.
    double Converted(double value) const;
    bool WriteWord(uint32_t command, const uint8_t* data, uint32_t length);

    void OnStatusFrame(const CanFrame& frame);

    MotorMotion m_motion;
    MotorFunctionGenerator m_function;
    MotorFeedback m_feedback;
    bool m_started = false;
    int32_t m_statusObserver = -1;

private:
    struct OutputConverter {
        const TMotorConverter* converter;
        MotorValueCallback callback;
        OutputConverter* next;
    };

    void RemoveStatusObserver();
    // The driver's speed percent limited by the global maximum speed.
    float EffectiveSpeedPercent() const;
    bool WriteAdjustValues();

    int32_t m_number;
    MotorSuspension m_suspension;
    MotorRange m_range;
    MotorCalibration m_calibration;
    MotorSetpoint m_setpoint;
    MotorSpeedRecord m_speedRecord;
    MotorRangeFunctionRecord m_rangeFunction;
    MotorSpeedPercent m_speedPercent;
    MotorProfileRecord m_profile;
    OutputConverter* m_converters = nullptr;
    double m_functionOutput = 0.0;
    double m_finalPosition = 0.0;
    uint32_t m_controlWord = 0;
    MotorFeedbackCallback m_feedbackCallback;
    bool m_frozen = false;
    bool m_manualOutput = false;
    uint8_t m_pendingStatusRequests = 0;
    TResource_Motor* m_master = nullptr;
    float m_globalMaxSpeed = 100.0f;
    int32_t m_globalBlackOut = 0;
    bool m_adjustMode = false;
    double m_adjustLimit = 0.0;
    double m_adjustValue = 0.0;
};

// A motor on a node: "Motor: %d" with its number (negative: any motor).
class TResourceToken_Motor : public NumberedResourceToken<TResource_Motor, TResource_Motor> {
public:
    explicit TResourceToken_Motor(int32_t number = -1) : NumberedResourceToken("Motor", number) {}
};
