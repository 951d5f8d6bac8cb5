// What the mirror's indexes mean: which message field the controller writes into an
// entry, and what a display change of it does. The plain bindings are the table
// below, one row per index and source; the rules with more than one step follow it.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dmx/decoding/deDmx.h"
#include "framework/MsgDatabase.h"
#include "framework/SVNInfo.h"
#include "messages/EffectCtrlMsgs.h"
#include "modules/can/KDBus.h"
#include "platform/Console.h"
#include "platform/Tasks.h"
#include "ui/UiProxy.h"

namespace {

using C = UiProxy::Copies;

constexpr rtos::Value TenMs = 10000;
constexpr int32_t NoBankFile = -1;
constexpr int32_t UsbStickState = 227;
constexpr uint32_t FirstBankSlot = 228;
constexpr uint32_t BankChoice = 248;
constexpr uint32_t Progress = 249;
constexpr uint32_t ModeIndex = 221;
constexpr uint32_t FirmwareCode = 191;
constexpr uint32_t FixtureType = 46;
constexpr int32_t ThisProject = 1;

int32_t Truncated(float value)
{
    return static_cast<int32_t>(value);
}

int32_t Flag(bool value)
{
    return value ? 1 : 0;
}

int32_t Adjusted(uint32_t value)
{
    return static_cast<int32_t>(256 + (value & 0xFF));
}

void RefreshDmx()
{
    DmxRefreshCtrlMsg refresh;
    TheDatabase.getLatest(refresh);
    refresh.m_RefreshDmx = 1;
    refresh.post();
}

template <class Msg>
void PostLatest()
{
    Msg msg;
    TheDatabase.getLatest(msg);
    msg.post();
}

// One plain binding: the copy it reads (a member of the copies), what the controller
// writes into the entry from it, and what a display change does (none: ignored).
struct Binding {
    uint16_t index;
    const void* (*source)(const C&);  // the copy it reads
    int32_t (*out)(const C&);
    void (*in)(C&, int32_t v);
};

#define FROM(member) [](const C& c) -> const void* { return &c.member; }

const Binding Bindings[] = {
    {20, FROM(comDmx), [](const C& c) { return static_cast<int32_t>(c.comDmx.m_dmxAddress); },
     [](C& c, int32_t v) { c.comDmx.m_dmxAddress = static_cast<uint32_t>(v); c.comDmx.post(); }},
    {21, FROM(comDmx), [](const C& c) { return c.comDmx.m_mode; },
     [](C& c, int32_t v) { c.comDmx.m_mode = v; c.comDmx.post(); }},
    {22, FROM(comDmx), [](const C& c) { return static_cast<int32_t>(c.comDmx.m_fixtureID); },
     [](C& c, int32_t v) { c.comDmx.m_fixtureID = static_cast<uint32_t>(v); c.comDmx.post(); }},
    {23, FROM(panTiltSetting), [](const C& c) { return static_cast<int32_t>(c.panTiltSetting.m_PanInvert); },
     [](C& c, int32_t v) { c.panTiltSetting.m_PanInvert = static_cast<uint32_t>(v); c.panTiltSetting.post(); RefreshDmx(); }},
    {24, FROM(panTiltSetting), [](const C& c) { return static_cast<int32_t>(c.panTiltSetting.m_TiltInvert); },
     [](C& c, int32_t v) { c.panTiltSetting.m_TiltInvert = static_cast<uint32_t>(v); c.panTiltSetting.post(); RefreshDmx(); }},
    {25, FROM(panTiltSetting), [](const C& c) { return static_cast<int32_t>(c.panTiltSetting.m_SwapPanTilt); },
     [](C& c, int32_t v) { c.panTiltSetting.m_SwapPanTilt = static_cast<uint32_t>(v); c.panTiltSetting.post(); RefreshDmx(); }},
    {26, FROM(panTiltSetting), [](const C& c) { return c.panTiltSetting.m_PTSpeed; },
     [](C& c, int32_t v) { c.panTiltSetting.m_PTSpeed = v; c.panTiltSetting.post(); }},
    {27, FROM(effects), [](const C& c) { return c.effects.m_EFFSpeed; },
     [](C& c, int32_t v) { c.effects.m_EFFSpeed = v; c.effects.post(); }},
    {30, FROM(fans), [](const C& c) { return c.fans.m_fansmode; },
     [](C& c, int32_t v) { c.fans.m_fansmode = v; c.fans.post(); }},
    {31, FROM(dimmerCurve), [](const C& c) { return c.dimmerCurve.m_dimmercurve; },
     [](C& c, int32_t v) { c.dimmerCurve.m_dimmercurve = v; c.dimmerCurve.post(); }},
    {32, FROM(linkedZoomFocus), [](const C& c) { return c.linkedZoomFocus.m_LinkType; },
     [](C& c, int32_t v) { c.linkedZoomFocus.m_LinkType = v; c.linkedZoomFocus.post(); }},
    {33, FROM(comDmx), [](const C& c) { return c.comDmx.m_autoLampOn; },
     [](C& c, int32_t v) { c.comDmx.m_autoLampOn = v; c.comDmx.post(); }},
    {34, FROM(comDmx), [](const C& c) { return static_cast<int32_t>(c.comDmx.m_dmxLampOff); },
     [](C& c, int32_t v) { c.comDmx.m_dmxLampOff = static_cast<uint32_t>(v); c.comDmx.post(); }},
    {35, FROM(comDmx), [](const C& c) { return static_cast<int32_t>(c.comDmx.m_dmxReset); },
     [](C& c, int32_t v) { c.comDmx.m_dmxReset = static_cast<uint32_t>(v); c.comDmx.post(); }},
    {36, FROM(shortcuts), [](const C& c) { return static_cast<int32_t>(c.shortcuts.m_ParameterShortcuts); },
     [](C& c, int32_t v) { c.shortcuts.m_ParameterShortcuts = static_cast<uint32_t>(v); c.shortcuts.post(); }},
    {38, FROM(display), [](const C& c) { return c.display.m_displayMode; },
     [](C& c, int32_t v) { c.display.m_displayMode = v; c.display.post(); }},
    {39, FROM(display), [](const C& c) { return static_cast<int32_t>(c.display.m_displayIntensity * 100u / 255u + 1u); },
     [](C& c, int32_t v) {
         uint32_t i = static_cast<uint32_t>(v) * 255u / 100u;
         c.display.m_displayIntensity = i;
         c.display.post();
         c.backlight.intensity = i;
         c.backlight.post();
     }},
    {40, FROM(display), [](const C& c) { return c.display.m_displayRotation; },
     [](C& c, int32_t v) {
         int32_t r = v == 1 ? 2 : 0;
         c.display.m_displayRotation = r;
         c.displayCtrl.m_displayOrientation = r;
         c.display.post();
         c.displayCtrl.post();
     }},
    {40, FROM(displayCtrl), [](const C& c) { return Flag(c.displayCtrl.m_displayOrientation != 0 && c.displayCtrl.m_displayOrientation != 1); },
     nullptr},
    {42, FROM(errorMode), [](const C& c) { return c.errorMode.m_errorMode; },
     [](C& c, int32_t v) { c.errorMode.m_errorMode = v; c.errorMode.post(); }},
    {43, FROM(gobo3Slots), [](const C& c) { return c.gobo3Slots.m_Start; }, nullptr},
    {44, FROM(gobo3Slots), [](const C& c) { return c.gobo3Slots.m_End; }, nullptr},
    {45, FROM(shutterBlackout), [](const C& c) { return static_cast<int32_t>(c.shutterBlackout.m_ParameterShutterBlackout); },
     [](C& c, int32_t v) { c.shutterBlackout.m_ParameterShutterBlackout = static_cast<uint32_t>(v); c.shutterBlackout.post(); }},
    {140, FROM(powerOn), [](const C& c) { return static_cast<int32_t>(c.powerOn.m_totalCounter); }, nullptr},
    {141, FROM(powerOn), [](const C& c) { return static_cast<int32_t>(c.powerOn.m_resetCounter); },
     [](C& c, int32_t) { c.powerOn.m_resetCounter = 0; c.powerOn.post(); }},
    {142, FROM(lampOn), [](const C& c) { return static_cast<int32_t>(c.lampOn.m_totalCounter); }, nullptr},
    {143, FROM(lampOn), [](const C& c) { return static_cast<int32_t>(c.lampOn.m_resetCounter); },
     [](C& c, int32_t) { c.lampOn.m_resetCounter = 0; c.lampOn.post(); }},
    {144, FROM(lampOn), [](const C& c) { return static_cast<int32_t>(c.lampOn.m_timedCounter); },
     [](C& c, int32_t v) { c.lampOn.m_timedCounter = static_cast<uint32_t>(v); c.lampOn.post(); }},
    {145, FROM(lampStrikes), [](const C& c) { return static_cast<int32_t>(c.lampStrikes.m_totalCounter); }, nullptr},
    {146, FROM(lampStrikes), [](const C& c) { return static_cast<int32_t>(c.lampStrikes.m_resetCounter); },
     [](C& c, int32_t) { c.lampStrikes.m_resetCounter = 0; c.lampStrikes.post(); }},
    {147, FROM(powerCycle), [](const C& c) { return static_cast<int32_t>(c.powerCycle.m_totalCounter); }, nullptr},
    {148, FROM(powerCycle), [](const C& c) { return static_cast<int32_t>(c.powerCycle.m_resetCounter); },
     [](C& c, int32_t) { c.powerCycle.m_resetCounter = 0; c.powerCycle.post(); }},
    {225, FROM(reset), [](const C& c) { return c.reset.m_status == 1 ? c.reset.m_type + 1 : 0; }, nullptr},
    {255, FROM(dmxQuality), [](const C& c) { return static_cast<int32_t>(c.dmxQuality.m_frameRate); }, nullptr},
    {256, FROM(dmxQuality), [](const C& c) { return Truncated(c.dmxQuality.m_quality); }, nullptr},
    {257, FROM(dmxQuality), [](const C& c) { return static_cast<int32_t>(c.dmxQuality.m_startCode); }, nullptr},
    {309, nullptr, nullptr,
     [](C&, int32_t v) {
         BalastIntensityCtrlMsg msg;
         TheDatabase.getLatest(msg);
         msg.balastIntensity.position = v != 0 ? 100.0f : 0.0f;
         msg.ballastLampState = v != 0 ? 1 : 2;
         msg.post();
     }},
    {310, FROM(comDmx), [](const C& c) { return c.comDmx.m_dmxFourRay; },
     [](C& c, int32_t v) { c.comDmx.setFourRay(static_cast<uint32_t>(v)); c.comDmx.post(); }},
    {362, FROM(zoomFocusTemp), [](const C& c) { return Truncated(c.zoomFocusTemp.sensor.temperature); }, nullptr},
    {363, FROM(cmycTemp), [](const C& c) { return Truncated(c.cmycTemp.sensor.temperature); }, nullptr},
    {364, FROM(projectionTemp), [](const C& c) { return Truncated(c.projectionTemp.sensor.temperature); }, nullptr},
    {365, FROM(panTiltTemp), [](const C& c) { return Truncated(c.panTiltTemp.sensor.temperature); }, nullptr},
    {366, FROM(baseTemp), [](const C& c) { return Truncated(c.baseTemp.sensor.temperature); }, nullptr},
    {367, FROM(psuTemp), [](const C& c) { return Truncated(c.psuTemp.sensor.temperature); }, nullptr},
    {368, FROM(ballastTemp), [](const C& c) { return Truncated(c.ballastTemp.sensor.temperature); }, nullptr},
    {370, FROM(lampFanLeft), [](const C& c) { return Truncated(c.lampFanLeft.fanSpeed); }, nullptr},
    {371, FROM(lampFanRight), [](const C& c) { return Truncated(c.lampFanRight.fanSpeed); }, nullptr},
    {372, FROM(headFanLeft), [](const C& c) { return Truncated(c.headFanLeft.fanSpeed); }, nullptr},
    {373, FROM(headFanMid), [](const C& c) { return Truncated(c.headFanMid.fanSpeed); }, nullptr},
    {374, FROM(headFanRight), [](const C& c) { return Truncated(c.headFanRight.fanSpeed); }, nullptr},
    {375, FROM(baseFan1), [](const C& c) { return Truncated(c.baseFan1.fanSpeed); }, nullptr},
    {376, FROM(baseFan2), [](const C& c) { return Truncated(c.baseFan2.fanSpeed); }, nullptr},
    {377, FROM(baseFan3), [](const C& c) { return Truncated(c.baseFan3.fanSpeed); }, nullptr},
    {378, FROM(baseFan4), [](const C& c) { return Truncated(c.baseFan4.fanSpeed); }, nullptr},
    {380, FROM(feedback), [](const C& c) { return static_cast<int32_t>(c.feedback.m_FeedbackEnabled); },
     [](C& c, int32_t v) { c.feedback.m_FeedbackEnabled = static_cast<uint32_t>(v); c.feedback.post(); }},
    {383, FROM(rdmUid), [](const C& c) { return static_cast<int32_t>(c.rdmUid.getDeviceId()); }, nullptr},
    {388, FROM(backlight), [](const C& c) { return Flag(c.backlight.intensity != 0); }, nullptr},
    {389, FROM(fanClean), [](const C& c) { return Flag(c.fanClean.m_mode != 0); },
     [](C& c, int32_t v) { c.fanClean.m_mode = Flag(v != 0); c.fanClean.post(); }},
    {390, nullptr, nullptr,
     [](C&, int32_t v) {
         IsCalibratingCtrlMsg msg;
         TheDatabase.getLatest(msg);
         msg.m_IsCalibrating = v == 2 ? 1 : 0;
         msg.post();
     }},
    {391, FROM(saving), [](const C& c) { return c.saving.m_savingState != 0 ? 100 : 0; }, nullptr},
    {392, nullptr, nullptr,
     [](C&, int32_t v) {
         if (v != 0) {
             DimmerAdjustCtrlMsg().post();
         } else {
             DimmerAdjustExitCtrlMsg().post();
         }
     }},
    {393, nullptr, nullptr, [](C&, int32_t v) { if (v != 0) DimmerAdjustResetCtrlMsg().post(); }},
    {394, FROM(dimmerAdjust), [](const C& c) { return static_cast<int32_t>(c.dimmerAdjust.dimmer1); },
     [](C& c, int32_t v) { c.dimmerAdjust.dimmer1 = v != 0 ? 1.0 : 0.0; c.dimmerAdjust.post(); }},
    {398, FROM(barndoorAdjust), [](const C& c) { return Adjusted(c.barndoorAdjust.barndoor1); },
     [](C& c, int32_t v) { c.barndoorAdjustCtrl.barndoor1 = static_cast<uint32_t>(v); c.barndoorAdjustCtrl.post(); }},
    {398, FROM(barndoorAdjustCtrl), [](const C& c) { return static_cast<int32_t>(c.barndoorAdjustCtrl.barndoor1); }, nullptr},
    {399, FROM(barndoorAdjust), [](const C& c) { return Adjusted(c.barndoorAdjust.barndoor1); },
     [](C& c, int32_t v) { c.barndoorAdjust.barndoor1 = static_cast<uint32_t>(v); c.barndoorAdjust.post(); }},
    {400, nullptr, nullptr, [](C&, int32_t v) { if (v == 0) BarndoorAdjustExitCtrlMsg().post(); }},
    {401, nullptr, nullptr, [](C&, int32_t v) { if (v != 0) BarndoorAdjustResetCtrlMsg().post(); }},
    {402, FROM(barndoorAdjust), [](const C& c) { return Adjusted(c.barndoorAdjust.barndoor2); },
     [](C& c, int32_t v) { c.barndoorAdjustCtrl.barndoor2 = static_cast<uint32_t>(v); c.barndoorAdjustCtrl.post(); }},
    {402, FROM(barndoorAdjustCtrl), [](const C& c) { return static_cast<int32_t>(c.barndoorAdjustCtrl.barndoor2); }, nullptr},
    {403, FROM(barndoorAdjust), [](const C& c) { return Adjusted(c.barndoorAdjust.barndoor2); },
     [](C& c, int32_t v) { c.barndoorAdjust.barndoor2 = static_cast<uint32_t>(v); c.barndoorAdjust.post(); }},
    {404, nullptr, nullptr, [](C&, int32_t) { BarndoorAdjustExitCtrlMsg().post(); }},
    {405, nullptr, nullptr, [](C&, int32_t v) { if (v == 0) BarndoorAdjustResetCtrlMsg().post(); }},
    {406, nullptr, nullptr,
     [](C& c, int32_t v) { c.dimmerCalEnabled.calEnabled = v != 0 ? 1u : 0u; c.dimmerCalEnabled.post(); }},
};

// One calibration offset: its live index (from the calibration command) and its
// stored index (from the calibration setting, which also sets the live index).
struct CalBinding {
    uint16_t live;
    uint16_t stored;
    const void* (*command)(const C&);  // the command's copy
    const void* (*setting)(const C&);  // the setting's copy
    float& (*liveField)(C&);
    float& (*storedField)(C&);
    void (*postCommand)(const C&);
    void (*postSetting)(const C&);
};

#define CAL(live, stored, command, setting, field)                                             \
    {live, stored, FROM(command), FROM(setting), [](C& c) -> float& { return c.command.field; }, \
     [](C& c) -> float& { return c.setting.field; }, [](const C& c) { c.command.post(); },      \
     [](const C& c) { c.setting.post(); }}

const CalBinding CalBindings[] = {
    CAL(407, 408, dimmerCalCtrl, dimmerCal, dimmer.offset),
    CAL(409, 410, cmyCalCtrl, cmyCal, cyan.offset),
    CAL(411, 412, cmyCalCtrl, cmyCal, magenta.offset),
    CAL(413, 414, cmyCalCtrl, cmyCal, yellow.offset),
    CAL(415, 416, cmyCalCtrl, cmyCal, ctc.offset),
    CAL(417, 418, fixedColorCalCtrl, fixedColorCal, colorFlag.offset),
    CAL(435, 436, irisCalCtrl, irisCal, iris.offset),
    CAL(437, 438, zoomFocusCalCtrl, zoomFocusCal, zoom.offset),
    CAL(439, 440, zoomFocusCalCtrl, zoomFocusCal, focus.offset),
    CAL(441, 442, panTiltCalCtrl, panTiltCal, pan.offset),
    CAL(443, 444, panTiltCalCtrl, panTiltCal, tilt.offset),
    CAL(445, 446, fourRayCalCtrl, fourRayCal, Ray1.offset),
    CAL(447, 448, fourRayCalCtrl, fourRayCal, Ray2.offset),
    CAL(449, 450, fourRayCalCtrl, fourRayCal, Ray3.offset),
    CAL(451, 452, fourRayCalCtrl, fourRayCal, Ray4.offset),
    CAL(454, 453, barndoorRotationCalCtrl, barndoorRotationCal, rotation.offset),
    CAL(456, 455, barndoorPositionCalCtrl, barndoorPositionCal, barndoor1.offset),
    CAL(458, 457, barndoorPositionCalCtrl, barndoorPositionCal, barndoor2.offset),
};

// The barndoor rotation's two indexes only show the offset.
constexpr uint16_t RotationLive = 454;
constexpr uint16_t RotationStored = 453;

// Factory calibration: each storage record and the setting field it keeps.
struct FactoryPair {
    void (*store)(const C&);    // the storage record := the field, posted
    void (*restore)(C&);        // the field := the storage record, the setting posted
};

#define FACTORY(Stor, setting, field)                                                           \
    {[](const C& c) { Stor msg; TheDatabase.getLatest(msg); msg.value = c.setting.field; msg.post(); }, \
     [](C& c) { Stor msg; TheDatabase.getLatest(msg); c.setting.field = msg.value; c.setting.post(); }}

const FactoryPair FactoryPairs[] = {
    FACTORY(DimmerCalibrationStorMsg, dimmerCal, dimmer.offset),
    FACTORY(CyanCalibrationStorMsg, cmyCal, cyan.offset),
    FACTORY(MagentaCalibrationStorMsg, cmyCal, magenta.offset),
    FACTORY(YellowCalibrationStorMsg, cmyCal, yellow.offset),
    FACTORY(CtcCalibrationStorMsg, cmyCal, ctc.offset),
    FACTORY(ColorCalibrationStorMsg, fixedColorCal, colorFlag.offset),
    FACTORY(IrisCalibrationStorMsg, irisCal, iris.offset),
    FACTORY(ZoomCalibrationStorMsg, zoomFocusCal, zoom.offset),
    FACTORY(FocusCalibrationStorMsg, zoomFocusCal, focus.offset),
    FACTORY(PanCalibrationStorMsg, panTiltCal, pan.offset),
    FACTORY(TiltCalibrationStorMsg, panTiltCal, tilt.offset),
    FACTORY(Ray1CalibrationStorMsg, fourRayCal, Ray1.offset),
    FACTORY(Ray2CalibrationStorMsg, fourRayCal, Ray2.offset),
    FACTORY(Ray3CalibrationStorMsg, fourRayCal, Ray3.offset),
    FACTORY(Ray4CalibrationStorMsg, fourRayCal, Ray4.offset),
    FACTORY(Barndoor1PositionCalibrationStorMsg, barndoorPositionCal, barndoor1.offset),
    FACTORY(Barndoor2PositionCalibrationStorMsg, barndoorPositionCal, barndoor2.offset),
    FACTORY(BarndoorRotationCalibrationStorMsg, barndoorRotationCal, rotation.offset),
};

#undef FACTORY
#undef CAL
#undef FROM

// Live DMX slots of personalities other than 1: slot n goes to index LiveSlots[n].
constexpr uint16_t LiveSlots[] = {258, 259, 261, 262, 263, 264, 265, 266, 267, 268, 269, 270, 272, 274, 275, 276, 277, 278};
constexpr uint32_t FirstLive = 258;

// The indexes of the start-up fills (beside the DMX live values and the calibration).
constexpr uint16_t ConfFill[] = {20, 21, 22, 23, 24, 25, 26, 27, 30, 31, 32, 33, 34, 35, 36, 38, 39, 40, 42, 43,
                                 44, 45, 46, 310, 140, 141, 142, 143, 144, 145, 146, 147, 148, 255, 256, 257,
                                 370, 371, 372, 373, 374, 375, 376, 377, 378};
constexpr uint16_t CalFill[] = {383, 362, 363, 364, 365, 366, 367, 368, 394, 398, 399, 402, 403,
                                140, 141, 142, 143, 144, 145, 146, 147, 148};

// The settings that the display's stored values override at start-up, by their
// message and field as the settings file names them.
struct SettingName {
    uint16_t index;
    const char* name;
};
constexpr SettingName SettingNames[] = {
    {20, "ComDmxConfMsg m_dmxAddress"},
    {21, "ComDmxConfMsg m_mode"},
    {22, "ComDmxConfMsg m_fixtureID"},
    {23, "PanTiltSettingConfMsg m_PanInvert"},
    {24, "PanTiltSettingConfMsg m_TiltInvert"},
    {25, "PanTiltSettingConfMsg m_SwapPanTilt"},
    {26, "PanTiltSettingConfMsg m_PTSpeed"},
    {27, "EffectsConfMsg m_EFFSpeed"},
    {30, "FansConfMsg m_fansmode"},
    {31, "DimmerCurveConfMsg m_dimmercurve"},
    {32, "LinkedZoomFocusConfMsg m_LinkType"},
    {33, "ComDmxConfMsg m_autoLampOn"},
    {34, "ComDmxConfMsg m_dmxLampOff"},
    {35, "ComDmxConfMsg m_dmxReset"},
    {36, "ParameterShortcutsConfMsg m_ParameterShortcuts"},
    {38, "DisplayConfMsg m_displayMode"},
    {39, "DisplayConfMsg m_displayIntensity"},
    {40, "DisplayConfMsg m_displayRotation"},
    {42, "ErrorModeConfMsg m_errorMode"},
    {45, "ParameterShutterBlackoutConfMsg m_ParameterShutterBlackout"},
    {310, "ComDmxConfMsg m_dmxFourRay"},
};

// Commands that a display value left over from before must not start (the
// start-up pass takes only the display's settings): a reset, and storing or
// restoring the factory calibration.
constexpr uint16_t StartUpIgnored[] = {308, 459, 460};

// Process-wide progress state of index 249.
struct ProgressState {
    uint32_t maximum = 0;
    bool newUpdate = false;
    bool fourPhase = false;
};
ProgressState progress;

}  // namespace

void UiProxy::ResetProgressState()
{
    progress = ProgressState{};
}

uint32_t UiProxy::CalToParam(float offset)
{
    float scaled = static_cast<float>(static_cast<double>(offset) * 100.0);
    return static_cast<uint32_t>(static_cast<int32_t>(scaled)) + 500u;
}

float UiProxy::ParamToCal(int32_t value)
{
    // The difference wraps as the display's 32-bit arithmetic does.
    return static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(value) - 500u)) / 100.0f;
}

uint32_t UiProxy::PackVersionCode(const UiBankVersion& version)
{
    uint32_t code = (version.major & 0xFu) << 28 | (version.minor & 0x3Fu) << 22;
    if (version.internalBuild != 0) {
        code |= (version.revision & 0x3FFFu) << 8;
    } else {
        code |= (static_cast<uint32_t>(static_cast<uint8_t>(version.buildCharacter)) & 0x7Fu) << 8 | 1u << 1;
    }
    code |= (version.projectIndex & 0x3Fu) << 2 | (version.modified & 1u);
    return code;
}

bool UiProxy::IsFixtureMatch(uint32_t code)
{
    bool match = ((code >> 2) & 0x3F) == ThisProject;
    rtos::ConsolePrintf("UiProxy::IsFixtureMatch 0x%x returned %d\n", static_cast<unsigned>(code), match ? 1 : 0);
    return match;
}

// Writes the entries that read this copy.
void UiProxy::Refresh(const void* source)
{
    for (const Binding& binding : Bindings) {
        if (binding.out != nullptr && binding.source(m_copies) == source) {
            SetParam(Controller, binding.index, binding.out(m_copies));
        }
    }
    for (const CalBinding& cal : CalBindings) {
        if (cal.command(m_copies) == source) SetParam(Controller, cal.live, static_cast<int32_t>(CalToParam(cal.liveField(m_copies))));
        if (cal.setting(m_copies) == source) {
            int32_t value = static_cast<int32_t>(CalToParam(cal.storedField(m_copies)));
            SetParam(Controller, cal.stored, value);
            SetParam(Controller, cal.live, value);
        }
    }
}

void UiProxy::RefreshIndexes(const uint16_t* indexes, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        for (const Binding& binding : Bindings) {
            // 40 and the barndoor pairs have a second source; the fill takes the first.
            if (binding.index == indexes[i] && binding.out != nullptr) {
                SetParam(Controller, binding.index, binding.out(m_copies));
                break;
            }
        }
    }
}

template <class Msg, Msg UiProxy::Copies::*Member>
void UiProxy::OnKept(const Msg& msg)
{
    m_copies.*Member = msg;
    Refresh(&(m_copies.*Member));
}

template <class Msg, Msg UiProxy::Copies::*Member>
void UiProxy::Keep()
{
    Bind(msgClass<Msg>(), MsgHandler::bind<&UiProxy::OnKept<Msg, Member>>(this));
}

void UiProxy::Bind(MsgClass cls, const MsgHandler& handler)
{
    subscribe(cls, handler);
    m_subscribed.push_back(cls);
}

// The bus keeps a subscriber until it unsubscribes: a proxy that is destroyed (at the
// next mains initialisation) must leave no subscription behind.
void UiProxy::UnsubscribeAll()
{
    for (const MsgClass& cls : m_subscribed) unsubscribe(cls);
    m_subscribed.clear();
}

void UiProxy::SubscribeAll()
{
    m_subscribed.reserve(68);
    Bind(MsgHandler::classOf<&UiProxy::OnUiEventStatMsg>(), MsgHandler::bind<&UiProxy::OnUiEventStatMsg>(this));
    Bind(MsgHandler::classOf<&UiProxy::OnErrorStatMsg>(), MsgHandler::bind<&UiProxy::OnErrorStatMsg>(this));
    Bind(MsgHandler::classOf<&UiProxy::OnUsbStatMsg>(), MsgHandler::bind<&UiProxy::OnUsbStatMsg>(this));
    Bind(MsgHandler::classOf<&UiProxy::OnDmxLiveStatMsg>(), MsgHandler::bind<&UiProxy::OnDmxLiveStatMsg>(this));
    Keep<DmxQualityStatMsg, &Copies::dmxQuality>();
    Bind(MsgHandler::classOf<&UiProxy::OnOrbQuorvResetStatMsg>(), MsgHandler::bind<&UiProxy::OnOrbQuorvResetStatMsg>(this));
    Keep<SavingInfoStatMsg, &Copies::saving>();
    Keep<LampFanLeftStatMsg, &Copies::lampFanLeft>();
    Keep<LampFanRightStatMsg, &Copies::lampFanRight>();
    Keep<HeadFanLeftStatMsg, &Copies::headFanLeft>();
    Keep<HeadFanMidStatMsg, &Copies::headFanMid>();
    Keep<HeadFanRightStatMsg, &Copies::headFanRight>();
    Keep<BaseFan1StatMsg, &Copies::baseFan1>();
    Keep<BaseFan2StatMsg, &Copies::baseFan2>();
    Keep<BaseFan3StatMsg, &Copies::baseFan3>();
    Keep<BaseFan4StatMsg, &Copies::baseFan4>();
    Keep<CmycPcbTempStatMsg, &Copies::cmycTemp>();
    Keep<ProjectionPcbTempStatMsg, &Copies::projectionTemp>();
    Keep<ZoomFocusPcbTempStatMsg, &Copies::zoomFocusTemp>();
    Keep<PanTiltPcbTempStatMsg, &Copies::panTiltTemp>();
    Keep<PsuPcbTempStatMsg, &Copies::psuTemp>();
    Keep<BasePcbTempStatMsg, &Copies::baseTemp>();
    Keep<BallastPcbTempStatMsg, &Copies::ballastTemp>();
    Bind(MsgHandler::classOf<&UiProxy::OnSequenceStatMsg>(), MsgHandler::bind<&UiProxy::OnSequenceStatMsg>(this));
    Bind(MsgHandler::classOf<&UiProxy::OnFixtureTypeStatMsg>(), MsgHandler::bind<&UiProxy::OnFixtureTypeStatMsg>(this));
    Keep<ComDmxConfMsg, &Copies::comDmx>();
    Keep<DisplayConfMsg, &Copies::display>();
    Keep<ErrorModeConfMsg, &Copies::errorMode>();
    Keep<DimmerCurveConfMsg, &Copies::dimmerCurve>();
    Keep<EffectsConfMsg, &Copies::effects>();
    Keep<FansConfMsg, &Copies::fans>();
    Keep<FanCleanModeCtrlMsg, &Copies::fanClean>();
    Keep<PanTiltSettingConfMsg, &Copies::panTiltSetting>();
    Keep<LinkedZoomFocusConfMsg, &Copies::linkedZoomFocus>();
    Keep<ParameterShortcutsConfMsg, &Copies::shortcuts>();
    Keep<ParameterShutterBlackoutConfMsg, &Copies::shutterBlackout>();
    Bind(MsgHandler::classOf<&UiProxy::OnFixtureSerialNrConfMsg>(), MsgHandler::bind<&UiProxy::OnFixtureSerialNrConfMsg>(this));
    Keep<DimmerAdjustConfMsg, &Copies::dimmerAdjust>();
    Keep<DimmerCalConfMsg, &Copies::dimmerCal>();
    Keep<CmyCalConfMsg, &Copies::cmyCal>();
    Keep<FourRayCalConfMsg, &Copies::fourRayCal>();
    Keep<FixedColorCalConfMsg, &Copies::fixedColorCal>();
    Keep<IrisCalConfMsg, &Copies::irisCal>();
    Keep<ZoomFocusCalConfMsg, &Copies::zoomFocusCal>();
    Keep<PanTiltCalConfMsg, &Copies::panTiltCal>();
    Keep<Gobo3SlotsConfMsg, &Copies::gobo3Slots>();
    Keep<BarndoorRotationCalConfMsg, &Copies::barndoorRotationCal>();
    Keep<BarndoorPositionCalConfMsg, &Copies::barndoorPositionCal>();
    Keep<PanTiltFeedbackEnabledMsg, &Copies::feedback>();
    Bind(MsgHandler::classOf<&UiProxy::OnUiInfoCtrlMsg>(), MsgHandler::bind<&UiProxy::OnUiInfoCtrlMsg>(this));
    Keep<DimmerCalCtrlMsg, &Copies::dimmerCalCtrl>();
    Keep<CmyCalCtrlMsg, &Copies::cmyCalCtrl>();
    Keep<FourRayCalCtrlMsg, &Copies::fourRayCalCtrl>();
    Keep<FixedColorCalCtrlMsg, &Copies::fixedColorCalCtrl>();
    Keep<IrisCalCtrlMsg, &Copies::irisCalCtrl>();
    Keep<ZoomFocusCalCtrlMsg, &Copies::zoomFocusCalCtrl>();
    Keep<PanTiltCalCtrlMsg, &Copies::panTiltCalCtrl>();
    Keep<UiBacklightCtrlMsg, &Copies::backlight>();
    Keep<DisplayCtrlMsg, &Copies::displayCtrl>();
    Keep<BarndoorRotationCalCtrlMsg, &Copies::barndoorRotationCalCtrl>();
    Keep<BarndoorPositionCalCtrlMsg, &Copies::barndoorPositionCalCtrl>();
    Keep<BarndoorAdjustConfMsg, &Copies::barndoorAdjust>();
    Keep<BarndoorAdjustCtrlMsg, &Copies::barndoorAdjustCtrl>();
    Keep<PowerOnCounterStorMsg, &Copies::powerOn>();
    Keep<LampOnCounterStorMsg, &Copies::lampOn>();
    Keep<LampStrikesCounterStorMsg, &Copies::lampStrikes>();
    Keep<PowerCycleCounterStorMsg, &Copies::powerCycle>();
    Bind(MsgHandler::classOf<&UiProxy::OnRdmUidStorMsg>(), MsgHandler::bind<&UiProxy::OnRdmUidStorMsg>(this));
}

void UiProxy::OnDmxLiveStatMsg(const DmxLiveStatMsg& msg)
{
    m_copies.dmxLive = msg;
    if (m_copies.comDmx.m_mode == 1) {
        uint32_t slots = m_copies.comDmx.m_dmxFourRay != 0 ? 30 : 25;
        for (uint32_t slot = 0; slot < slots; ++slot) SetParam(Controller, FirstLive + slot, msg.getValue(slot));
        return;
    }
    for (uint32_t slot = 0; slot < std::size(LiveSlots); ++slot) SetParam(Controller, LiveSlots[slot], msg.getValue(slot));
}

void UiProxy::OnOrbQuorvResetStatMsg(const OrbQuorvResetStatMsg& msg)
{
    m_copies.reset = msg;
    Refresh(&m_copies.reset);
}

void UiProxy::OnSequenceStatMsg(const SequenceStatMsg& msg)
{
    m_copies.sequence = msg;
    if (msg.m_PlayStatus == 0) {
        SetParam(Controller, 250, 1);
        return;
    }
    SequenceCtrlMsg command;
    TheDatabase.getLatest(command);
    if (msg.m_PlayStatus == 1 && command.m_PlayAction == 1) SetParam(Controller, 250, 0);
}

void UiProxy::OnFixtureTypeStatMsg(const FixtureTypeStatMsg& msg)
{
    m_copies.fixtureType = msg;
    SetParam(Controller, FixtureType, msg.m_FixtureType);
    SendParam(FixtureType, msg.m_FixtureType);
}

void UiProxy::OnFixtureSerialNrConfMsg(const FixtureSerialNrConfMsg& msg)
{
    m_copies.serialNr = msg;
    char text[20] = {};
    std::memcpy(text, msg.serialNr.nr, strnlen(msg.serialNr.nr, 19));
    for (uint32_t word = 0; word < 4; ++word) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(text) + 4 * word;
        SetParam(Controller, 384 + word, static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24));
    }
}

void UiProxy::OnRdmUidStorMsg(const RdmUidStorMsg& msg)
{
    m_copies.rdmUid = msg;
    Refresh(&m_copies.rdmUid);
}

void UiProxy::OnUiInfoCtrlMsg(const UiInfoCtrlMsg& msg)
{
    m_copies.info = msg;
    uint32_t p = static_cast<uint32_t>(msg.m_progressBar);
    if (msg.m_FwUploading == 0) {
        progress.newUpdate = true;
        progress.maximum = 0;
        SetParam(Controller, Progress, 0);
        return;
    }
    int32_t mode = GetParam(Controller, ModeIndex);
    if (!((msg.m_show != 0 && mode == 1) || mode == 4 || mode == 5)) return;
    auto restart = [] {
        if (progress.newUpdate) {
            progress.newUpdate = false;
            progress.maximum = 0;
        }
    };
    auto begin = [] {
        if (!progress.newUpdate) {
            progress.newUpdate = true;
            progress.maximum = 0;
        }
    };
    bool four = progress.fourPhase;
    uint32_t a = 101;  // none
    switch (msg.m_textIndex) {
    case 791:
        restart();
        a = p;
        rtos::ConsolePrintf("CHK FW PROGRESS: %u\n", static_cast<unsigned>(p));
        break;
    case 792:
        restart();
        progress.fourPhase = true;
        a = p;
        break;
    case 793: a = four ? p / 4 + 25 : p / 5 + 40; break;
    case 794:
        begin();
        a = four ? p / 4 : p / 5 + 20;
        break;
    case 795: a = four ? p / 4 + 50 : p / 5 + 60; break;
    case 796: a = four ? p / 4 + 75 : p / 5 + 80; break;
    case 798:
        restart();
        a = p;
        break;
    case 799:
        begin();
        a = four ? p : p / 5;
        break;
    default: progress.maximum = 0; break;
    }
    if (a <= 100) {
        progress.maximum = progress.maximum > a ? progress.maximum : a;
        SetParam(Controller, Progress, static_cast<int32_t>(progress.maximum));
    }
}

uint32_t UiProxy::BankFiles()
{
    const UiProxyServices& services = UiProxyServices::Installed();
    if (services.bankFiles == nullptr) return 0;
    return services.bankFiles(m_banks, UiProxyServices::BankSlots);
}

void UiProxy::SetUsbAttachment(int32_t event)
{
    int32_t state = 0;
    switch (event) {
    case 1: state = 5; break;
    case 2: state = 1; break;
    case 3: state = 2; break;
    case 4: state = 3; break;
    case 5:
        if (m_stickFirmwareCode != 0) {
            SetBothParams(FirmwareCode, static_cast<int32_t>(m_stickFirmwareCode));
            SendParam(FirmwareCode, static_cast<int32_t>(m_stickFirmwareCode));
        }
        state = 4;
        break;
    default: break;
    }
    SetBothParams(UsbStickState, state);
    SendParam(UsbStickState, state);
}

void UiProxy::SendFileSlot(uint32_t slot, int32_t value)
{
    SetBothParams(FirstBankSlot + slot, value);
    SendParam(FirstBankSlot + slot, value);
}

void UiProxy::OnUsbStatMsg(const UsbStatMsg& msg)
{
    m_copies.usb = msg;
    int32_t event = msg.m_event;
    if (event == 0 || event == 1 || event == 2) {
        SetUsbAttachment(event);
        for (uint32_t slot = 0; slot < UiProxyServices::BankSlots; ++slot) {
            rtos::usleep(TenMs);
            SendFileSlot(slot, 0);
        }
    } else if (event == 3) {
        UiBankVersion* banks = m_banks;
        uint32_t count = BankFiles();
        for (uint32_t slot = 0; slot < UiProxyServices::BankSlots && slot < count; ++slot) {
            rtos::usleep(TenMs);
            uint32_t code = PackVersionCode(banks[slot]);
            rtos::ConsolePrintf("UiProxy: File version sent: %xOn location: %x\n", static_cast<unsigned>(code),
                                static_cast<unsigned>(slot));
            SendFileSlot(slot, static_cast<int32_t>(code));
        }
        rtos::usleep(TenMs);
        SetUsbAttachment(3);
    } else if (event == 5) {
        SetUsbAttachment(5);
    }
}

void UiProxy::SetVersionParam()
{
    // Off the task's small stack: the record carries a path of up to 1 KB.
    static UiBankVersion running;
    running.major = 1;
    running.minor = 1;
    running.buildCharacter = 0x30;
    running.internalBuild = 0;
    running.projectIndex = ThisProject;  // this controller's own project
    running.modified = SVNInfo::build().isModified() ? 1 : 0;
    SetParam(Controller, FirmwareCode, static_cast<int32_t>(PackVersionCode(running)));
}

void UiProxy::InitConfParams()
{
    Copies& c = m_copies;
    TheDatabase.getLatest(c.comDmx);
    TheDatabase.getLatest(c.panTiltSetting);
    TheDatabase.getLatest(c.effects);
    TheDatabase.getLatest(c.fans);
    TheDatabase.getLatest(c.dimmerCurve);
    TheDatabase.getLatest(c.linkedZoomFocus);
    TheDatabase.getLatest(c.shortcuts);
    TheDatabase.getLatest(c.display);
    TheDatabase.getLatest(c.errorMode);
    TheDatabase.getLatest(c.gobo3Slots);
    TheDatabase.getLatest(c.shutterBlackout);
    TheDatabase.getLatest(c.fixtureType);
    TheDatabase.getLatest(c.powerOn);
    TheDatabase.getLatest(c.lampOn);
    TheDatabase.getLatest(c.lampStrikes);
    TheDatabase.getLatest(c.powerCycle);
    TheDatabase.getLatest(c.dmxQuality);
    TheDatabase.getLatest(c.lampFanLeft);
    TheDatabase.getLatest(c.lampFanRight);
    TheDatabase.getLatest(c.headFanLeft);
    TheDatabase.getLatest(c.headFanMid);
    TheDatabase.getLatest(c.headFanRight);
    TheDatabase.getLatest(c.baseFan1);
    TheDatabase.getLatest(c.baseFan2);
    TheDatabase.getLatest(c.baseFan3);
    TheDatabase.getLatest(c.baseFan4);
    RefreshIndexes(ConfFill, static_cast<uint32_t>(std::size(ConfFill)));
    SetParam(Controller, FixtureType, c.fixtureType.m_FixtureType);
    DmxLiveStatMsg live;
    TheDatabase.getLatest(live);
    OnDmxLiveStatMsg(live);
    UsbStatMsg usb;
    TheDatabase.getLatest(usb);
    OnUsbStatMsg(usb);
    TheDatabase.getLatest(c.info);
    TheDatabase.getLatest(c.feedback);
    TheDatabase.getLatest(c.backlight);
    TheDatabase.getLatest(c.displayCtrl);
    SetParam(Controller, BankChoice, NoBankFile);
    SetParam(Controller, Progress, c.info.m_progressBar);
    Refresh(&c.feedback);
    Refresh(&c.backlight);
    Refresh(&c.displayCtrl);
    SetParam(Controller, 392, 10);
    SetParam(Controller, 393, 10);
    SetParam(Controller, 406, 10);
}

void UiProxy::InitCalParams()
{
    Copies& c = m_copies;
    TheDatabase.getLatest(c.rdmUid);
    TheDatabase.getLatest(c.serialNr);
    TheDatabase.getLatest(c.fixtureType);
    TheDatabase.getLatest(c.zoomFocusTemp);
    TheDatabase.getLatest(c.cmycTemp);
    TheDatabase.getLatest(c.projectionTemp);
    TheDatabase.getLatest(c.panTiltTemp);
    TheDatabase.getLatest(c.baseTemp);
    TheDatabase.getLatest(c.psuTemp);
    TheDatabase.getLatest(c.ballastTemp);
    TheDatabase.getLatest(c.dimmerAdjust);
    TheDatabase.getLatest(c.barndoorAdjust);
    TheDatabase.getLatest(c.powerOn);
    TheDatabase.getLatest(c.lampOn);
    TheDatabase.getLatest(c.lampStrikes);
    TheDatabase.getLatest(c.powerCycle);
    TheDatabase.getLatest(c.dimmerCal);
    TheDatabase.getLatest(c.cmyCal);
    TheDatabase.getLatest(c.fixedColorCal);
    TheDatabase.getLatest(c.irisCal);
    TheDatabase.getLatest(c.zoomFocusCal);
    TheDatabase.getLatest(c.panTiltCal);
    TheDatabase.getLatest(c.fourRayCal);
    TheDatabase.getLatest(c.barndoorRotationCal);
    TheDatabase.getLatest(c.barndoorPositionCal);
    SetVersionParam();
    OnFixtureSerialNrConfMsg(c.serialNr);
    OnFixtureTypeStatMsg(c.fixtureType);
    RefreshIndexes(CalFill, static_cast<uint32_t>(std::size(CalFill)));
    for (const CalBinding& cal : CalBindings) {
        int32_t value = static_cast<int32_t>(CalToParam(cal.storedField(c)));
        SetParam(Controller, cal.stored, value);
        SetParam(Controller, cal.live, value);
    }
}

void UiProxy::ReportOverride(uint32_t index, int32_t stored, int32_t shown)
{
    for (const SettingName& setting : SettingNames) {
        if (setting.index == index) {
            rtos::ConsolePrintf("UiProxy: the display overrides %s: stored %d, display %d\n", setting.name,
                                static_cast<int>(stored), static_cast<int>(shown));
            return;
        }
    }
}

// The manual value of an index, handed to the DMX decoder's post operation.
void UiProxy::PostManualValue(uint32_t index)
{
    auto at = [this](uint32_t i) { return static_cast<uint32_t>(GetParam(Controller, i)); };
    auto byte = [&](uint32_t i) { return at(i) & 0xFF; };
    if (index >= 312 && index <= 314) {
        deDmx::PostIntensity(byte(312), byte(313) * 256 + byte(314), true);
    } else if (index == 315) {
        deDmx::PostCyan(byte(315), 0);
    } else if (index == 316) {
        deDmx::PostMagenta(byte(316), 0);
    } else if (index == 317) {
        deDmx::PostYellow(byte(317), 0);
    } else if (index == 318) {
        deDmx::PostCtc(byte(318));
    } else if (index == 319) {
        deDmx::PostColorWheel(byte(319));
    } else if (index == 320) {
        deDmx::PostIris(byte(320));
    } else if (index == 321 || index == 322) {
        deDmx::PostBarndoorPosition(byte(321), byte(322));
    } else if (index == 323) {
        deDmx::PostBarndoorRotation(byte(323));
    } else if (index == 324 || index == 325) {
        deDmx::PostZoomFocus(at(324) & 0xFFFF, at(325) & 0xFFFF, false);
    } else if (index >= 326 && index <= 329) {
        deDmx::PostPanTilt((byte(326) * 256 + byte(327)) & 0xFFFF, (byte(328) * 256 + byte(329)) & 0xFFFF);
    } else if (index >= 336 && index <= 340) {
        deDmx::PostRays(byte(337), byte(338), byte(339), byte(340), byte(336));
    }
}

void UiProxy::FactoryCalibration(bool store)
{
    for (const FactoryPair& pair : FactoryPairs) {
        if (store) {
            pair.store(m_copies);
        } else {
            pair.restore(m_copies);
        }
    }
}

void UiProxy::ApplyUiChange(uint32_t index, int32_t v, uint32_t, int32_t)
{
    if (!IsSynchronized()) {
        for (uint16_t ignored : StartUpIgnored) {
            if (index == ignored) return;
        }
    }
    Copies& c = m_copies;
    switch (index) {
    case BankChoice: {
        // A negative slot is no slot, as is one of 20 or more.
        const UiProxyServices& services = UiProxyServices::Installed();
        if (v >= 0 && v < static_cast<int32_t>(UiProxyServices::BankSlots)) {
            uint32_t count = BankFiles();
            if (static_cast<uint32_t>(v) < count) {
                SetBothParams(Progress, 0);
                SendParam(Progress, 0);
                SetParam(Controller, UsbStickState, 3);
                m_stickFirmwareCode = static_cast<uint32_t>(GetParam(Controller, FirstBankSlot + static_cast<uint32_t>(v)));
                rtos::ConsolePrintf("UiProxy: File version stored: %xOn location: %x\n",
                                    static_cast<unsigned>(m_stickFirmwareCode), static_cast<unsigned>(v));
                bool match = IsFixtureMatch(m_stickFirmwareCode);
                if (services.startUpdate != nullptr) services.startUpdate(m_banks[v].path, match);
            }
        }
        // Both sides agree again on no choice, the display included.
        SetBothParams(BankChoice, NoBankFile);
        SendParam(BankChoice, NoBankFile);
        return;
    }
    case 251: {
        SequenceCtrlMsg msg;
        TheDatabase.getLatest(msg);
        if (v == 0) {
            msg.m_Activated = false;
            msg.m_PlayAction = 1;
        } else {
            msg.m_PlayAction = 0;
            msg.m_Activated = true;
            msg.m_SequenceRepeat = true;
            if (v >= 1 && v <= 3) msg.m_SequenceType = v + 1;
        }
        msg.post();
        return;
    }
    case 308:
        if (UiProxyServices::Installed().resetModules != nullptr) UiProxyServices::Installed().resetModules(5);
        return;
    case 311: {
        DmxHandleCtrlMsg msg;
        TheDatabase.getLatest(msg);
        msg.m_DmxInput = v != 0 ? 2 : 0;
        msg.post();
        if (v != 0) {
            rtos::usleep(TenMs);
            constexpr uint16_t firstOfEach[] = {312, 315, 316, 317, 318, 319, 320, 321, 323, 324, 326, 336};
            for (uint16_t first : firstOfEach) PostManualValue(first);
        }
        return;
    }
    case 381: {
        PanTiltSafetyCtrlMsg safety;
        TheDatabase.getLatest(safety);
        if (safety.state != 0 && safety.state != 1) return;
        FollowSpotConfMsg followSpot;
        TheDatabase.getLatest(followSpot);
        if ((v == 1 || v == 3) && followSpot.m_FollowSpotMode == 0) {
            PanTiltMotorEnabledMsg motors;
            TheDatabase.getLatest(motors);
            motors.m_MotorEnabled = v == 3 ? 1 : 0;
            motors.post();
        } else if (v == 2) {
            PanTiltInitPositionMsg init;
            TheDatabase.getLatest(init);
            init.m_InitializePosition = 1;
            init.post();
        }
        return;
    }
    case 459:
    case 460: FactoryCalibration(index == 459); return;
    case 461:
        if (v != 0) {
            PanTiltSafetyCtrlMsg safety;
            TheDatabase.getLatest(safety);
            safety.state = 2;
            safety.post();
            SetError(36);
        }
        return;
    default: break;
    }
    if ((index >= 312 && index <= 329) || (index >= 336 && index <= 340)) {
        PostManualValue(index);
        return;
    }
    if (index == RotationLive || index == RotationStored) return;
    for (const CalBinding& cal : CalBindings) {
        if (index == cal.live) {
            cal.liveField(c) = ParamToCal(v);
            cal.postCommand(c);
            return;
        }
        if (index == cal.stored) {
            cal.storedField(c) = ParamToCal(v);
            cal.postSetting(c);
            return;
        }
    }
    for (const Binding& binding : Bindings) {
        if (binding.index == index && binding.in != nullptr) {
            binding.in(c, v);
            return;
        }
    }
}
