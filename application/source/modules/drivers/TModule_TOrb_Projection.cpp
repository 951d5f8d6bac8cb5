/*
 * Drives the five effect motors of one CAN node from bus messages and keeps their calibration in
 * the module EEPROM. The constructor takes the resources out of the token tree, and
 * ConfigureModule then loads offsets and blade adjust values, sets up the motors and enables them.
 * In the run state the message handlers turn control messages into motor axes, while the
 * calibration handlers change the shared offsets and push them to the motors. Reset requests are
 * only flagged by their direct handler; a fast timer restarts the motors and closes the
 * hand-shake, and a slower one turns motor status into errors.
 */
#include "modules/drivers/TModule_TOrb_Projection.h"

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

using Projection = TModule_TOrb_Projection_73916118;

constexpr uint32_t NodeBase = 0xC300000;
constexpr float StatusSeconds = 1.0f;
// These indices are shared by m_motors, m_offsets, OffsetEntries, MotorErrorIds and m_errorBits,
// so a new order has to be made in all of them. Barndoor2 must directly follow Barndoor1, because
// the adjust code reaches the blades as Barndoor1 + i.
constexpr int Rotation = 0;
constexpr int Barndoor1 = 1;
constexpr int Barndoor2 = 2;
constexpr int Iris = 3;
constexpr int FixedColor = 4;
// Group numbers index m_restartPending and m_reset; they are not the reset types of the messages.
// Group A goes with type 2 and group B with type 1.
constexpr int GroupA = 0;
constexpr int GroupB = 1;
constexpr float IrisOpen = 100.0f;

// Positions of the resources in the token tree, in the order in which RequirementTree lists them.
// The five motors take links 5 to 9, which puts the sensor at 10 and the fan at 11; another motor
// would shift both.
enum TreeIndex : int32_t { NodeLink = 1, EepromLink = 2, FirstMotorLink = 5, TemperatureLink = 10, FanLink = 11 };

// Slot 8 is the open position again.
constexpr float SlotPositions[Projection::Slots] = {0.0f, 12.5f, 25.0f, 37.5f, 50.0f, 62.5f, 75.0f, 87.5f, 0.0f};

// The records that change together with the speed mode, so one table lookup by m_speedMode yields
// a matching set.
struct MotorModeRecords {
    MotorSpeedRecord speed;
    MotorDriveRecord drive;
    MotorRangeFunctionRecord range;
};

// Shared by all five motors in all speed modes: the two mode tables embed it and ConfigureMotors
// passes it directly for the rotation and the blades.
constexpr MotorRangeFunctionRecord EffectRange{10.0, 10, 10, 10.0, 10, 10, 100.0, 10.0, 0.0};

// The iris and the wheel get all three records of the mode; the rotation and the
// blades their speed record only.
const MotorModeRecords IrisModes[Projection::SpeedModes] = {
    {{100.0, 400.0, 20, 0.5, 4.0}, {0.0, 100.0, 600.0, 1200.0, 0.0, 0.0}, EffectRange},
    {{100.0, 600.0, 20, 0.5, 2.0}, {0.0, 100.0, 800.0, 1600.0, 0.0, 0.0}, EffectRange},
    {{100.0, 250.0, 20, 0.5, 8.0}, {0.0, 100.0, 400.0, 800.0, 0.0, 0.0}, EffectRange},
};
const MotorModeRecords WheelModes[Projection::SpeedModes] = {
    {{100.0, 200.0, 20, 0.5, 8.0}, {0.0, 100.0, 400.0, 800.0, 100.0, 0.0}, EffectRange},
    {{100.0, 300.0, 20, 0.5, 4.0}, {0.0, 100.0, 600.0, 1200.0, 100.0, 0.0}, EffectRange},
    {{100.0, 120.0, 20, 0.5, 16.0}, {0.0, 100.0, 250.0, 500.0, 100.0, 0.0}, EffectRange},
};
// Serves the rotation motor as well as the two blades, since ConfigureMotors uses it for whatever
// is neither iris nor wheel.
const MotorSpeedRecord BarndoorSpeeds[Projection::SpeedModes] = {
    {100.0, 150.0, 20, 0.5, 8.0}, {100.0, 250.0, 20, 0.5, 4.0}, {100.0, 100.0, 20, 0.5, 16.0}};
const MotorDriveRecord BarndoorDrive{0.0, 100.0, 300.0, 600.0, 0.0, 0.0};

// Selects status bits 4 and 5; the other bits do not take part in the error report.
constexpr uint16_t MotorErrorMask = 0x30;
// Ordered by motor index. The blades carry the same id because OnStatusTimer reports them as one.
constexpr int32_t MotorErrorIds[Projection::Motors] = {ErrorId::BarnDoorRotationError, ErrorId::BarnDoorResetError,
                                                       ErrorId::BarnDoorResetError, ErrorId::IrisError,
                                                       ErrorId::ColorWheel1Error};

// Cooling: the board sensor in slot 1 and the fan as the middle head fan.
constexpr int SensorSlot = 1;
constexpr int32_t WarningErrorId = ErrorId::EffectPcbTempHigh;
constexpr float WarningCelsius = 80.0f;
constexpr int32_t HighErrorId = ErrorId::EffectPcbTempCutoff;
constexpr float HighCelsius = 85.0f;
constexpr int32_t SensorErrorId = ErrorId::EffectPcbTempError;
constexpr float LowestValid = -30.0f;
constexpr float HighestValid = 120.0f;
constexpr int FanSlot = 3;
constexpr int32_t FanErrorId = ErrorId::HeadFanMidError;

// EEPROM entry ids of the offsets, ordered by motor index. Calibration already stored in a module
// is found by these ids, so changing one loses the stored value.
constexpr int32_t OffsetEntries[Projection::Motors] = {0x801, 0x802, 0x803, 0x804, 0x805};
constexpr int32_t AdjustEntries[2] = {0x806, 0x807};

}  // namespace

// The order of this list fixes the link numbers in TreeIndex, and the motor numbers 1 to 5 become
// the indices 0 to 4. Both places have to change together.
TResourceTokenNode* TModule_TOrb_Projection_73916118::RequirementTree()
{
    return ModuleTree(new TResourceToken_CanNode_VK3NT8R5(NodeBase), ModuleType, PartNumber,
                      {new TResourceToken_Motor(1), new TResourceToken_Motor(2), new TResourceToken_Motor(3),
                       new TResourceToken_Motor(4), new TResourceToken_Motor(5), new TResourceToken_Temperature(1),
                       new TResourceToken_Fan(1)});
}

// The negated comparison also catches a value that is not a number, because such a value fails
// every ordered comparison.
float TModule_TOrb_Projection_73916118::FixedColorSlot(float position)
{
    // Compared as a float first: converting a value beyond the int range is undefined.
    if (!(position >= 0.0f) || position >= static_cast<float>(Slots)) return SlotPositions[0];
    // The fraction is cut off, not rounded: 3.7 gives index 3 and position 37.5, and 8.9 gives
    // index 8 and position 0.
    return SlotPositions[static_cast<int>(position)];
}

TModule_TOrb_Projection_73916118::TModule_TOrb_Projection_73916118(TResourceTokenNode* tree)
    : TModule_Base(tree, "TOrb_Projection", UploadErrorId)
{
    setPartNumber(PartNumber);
    ResourceLink::Link(tree, NodeLink, &m_node);
    ResourceLink::Link(tree, EepromLink, &m_eeprom);
    // Motor i comes from link 5 + i, so the wheel, index 4, is taken from link 9.
    for (int i = 0; i < Motors; ++i) ResourceLink::Link(tree, FirstMotorLink + i, &m_motors[i]);
    ResourceLink::Link(tree, TemperatureLink, &m_temperature);
    ResourceLink::Link(tree, FanLink, &m_fan);
    // A resource pointer may be null here and later on, which is why the methods test the node,
    // motors, sensor and fan before using them.
    if (m_node != nullptr) {
        m_node->SetUploadErrorId(UploadErrorId);
        m_node->SetLostErrorId(LostErrorId);
    }
}

// Called at the end of OnMainsAttachAndRun, once the newest values have been applied. The first
// two handlers are direct and run in the poster's task, so they must stay short; the order of the
// others carries no meaning.
void TModule_TOrb_Projection_73916118::BindHandlers()
{
    bindDirect<&Projection::OnReset>();
    bindDirect<&Projection::OnGlobalEffect>();
    bind<&Projection::OnFixedColor>();
    bind<&Projection::OnIris>();
    bind<&Projection::OnBarndoorPosition>();
    bind<&Projection::OnBarndoorRotation>();
    bind<&Projection::OnEffectLock>();
    bind<&Projection::OnShutterBlackout>();
    bind<&Projection::OnDimmerCalEnabled>();
    bind<&Projection::OnFixedColorCal>();
    bind<&Projection::OnFixedColorCalConf>();
    bind<&Projection::OnIrisCal>();
    bind<&Projection::OnIrisCalConf>();
    bind<&Projection::OnRotationCal>();
    bind<&Projection::OnRotationCalConf>();
    bind<&Projection::OnBarndoorCal>();
    bind<&Projection::OnBarndoorCalConf>();
    bind<&Projection::OnBarndoorAdjust>();
    bind<&Projection::OnBarndoorAdjustConf>();
    bind<&Projection::OnBarndoorAdjustReset>();
    bind<&Projection::OnBarndoorAdjustExit>();
    bind<&Projection::OnEffects>();
    bind<&Projection::OnPanTiltSpeed>();
    bind<&Projection::OnShortcuts>();
}

// Type 2 flags group A, type 1 flags group B and type 5 flags both; other types change nothing.
// OnResetTimer picks the flags up.
void TModule_TOrb_Projection_73916118::OnReset(const ResetMotorsCtrlMsg& msg)
{
    // In the poster's task under the bus's direct lock: no register I/O here.
    if (msg.m_ResetType == 2 || msg.m_ResetType == 5) m_restartPending[GroupA] = true;
    if (msg.m_ResetType == 1 || msg.m_ResetType == 5) m_restartPending[GroupB] = true;
}

void TModule_TOrb_Projection_73916118::OnResetTimer(const TimingMsg&)
{
    // The exchange reads and clears the flag in one step, so a request that arrives right
    // afterwards stays set for the next tick. Several requests before one tick merge into a single
    // restart.
    if (m_restartPending[GroupA].exchange(false)) {
        // The hand-shake is restarted before the motors get their run code, so that UpdateReset
        // below already works on the new reset.
        m_reset[GroupA].Restart();
        for (int i : {Iris, Rotation, Barndoor1, Barndoor2}) {
            if (m_motors[i] != nullptr) m_motors[i]->SetRunCode();
        }
    }
    if (m_restartPending[GroupB].exchange(false)) {
        m_reset[GroupB].Restart();
        if (m_motors[FixedColor] != nullptr) m_motors[FixedColor]->SetRunCode();
    }
    UpdateReset(GroupA);
    UpdateReset(GroupB);
    EnsureTimer();
}

// Bound as a direct handler, so it runs in the poster's task. It keeps a copy of the message and
// hands the global values to all five motors at once.
void TModule_TOrb_Projection_73916118::OnGlobalEffect(const GlobalEffectCtrlMsg& msg)
{
    m_global = msg;
    ApplyGlobalValues(m_motors, Motors, m_global);
}

// Closes a group's hand-shake once none of its motors is busy any more. It polls: nothing waits
// here, and the reset timer calls it again on its next tick.
void TModule_TOrb_Projection_73916118::UpdateReset(int group)
{
    const int32_t type = group == GroupA ? 2 : 1;
    if (!m_reset[group].AwaitsFinish(type)) return;
    for (int i = 0; i < Motors; ++i) {
        // Skips motors of the other group. For group A the wheel gives true != false and is
        // skipped; for group B the iris gives false != true and is skipped. Group A thus checks
        // indices 0 to 3 and group B index 4 alone.
        if ((i == FixedColor) != (group == GroupB)) continue;
        const TResource_Motor* motor = m_motors[i];
        // One busy motor is enough to leave the hand-shake open until a later tick.
        if (IsMotorBusy(motor)) return;
    }
    m_reset[group].Finish(type);
}

// A command for a motor that is not present is dropped silently, so the handlers need no test of
// their own.
void TModule_TOrb_Projection_73916118::ApplyMotor(int index, const EffectAxis& axis)
{
    if (m_motors[index] != nullptr) m_motors[index]->ApplyEffectAxis(axis);
}

// Mode 0 carries a slot index, which is translated into a wheel position and sent on as mode 2;
// the other modes pass unchanged. Index 5 in mode 0, for example, becomes position 62.5 in mode 2.
// The work is done on a copy, as the message is const.
void TModule_TOrb_Projection_73916118::OnFixedColor(const FixedColorCtrlMsg& msg)
{
    EffectAxis wheel = msg.colorFlag;
    if (wheel.mode == 0) {
        wheel.position = FixedColorSlot(wheel.position);
        wheel.mode = 2;
    }
    ApplyMotor(FixedColor, wheel);
}

void TModule_TOrb_Projection_73916118::OnIris(const IrisCtrlMsg& msg)
{
    // A dropped message is not remembered here. UpdateIris and OnDimmerCalEnabled fetch the newest
    // one from the database when the hold ends.
    if (m_irisLocked || m_blackout || m_calibrating) return;
    ApplyMotor(Iris, msg.iris);
}

// Run after each change of the lock or the blackout. Either of the two holds the iris at position
// 100, so releasing one while the other is still set keeps it there.
void TModule_TOrb_Projection_73916118::UpdateIris()
{
    if (m_irisLocked || m_blackout) {
        if (m_motors[Iris] == nullptr) return;
        EffectAxis open{};
        open.mode = 2;
        open.position = IrisOpen;
        m_motors[Iris]->SetPosition(IrisOpen);
        m_motors[Iris]->ApplyEffectAxis(open);
        return;
    }
    // Straight back to the newest position, as after a reset.
    IrisCtrlMsg latest;
    TheDatabase.getLatest(latest);
    if (m_motors[Iris] != nullptr) m_motors[Iris]->SetPosition(latest.iris.position);
    OnIris(latest);
}

void TModule_TOrb_Projection_73916118::OnBarndoorPosition(const BarndoorPositionCtrlMsg& msg)
{
    ApplyMotor(Barndoor1, msg.barndoor1Position);
    ApplyMotor(Barndoor2, msg.barndoor2Position);
}

void TModule_TOrb_Projection_73916118::OnBarndoorRotation(const BarndoorRotationCtrlMsg& msg)
{
    ApplyMotor(Rotation, msg.barndoorRotationIndex);
}

void TModule_TOrb_Projection_73916118::OnEffectLock(const EffectLockCtrlMsg& msg)
{
    // Locks of other types do not concern this module and must not touch the iris.
    if (msg.m_LockType != 1) return;
    m_irisLocked = msg.m_Locked;
    UpdateIris();
}

void TModule_TOrb_Projection_73916118::OnShutterBlackout(const ShutterBlackoutCtrlMsg& msg)
{
    m_blackout = msg.m_ShutterBlackoutEnabled != 0;
    UpdateIris();
}

void TModule_TOrb_Projection_73916118::OnDimmerCalEnabled(const DimmerCalEnabledCtrlMsg& msg)
{
    // The flag is changed before anything else, so that on leaving calibration the message posted
    // again below is not dropped by OnIris.
    m_calibrating = msg.calEnabled != 0;
    if (m_calibrating) {
        EffectAxis open{};
        open.mode = 2;
        open.position = IrisOpen;
        open.speed = 0.1f;
        ApplyMotor(Iris, open);
        return;
    }
    // Posting the newest message again sends it through the bus, where OnIris still applies its
    // lock and blackout tests.
    IrisCtrlMsg latest;
    TheDatabase.getLatest(latest);
    latest.post();
}

// Pushes all five offsets even when a single one has changed, so callers need not say which; the
// unchanged ones are just set again.
void TModule_TOrb_Projection_73916118::ApplyOffsets()
{
    for (int i = 0; i < Motors; ++i) {
        SetMotorOffset(m_motors[i], m_offsets[i]);
    }
}

// The CalCtrl handlers try an offset out on the motors without storing it. Their CalConf
// counterparts set the same offset and also write it to the EEPROM.
void TModule_TOrb_Projection_73916118::OnFixedColorCal(const FixedColorCalCtrlMsg& msg)
{
    m_offsets[FixedColor] = msg.colorFlag.offset;
    ApplyOffsets();
}

void TModule_TOrb_Projection_73916118::OnFixedColorCalConf(const FixedColorCalConfMsg& msg)
{
    m_offsets[FixedColor] = msg.colorFlag.offset;
    WriteCalibrationOffset(m_eeprom, OffsetEntries[FixedColor], m_offsets[FixedColor]);
    ApplyOffsets();
}

void TModule_TOrb_Projection_73916118::OnIrisCal(const IrisCalCtrlMsg& msg)
{
    m_offsets[Iris] = msg.iris.offset;
    ApplyOffsets();
}

void TModule_TOrb_Projection_73916118::OnIrisCalConf(const IrisCalConfMsg& msg)
{
    m_offsets[Iris] = msg.iris.offset;
    WriteCalibrationOffset(m_eeprom, OffsetEntries[Iris], m_offsets[Iris]);
    ApplyOffsets();
}

void TModule_TOrb_Projection_73916118::OnRotationCal(const BarndoorRotationCalCtrlMsg& msg)
{
    m_offsets[Rotation] = msg.rotation.offset;
    ApplyOffsets();
}

void TModule_TOrb_Projection_73916118::OnRotationCalConf(const BarndoorRotationCalConfMsg& msg)
{
    m_offsets[Rotation] = msg.rotation.offset;
    WriteCalibrationOffset(m_eeprom, OffsetEntries[Rotation], m_offsets[Rotation]);
    ApplyOffsets();
}

void TModule_TOrb_Projection_73916118::OnBarndoorCal(const BarndoorPositionCalCtrlMsg& msg)
{
    m_offsets[Barndoor1] = msg.barndoor1.offset;
    m_offsets[Barndoor2] = msg.barndoor2.offset;
    ApplyOffsets();
}

// One message carries both blades, so both offsets are replaced and stored even if one of them is
// unchanged.
void TModule_TOrb_Projection_73916118::OnBarndoorCalConf(const BarndoorPositionCalConfMsg& msg)
{
    m_offsets[Barndoor1] = msg.barndoor1.offset;
    m_offsets[Barndoor2] = msg.barndoor2.offset;
    WriteCalibrationOffset(m_eeprom, OffsetEntries[Barndoor1], m_offsets[Barndoor1]);
    WriteCalibrationOffset(m_eeprom, OffsetEntries[Barndoor2], m_offsets[Barndoor2]);
    ApplyOffsets();
}

// Keeps the stored pair and its error in step. A value of 0 stands for not adjusted, and one such
// blade is enough for the error: 120 and 0 set it, 120 and 90 clear it. Only the low eight bits
// are kept, so 256 counts as 0.
void TModule_TOrb_Projection_73916118::SetAdjust(uint32_t first, uint32_t second)
{
    m_adjust[0] = static_cast<uint8_t>(first);
    m_adjust[1] = static_cast<uint8_t>(second);
    if (m_adjust[0] == 0 || m_adjust[1] == 0) {
        SetError(BarndoorAdjustError);
    } else {
        ClearError(BarndoorAdjustError);
    }
}

void TModule_TOrb_Projection_73916118::AdjustBlades(uint32_t first, uint32_t second)
{
    AdjustPair(m_motors[Barndoor1], m_motors[Barndoor2], BarndoorAdjustLimit, first, second);
}

// Tries values out on the blades and leaves m_adjust alone, which lets OnBarndoorAdjustExit return
// to the stored pair.
void TModule_TOrb_Projection_73916118::OnBarndoorAdjust(const BarndoorAdjustCtrlMsg& msg)
{
    AdjustBlades(msg.barndoor1, msg.barndoor2);
}

void TModule_TOrb_Projection_73916118::OnBarndoorAdjustReset(const BarndoorAdjustResetCtrlMsg&)
{
    // Adjust mode and its travel limit are set before the run code, so the blades start with the
    // limit in place. This run does not go through m_reset, so no reset hand-shake is opened for
    // it.
    for (int i : {Barndoor1, Barndoor2}) {
        if (m_motors[i] == nullptr) continue;
        m_motors[i]->SetAdjustMode(true, BarndoorAdjustLimit);
        m_motors[i]->SetRunCode();
    }
}

// Leaves adjust mode: the stored values replace whatever was tried out, the mode is switched off
// with the motor's current limit kept, and the run code then starts the blade under these
// settings.
void TModule_TOrb_Projection_73916118::OnBarndoorAdjustExit(const BarndoorAdjustExitCtrlMsg&)
{
    for (int i = 0; i < 2; ++i) {
        TResource_Motor* blade = m_motors[Barndoor1 + i];
        if (blade == nullptr) continue;
        blade->SetAdjustValue(m_adjust[i]);
        blade->SetAdjustMode(false, blade->AdjustLimit());
        blade->SetRunCode();
    }
}

void TModule_TOrb_Projection_73916118::OnBarndoorAdjustConf(const BarndoorAdjustConfMsg& msg)
{
    SetAdjust(msg.barndoor1, msg.barndoor2);
    AdjustBlades(msg.barndoor1, msg.barndoor2);
    // Without a valid EEPROM the new values still act on the blades and the error state; they are
    // just not stored.
    if (m_eeprom == nullptr || !m_eeprom->IsValid()) return;
    // Each blade takes one byte in an entry of its own. The write is requested once, after both
    // entries are in place.
    for (int i = 0; i < 2; ++i) m_eeprom->WriteEntry(AdjustEntries[i], &m_adjust[i], 1, false);
    m_eeprom->writeRequested = 1;
}

// The speed mode depends on two speeds that arrive in separate messages. Each handler stores its
// own and combines it with the last known other one, then sets up the motors again.
void TModule_TOrb_Projection_73916118::OnEffects(const EffectsConfMsg& msg)
{
    m_effectSpeed = msg.m_EFFSpeed;
    m_speedMode = SelectSpeedMode(m_effectSpeed, m_panTiltSpeed);
    ConfigureMotors();
}

void TModule_TOrb_Projection_73916118::OnPanTiltSpeed(const PanTiltSpeedCtrlMsg& msg)
{
    m_panTiltSpeed = msg.m_PTSpeed;
    m_speedMode = SelectSpeedMode(m_effectSpeed, m_panTiltSpeed);
    ConfigureMotors();
}

void TModule_TOrb_Projection_73916118::OnShortcuts(const ParameterShortcutsConfMsg& msg)
{
    m_parameterShortcuts = msg.m_ParameterShortcuts;
}

// Mirrors the masked status bits into the module's errors, with the last state of each motor kept
// in m_errorBits.
void TModule_TOrb_Projection_73916118::OnStatusTimer(const TimingMsg&)
{
    for (int i = 0; i < Motors; ++i) {
        if (m_motors[i] == nullptr) continue;
        // Both blades share one error.
        uint16_t status = m_motors[i]->GetStatus();
        // The second blade's bits are merged into the first's: statuses 0x00 and 0x20 give 0x20,
        // reported under index 1.
        if (i == Barndoor1 && m_motors[Barndoor2] != nullptr) status |= m_motors[Barndoor2]->GetStatus();
        // A report of its own for the second blade would drive the shared error id from two
        // different statuses.
        if (i == Barndoor2) continue;
        UpdateMotorError(status, &m_errorBits[i], MotorErrorIds[i], MotorErrorMask);
    }
    EnsureTimer();
}

// A sensor or fan that is not present is left out of the cooling control, and the other one is
// still registered.
void TModule_TOrb_Projection_73916118::RegisterCooling()
{
    CoolingModule* cooling = CoolingModule::GetInstance();
    if (m_temperature != nullptr) {
        cooling->AddTemperature(SensorSlot, m_temperature, ProjectionPcbTempStatMsg{}, WarningErrorId, WarningCelsius,
                                HighErrorId, HighCelsius, SensorErrorId, LowestValid, HighestValid);
    }
    if (m_fan != nullptr) cooling->AddFan(FanSlot, m_fan, HeadFanMidStatMsg{}, FanErrorId);
}

// Needs m_speedMode within 0 to 2, as it indexes the mode tables unchecked. It runs at start-up
// and again on each speed message.
void TModule_TOrb_Projection_73916118::ConfigureMotors()
{
    for (int i = 0; i < Motors; ++i) {
        if (m_motors[i] == nullptr) continue;
        if (i == Iris || i == FixedColor) {
            const MotorModeRecords& records = i == Iris ? IrisModes[m_speedMode] : WheelModes[m_speedMode];
            m_motors[i]->Configure(records.speed, MotorAxisScaling{}, MotorProfileRecord{}, records.drive,
                                   records.range, MotorSpeedPercent{}, nullptr);
        } else {
            m_motors[i]->Configure(BarndoorSpeeds[m_speedMode], MotorAxisScaling{}, MotorProfileRecord{},
                                   BarndoorDrive, EffectRange, MotorSpeedPercent{}, nullptr);
        }
    }
    // The offsets follow each new configuration, so callers need not apply them again.
    ApplyOffsets();
}

// Loads the stored calibration first, because ConfigureMotors passes it on to the motors. A
// missing EEPROM sets the error; one that is present but not valid leaves the offsets and adjust
// values as they are. The motors are configured and enabled in each of these cases.
int TModule_TOrb_Projection_73916118::ConfigureModule()
{
    if (m_eeprom != nullptr && m_eeprom->IsValid()) {
        int32_t length = 0;
        // Gathers whether any step below changed the EEPROM. The |= evaluates its right side each
        // time, where a short-circuiting || would skip the remaining loads after the first change.
        bool written = EnsureCalibrationMarker(m_eeprom, EepromError);
        IrisCalConfMsg iris;
        TheDatabase.getLatest(iris);
        written |= LoadCalibrationPair(m_eeprom, EepromError, iris, OffsetEntries[Iris], &iris.iris.offset, &m_offsets[Iris]) != 0;
        FixedColorCalConfMsg wheel;
        TheDatabase.getLatest(wheel);
        written |= LoadCalibrationPair(m_eeprom, EepromError, wheel, OffsetEntries[FixedColor], &wheel.colorFlag.offset,
                                       &m_offsets[FixedColor]) != 0;
        BarndoorRotationCalConfMsg rotation;
        TheDatabase.getLatest(rotation);
        written |= LoadCalibrationPair(m_eeprom, EepromError, rotation, OffsetEntries[Rotation], &rotation.rotation.offset,
                                       &m_offsets[Rotation]) != 0;
        BarndoorPositionCalConfMsg blades;
        TheDatabase.getLatest(blades);
        written |= LoadCalibrationPair(m_eeprom, EepromError, blades, OffsetEntries[Barndoor1], &blades.barndoor1.offset,
                                       &m_offsets[Barndoor1], OffsetEntries[Barndoor2], &blades.barndoor2.offset,
                                       &m_offsets[Barndoor2]) != 0;
        uint8_t adjust[2] = {};
        for (int i = 0; i < 2; ++i) {
            uint8_t value[16] = {};
            // A failed read leaves the value at 0, so SetAdjust then reports the blades as not
            // adjusted. Just the first byte of an entry counts.
            if (m_eeprom->ReadEntry(AdjustEntries[i], value, &length, sizeof value, false)) adjust[i] = value[0];
        }
        SetAdjust(adjust[0], adjust[1]);
        // Starts from the newest message and replaces just the two blade values, so that bus users
        // see what the EEPROM holds.
        BarndoorAdjustConfMsg adjustMsg;
        TheDatabase.getLatest(adjustMsg);
        adjustMsg.barndoor1 = adjust[0];
        adjustMsg.barndoor2 = adjust[1];
        adjustMsg.post();
        if (written) m_eeprom->writeRequested = 1;
    } else if (m_eeprom == nullptr) {
        SetError(EepromError);
    }
    ConfigureMotors();
    // The blades take their stored adjust values outside adjust mode.
    for (int i = 0; i < 2; ++i) {
        TResource_Motor* blade = m_motors[Barndoor1 + i];
        if (blade == nullptr) continue;
        blade->SetAdjustValue(m_adjust[i]);
        blade->SetAdjustMode(false, BarndoorAdjustLimit);
    }
    // Enabling comes after the records, offsets and adjust values, so no motor is enabled here
    // with settings still missing.
    for (TResource_Motor* motor : m_motors) {
        if (motor != nullptr) motor->Enable();
    }
    RegisterCooling();
    return HandlerDone;
}

// Looks after both timers in one call, with a period of 1 s for the status and 0.1 s for resets.
// The start and run states and both timer handlers call it.
void TModule_TOrb_Projection_73916118::EnsureTimer()
{
    KeepTimerRunning(m_statusTimer, &m_timerAttached, StatusSeconds, MsgHandler::bind<&Projection::OnStatusTimer>(this));
    KeepTimerRunning(m_resetTimer, &m_resetTimerAttached, ResetSeconds, MsgHandler::bind<&Projection::OnResetTimer>(this));
}

// On entry it discards reset requests and open hand-shakes, so nothing left from an earlier run
// restarts the motors later.
int TModule_TOrb_Projection_73916118::OnCommonInitialization(bool first)
{
    if (first) {
        for (int group : {GroupA, GroupB}) {
            m_restartPending[group] = false;
            m_reset[group].Cancel();
        }
    }
    return HandlerDone;
}

// Reads both speeds up front, so that the first speed message of either kind finds a valid
// counterpart. Mode 0 applies until such a message arrives.
int TModule_TOrb_Projection_73916118::OnMainsInitialization(bool first)
{
    if (first) {
        m_effectSpeed = msgdb::latest<EffectsConfMsg>().m_EFFSpeed;
        m_panTiltSpeed = msgdb::latest<PanTiltSettingConfMsg>().m_PTSpeed;
        m_speedMode = 0;
    }
    return TModule_Base::OnMainsInitialization(first);
}

int TModule_TOrb_Projection_73916118::OnMainsStartMotors(bool first)
{
    if (first) {
        ConfigureModule();
        // The offsets are announced as CalCtrl messages after ConfigureModule, because before that
        // m_offsets need not hold the EEPROM's values.
        IrisCalCtrlMsg iris;
        iris.iris.offset = static_cast<float>(m_offsets[Iris]);
        iris.post();
        FixedColorCalCtrlMsg wheel;
        wheel.colorFlag.offset = static_cast<float>(m_offsets[FixedColor]);
        wheel.post();
        BarndoorRotationCalCtrlMsg rotation;
        rotation.rotation.offset = static_cast<float>(m_offsets[Rotation]);
        rotation.post();
        BarndoorPositionCalCtrlMsg blades;
        blades.barndoor1.offset = static_cast<float>(m_offsets[Barndoor1]);
        blades.barndoor2.offset = static_cast<float>(m_offsets[Barndoor2]);
        blades.post();
        // Bound ahead of the other handlers, so a reset requested before the run state is already
        // recorded and served by the reset timer.
        bindDirect<&Projection::OnReset>();
    }
    EnsureTimer();
    return HandlerDone;
}

// Replays the newest control messages by calling the handlers directly and binds them only
// afterwards. Live messages are thus handled after the replay and are not overwritten by an older
// value.
int TModule_TOrb_Projection_73916118::OnMainsAttachAndRun(bool first)
{
    if (first) {
        FixedColorCtrlMsg wheel;
        TheDatabase.getLatest(wheel);
        OnFixedColor(wheel);
        IrisCtrlMsg iris;
        TheDatabase.getLatest(iris);
        OnIris(iris);
        BarndoorPositionCtrlMsg blades;
        TheDatabase.getLatest(blades);
        OnBarndoorPosition(blades);
        BarndoorRotationCtrlMsg rotation;
        TheDatabase.getLatest(rotation);
        OnBarndoorRotation(rotation);
        BindHandlers();
    }
    EnsureTimer();
    return HandlerDone;
}

