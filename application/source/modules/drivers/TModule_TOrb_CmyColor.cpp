/*
 * Turns bus messages into positions for six motors and a power level for the lamp. Colour messages
 * go straight to their motor, while intensity passes through SplitIntensity; a change of lamp
 * limit, safety state or dimmer curve runs the latest request through that path again. Start-up is
 * ordered: OnMainsInitialization seeds curve and speeds, OnMainsStartMotors loads calibration and
 * configures the motors, and OnMainsAttachAndRun applies the latest values before the handlers are
 * bound. Two timers do the periodic work: one mirrors motor errors and runs the blackout
 * countdown, the other restarts motors for recorded resets.
 */
#include "modules/drivers/TModule_TOrb_CmyColor.h"

#include <algorithm>
#include <cmath>

#include "framework/bus/MsgDatabase.h"
#include "framework/tasks/TimingMsg.h"
#include "messages/CalibrationCtrlMsgs.h"
#include "messages/ConfMsgs.h"
#include "messages/EffectCtrlMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"
#include "modules/can/TResource_CanNodes.h"
#include "modules/can/TResource_Eeprom.h"
#include "modules/motion/TResource_Fan.h"
#include "modules/motion/TResource_Motor.h"
#include "modules/motion/TResource_Temperature.h"

namespace {

using Cmy = TModule_TOrb_CmyColor_73916107;

constexpr uint32_t NodeBase = 0xC200000;
constexpr float StatusSeconds = 1.0f;
// The dimmers follow the four colour motors in m_motors, so index tests against ColorMotors
// separate the two kinds.
constexpr int DimmerA = 4;
constexpr int DimmerB = 5;
// The group numbers index m_restartPending and m_reset, and equal the reset types 0 and 1 that
// UpdateReset reports.
constexpr int DimmerGroup = 0;
constexpr int ColorGroup = 1;

// Positions of the links in the requirement tree, in pre-order.
enum TreeIndex : int32_t { NodeLink = 1, EepromLink = 2, FirstMotorLink = 5 };

// Per motor and speed mode: speed, drive and range records.
struct MotorModeRecords {
    MotorSpeedRecord speed;
    MotorDriveRecord drive;
    MotorRangeFunctionRecord range;
};

constexpr MotorRangeFunctionRecord ColorRange{10.0, 10, 10, 10.0, 10, 10, 100.0, 10.0, 0.0};
constexpr MotorRangeFunctionRecord DimmerRange{20.0, 10, 10, 20.0, 10, 10, 100.0, 20.0, 0.0};

// Colour flags, the CTC flag and the dimmer blades in normal, fast and smooth modes.
const MotorModeRecords ColorModes[Cmy::SpeedModes] = {
    {{100.0, 250.0, 20, 0.5, 8.0}, {0.0, 100.0, 400.0, 800.0, 0.0, 0.0}, ColorRange},
    {{100.0, 400.0, 20, 0.5, 4.0}, {0.0, 100.0, 600.0, 1200.0, 0.0, 0.0}, ColorRange},
    {{100.0, 150.0, 20, 0.5, 16.0}, {0.0, 100.0, 250.0, 500.0, 0.0, 0.0}, ColorRange},
};
const MotorModeRecords CtcModes[Cmy::SpeedModes] = {
    {{100.0, 200.0, 20, 0.5, 8.0}, {0.0, 100.0, 350.0, 700.0, 0.0, 0.0}, ColorRange},
    {{100.0, 350.0, 20, 0.5, 4.0}, {0.0, 100.0, 550.0, 1100.0, 0.0, 0.0}, ColorRange},
    {{100.0, 120.0, 20, 0.5, 16.0}, {0.0, 100.0, 220.0, 450.0, 0.0, 0.0}, ColorRange},
};
const MotorModeRecords DimmerModes[Cmy::SpeedModes] = {
    {{100.0, 800.0, 10, 0.5, 2.0}, {0.0, 100.0, 900.0, 2000.0, 0.0, 0.0}, DimmerRange},
    {{100.0, 1000.0, 10, 0.5, 1.5}, {0.0, 100.0, 1100.0, 2500.0, 0.0, 0.0}, DimmerRange},
    {{100.0, 500.0, 10, 0.5, 4.0}, {0.0, 100.0, 600.0, 1400.0, 0.0, 0.0}, DimmerRange},
};

// The flags close their colour in a slightly progressive way: 65 points over 0 to 100 %.
struct ColorCurveTable {
    // 65 points make 64 equal steps, so the last x is exactly 1 and the curve ends at 100.
    double values[65];
    constexpr ColorCurveTable() : values()
    {
        for (int i = 0; i < 65; ++i) {
            const double x = i / 64.0;
            // At i = 32, x is 0.5 and the value is 100 * (0.425 + 0.0375) = 46.25, a little below
            // the linear 50.
            values[i] = 100.0 * (0.85 * x + 0.15 * x * x);
        }
    }
};
constexpr ColorCurveTable ColorCurve{};

// The blades cut the light faster in the middle of their travel than at its ends: half
// linear, half smoothstep, from 0 at -5.0 to 100 at +5.0.
struct BladeCurveTable {
    double values[DimmerBladeConverter::Points];
    constexpr BladeCurveTable() : values()
    {
        for (int i = 0; i < DimmerBladeConverter::Points; ++i) {
            const double t = i / static_cast<double>(DimmerBladeConverter::Points - 1);
            // At i = 10, t is 0.25: the linear half gives 0.125 and the smoothstep half 0.078, so
            // the value is about 20.3 instead of 25. The curve is symmetric, with 50 at i = 20.
            values[i] = 100.0 * (0.5 * t + 0.5 * t * t * (3.0 - 2.0 * t));
        }
    }
};
constexpr BladeCurveTable BladeCurve{};

// Motor status bits mirrored into errors: cyan, magenta, yellow, CTC, then both dimmers.
constexpr uint16_t MotorErrorMask = 0x30;
// Five ids serve six motors because both dimmers report through the last one; the order matches
// m_errorBits.
constexpr int32_t MotorErrorIds[5] = {ErrorId::CyanError, ErrorId::MagentaError, ErrorId::YellowError,
                                      ErrorId::CtcError, ErrorId::DimmerError};

// Entries of the module EEPROM.
constexpr int32_t ModuleCheckEntry = 0x801;
constexpr int32_t ColorOffsetEntries[Cmy::ColorMotors] = {0x802, 0x803, 0x804, 0x805};
constexpr int32_t DimmerOffsetEntry = 0x806;

// Returns a pointer into the caller's message, so one function serves for reading and for writing,
// and the message must outlive the pointer. The index follows the order of m_motors and must be 0
// to 3; it is not checked.
float* OffsetField(CmyCalCtrlMsg& msg, int index)
{
    AxisOffset* offsets[Cmy::ColorMotors] = {&msg.cyan, &msg.magenta, &msg.yellow, &msg.ctc};
    return &offsets[index]->offset;
}

float* OffsetField(CmyCalConfMsg& msg, int index)
{
    AxisOffset* offsets[Cmy::ColorMotors] = {&msg.cyan, &msg.magenta, &msg.yellow, &msg.ctc};
    return &offsets[index]->offset;
}

}  // namespace

DimmerBladeConverter::DimmerBladeConverter()
{
    m_table.Init(Minimum, Maximum, BladeCurve.values, Points);
}

double DimmerBladeConverter::Convert(double x) const
{
    // A position of 25 becomes -5.0 + 25 * 10 / 100 = -2.5, a quarter of the way along the table,
    // where the blade curve holds about 20.3.
    return m_table.Convert(Minimum + x * (Maximum - Minimum) / 100.0);
}

TResourceTokenNode* TModule_TOrb_CmyColor_73916107::RequirementTree()
{
    // The order of the tokens fixes the link numbers the constructor uses. A token inserted before
    // or between the motors would shift FirstMotorLink or attach motors to the wrong index.
    return ModuleTree(new TResourceToken_CanNode_VK3NT8R5(NodeBase), ModuleType, PartNumber,
                      {new TResourceToken_Motor(1), new TResourceToken_Motor(2), new TResourceToken_Motor(3),
                       new TResourceToken_Motor(4), new TResourceToken_Motor(6), new TResourceToken_Motor(7),
                       new TResourceToken_Temperature(1), new TResourceToken_Fan(1), new TResourceToken_Fan(2)});
}

// Works on its arguments alone, so the same request, limit and state give the same split. The
// steps are scale, safety or curve, lamp power, dimmer compensation and strobe rule, and each uses
// the result of the one before.
IntensitySplit TModule_TOrb_CmyColor_73916107::SplitIntensity(const EffectAxis& request, double scale,
                                                              int32_t safetyState, uint8_t curve, double lampLimit,
                                                              const DimmerCurveSet& curves)
{
    IntensitySplit split{};
    double p = request.position * scale;
    // Zero is judged before the safety state and the curve, so a request of 0 still counts as zero
    // when state 1 opens the dimmer fully. The small threshold absorbs rounding.
    split.zero = p < 0.001;
    // A state other than 0, 1 or 2 keeps the scaled request without a dimmer curve.
    switch (safetyState) {
    case 0: p = curves.Apply(p, curve); break;
    case 1: p = 100.0; break;
    case 2: p = 0.0; break;
    default: break;
    }
    // The lamp stays at 80 % up to a request of 60, then rises by half a percent per percent: 80
    // gives 90, and 100 gives 100.
    double lamp = p > 100.0 ? 100.0 : p < 60.0 ? 80.0 : 80.0 + (p - 60.0) * 0.5;
    // The lamp cannot exceed its limit, so the ratio lamp / lampLimit below is at most 1 and the
    // dimmer only opens further. With a limit of 100, a request of 50 runs the lamp at 80 and the
    // dimmer at 50 / 0.8 = 62.5; with a limit of 80 the ratio is 1 and the dimmer stays at 50.
    lamp = std::min(lamp, lampLimit);
    // With the lamp off (no limit, no power) there is nothing to compensate: the
    // dimmer takes the request as it is instead of 0 / 0.
    split.dimmer = lamp > 0.0 && lampLimit > 0.0 ? p / (lamp / lampLimit) : p;
    // A negative limit would make the lamp value negative, and OnIntensity converts it to an
    // unsigned byte, so it stops at 0.
    split.lamp = std::max(lamp, 0.0);
    split.functionSpeed = request.functionSpeed;
    if (request.function == 3) {
        // Maps a speed of 0 to 100 onto 10 to 100, so the slowest request still runs at 10.
        split.functionSpeed = request.functionSpeed * 0.9f + 10.0f;
        if (split.functionSpeed > 50.0f) {
            // The cap falls from 100 at speed 50 to 80 at speed 100, so it sets in without a jump.
            // A requested speed of 60 becomes 64 and caps the dimmer at 36 * 0.4 + 80 = 94.4. The
            // lamp power is left as computed.
            split.dimmer = std::min(split.dimmer, (100.0 - split.functionSpeed) * 0.4 + 80.0);
        }
    }
    return split;
}

TModule_TOrb_CmyColor_73916107::TModule_TOrb_CmyColor_73916107(TResourceTokenNode* tree)
    : TModule_Base(tree, "TOrb_CmyColor", UploadErrorId)
{
    setPartNumber(PartNumber);
    ResourceLink::Link(tree, NodeLink, &m_node);
    ResourceLink::Link(tree, EepromLink, &m_eeprom);
    // Link 5 + i fills index i, which puts motor tokens 6 and 7 at DimmerA and DimmerB.
    for (int i = 0; i < Motors; ++i) ResourceLink::Link(tree, FirstMotorLink + i, &m_motors[i]);
    if (m_node != nullptr) {
        m_node->SetUploadErrorId(UploadErrorId);
        m_node->SetLostErrorId(LostErrorId);
    }
    for (TMotorConverter_Table& table : m_colorCurves) table.Init(0.0, 100.0, ColorCurve.values, 65);
}

// Called on entry to the run state, after the latest values were applied. Handlers bound with
// bindDirect run in the poster's task, so work added to them must respect the bus lock held there.
void TModule_TOrb_CmyColor_73916107::BindHandlers()
{
    bindDirect<&TModule_TOrb_CmyColor_73916107::OnReset>();
    bindDirect<&TModule_TOrb_CmyColor_73916107::OnGlobalEffect>();
    bind<&TModule_TOrb_CmyColor_73916107::OnCyan>();
    bind<&TModule_TOrb_CmyColor_73916107::OnMagenta>();
    bind<&TModule_TOrb_CmyColor_73916107::OnYellow>();
    bind<&TModule_TOrb_CmyColor_73916107::OnCtc>();
    bind<&TModule_TOrb_CmyColor_73916107::OnIntensity>();
    bind<&TModule_TOrb_CmyColor_73916107::OnBallastIntensity>();
    bind<&TModule_TOrb_CmyColor_73916107::OnIntensityOverride>();
    bind<&TModule_TOrb_CmyColor_73916107::OnIntensitySafety>();
    bind<&TModule_TOrb_CmyColor_73916107::OnEffectLock>();
    bind<&TModule_TOrb_CmyColor_73916107::OnCmyCal>();
    bind<&TModule_TOrb_CmyColor_73916107::OnCmyCalConf>();
    bind<&TModule_TOrb_CmyColor_73916107::OnDimmerCal>();
    bind<&TModule_TOrb_CmyColor_73916107::OnDimmerCalConf>();
    bind<&TModule_TOrb_CmyColor_73916107::OnDimmerCalEnabled>();
    bind<&TModule_TOrb_CmyColor_73916107::OnDimmerAdjust>();
    bind<&TModule_TOrb_CmyColor_73916107::OnDimmerAdjustConf>();
    bind<&TModule_TOrb_CmyColor_73916107::OnDimmerAdjustReset>();
    bind<&TModule_TOrb_CmyColor_73916107::OnDimmerAdjustExit>();
    bind<&TModule_TOrb_CmyColor_73916107::OnDimmerCurve>();
    bind<&TModule_TOrb_CmyColor_73916107::OnDimmerCurveConf>();
    bind<&TModule_TOrb_CmyColor_73916107::OnEffects>();
    bind<&TModule_TOrb_CmyColor_73916107::OnPanTiltSpeed>();
    bind<&TModule_TOrb_CmyColor_73916107::OnShutterBlackout>();
}

void TModule_TOrb_CmyColor_73916107::OnReset(const ResetMotorsCtrlMsg& msg)
{
    // In the poster's task under the bus's direct lock: no register I/O here.
    if (msg.m_ResetType == 0 || msg.m_ResetType == 5) m_restartPending[DimmerGroup] = true;
    // Type 5 sets both flags, and types other than 0, 1 and 5 leave both groups alone.
    if (msg.m_ResetType == 1 || msg.m_ResetType == 5) m_restartPending[ColorGroup] = true;
}

// Second half of a reset: takes the requests OnReset recorded, restarts the motors here in the
// driver's task, then checks whether a group has finished.
void TModule_TOrb_CmyColor_73916107::OnResetTimer(const TimingMsg&)
{
    // The exchange reads and clears the flag in one step. Requests made before a tick merge into
    // one restart, and one arriving after the exchange stays set for the next tick.
    if (m_restartPending[DimmerGroup].exchange(false)) {
        m_reset[DimmerGroup].Restart();
        RestartDimmers();
    }
    if (m_restartPending[ColorGroup].exchange(false)) {
        m_reset[ColorGroup].Restart();
        for (int i = 0; i < ColorMotors; ++i) {
            if (m_motors[i] != nullptr) m_motors[i]->SetRunCode();
        }
    }
    UpdateReset(DimmerGroup);
    UpdateReset(ColorGroup);
    EnsureTimer();
}

void TModule_TOrb_CmyColor_73916107::OnGlobalEffect(const GlobalEffectCtrlMsg& msg)
{
    m_global = msg;
    // Covers the dimmers as well as the colour motors.
    ApplyGlobalValues(m_motors, Motors, m_global);
}

// Polled on each reset tick. It completes the group's report once none of its motors is busy; a
// single busy motor postpones it to a later tick.
void TModule_TOrb_CmyColor_73916107::UpdateReset(int group)
{
    const int32_t type = group == ColorGroup ? 1 : 0;
    // Without a report waiting for its finish there is nothing to poll, so the motors are not
    // queried.
    if (!m_reset[group].AwaitsFinish(type)) return;
    const int first = group == ColorGroup ? 0 : DimmerA;
    const int last = group == ColorGroup ? ColorMotors : Motors;
    for (int i = first; i < last; ++i) {
        const TResource_Motor* motor = m_motors[i];
        if (IsMotorBusy(motor)) return;
    }
    m_reset[group].Finish(type);
}

// Serves the dimmers too, since OnIntensity passes indices 4 and 5. A motor that is not there is
// skipped, and the others keep working.
void TModule_TOrb_CmyColor_73916107::ApplyColor(int index, const EffectAxis& axis)
{
    if (m_motors[index] != nullptr) m_motors[index]->ApplyEffectAxis(axis);
}

void TModule_TOrb_CmyColor_73916107::OnCyan(const CyanColorCtrlMsg& msg) { ApplyColor(0, msg.cyan); }
void TModule_TOrb_CmyColor_73916107::OnMagenta(const MagentaColorCtrlMsg& msg) { ApplyColor(1, msg.magenta); }
void TModule_TOrb_CmyColor_73916107::OnYellow(const YellowColorCtrlMsg& msg) { ApplyColor(2, msg.yellow); }
void TModule_TOrb_CmyColor_73916107::OnCtc(const CtcColorCtrlMsg& msg) { ApplyColor(3, msg.ctc); }

// Carries one request through to both dimmer motors, the lamp power message and the release of the
// blackout. RunIntensity calls it directly, so it must give the same result when the same request
// comes again.
void TModule_TOrb_CmyColor_73916107::OnIntensity(const IntensityCtrlMsg& msg)
{
    // The lock also holds back lamp power and blackout release. A new limit, safety state or curve
    // is still stored while locked and takes effect with the next request handled after the
    // unlock.
    if (m_intensityLocked) return;
    const IntensitySplit split =
        SplitIntensity(msg.intensity, m_intensityScale, m_safetyState, m_dimmerCurve, m_lampLimit, m_curves);
    // Kept for OnStatusTimer, which closes the shutter only while the request itself is zero.
    m_intensityZero = split.zero ? 1 : 0;
    EffectAxis dimmer = msg.intensity;
    dimmer.position = static_cast<float>(split.dimmer);
    dimmer.functionSpeed = split.functionSpeed;
    // Both motors get the same position and speed; only functionSlave tells the second from the
    // first.
    dimmer.functionSlave = 0;
    ApplyColor(DimmerA, dimmer);
    dimmer.functionSlave = 1;
    ApplyColor(DimmerB, dimmer);
    BallastDimmerCtrlMsg ballast;
    // SplitIntensity keeps the lamp within 0 to 100, so it fits the byte. The fraction is cut off:
    // a request of 75 gives 87.5 and is sent as 87.
    ballast.m_Dimmer = static_cast<uint8_t>(split.lamp);
    ballast.post();
    // An active blackout ends when the request is no longer zero or when the option has been
    // switched off. Rearming the countdown makes the next blackout wait its full time again.
    if (m_blackoutActive != 0 && !(m_blackoutEnabled != 0 && m_intensityZero != 0)) {
        m_blackoutActive = 0;
        ShutterBlackoutCtrlMsg blackout;
        blackout.m_ShutterBlackoutEnabled = 0;
        blackout.post();
        m_blackoutCountdown = 2;
    }
}

// Recomputes the output from the last request in the database, for when an input other than the
// request has changed. The direct call posts no new IntensityCtrlMsg, so other subscribers do not
// see a repeated request.
void TModule_TOrb_CmyColor_73916107::RunIntensity()
{
    IntensityCtrlMsg latest;
    TheDatabase.getLatest(latest);
    OnIntensity(latest);
}

void TModule_TOrb_CmyColor_73916107::OnBallastIntensity(const BalastIntensityCtrlMsg& msg)
{
    // The limit feeds both the lamp cap and the dimmer compensation, so the split is computed anew
    // at once.
    m_lampLimit = msg.balastIntensity.position;
    RunIntensity();
}

// Posts the latest request again instead of calling OnIntensity, which picks it up as a
// subscriber. The message goes out unscaled, since SplitIntensity applies the scale; scaling it
// here as well would count the factor twice.
void TModule_TOrb_CmyColor_73916107::OnIntensityOverride(const IntensityOverrideCtrlMsg& msg)
{
    m_intensityScale = msg.intensityScale;
    IntensityCtrlMsg latest;
    TheDatabase.getLatest(latest);
    latest.post();
}

void TModule_TOrb_CmyColor_73916107::OnIntensitySafety(const IntensitySafetyCtrlMsg& msg)
{
    m_safetyState = msg.state;
    RunIntensity();
}

void TModule_TOrb_CmyColor_73916107::OnEffectLock(const EffectLockCtrlMsg& msg)
{
    // Other lock types do not concern the intensity path and are ignored.
    if (msg.m_LockType == 0) m_intensityLocked = msg.m_Locked;
}

// Sets the offsets of all six motors, whichever group changed. Each colour motor has its own,
// while the two dimmers share one.
void TModule_TOrb_CmyColor_73916107::ApplyOffsets()
{
    for (int i = 0; i < Motors; ++i) {
        SetMotorOffset(m_motors[i], i < ColorMotors ? m_colorOffsets[i] : m_dimmerOffset);
    }
}

// Applies offsets for trial during calibration without storing them; OnCmyCalConf is the one that
// also writes the EEPROM.
void TModule_TOrb_CmyColor_73916107::OnCmyCal(const CmyCalCtrlMsg& msg)
{
    // OffsetField hands out writable pointers, so it needs a copy of the const message.
    CmyCalCtrlMsg copy = msg;
    for (int i = 0; i < ColorMotors; ++i) m_colorOffsets[i] = *OffsetField(copy, i);
    ApplyOffsets();
}

void TModule_TOrb_CmyColor_73916107::OnCmyCalConf(const CmyCalConfMsg& msg)
{
    CmyCalConfMsg copy = msg;
    for (int i = 0; i < ColorMotors; ++i) {
        m_colorOffsets[i] = *OffsetField(copy, i);
        WriteCalibrationOffset(m_eeprom, ColorOffsetEntries[i], m_colorOffsets[i]);
    }
    ApplyOffsets();
}

void TModule_TOrb_CmyColor_73916107::OnDimmerCal(const DimmerCalCtrlMsg& msg)
{
    // The working value keeps the sign of the message; only the EEPROM entry is negated.
    m_dimmerOffset = msg.dimmer.offset;
    ApplyOffsets();
}

void TModule_TOrb_CmyColor_73916107::OnDimmerCalConf(const DimmerCalConfMsg& msg)
{
    m_dimmerOffset = msg.dimmer.offset;
    // The module keeps the dimmer offset with the opposite sign.
    WriteCalibrationOffset(m_eeprom, DimmerOffsetEntry, -m_dimmerOffset);
    ApplyOffsets();
}

void TModule_TOrb_CmyColor_73916107::OnDimmerCalEnabled(const DimmerCalEnabledCtrlMsg& msg)
{
    m_calibrating = msg.calEnabled != 0;
}

// Shared by the trial and the confirmed adjustment, so both move the blades under the same
// DimmerAdjustLimit.
void TModule_TOrb_CmyColor_73916107::AdjustDimmers(double first, double second)
{
    AdjustPair(m_motors[DimmerA], m_motors[DimmerB], DimmerAdjustLimit, first, second);
}

void TModule_TOrb_CmyColor_73916107::RestartDimmers()
{
    for (int i : {DimmerA, DimmerB}) {
        if (m_motors[i] != nullptr) m_motors[i]->SetRunCode();
    }
}

void TModule_TOrb_CmyColor_73916107::OnDimmerAdjust(const DimmerAdjustCtrlMsg& msg)
{
    AdjustDimmers(msg.dimmer1, msg.dimmer2);
}

void TModule_TOrb_CmyColor_73916107::OnDimmerAdjustConf(const DimmerAdjustConfMsg& msg)
{
    AdjustDimmers(msg.dimmer1, msg.dimmer2);
}

void TModule_TOrb_CmyColor_73916107::OnDimmerAdjustReset(const DimmerAdjustResetCtrlMsg&)
{
    RestartDimmers();
}

void TModule_TOrb_CmyColor_73916107::OnDimmerAdjustExit(const DimmerAdjustExitCtrlMsg&)
{
    // Both blades leave adjust mode before either is restarted.
    for (int i : {DimmerA, DimmerB}) {
        if (m_motors[i] != nullptr) m_motors[i]->SetAdjustMode(false, DimmerAdjustLimit);
    }
    RestartDimmers();
}

// Takes over a curve at once by running the latest request through it; OnDimmerCurveConf does the
// same for the stored setting.
void TModule_TOrb_CmyColor_73916107::OnDimmerCurve(const DimmerCurveCtrlMsg& msg)
{
    m_dimmerCurve = static_cast<uint8_t>(msg.m_DimmerCurve);
    RunIntensity();
}

void TModule_TOrb_CmyColor_73916107::OnDimmerCurveConf(const DimmerCurveConfMsg& msg)
{
    m_dimmerCurve = static_cast<uint8_t>(msg.m_dimmercurve);
    RunIntensity();
}

void TModule_TOrb_CmyColor_73916107::OnEffects(const EffectsConfMsg& msg)
{
    m_effectSpeed = msg.m_EFFSpeed;
    // The mode depends on two speeds that arrive in separate messages, so each handler keeps its
    // own and combines it with the last value of the other.
    m_speedMode = SelectSpeedMode(m_effectSpeed, m_panTiltSpeed);
    ConfigureMotors();
}

void TModule_TOrb_CmyColor_73916107::OnPanTiltSpeed(const PanTiltSpeedCtrlMsg& msg)
{
    m_panTiltSpeed = msg.m_PTSpeed;
    m_speedMode = SelectSpeedMode(m_effectSpeed, m_panTiltSpeed);
    // The mode selects the motor records, so a change takes effect only once the motors are
    // configured again.
    ConfigureMotors();
}

void TModule_TOrb_CmyColor_73916107::OnShutterBlackout(const ParameterShutterBlackoutConfMsg& msg)
{
    m_blackoutEnabled = msg.m_ParameterShutterBlackout != 0 ? 1 : 0;
    // Switching the option off must reopen a closed shutter; the run through OnIntensity does
    // that.
    RunIntensity();
}

// Runs once per StatusSeconds to mirror motor errors and to decide on the blackout.
void TModule_TOrb_CmyColor_73916107::OnStatusTimer(const TimingMsg&)
{
    for (int i = 0; i < ColorMotors; ++i) {
        if (m_motors[i] != nullptr) {
            UpdateMotorError(m_motors[i]->GetStatus(), &m_errorBits[i], MotorErrorIds[i], MotorErrorMask);
        }
    }
    if (m_motors[DimmerA] != nullptr && m_motors[DimmerB] != nullptr) {
        // The status words are combined with OR, so a fault of either blade raises the shared
        // dimmer error. This needs both motors present.
        UpdateMotorError(static_cast<uint16_t>(m_motors[DimmerA]->GetStatus() | m_motors[DimmerB]->GetStatus()),
                         &m_errorBits[4], MotorErrorIds[4], MotorErrorMask);
    }
    // Blade A stands for the pair, and its feedback is used, not the commanded position: the
    // shutter waits until the blade has really arrived.
    const bool dimmerClosed = m_motors[DimmerA] != nullptr && m_motors[DimmerA]->FeedbackPosition() < 0.001;
    if (m_blackoutEnabled != 0 && m_blackoutActive == 0 && dimmerClosed && m_intensityZero != 0) {
        // Counting from 2, the first matching tick leaves 1 and the second reaches 0, so the
        // blackout needs two matching ticks in a row. A tick that fails a condition starts the
        // count again.
        if (--m_blackoutCountdown <= 0) {
            m_blackoutActive = 1;
            ShutterBlackoutCtrlMsg blackout;
            blackout.m_ShutterBlackoutEnabled = 1;
            blackout.post();
        }
    } else {
        m_blackoutCountdown = 2;
    }
    EnsureTimer();
}

// Gives each motor the records of the current speed mode and its curve. m_speedMode indexes tables
// of SpeedModes entries, so it must stay within 0 to 2.
void TModule_TOrb_CmyColor_73916107::ConfigureMotors()
{
    for (int i = 0; i < Motors; ++i) {
        if (m_motors[i] == nullptr) continue;
        const MotorModeRecords& records = i < 3    ? ColorModes[m_speedMode]
                                          : i == 3 ? CtcModes[m_speedMode]
                                                   : DimmerModes[m_speedMode];
        m_motors[i]->Configure(records.speed, MotorAxisScaling{}, MotorProfileRecord{}, records.drive, records.range,
                               MotorSpeedPercent{},
                               i < ColorMotors ? static_cast<const TMotorConverter*>(&m_colorCurves[i]) : &m_bladeCurve);
    }
    // Offsets follow the configuration, so a change of speed mode also ends with the current
    // calibration in force.
    ApplyOffsets();
}

// Reconciles the working offsets with the module's EEPROM, then configures the motors. The offsets
// must already hold the database values, because a missing dimmer entry is filled from them.
int TModule_TOrb_CmyColor_73916107::ConfigureModule()
{
    // A valid EEPROM is loaded, and a missing one raises an error. One that is present but not
    // valid does neither here, and the motors are configured with the offsets at hand.
    if (m_eeprom != nullptr && m_eeprom->IsValid()) {
        uint8_t data[16];
        int32_t length = 0;
        bool written = EnsureCalibrationMarker(m_eeprom, EepromError);
        CmyCalConfMsg colors;
        TheDatabase.getLatest(colors);
        if (LoadCalibrationPair(m_eeprom, EepromError, colors, ColorOffsetEntries[0], &colors.cyan.offset, &m_colorOffsets[0],
                                ColorOffsetEntries[1], &colors.magenta.offset, &m_colorOffsets[1]) != 0) {
            written = true;
        }
        // Fetched again so the second pair starts from what the database holds after the first was
        // loaded.
        TheDatabase.getLatest(colors);
        if (LoadCalibrationPair(m_eeprom, EepromError, colors, ColorOffsetEntries[2], &colors.yellow.offset, &m_colorOffsets[2],
                                ColorOffsetEntries[3], &colors.ctc.offset, &m_colorOffsets[3]) != 0) {
            written = true;
        }
        // The dimmer offset is stored with the opposite sign of the working value.
        DimmerCalConfMsg dimmer;
        TheDatabase.getLatest(dimmer);
        float stored = 0.0f;
        if (m_eeprom->ReadEntry(DimmerOffsetEntry, reinterpret_cast<uint8_t*>(&stored), &length, sizeof stored,
                                false)) {
            m_dimmerOffset = -stored;
            // The module's value wins over the database: a stored 1.5 becomes a working -1.5 and
            // is posted when the configuration message differs.
            if (!IsCalibrationEqual(dimmer.dimmer.offset, m_dimmerOffset)) {
                dimmer.dimmer.offset = static_cast<float>(m_dimmerOffset);
                dimmer.post();
            }
        } else {
            // Without a readable entry the current offset is stored, negated, so the next start
            // finds it.
            stored = static_cast<float>(-m_dimmerOffset);
            m_eeprom->WriteEntry(DimmerOffsetEntry, reinterpret_cast<const uint8_t*>(&stored), sizeof stored, false);
            written = true;
        }
        // A failed read, an empty entry or a first byte other than 1 counts as a module that has
        // not passed its check.
        if (!m_eeprom->ReadEntry(ModuleCheckEntry, data, &length, sizeof data, false) || length < 1 ||
            data[0] != 1) {
            SetError(ModuleCheckError);
        }
        // One request after the last entry covers what was written above, and an unchanged module
        // gets none.
        if (written) m_eeprom->writeRequested = 1;
    } else if (m_eeprom == nullptr) {
        SetError(EepromError);
    }
    // The drives start with the module reset: the colour and dimmer groups restart
    // their motors.
    ConfigureMotors();
    return HandlerDone;
}

// Catches up with messages posted before the handlers were bound by passing the latest of each
// kind straight to its handler.
void TModule_TOrb_CmyColor_73916107::ApplyLatestColors()
{
    CyanColorCtrlMsg cyan;
    TheDatabase.getLatest(cyan);
    OnCyan(cyan);
    MagentaColorCtrlMsg magenta;
    TheDatabase.getLatest(magenta);
    OnMagenta(magenta);
    YellowColorCtrlMsg yellow;
    TheDatabase.getLatest(yellow);
    OnYellow(yellow);
    CtcColorCtrlMsg ctc;
    TheDatabase.getLatest(ctc);
    OnCtc(ctc);
    RunIntensity();
}

// Called from the state handlers and at the end of both timer handlers, so the timers are kept
// going from either side.
void TModule_TOrb_CmyColor_73916107::EnsureTimer()
{
    KeepTimerRunning(m_statusTimer, &m_timerAttached, StatusSeconds,
                     MsgHandler::bind<&TModule_TOrb_CmyColor_73916107::OnStatusTimer>(this));
    KeepTimerRunning(m_resetTimer, &m_resetTimerAttached, ResetSeconds,
                     MsgHandler::bind<&TModule_TOrb_CmyColor_73916107::OnResetTimer>(this));
}

int TModule_TOrb_CmyColor_73916107::OnCommonInitialization(bool first)
{
    // Drops requests and reports left from an earlier run; otherwise the first reset tick would
    // restart motors for an old request.
    if (first) {
        for (int group : {DimmerGroup, ColorGroup}) {
            m_restartPending[group] = false;
            m_reset[group].Cancel();
        }
    }
    return HandlerDone;
}

int TModule_TOrb_CmyColor_73916107::OnMainsInitialization(bool first)
{
    if (first) {
        DimmerCurveConfMsg curve;
        TheDatabase.getLatest(curve);
        m_dimmerCurve = static_cast<uint8_t>(curve.m_dimmercurve);
        m_effectSpeed = msgdb::latest<EffectsConfMsg>().m_EFFSpeed;
        m_panTiltSpeed = msgdb::latest<PanTiltSettingConfMsg>().m_PTSpeed;
        // Starts in the normal mode; the speeds read above come into play when the next speed
        // message selects a mode.
        m_speedMode = 0;
    }
    // The base class runs on each call, not just the first, and its result is what the caller
    // sees.
    return TModule_Base::OnMainsInitialization(first);
}

int TModule_TOrb_CmyColor_73916107::OnMainsStartMotors(bool first)
{
    if (first) {
        // Read before ConfigureModule, which compares the module with these offsets and may store
        // the dimmer offset in it.
        CmyCalConfMsg colors;
        TheDatabase.getLatest(colors);
        for (int i = 0; i < ColorMotors; ++i) m_colorOffsets[i] = *OffsetField(colors, i);
        DimmerCalConfMsg dimmer;
        TheDatabase.getLatest(dimmer);
        m_dimmerOffset = dimmer.dimmer.offset;
        ConfigureModule();
        // Announces the offsets as they stand after loading, which may differ from the
        // configuration messages read above.
        CmyCalCtrlMsg colorCal;
        for (int i = 0; i < ColorMotors; ++i) *OffsetField(colorCal, i) = static_cast<float>(m_colorOffsets[i]);
        colorCal.post();
        DimmerCalCtrlMsg dimmerCal;
        dimmerCal.dimmer.offset = static_cast<float>(m_dimmerOffset);
        dimmerCal.post();
        ParameterShutterBlackoutConfMsg blackout;
        TheDatabase.getLatest(blackout);
        m_blackoutEnabled = blackout.m_ParameterShutterBlackout != 0 ? 1 : 0;
        // Resets are accepted from here on, before the other handlers are bound, because the
        // motors start with the module reset. The timer ensured below carries them out.
        bindDirect<&TModule_TOrb_CmyColor_73916107::OnReset>();
    }
    EnsureTimer();
    return HandlerDone;
}

int TModule_TOrb_CmyColor_73916107::OnMainsAttachAndRun(bool first)
{
    if (first) {
        // The latest values are applied before the handlers are bound, so the motors start from
        // the current state without waiting for new messages.
        ApplyLatestColors();
        BindHandlers();
    }
    EnsureTimer();
    return HandlerDone;
}

