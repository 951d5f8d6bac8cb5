/*
 * Drives six motors from bus messages: zoom, focus and four rays. At motor start the module loads
 * its offsets and variant, configures and enables the motors, and only then binds its handlers;
 * from there on messages turn into set-points, offsets or a new choice of records. Link type,
 * calibration flag and variant decide together how focus is derived from zoom, while two stored
 * speed settings pick the row of the mode tables. Resets cross tasks through an atomic flag that
 * one timer picks up; another timer collects motor errors.
 */
#include "modules/drivers/TModule_TOrb_ZoomFocus.h"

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
#include "modules/cooling/CoolingModule.h"
#include "modules/motion/TResource_Fan.h"
#include "modules/motion/TResource_Motor.h"
#include "modules/motion/TResource_Temperature.h"

namespace {

using ZoomFocus = TModule_TOrb_ZoomFocus_73916119;

constexpr uint32_t NodeBase = 0xC100000;
constexpr float StatusSeconds = 1.0f;
// The ResetMotorsStatMsg type of the zoom/focus group.
constexpr int32_t ResetGroup = 3;
constexpr int Zoom = 0;
constexpr int Focus = 1;
constexpr int FirstRay = 2;
constexpr uint32_t VariantRegister = 0x011;

// Positions in the tree that RequirementTree builds, so the two must change together. The six
// motor tokens take 5 to 10 in list order, which puts temperature at 11 and the fans at 12 and 13.
enum TreeIndex : int32_t { NodeLink = 1, EepromLink = 2, FirstMotorLink = 5, TemperatureLink = 11, FirstFanLink = 12 };

// One row of the mode tables. ConfigureMotors hands the three records to a motor in one call, so a
// speed mode switches them as a set.
struct MotorModeRecords {
    MotorSpeedRecord speed;
    MotorDriveRecord drive;
    MotorRangeFunctionRecord range;
};

constexpr MotorRangeFunctionRecord LensRange{10.0, 10, 10, 10.0, 10, 10, 100.0, 10.0, 0.0};
constexpr MotorRangeFunctionRecord RayRange{20.0, 10, 10, 20.0, 10, 10, 100.0, 20.0, 0.0};

// Zoom (two drive versions, by variant), focus and the rays, in normal, fast and smooth modes.
const MotorModeRecords ZoomModes[2][ZoomFocus::SpeedModes] = {
    {{{100.0, 120.0, 20, 0.5, 8.0}, {0.0, 100.0, 300.0, 600.0, 0.0, 0.0}, LensRange},
     {{100.0, 200.0, 20, 0.5, 4.0}, {0.0, 100.0, 450.0, 900.0, 0.0, 0.0}, LensRange},
     {{100.0, 80.0, 20, 0.5, 16.0}, {0.0, 100.0, 200.0, 400.0, 0.0, 0.0}, LensRange}},
    {{{100.0, 120.0, 20, 0.5, 8.0}, {0.0, 100.0, 260.0, 520.0, 0.0, 0.0}, LensRange},
     {{100.0, 200.0, 20, 0.5, 4.0}, {0.0, 100.0, 400.0, 800.0, 0.0, 0.0}, LensRange},
     {{100.0, 80.0, 20, 0.5, 16.0}, {0.0, 100.0, 180.0, 360.0, 0.0, 0.0}, LensRange}},
};
// Indexed directly by m_speedMode, as the zoom and ray tables are, so the mode has to stay within
// 0 to 2.
const MotorModeRecords FocusModes[ZoomFocus::SpeedModes] = {
    {{100.0, 150.0, 20, 0.5, 8.0}, {0.0, 100.0, 350.0, 700.0, 0.0, 0.0}, LensRange},
    {{100.0, 250.0, 20, 0.5, 4.0}, {0.0, 100.0, 500.0, 1000.0, 0.0, 0.0}, LensRange},
    {{100.0, 100.0, 20, 0.5, 16.0}, {0.0, 100.0, 220.0, 440.0, 0.0, 0.0}, LensRange},
};
const MotorModeRecords RayModes[ZoomFocus::SpeedModes] = {
    {{100.0, 300.0, 20, 0.5, 8.0}, {0.0, 100.0, 500.0, 1000.0, 0.0, 0.0}, RayRange},
    {{100.0, 450.0, 20, 0.5, 4.0}, {0.0, 100.0, 700.0, 1400.0, 0.0, 0.0}, RayRange},
    {{100.0, 200.0, 20, 0.5, 16.0}, {0.0, 100.0, 350.0, 700.0, 0.0, 0.0}, RayRange},
};

// Link curves: focus percent for zoom 0, 25, 50, 75 and 100 %, by variant and link type.
constexpr double LinkCurves[2][ZoomFocus::LinkTypes][5] = {
    {{0.0, 22.0, 47.0, 73.0, 100.0}, {100.0, 78.0, 53.0, 27.0, 0.0}, {50.0, 55.0, 60.0, 65.0, 70.0}},
    {{0.0, 20.0, 45.0, 72.0, 100.0}, {100.0, 80.0, 55.0, 28.0, 0.0}, {48.0, 53.0, 58.0, 63.0, 68.0}},
};
// While the dimmer is calibrated the focus holds the lens' sharp image over the zoom.
constexpr double CalibrationCurve[5] = {10.0, 30.0, 50.0, 70.0, 90.0};

// The ray blades cut into the beam slowly at first: blade travel for 0 to 100 % in 17 points.
constexpr double RayCurve[ZoomFocus::RayCurvePoints] = {0.0,  3.0,  6.5,  10.5, 15.0, 20.0, 25.5, 31.5, 38.0,
                                                        45.0, 52.5, 60.5, 69.0, 77.5, 85.5, 93.0, 100.0};

// The node couples focus to zoom itself from ten points of the active link curve;
// zoom and focus percent are sent in hundredths.
constexpr uint8_t MacroPoints = TResource_DependencyMacro::Entries;
constexpr double MacroScale = 100.0;

// Cooling: fan 1 is the right head fan, fan 2 the left one.
struct FanRegistration {
    int fan;
    int slot;
    int32_t errorId;
};
// The position in this array also selects the status message in RegisterCooling: entry 0 goes with
// the right fan's message, entry 1 with the left one's. Reordering one means reordering the other.
constexpr FanRegistration CoolingFans[2] = {{0, 4, ErrorId::HeadFan2Error}, {1, 2, ErrorId::HeadFan1Error}};

constexpr uint16_t MotorErrorMask = 0x30;
constexpr int32_t MotorErrorIds[ZoomFocus::Motors] = {ErrorId::ZoomError, ErrorId::FocusError, ErrorId::Ray1Error,
                                                      ErrorId::Ray2Error, ErrorId::Ray3Error,  ErrorId::Ray4Error};

// Indexed by motor in the same order as m_offsets. Renumbering an entry would leave an offset
// already stored under the old number unread.
constexpr int32_t OffsetEntries[ZoomFocus::Motors] = {0x802, 0x803, 0x804, 0x805, 0x806, 0x807};

// Lets the handlers loop over the rays, for the control and the configuration message alike, since
// both name their fields Ray1 to Ray4. The pointer leads into msg itself, so it can be read or
// written but must not outlive the message; ray has to be 0 to 3.
template <class Msg>
float* RayField(Msg& msg, int ray)
{
    AxisOffset* rays[4] = {&msg.Ray1, &msg.Ray2, &msg.Ray3, &msg.Ray4};
    return &rays[ray]->offset;
}

// Starts from the latest message of the type and changes only the shortcut, so the ray's position
// and other fields are posted again as they were.
template <class Msg>
void RepostShortcut(uint32_t shortcut)
{
    Msg msg;
    TheDatabase.getLatest(msg);
    msg.rayEffect.shortcut = shortcut;
    msg.post();
}

}  // namespace

// The order of the tokens is what TreeIndex relies on; a token inserted in the middle shifts the
// links of those behind it.
TResourceTokenNode* TModule_TOrb_ZoomFocus_73916119::RequirementTree()
{
    return ModuleTree(new TResourceToken_CanNode_VK3NT8R5(NodeBase), ModuleType, PartNumber,
                      {new TResourceToken_Motor(1), new TResourceToken_Motor(2), new TResourceToken_Motor(3),
                       new TResourceToken_Motor(4), new TResourceToken_Motor(5), new TResourceToken_Motor(6),
                       new TResourceToken_Temperature(1), new TResourceToken_Fan(1), new TResourceToken_Fan(2)});
}

TModule_TOrb_ZoomFocus_73916119::TModule_TOrb_ZoomFocus_73916119(TResourceTokenNode* tree)
    : TModule_Base(tree, "TOrb_ZoomFocus", UploadErrorId), m_macro(NodeBase)
{
    setPartNumber(PartNumber);
    ResourceLink::Link(tree, NodeLink, &m_node);
    ResourceLink::Link(tree, EepromLink, &m_eeprom);
    for (int i = 0; i < Motors; ++i) ResourceLink::Link(tree, FirstMotorLink + i, &m_motors[i]);
    ResourceLink::Link(tree, TemperatureLink, &m_temperature);
    for (int i = 0; i < 2; ++i) ResourceLink::Link(tree, FirstFanLink + i, &m_fans[i]);
    // A resource pointer can still be null after linking, which is why the node, like the motors
    // and fans later, is tested before use.
    if (m_node != nullptr) {
        m_node->SetUploadErrorId(UploadErrorId);
        m_node->SetLostErrorId(LostErrorId);
    }
    // Link type 1 is stored at index 0, type 3 at index 2; readers subtract one.
    for (int variant = 0; variant < 2; ++variant) {
        for (int type = 0; type < LinkTypes; ++type) m_linkCurves[variant][type].Init(0.0, 100.0, LinkCurves[variant][type], 5);
    }
    m_calibrationCurve.Init(0.0, 100.0, CalibrationCurve, 5);
    m_rayCurve.Init(0.0, 100.0, RayCurve, RayCurvePoints);
}

// Link types outside 1 to 3 leave focus independent and return the caller's value. Otherwise the
// focus argument is ignored and a curve is read at the zoom position: with variant 0, link type 1
// and no calibration, zoom 50 gives focus 47, and link type 2 gives 53.
double TModule_TOrb_ZoomFocus_73916119::LinkedFocus(double zoom, double focus) const
{
    if (m_linkType < 1 || m_linkType > LinkTypes) return focus;
    if (m_calibrating) return m_calibrationCurve.Convert(zoom);
    return m_linkCurves[m_variant != 0 ? 1 : 0][m_linkType - 1].Convert(zoom);
}

void TModule_TOrb_ZoomFocus_73916119::BindHandlers()
{
    bindDirect<&ZoomFocus::OnReset>();
    bindDirect<&ZoomFocus::OnGlobalEffect>();
    bind<&ZoomFocus::OnZoomFocus>();
    bind<&ZoomFocus::OnLinked>();
    bind<&ZoomFocus::OnLinkedConf>();
    bind<&ZoomFocus::OnZoomFocusCal>();
    bind<&ZoomFocus::OnZoomFocusCalConf>();
    bind<&ZoomFocus::OnFourRayCal>();
    bind<&ZoomFocus::OnFourRayCalConf>();
    bind<&ZoomFocus::OnDimmerCalEnabled>();
    bind<&ZoomFocus::OnRay1>();
    bind<&ZoomFocus::OnRay2>();
    bind<&ZoomFocus::OnRay3>();
    bind<&ZoomFocus::OnRay4>();
    bind<&ZoomFocus::OnEffects>();
    bind<&ZoomFocus::OnPanTiltSpeed>();
    bind<&ZoomFocus::OnShortcuts>();
}

void TModule_TOrb_ZoomFocus_73916119::OnReset(const ResetMotorsCtrlMsg& msg)
{
    // In the poster's task under the bus's direct lock: nothing is posted from here.
    if (msg.m_ResetType == 2 || msg.m_ResetType == 3 || msg.m_ResetType == 5) m_resetRequest = true;
}

// Keeps a copy of the message and passes its values to all six motors at once.
void TModule_TOrb_ZoomFocus_73916119::OnGlobalEffect(const GlobalEffectCtrlMsg& msg)
{
    m_global = msg;
    ApplyGlobalValues(m_motors, Motors, m_global);
}

void TModule_TOrb_ZoomFocus_73916119::UpdateReset()
{
    // The exchange reads and clears the flag in one step, so a request posted from another task at
    // the same moment is either taken now or left for the next tick, not lost between a read and a
    // write.
    if (m_resetRequest.exchange(false)) m_reset.Request();
    if (!m_reset.AwaitsFinish(ResetGroup)) return;
    // One busy motor is enough to put off the finish; the reset timer calls again 0.25 s later, so
    // nothing here waits.
    for (const TResource_Motor* motor : m_motors) {
        if (IsMotorBusy(motor)) return;
    }
    m_reset.Finish(ResetGroup);
}

void TModule_TOrb_ZoomFocus_73916119::ApplyMotor(int index, const EffectAxis& axis)
{
    if (m_motors[index] != nullptr) m_motors[index]->ApplyEffectAxis(axis);
}

void TModule_TOrb_ZoomFocus_73916119::OnZoomFocus(const ZoomFocusCtrlMsg& msg)
{
    ApplyMotor(Zoom, msg.zoom);
    // Only the position is replaced in the copy; the other fields of the focus axis still come
    // from the message, even when focus follows zoom.
    EffectAxis focus = msg.focus;
    focus.position = static_cast<float>(LinkedFocus(msg.zoom.position, msg.focus.position));
    ApplyMotor(Focus, focus);
}

// Runs the last zoom/focus message through OnZoomFocus again, so that a changed link type moves
// the focus without waiting for a new message.
void TModule_TOrb_ZoomFocus_73916119::ApplyLatestZoomFocus()
{
    ZoomFocusCtrlMsg latest;
    TheDatabase.getLatest(latest);
    OnZoomFocus(latest);
}

void TModule_TOrb_ZoomFocus_73916119::OnLinked(const LinkedZoomFocusCtrlMsg& msg)
{
    m_linkType = msg.m_LinkType;
    ApplyLatestZoomFocus();
}

void TModule_TOrb_ZoomFocus_73916119::OnLinkedConf(const LinkedZoomFocusConfMsg& msg)
{
    m_linkType = msg.m_LinkType;
    ApplyLatestZoomFocus();
}

void TModule_TOrb_ZoomFocus_73916119::ApplyOffsets()
{
    for (int i = 0; i < Motors; ++i) {
        SetMotorOffset(m_motors[i], m_offsets[i]);
    }
}

// The control message changes the offsets in memory and at the motors only. The configuration
// variant below also writes them to the EEPROM, so those are the values that ConfigureModule can
// load at a later start.
void TModule_TOrb_ZoomFocus_73916119::OnZoomFocusCal(const ZoomFocusCalCtrlMsg& msg)
{
    m_offsets[Zoom] = msg.zoom.offset;
    m_offsets[Focus] = msg.focus.offset;
    ApplyOffsets();
}

void TModule_TOrb_ZoomFocus_73916119::OnZoomFocusCalConf(const ZoomFocusCalConfMsg& msg)
{
    m_offsets[Zoom] = msg.zoom.offset;
    m_offsets[Focus] = msg.focus.offset;
    WriteCalibrationOffset(m_eeprom, OffsetEntries[Zoom], m_offsets[Zoom]);
    WriteCalibrationOffset(m_eeprom, OffsetEntries[Focus], m_offsets[Focus]);
    ApplyOffsets();
}

void TModule_TOrb_ZoomFocus_73916119::OnFourRayCal(const FourRayCalCtrlMsg& msg)
{
    // RayField needs a message it may modify, hence the copy of the const argument.
    FourRayCalCtrlMsg copy = msg;
    for (int ray = 0; ray < 4; ++ray) m_offsets[FirstRay + ray] = *RayField(copy, ray);
    ApplyOffsets();
}

void TModule_TOrb_ZoomFocus_73916119::OnFourRayCalConf(const FourRayCalConfMsg& msg)
{
    FourRayCalConfMsg copy = msg;
    for (int ray = 0; ray < 4; ++ray) {
        m_offsets[FirstRay + ray] = *RayField(copy, ray);
        WriteCalibrationOffset(m_eeprom, OffsetEntries[FirstRay + ray], m_offsets[FirstRay + ray]);
    }
    ApplyOffsets();
}

void TModule_TOrb_ZoomFocus_73916119::OnDimmerCalEnabled(const DimmerCalEnabledCtrlMsg& msg)
{
    m_calibrating = msg.calEnabled != 0;
}

void TModule_TOrb_ZoomFocus_73916119::OnRay1(const Ray1CtrlMsg& msg) { ApplyMotor(FirstRay, msg.rayEffect); }
void TModule_TOrb_ZoomFocus_73916119::OnRay2(const Ray2CtrlMsg& msg) { ApplyMotor(FirstRay + 1, msg.rayEffect); }
void TModule_TOrb_ZoomFocus_73916119::OnRay3(const Ray3CtrlMsg& msg) { ApplyMotor(FirstRay + 2, msg.rayEffect); }
void TModule_TOrb_ZoomFocus_73916119::OnRay4(const Ray4CtrlMsg& msg) { ApplyMotor(FirstRay + 3, msg.rayEffect); }

// Each of the two speed messages carries just one of the settings, so both are stored and the mode
// is chosen from the pair. The new mode reaches the motors only through ConfigureMotors.
void TModule_TOrb_ZoomFocus_73916119::OnEffects(const EffectsConfMsg& msg)
{
    m_effectSpeed = msg.m_EFFSpeed;
    m_speedMode = SelectSpeedMode(m_effectSpeed, m_panTiltSpeed);
    ConfigureMotors();
}

void TModule_TOrb_ZoomFocus_73916119::OnPanTiltSpeed(const PanTiltSpeedCtrlMsg& msg)
{
    m_panTiltSpeed = msg.m_PTSpeed;
    m_speedMode = SelectSpeedMode(m_effectSpeed, m_panTiltSpeed);
    ConfigureMotors();
}

void TModule_TOrb_ZoomFocus_73916119::OnShortcuts(const ParameterShortcutsConfMsg& msg)
{
    RepostShortcut<Ray1CtrlMsg>(msg.m_ParameterShortcuts);
    RepostShortcut<Ray2CtrlMsg>(msg.m_ParameterShortcuts);
    RepostShortcut<Ray3CtrlMsg>(msg.m_ParameterShortcuts);
    RepostShortcut<Ray4CtrlMsg>(msg.m_ParameterShortcuts);
}

void TModule_TOrb_ZoomFocus_73916119::OnStatusTimer(const TimingMsg&)
{
    for (int i = 0; i < Motors; ++i) {
        if (m_motors[i] != nullptr) {
            // m_errorBits holds a separate word for each motor, carried from one call to the next.
            UpdateMotorError(m_motors[i]->GetStatus(), &m_errorBits[i], MotorErrorIds[i], MotorErrorMask);
        }
    }
    if (!m_statusTimer.isActive()) m_statusTimer.start();
}

void TModule_TOrb_ZoomFocus_73916119::OnResetTimer(const TimingMsg&)
{
    UpdateReset();
    if (!m_resetTimer.isActive()) m_resetTimer.start();
}

// Called for a new speed mode as well as at start. The variant matters for zoom alone, and only
// the rays get a converter; they receive a pointer to m_rayCurve, which therefore has to remain a
// member of the module.
void TModule_TOrb_ZoomFocus_73916119::ConfigureMotors()
{
    for (int i = 0; i < Motors; ++i) {
        if (m_motors[i] == nullptr) continue;
        const MotorModeRecords& records = i == Zoom    ? ZoomModes[m_variant != 0 ? 1 : 0][m_speedMode]
                                          : i == Focus ? FocusModes[m_speedMode]
                                                       : RayModes[m_speedMode];
        m_motors[i]->Configure(records.speed, MotorAxisScaling{}, MotorProfileRecord{}, records.drive, records.range,
                               MotorSpeedPercent{}, i >= FirstRay ? &m_rayCurve : nullptr);
    }
    // Also the way in which offsets just loaded by ConfigureModule reach the motors.
    ApplyOffsets();
}

void TModule_TOrb_ZoomFocus_73916119::SetDependencyMacros()
{
    // Without a link the node gets the first curve, so that it can couple as soon as
    // a link type is chosen.
    const int type = m_linkType >= 1 && m_linkType <= LinkTypes ? m_linkType : 1;
    const TMotorConverter_Table& curve = m_linkCurves[m_variant != 0 ? 1 : 0][type - 1];
    // The node is told the real link state, 0 for none, although the entries below are filled from
    // a curve in either case.
    m_macro.SetValue(static_cast<uint8_t>(m_linkType >= 1 && m_linkType <= LinkTypes ? m_linkType : 0));
    for (uint8_t point = 0; point < MacroPoints; ++point) {
        // Dividing by one less than the number of points puts the last one exactly at 100 %. With
        // variant 0 and link type 2, the first point is sent as zoom 0, focus 10000 and the last
        // as zoom 10000, focus 0.
        const double zoom = 100.0 * point / (MacroPoints - 1);
        m_macro.SetEntry(point, static_cast<uint32_t>(std::lround(zoom * MacroScale)),
                         static_cast<uint32_t>(std::lround(curve.Convert(zoom) * MacroScale)));
    }
}

void TModule_TOrb_ZoomFocus_73916119::RegisterCooling()
{
    // Each fan reports in the status message of its slot.
    static const HeadFanRightStatMsg rightFan;
    static const HeadFanLeftStatMsg leftFan;
    const FanStatMsg* messages[2] = {&rightFan, &leftFan};
    for (int i = 0; i < 2; ++i) {
        const FanRegistration& fan = CoolingFans[i];
        if (m_fans[fan.fan] != nullptr) {
            CoolingModule::GetInstance()->AddFan(fan.slot, m_fans[fan.fan], *messages[i], fan.errorId);
        }
    }
}

// The order matters: the variant selects the zoom records and the link curve, and the offsets are
// sent by ConfigureMotors, so both must be known before the motors are configured. Enabling comes
// after that, so that no motor is enabled without its records.
int TModule_TOrb_ZoomFocus_73916119::ConfigureModule()
{
    // The variant comes from node register 0x011; the read is bounded so that a silent
    // node does not hold module state 4 for ever.
    if (m_node != nullptr) {
        uint8_t data[8] = {};
        for (int attempt = 0; attempt < VariantReads; ++attempt) {
            if (m_node->ReadRegister(VariantRegister, data, sizeof data)) {
                // A cleared bit 0x10 means variant 1: a first byte of 0x00 gives 1, 0x10 gives 0.
                // If all three reads fail, m_variant keeps its value, which is 0 from
                // construction.
                m_variant = (data[0] & 0x10) == 0 ? 1 : 0;
                break;
            }
        }
    }
    // With an EEPROM that is present but not valid, loading is skipped and the offsets taken from
    // the configuration messages in OnMainsStartMotors stay in force.
    if (m_eeprom != nullptr && m_eeprom->IsValid()) {
        bool written = EnsureCalibrationMarker(m_eeprom, EepromError);
        ZoomFocusCalConfMsg lens;
        TheDatabase.getLatest(lens);
        // The |= evaluates its right side every time. A short-circuiting || would skip loading the
        // remaining pairs once something had been written.
        written |= LoadCalibrationPair(m_eeprom, EepromError, lens, OffsetEntries[Zoom], &lens.zoom.offset, &m_offsets[Zoom],
                                       OffsetEntries[Focus], &lens.focus.offset, &m_offsets[Focus]) != 0;
        FourRayCalConfMsg rays;
        TheDatabase.getLatest(rays);
        written |= LoadCalibrationPair(m_eeprom, EepromError, rays, OffsetEntries[2], &rays.Ray1.offset, &m_offsets[2],
                                       OffsetEntries[3], &rays.Ray2.offset, &m_offsets[3]) != 0;
        // Fetched again so that the second pair starts from the newest ray message instead of the
        // copy used for the first.
        TheDatabase.getLatest(rays);
        written |= LoadCalibrationPair(m_eeprom, EepromError, rays, OffsetEntries[4], &rays.Ray3.offset, &m_offsets[4],
                                       OffsetEntries[5], &rays.Ray4.offset, &m_offsets[5]) != 0;
        // One request covers the marker and all three pairs.
        if (written) m_eeprom->writeRequested = 1;
    } else if (m_eeprom == nullptr) {
        SetError(EepromError);
    }
    ConfigureMotors();
    for (TResource_Motor* motor : m_motors) {
        if (motor != nullptr) motor->Enable();
    }
    SetDependencyMacros();
    RegisterCooling();
    KeepTimerRunning(m_resetTimer, &m_resetTimerAttached, ResetSeconds,
                     MsgHandler::bind<&ZoomFocus::OnResetTimer>(this));
    return HandlerDone;
}

// Drops a reset request left from an earlier run, both the recorded flag and the report in
// progress.
int TModule_TOrb_ZoomFocus_73916119::OnCommonInitialization(bool first)
{
    if (first) {
        m_resetRequest = false;
        m_reset.Cancel();
    }
    return HandlerDone;
}

// Reads the link type and speed settings straight from the message database, because
// ConfigureModule needs them in the next state, before the handlers are bound.
int TModule_TOrb_ZoomFocus_73916119::OnMainsInitialization(bool first)
{
    if (first) {
        LinkedZoomFocusConfMsg link;
        TheDatabase.getLatest(link);
        m_linkType = link.m_LinkType;
        m_effectSpeed = msgdb::latest<EffectsConfMsg>().m_EFFSpeed;
        m_panTiltSpeed = msgdb::latest<PanTiltSettingConfMsg>().m_PTSpeed;
        m_speedMode = SelectSpeedMode(m_effectSpeed, m_panTiltSpeed);
    }
    return TModule_Base::OnMainsInitialization(first);
}

// The offsets are first taken from the configuration messages as a fallback and then replaced by
// what ConfigureModule loads. Handlers are dropped before that work and bound again after the two
// calibration messages are posted, so the module does not change its records from a handler in
// between.
int TModule_TOrb_ZoomFocus_73916119::OnMainsStartMotors(bool first)
{
    if (first) {
        ZoomFocusCalConfMsg lens;
        TheDatabase.getLatest(lens);
        m_offsets[Zoom] = lens.zoom.offset;
        m_offsets[Focus] = lens.focus.offset;
        FourRayCalConfMsg rays;
        TheDatabase.getLatest(rays);
        for (int ray = 0; ray < 4; ++ray) m_offsets[FirstRay + ray] = *RayField(rays, ray);
        unsubscribeAll();
        ConfigureModule();
        ZoomFocusCalCtrlMsg lensCal;
        lensCal.zoom.offset = static_cast<float>(m_offsets[Zoom]);
        lensCal.focus.offset = static_cast<float>(m_offsets[Focus]);
        lensCal.post();
        FourRayCalCtrlMsg rayCal;
        for (int ray = 0; ray < 4; ++ray) *RayField(rayCal, ray) = static_cast<float>(m_offsets[FirstRay + ray]);
        rayCal.post();
        BindHandlers();
        // Takes up a request that is already recorded without waiting for the first timer tick.
        UpdateReset();
    }
    return HandlerDone;
}

int TModule_TOrb_ZoomFocus_73916119::OnMainsAttachAndRun(bool first)
{
    if (first) {
        // Sends the motors to the set-point that was current before the handlers were listening.
        ApplyLatestZoomFocus();
        BindHandlers();
    }
    // Outside the first-call branch, so each pass through this state checks that the status timer
    // is running.
    KeepTimerRunning(m_statusTimer, &m_timerAttached, StatusSeconds, MsgHandler::bind<&ZoomFocus::OnStatusTimer>(this));
    return HandlerDone;
}

