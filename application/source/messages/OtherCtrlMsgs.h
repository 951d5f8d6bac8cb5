// Other control messages: the DMX and sequence signals, lamp, ballast, safety, reset
// and cooling commands, global effect limits, pan/tilt options and the display
// commands. The system and module state requests are the framework's (SystemMsgs.h).
#pragma once

#include <cstdint>

#include "framework/bus/MessageDefinition.h"
#include "framework/bus/MessageFamilies.h"
#include "framework/bus/MessageRecords.h"
#include "framework/sequencer/SystemMsgs.h"

// A CAN object: frame type, identifier, mask and data size.
struct CanObject {
    int32_t type;
    uint32_t id;
    uint32_t mask;
    uint8_t size;
};

// A board of module type m_ModuleType at node m_NodeNo and its alive state.
class NewPcbCtrlMsg : public Message<NewPcbCtrlMsg, CtrlMsg> {
public:
    uint16_t m_ModuleType;
    uint8_t m_NodeNo;
    uint32_t m_Alive;

    MESSAGE_FIELDS(NewPcbCtrlMsg,
        FIELD(m_ModuleType, UnsignedShort, 0),
        FIELD(m_NodeNo, UnsignedChar, 0),
        FIELD(m_Alive, UnsignedInt, 0))
};
REGISTER_MESSAGE(NewPcbCtrlMsg)

// The CAN object of a beacon: type, identifier, mask and data size.
class BeaconCtrlMsg : public Message<BeaconCtrlMsg, CtrlMsg> {
public:
    CanObject canObject;

    MESSAGE_FIELDS(BeaconCtrlMsg,
        FIELD(canObject.type, Enum, 0),
        FIELD(canObject.id, UnsignedInt, 0),
        FIELD(canObject.mask, UnsignedInt, 0),
        FIELD(canObject.size, UnsignedChar, 0))
};
REGISTER_MESSAGE(BeaconCtrlMsg)

// Sync clock 1.
class SyncClock1CtrlMsg : public Message<SyncClock1CtrlMsg, CtrlMsg> {
public:
    int32_t syncClock;

    MESSAGE_FIELDS(SyncClock1CtrlMsg,
        FIELD(syncClock, Enum, 0))
};
REGISTER_MESSAGE(SyncClock1CtrlMsg)

// Erase the data flash when m_doEraseFlash is set.
class DataflashCtrlMsg : public Message<DataflashCtrlMsg, CtrlMsg> {
public:
    uint32_t m_doEraseFlash;

    MESSAGE_FIELDS(DataflashCtrlMsg,
        FIELD(m_doEraseFlash, UnsignedInt, 0))
};
REGISTER_MESSAGE(DataflashCtrlMsg)

// Date and time as a calendar time record (nine signed fields).
class DateTimeCtrlMsg : public Message<DateTimeCtrlMsg, CtrlMsg> {
public:
    CalendarTime m_TimeStruct;

    MESSAGE_FIELDS(DateTimeCtrlMsg,
        FIELD(m_TimeStruct.tm_sec, SignedInt, 0),
        FIELD(m_TimeStruct.tm_min, SignedInt, 0),
        FIELD(m_TimeStruct.tm_hour, SignedInt, 0),
        FIELD(m_TimeStruct.tm_mday, SignedInt, 0),
        FIELD(m_TimeStruct.tm_mon, SignedInt, 0),
        FIELD(m_TimeStruct.tm_year, SignedInt, 0),
        FIELD(m_TimeStruct.tm_wday, SignedInt, 0),
        FIELD(m_TimeStruct.tm_yday, SignedInt, 0),
        FIELD(m_TimeStruct.tm_isdst, SignedInt, 0))
};
REGISTER_MESSAGE(DateTimeCtrlMsg)

// Error test (no factory value).
class ErrorTestCtrlMsg : public Message<ErrorTestCtrlMsg, CtrlMsg> {
public:
    int32_t errorTest;

    MESSAGE_FIELDS(ErrorTestCtrlMsg,
        FIELD(errorTest, Enum))
};
REGISTER_MESSAGE(ErrorTestCtrlMsg)

// A new DMX frame is waiting for the decoder; cmd carries its length.
class DmxFrameReceivedCtrlMsg : public Message<DmxFrameReceivedCtrlMsg, CtrlMsg> {
public:
    uint32_t cmd;

    MESSAGE_FIELDS(DmxFrameReceivedCtrlMsg,
        FIELD(cmd, UnsignedInt, 0))
};
REGISTER_MESSAGE(DmxFrameReceivedCtrlMsg)

// Whether DMX input is decoded.
class DmxHandleCtrlMsg : public Message<DmxHandleCtrlMsg, CtrlMsg> {
public:
    int32_t m_DmxInput;

    MESSAGE_FIELDS(DmxHandleCtrlMsg,
        FIELD(m_DmxInput, Enum, 0))
};
REGISTER_MESSAGE(DmxHandleCtrlMsg)

// Make every DMX channel count as changed at the next decode.
class DmxRefreshCtrlMsg : public Message<DmxRefreshCtrlMsg, CtrlMsg> {
public:
    uint32_t m_RefreshDmx;

    MESSAGE_FIELDS(DmxRefreshCtrlMsg,
        FIELD(m_RefreshDmx, UnsignedInt, 0))
};
REGISTER_MESSAGE(DmxRefreshCtrlMsg)

// DMX safety state.
class DmxSafetyCtrlMsg : public Message<DmxSafetyCtrlMsg, CtrlMsg> {
public:
    int32_t m_state;

    MESSAGE_FIELDS(DmxSafetyCtrlMsg,
        FIELD(m_state, Enum, 0))
};
REGISTER_MESSAGE(DmxSafetyCtrlMsg)

// Communication mode and number of DMX channels (no factory value).
class ComModeCtrlMsg : public Message<ComModeCtrlMsg, CtrlMsg> {
public:
    int32_t mode;
    uint8_t m_dmxChannels;

    MESSAGE_FIELDS(ComModeCtrlMsg,
        FIELD(mode, Enum, 1),
        FIELD(m_dmxChannels, UnsignedChar))
};
REGISTER_MESSAGE(ComModeCtrlMsg)

// The sequence player has a new scene for the decoder; m_Cmd carries its length.
class SeqFrameReceivedCtrlMsg : public Message<SeqFrameReceivedCtrlMsg, CtrlMsg> {
public:
    uint32_t m_Cmd;

    MESSAGE_FIELDS(SeqFrameReceivedCtrlMsg,
        FIELD(m_Cmd, UnsignedInt, 0))
};
REGISTER_MESSAGE(SeqFrameReceivedCtrlMsg)

// Start, stop and choose a sequence.
class SequenceCtrlMsg : public Message<SequenceCtrlMsg, CtrlMsg> {
public:
    bool m_Activated;
    int32_t m_PlayAction;
    int32_t m_SequenceType;
    uint8_t m_SeqNo;
    bool m_SequenceRepeat;

    MESSAGE_FIELDS(SequenceCtrlMsg,
        FIELD(m_Activated, Bool, false),
        FIELD(m_PlayAction, Enum, 1),
        FIELD(m_SequenceType, Enum, 0),
        FIELD(m_SeqNo, UnsignedChar, 0),
        FIELD(m_SequenceRepeat, Bool, false))
};
REGISTER_MESSAGE(SequenceCtrlMsg)

// Upload progress signal.
class UploadProgressCtrlMsg : public Message<UploadProgressCtrlMsg, CtrlMsg> {
public:
    MESSAGE_FIELDS(UploadProgressCtrlMsg)
};
REGISTER_MESSAGE(UploadProgressCtrlMsg)

// Ballast cut-off.
class BalastCutOffCtrlMsg : public Message<BalastCutOffCtrlMsg, CtrlMsg> {
public:
    uint32_t m_cutOff;

    MESSAGE_FIELDS(BalastCutOffCtrlMsg,
        FIELD(m_cutOff, UnsignedInt, 0))
};
REGISTER_MESSAGE(BalastCutOffCtrlMsg)

// Ballast fan mode.
class BalastFanModeCtrlMsg : public Message<BalastFanModeCtrlMsg, CtrlMsg> {
public:
    int32_t m_fanMode;

    MESSAGE_FIELDS(BalastFanModeCtrlMsg,
        FIELD(m_fanMode, Enum, 1))
};
REGISTER_MESSAGE(BalastFanModeCtrlMsg)

// Ballast dimmer level.
class BallastDimmerCtrlMsg : public Message<BallastDimmerCtrlMsg, CtrlMsg> {
public:
    uint8_t m_Dimmer;

    MESSAGE_FIELDS(BallastDimmerCtrlMsg,
        FIELD(m_Dimmer, UnsignedChar, 100))
};
REGISTER_MESSAGE(BallastDimmerCtrlMsg)

// Lamp limit on or off.
class LampLimitCtrlMsg : public Message<LampLimitCtrlMsg, CtrlMsg> {
public:
    uint32_t limitEnabled;

    MESSAGE_FIELDS(LampLimitCtrlMsg,
        FIELD(limitEnabled, UnsignedInt, 0))
};
REGISTER_MESSAGE(LampLimitCtrlMsg)

// Lamp mode.
class LampModeCtrlMsg : public Message<LampModeCtrlMsg, CtrlMsg> {
public:
    int32_t mode;

    MESSAGE_FIELDS(LampModeCtrlMsg,
        FIELD(mode, Enum, 1))
};
REGISTER_MESSAGE(LampModeCtrlMsg)

// Lamp safety state.
class LampSafetyCtrlMsg : public Message<LampSafetyCtrlMsg, CtrlMsg> {
public:
    int32_t state;

    MESSAGE_FIELDS(LampSafetyCtrlMsg,
        FIELD(state, Enum, 0))
};
REGISTER_MESSAGE(LampSafetyCtrlMsg)

// Intensity safety state.
class IntensitySafetyCtrlMsg : public Message<IntensitySafetyCtrlMsg, CtrlMsg> {
public:
    int32_t state;

    MESSAGE_FIELDS(IntensitySafetyCtrlMsg,
        FIELD(state, Enum, 0))
};
REGISTER_MESSAGE(IntensitySafetyCtrlMsg)

// Pan/tilt safety state.
class PanTiltSafetyCtrlMsg : public Message<PanTiltSafetyCtrlMsg, CtrlMsg> {
public:
    int32_t state;

    MESSAGE_FIELDS(PanTiltSafetyCtrlMsg,
        FIELD(state, Enum, 0))
};
REGISTER_MESSAGE(PanTiltSafetyCtrlMsg)

// Reset safety state.
class ResetSafetyCtrlMsg : public Message<ResetSafetyCtrlMsg, CtrlMsg> {
public:
    int32_t m_state;

    MESSAGE_FIELDS(ResetSafetyCtrlMsg,
        FIELD(m_state, Enum, 0))
};
REGISTER_MESSAGE(ResetSafetyCtrlMsg)

// Lamp-off disabled by the safety module.
class SafetyModuleCtrlMsg : public Message<SafetyModuleCtrlMsg, CtrlMsg> {
public:
    uint32_t m_lampOffDisabled;

    MESSAGE_FIELDS(SafetyModuleCtrlMsg,
        FIELD(m_lampOffDisabled, UnsignedInt, 0))
};
REGISTER_MESSAGE(SafetyModuleCtrlMsg)

// Lock of the effects and the kind of lock.
class EffectLockCtrlMsg : public Message<EffectLockCtrlMsg, CtrlMsg> {
public:
    bool m_Locked;
    int32_t m_LockType;

    MESSAGE_FIELDS(EffectLockCtrlMsg,
        FIELD(m_Locked, Bool, false),
        FIELD(m_LockType, Enum, 2))
};
REGISTER_MESSAGE(EffectLockCtrlMsg)

// Speed limit and black-out for all effects.
class GlobalEffectCtrlMsg : public Message<GlobalEffectCtrlMsg, CtrlMsg> {
public:
    float m_maxSpeed;
    uint32_t m_reserved;  // unnamed, not carried by the text form
    int32_t m_blackOut;

    MESSAGE_FIELDS(GlobalEffectCtrlMsg,
        FIELD(m_maxSpeed, Float, 100.0),
        HIDDEN(m_reserved, 1),
        FIELD(m_blackOut, Enum, 0))
};
REGISTER_MESSAGE(GlobalEffectCtrlMsg)

// Speed limit, tracking and black-out for pan and tilt; the defaults leave m_blackOut.
class GlobalPanTiltCtrlMsg : public Message<GlobalPanTiltCtrlMsg, CtrlMsg> {
public:
    float m_maxSpeed;
    uint32_t m_tracking;
    int32_t m_blackOut;

    MESSAGE_FIELDS(GlobalPanTiltCtrlMsg,
        FIELD(m_maxSpeed, Float, 100.0),
        FIELD(m_tracking, UnsignedInt, 1),
        FIELD(m_blackOut, Enum))
};
REGISTER_MESSAGE(GlobalPanTiltCtrlMsg)

// Scale factor applied to the intensity.
class IntensityOverrideCtrlMsg : public Message<IntensityOverrideCtrlMsg, CtrlMsg> {
public:
    float intensityScale;

    MESSAGE_FIELDS(IntensityOverrideCtrlMsg,
        FIELD(intensityScale, Float, 1.0))
};
REGISTER_MESSAGE(IntensityOverrideCtrlMsg)

// Shutter black-out on or off.
class ShutterBlackoutCtrlMsg : public Message<ShutterBlackoutCtrlMsg, CtrlMsg> {
public:
    uint32_t m_ShutterBlackoutEnabled;

    MESSAGE_FIELDS(ShutterBlackoutCtrlMsg,
        FIELD(m_ShutterBlackoutEnabled, UnsignedInt, 0))
};
REGISTER_MESSAGE(ShutterBlackoutCtrlMsg)

// Pan/tilt position feedback on or off.
class PanTiltFeedbackEnabledMsg : public Message<PanTiltFeedbackEnabledMsg, CtrlMsg> {
public:
    uint32_t m_FeedbackEnabled;

    MESSAGE_FIELDS(PanTiltFeedbackEnabledMsg,
        FIELD(m_FeedbackEnabled, UnsignedInt, 1))
    EXPLICIT_FAMILY
};
REGISTER_MESSAGE(PanTiltFeedbackEnabledMsg)

// Initialise the pan/tilt position.
class PanTiltInitPositionMsg : public Message<PanTiltInitPositionMsg, CtrlMsg> {
public:
    uint32_t m_InitializePosition;

    MESSAGE_FIELDS(PanTiltInitPositionMsg,
        FIELD(m_InitializePosition, UnsignedInt, 0))
    EXPLICIT_FAMILY
};
REGISTER_MESSAGE(PanTiltInitPositionMsg)

// Pan and tilt limits.
class PanTiltLimitCtrlMsg : public Message<PanTiltLimitCtrlMsg, CtrlMsg> {
public:
    float m_panLimitMin;
    float m_panLimitMax;
    float m_tiltLimitMin;
    float m_tiltLimitMax;

    MESSAGE_FIELDS(PanTiltLimitCtrlMsg,
        FIELD(m_panLimitMin, Float, 0.0),
        FIELD(m_panLimitMax, Float, 100.0),
        FIELD(m_tiltLimitMin, Float, 0.0),
        FIELD(m_tiltLimitMax, Float, 100.0))
};
REGISTER_MESSAGE(PanTiltLimitCtrlMsg)

// Pan/tilt motors on or off.
class PanTiltMotorEnabledMsg : public Message<PanTiltMotorEnabledMsg, CtrlMsg> {
public:
    uint32_t m_MotorEnabled;

    MESSAGE_FIELDS(PanTiltMotorEnabledMsg,
        FIELD(m_MotorEnabled, UnsignedInt, 1))
    EXPLICIT_FAMILY
};
REGISTER_MESSAGE(PanTiltMotorEnabledMsg)

// Pan/tilt speed mode; restoreUserSettings sets it from PanTiltSettingConfMsg.
class PanTiltSpeedCtrlMsg : public Message<PanTiltSpeedCtrlMsg, CtrlMsg> {
public:
    int32_t m_PTSpeed;

    MESSAGE_FIELDS(PanTiltSpeedCtrlMsg,
        FIELD(m_PTSpeed, Enum, 0))
};
REGISTER_MESSAGE(PanTiltSpeedCtrlMsg)

// Pan/tilt speed limit.
class PanTiltSpeedLimitMsg : public Message<PanTiltSpeedLimitMsg, CtrlMsg> {
public:
    uint32_t m_PanTiltSpeedLimit;

    MESSAGE_FIELDS(PanTiltSpeedLimitMsg,
        FIELD(m_PanTiltSpeedLimit, UnsignedInt, 0))
    EXPLICIT_FAMILY
};
REGISTER_MESSAGE(PanTiltSpeedLimitMsg)

// Dimmer curve to apply.
class DimmerCurveCtrlMsg : public Message<DimmerCurveCtrlMsg, CtrlMsg> {
public:
    int32_t m_DimmerCurve;

    MESSAGE_FIELDS(DimmerCurveCtrlMsg,
        FIELD(m_DimmerCurve, Enum, 0))
};
REGISTER_MESSAGE(DimmerCurveCtrlMsg)

// Link type of zoom and focus to apply.
class LinkedZoomFocusCtrlMsg : public Message<LinkedZoomFocusCtrlMsg, CtrlMsg> {
public:
    int32_t m_LinkType;

    MESSAGE_FIELDS(LinkedZoomFocusCtrlMsg,
        FIELD(m_LinkType, Enum, 0))
};
REGISTER_MESSAGE(LinkedZoomFocusCtrlMsg)

// Reset the motors, kind of reset.
class ResetMotorsCtrlMsg : public Message<ResetMotorsCtrlMsg, CtrlMsg> {
public:
    int32_t m_ResetType;

    MESSAGE_FIELDS(ResetMotorsCtrlMsg,
        FIELD(m_ResetType, Enum, 5))
};
REGISTER_MESSAGE(ResetMotorsCtrlMsg)

// Starts a module reset of the given kind.
class ResetTriggerCtrlMsg : public Message<ResetTriggerCtrlMsg, CtrlMsg> {
public:
    int32_t m_ResetType;

    MESSAGE_FIELDS(ResetTriggerCtrlMsg,
        FIELD(m_ResetType, Enum, 5))
};
REGISTER_MESSAGE(ResetTriggerCtrlMsg)

// Cooling mode.
class CoolingModeCtrlMsg : public Message<CoolingModeCtrlMsg, CtrlMsg> {
public:
    int32_t mode;

    MESSAGE_FIELDS(CoolingModeCtrlMsg,
        FIELD(mode, Enum, 0))
};
REGISTER_MESSAGE(CoolingModeCtrlMsg)

// Fan cleaning mode.
class FanCleanModeCtrlMsg : public Message<FanCleanModeCtrlMsg, CtrlMsg> {
public:
    int32_t m_mode;

    MESSAGE_FIELDS(FanCleanModeCtrlMsg,
        FIELD(m_mode, Enum, 0))
};
REGISTER_MESSAGE(FanCleanModeCtrlMsg)

// Test of the lamp-fan regulation: on or off, minimum and maximum speed and step size.
class FanRegTestCtrlMsg : public Message<FanRegTestCtrlMsg, CtrlMsg> {
public:
    bool enable;
    float lampFanMinSpeed;
    float lampFanMaxSpeed;
    float lampFanStepSize;

    MESSAGE_FIELDS(FanRegTestCtrlMsg,
        FIELD(enable, Bool, false),
        FIELD(lampFanMinSpeed, Float, 30.0),
        FIELD(lampFanMaxSpeed, Float, 100.0),
        FIELD(lampFanStepSize, Float, 2.0))
};
REGISTER_MESSAGE(FanRegTestCtrlMsg)

// Manual mode and manual speeds of the nine fans, in the cooling module's fan order.
class ManualFanCtrlMsg : public Message<ManualFanCtrlMsg, CtrlMsg> {
public:
    static constexpr uint32_t FanCount = 9;

    bool ManualModeEnabled;
    uint32_t FanSpeed[FanCount];

    MESSAGE_FIELDS(ManualFanCtrlMsg,
        FIELD(ManualModeEnabled, Bool, false),
        FIELD(FanSpeed[0], UnsignedInt, 30),
        FIELD(FanSpeed[1], UnsignedInt, 30),
        FIELD(FanSpeed[2], UnsignedInt, 30),
        FIELD(FanSpeed[3], UnsignedInt, 30),
        FIELD(FanSpeed[4], UnsignedInt, 30),
        FIELD(FanSpeed[5], UnsignedInt, 30),
        FIELD(FanSpeed[6], UnsignedInt, 30),
        FIELD(FanSpeed[7], UnsignedInt, 30),
        FIELD(FanSpeed[8], UnsignedInt, 30))

    bool isManualModeEnabled() const { return ManualModeEnabled; }
    // The low 8 bits of the speed of fan 0 to 8; 0 for any other index.
    uint8_t getFanSpeed(uint32_t index) const;
};
REGISTER_MESSAGE(ManualFanCtrlMsg)

// Manual mode and manual temperatures of the seven board sensors, in the cooling
// module's sensor order.
class ManualTemperatureCtrlMsg : public Message<ManualTemperatureCtrlMsg, CtrlMsg> {
public:
    static constexpr uint32_t SensorCount = 7;

    bool ManualModeEnabled;
    float Temperature[SensorCount];

    MESSAGE_FIELDS(ManualTemperatureCtrlMsg,
        FIELD(ManualModeEnabled, Bool, false),
        FIELD(Temperature[0], Float, 25.0),
        FIELD(Temperature[1], Float, 25.0),
        FIELD(Temperature[2], Float, 25.0),
        FIELD(Temperature[3], Float, 25.0),
        FIELD(Temperature[4], Float, 25.0),
        FIELD(Temperature[5], Float, 25.0),
        FIELD(Temperature[6], Float, 25.0))

    // The temperature of sensor 0 to 6; 0.0 for any other index.
    float getTemperature(uint32_t index) const;
};
REGISTER_MESSAGE(ManualTemperatureCtrlMsg)

// Display backlight intensity.
class UiBacklightCtrlMsg : public Message<UiBacklightCtrlMsg, CtrlMsg> {
public:
    uint32_t intensity;

    MESSAGE_FIELDS(UiBacklightCtrlMsg,
        FIELD(intensity, UnsignedInt, 100))
};
REGISTER_MESSAGE(UiBacklightCtrlMsg)

// Display contrast and brightness.
class UiContrastCtrlMsg : public Message<UiContrastCtrlMsg, CtrlMsg> {
public:
    uint32_t contrast;
    uint32_t brightness;

    MESSAGE_FIELDS(UiContrastCtrlMsg,
        FIELD(contrast, UnsignedInt, 8),
        FIELD(brightness, UnsignedInt, 64))
};
REGISTER_MESSAGE(UiContrastCtrlMsg)

// An info text with a progress bar on the display: m_textIndex is a text id,
// m_progressBar the progress (-1 none), m_show whether it is shown, m_handle the
// sender's info (-1 none), m_FwUploading whether a firmware upload is under way.
// None of the setters posts.
class UiInfoCtrlMsg : public Message<UiInfoCtrlMsg, CtrlMsg> {
public:
    int32_t m_textIndex;
    int32_t m_progressBar;
    uint32_t m_show;
    int32_t m_handle;
    uint32_t m_FwUploading;

    MESSAGE_FIELDS(UiInfoCtrlMsg,
        FIELD(m_textIndex, Enum, 3),
        FIELD(m_progressBar, SignedInt, -1),
        FIELD(m_show, UnsignedInt, 0),
        FIELD(m_handle, SignedInt, -1),
        FIELD(m_FwUploading, UnsignedInt, 0))

    // Progress = value while shown, else 0.
    void setProgress(int32_t value, uint32_t show);
    void setInfo(int32_t value, uint32_t show, int32_t handle);
    void set(int32_t textId, int32_t value, uint32_t show, int32_t handle);
    // A handle no other caller of the application got: 0 first, then 1, 2, ...
    static int32_t newHandle();
};
REGISTER_MESSAGE(UiInfoCtrlMsg)

// Jog wheel acceleration.
class UiJogCtrlMsg : public Message<UiJogCtrlMsg, CtrlMsg> {
public:
    uint16_t acceleration;

    MESSAGE_FIELDS(UiJogCtrlMsg,
        FIELD(acceleration, UnsignedShort, 1))
};
REGISTER_MESSAGE(UiJogCtrlMsg)

// A custom text and its type.
class CustomTextCtrlMsg : public Message<CustomTextCtrlMsg, CtrlMsg> {
public:
    int32_t m_TextType;
    char m_TextArray[30];

    MESSAGE_FIELDS(CustomTextCtrlMsg,
        FIELD(m_TextType, Enum, 0),
        FIELD(m_TextArray, Chars, ""))
};
REGISTER_MESSAGE(CustomTextCtrlMsg)

// Display orientation and automatic orientation.
class DisplayCtrlMsg : public Message<DisplayCtrlMsg, CtrlMsg> {
public:
    int32_t m_displayOrientation;
    int32_t m_autoOrientation;

    MESSAGE_FIELDS(DisplayCtrlMsg,
        FIELD(m_displayOrientation, Enum, 0),
        FIELD(m_autoOrientation, Enum, 0))
};
REGISTER_MESSAGE(DisplayCtrlMsg)

// Light the display.
class IlluminateDisplayCtrlMsg : public Message<IlluminateDisplayCtrlMsg, CtrlMsg> {
public:
    MESSAGE_FIELDS(IlluminateDisplayCtrlMsg)
};
REGISTER_MESSAGE(IlluminateDisplayCtrlMsg)
