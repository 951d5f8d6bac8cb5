/*
 * Runs a pan/tilt axis pair together with its CAN node, EEPROM, fans, ballast and temperature
 * sensors. The constructor links the resources, then the mains state handlers load settings from
 * the message database, configure the hardware and bind the message handlers. From then on
 * messages move the axes, while two one-shot timers, started again as needed, poll the motors and
 * step through a reset. A nonzero m_resetStep or a safety state above 1 makes OnPanTilt drop its
 * message. Encoder data travels between the EEPROM, m_encoder and the two motor setups, and
 * m_encoderPending stays set until a complete set exists.
 */
#include "modules/drivers/TModule_TOrb_PanTilt.h"

#include <algorithm>
#include <cstring>

#include "framework/bus/MsgDatabase.h"
#include "framework/sequencer/SystemStateSequencer.h"
#include "framework/tasks/TimingMsg.h"
#include "messages/CalibrationCtrlMsgs.h"
#include "messages/ConfMsgs.h"
#include "messages/EffectCtrlMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"
#include "modules/can/TResource_CanNodes.h"
#include "modules/can/TResource_Eeprom.h"
#include "modules/motion/TResource_Ballast.h"
#include "modules/motion/TResource_Fan.h"
#include "modules/motion/TResource_Motor.h"
#include "modules/motion/TResource_Temperature.h"
#include "modules/cooling/CoolingModule.h"
#include "platform/Console.h"

namespace {

constexpr uint32_t BridgeBase = 0xC000000;
constexpr float StatusSeconds = 1.0f;
constexpr float ResetSeconds = 0.1f;
constexpr uint16_t SilentBit = 0x10;
constexpr float ResetCentre = 50.0f;
constexpr float ResetMoveTime = 10.0f;
constexpr float ResetReturnTime = 5.0f;
constexpr uint16_t NoStatus = 0xFFFF;
// Reset-timer ticks to wait for the node to report its reset running (2 s).
constexpr int ResetStartTicks = 20;

// Positions of the links in the requirement tree, in pre-order.
enum TreeIndex : int32_t {
    // The numbers must match the token order in RequirementTree: two motors at 5 and 6, four fans
    // at 7 to 10, the ballast at 11 and four sensors at 12 to 15. A token inserted in that list
    // shifts every later position.
    NodeLink = 1, EepromLink = 2, PanLink = 5, TiltLink = 6, FirstFanLink = 7, BallastLink = 11, FirstSensorLink = 12
};

// Module EEPROM entries of the calibration area.
enum EepromEntry : int32_t {
    MarkerEntry = 0x800, PanEncoderEntry = 0x801, TiltEncoderEntry = 0x802, TiltPwmEntry = 0x804,
    PanCalibrationEntry = 0x805, TiltCalibrationEntry = 0x806, FirstBlockEntry = 0x807, BlockEntries = 4
};
// Entries 0x807 and 0x808 hold the pan motor's first two encoder blocks, 0x809 and
// 0x80A the tilt motor's.
constexpr int BlocksPerMotor = 2;

// Percent of travel at motor position 0 and at the motor's maximum, and that maximum.
const MotorAxisScaling PanScaling{-10.83, 109.54, 0.0, 650.0};
const MotorAxisScaling TiltScaling{-1.32, 100.34, 0.0, 274.5};

struct SpeedModeRecords {
    MotorSpeedRecord panSpeed;
    MotorDriveRecord panDrive;
    MotorSpeedRecord tiltSpeed;
    MotorDriveRecord tiltDrive;
};

// Indexed by m_speedMode, so each mode needs its own row here. A row left out would be filled with
// zeros by the language, without a build error.
const SpeedModeRecords SpeedModeTable[TModule_TOrb_PanTilt_86420370::SpeedModes] = {
    {{100.0, 35.0, 50, 5.0, 25.0}, {650.0, 0.0, 200.0, 270.0, 0.0, 100.0},
     {100.0, 70.0, 50, 5.0, 25.0}, {274.0, 0.0, 200.0, 270.0, 0.0, 100.0}},
    {{100.0, 40.0, 50, 5.0, 16.0}, {650.0, 0.0, 220.0, 300.0, 0.0, 100.0},
     {100.0, 80.0, 50, 5.0, 16.0}, {274.0, 0.0, 220.0, 300.0, 0.0, 100.0}},
    {{100.0, 25.0, 50, 5.0, 32.0}, {650.0, 0.0, 150.0, 200.0, 0.0, 100.0},
     {100.0, 55.0, 50, 5.0, 32.0}, {274.0, 0.0, 150.0, 200.0, 0.0, 100.0}},
};

const MotorRangeFunctionRecord PanTiltRange{10.0, 10, 10, 10.0, 10, 10, 100.0, 10.0, 0.0};

// Motor status bits mirrored into errors: pan, then tilt.
struct MotorErrorBit {
    bool tilt;
    uint16_t mask;
    int32_t errorId;
};
// The row number is also the index into m_errorBits, which keeps the state of each error between
// status polls.
constexpr MotorErrorBit MotorErrorBits[6] = {
    {false, 0x30, ErrorId::PanError}, {false, 0x04, ErrorId::PanSensorError}, {false, 0x08, ErrorId::PanFeedbackError},
    {true, 0x30, ErrorId::TiltError}, {true, 0x04, ErrorId::TiltSensorError}, {true, 0x08, ErrorId::TiltFeedbackError},
};

// The board sensors and fans as the cooling module takes them.
struct SensorSlot {
    int slot;
    const TempStatMsg& (*message)();
    int32_t warningError;
    float warning;
    int32_t highError;
    float high;
    int32_t sensorError;
};
// A status message of the slot, copied by the cooling module at registration.
template <class Base, class Msg>
const Base& StatusOf()
{
    // A function-local static gives one object per message type that lives until the program ends,
    // so the returned reference stays valid.
    static const Msg message{};
    return message;
}
constexpr float LowestValid = -30.0f;
constexpr float HighestValid = 120.0f;
// Row i describes m_sensors[i], so the order must follow the temperature tokens: row 0, slot 5,
// belongs to TResourceToken_Temperature(1).
const SensorSlot SensorSlots[TModule_TOrb_PanTilt_86420370::Sensors] = {
    {5, &StatusOf<TempStatMsg, BasePcbTempStatMsg>, ErrorId::UiPcbTempHigh, 70.0f, ErrorId::UiPcbTempCutoff, 75.0f,
     ErrorId::UiPcbTempError},
    {3, &StatusOf<TempStatMsg, PanTiltPcbTempStatMsg>, ErrorId::PanTiltPcbTempHigh, 80.0f,
     ErrorId::PanTiltPcbTempCutoff, 85.0f, ErrorId::PanTiltPcbTempError},
    {4, &StatusOf<TempStatMsg, PsuPcbTempStatMsg>, ErrorId::PsuPcbTempHigh, 80.0f, ErrorId::PsuPcbTempCutoff, 85.0f,
     ErrorId::PsuPcbTempError},
    {6, &StatusOf<TempStatMsg, BallastPcbTempStatMsg>, ErrorId::BallastPcbTempHigh, 80.0f,
     ErrorId::BallastPcbTempCutoff, 85.0f, ErrorId::BallastPcbTempError},
};

struct FanSlot {
    int slot;
    const FanStatMsg& (*message)();
    int32_t fanError;
};
// Row i describes m_fans[i]; the first row, slot 5, therefore belongs to TResourceToken_Fan(1).
const FanSlot FanSlots[TModule_TOrb_PanTilt_86420370::Fans] = {
    {5, &StatusOf<FanStatMsg, BaseFan1StatMsg>, ErrorId::BaseFan1Error},
    {6, &StatusOf<FanStatMsg, BaseFan2StatMsg>, ErrorId::BaseFan2Error},
    {7, &StatusOf<FanStatMsg, BaseFan3StatMsg>, ErrorId::BaseFan3Error},
    {8, &StatusOf<FanStatMsg, BaseFan4StatMsg>, ErrorId::BaseFan4Error},
};

// Lamp power over the intensity 0-100 % in steps of 1.5625 %: off below 39 %, then
// at least 53 % power.
const double BallastCurve[TModule_TOrb_PanTilt_86420370::BallastPoints] = {
    0.00,  0.00,  0.00,  0.00,  0.00,  0.00,  0.00,  0.00,  0.00,  0.00,  0.00,  0.00,  0.00,
    0.00,  0.00,  0.00,  0.00,  0.00,  0.00,  0.00,  0.00,  0.00,  0.00,  0.00,  0.00,  53.05,
    53.19, 53.33, 53.69, 54.47, 55.69, 56.99, 58.28, 59.58, 60.88, 62.17, 63.47, 64.76, 66.06,
    67.36, 68.65, 69.95, 71.25, 72.54, 73.84, 75.14, 76.43, 77.73, 79.02, 80.32, 81.62, 82.91,
    84.21, 85.51, 86.80, 88.10, 89.40, 90.69, 91.99, 93.28, 94.58, 95.88, 97.17, 98.47, 100.00,
};

double ToPercent(const MotorAxisScaling& scaling, double position)
{
    return scaling.inputMinimum + (position - scaling.outputMinimum) * (scaling.inputMaximum - scaling.inputMinimum) /
                                      (scaling.outputMaximum - scaling.outputMinimum);
}

// Works on a copy, so the caller's record stays as it was and the fields not set here are carried
// over. The travel time goes into the speed field.
EffectAxis PositionRecord(EffectAxis axis, double position, float time)
{
    axis.mode = 2;
    axis.position = static_cast<float>(position);
    axis.speed = time;
    return axis;
}

}  // namespace

TResourceTokenNode* TModule_TOrb_PanTilt_86420370::RequirementTree()
{
    // The order of this list fixes the positions in TreeIndex; change both together.
    return ModuleTree(new TResourceToken_CanNode_TORB_Bridge(BridgeBase), ModuleType, PartNumber,
                      {new TResourceToken_Motor(1), new TResourceToken_Motor(2), new TResourceToken_Fan(1),
                       new TResourceToken_Fan(2), new TResourceToken_Fan(3), new TResourceToken_Fan(4),
                       new TResourceToken_Ballast(), new TResourceToken_Temperature(1),
                       new TResourceToken_Temperature(2), new TResourceToken_Temperature(3),
                       new TResourceToken_Temperature(4)});
}

TModule_TOrb_PanTilt_86420370::TModule_TOrb_PanTilt_86420370(TResourceTokenNode* tree)
    : TModule_Base(tree, "T-Orb_PanTilt", UploadErrorId)
{
    setPartNumber(PartNumber);
    ResourceLink::Link(tree, NodeLink, &m_node);
    ResourceLink::Link(tree, EepromLink, &m_eeprom);
    ResourceLink::Link(tree, PanLink, &m_pan);
    ResourceLink::Link(tree, TiltLink, &m_tilt);
    for (int i = 0; i < Fans; ++i) ResourceLink::Link(tree, FirstFanLink + i, &m_fans[i]);
    ResourceLink::Link(tree, BallastLink, &m_ballast);
    for (int i = 0; i < Sensors; ++i) ResourceLink::Link(tree, FirstSensorLink + i, &m_sensors[i]);
    // A link can be left null, which is why the methods test their resource pointers before use.
    if (m_node != nullptr) {
        m_node->SetUploadErrorId(UploadErrorId);
        m_node->SetLostErrorId(LostErrorId);
    }
    m_ballastCurve.Init(0.0, 100.0, BallastCurve, BallastPoints);
}

TModule_TOrb_PanTilt_86420370::~TModule_TOrb_PanTilt_86420370()
{
    // The motors and the ballast outlive the driver: nothing of it may stay in them.
    for (TResource_Motor* motor : {m_pan, m_tilt}) {
        if (motor != nullptr) motor->SetFeedbackCallback(MotorFeedbackCallback{});
    }
    // The ballast was given the address of a member in LinkBallast, so that pointer has to be
    // withdrawn before the member is destroyed.
    if (m_ballast != nullptr) m_ballast->RemoveOutputConverter(&m_ballastCurve);
    // The flags record whether attach was ever called; a driver that never reached those states
    // has no timer to detach.
    if (m_resetTimerAttached) m_resetTimer.detach();
    if (m_timerAttached) m_statusTimer.detach();
    unsubscribeAll();
}

// Keeps a running sum, so most calls only exchange one sample. When the index is back at 0 the sum
// is built anew from all samples, which discards the rounding error that the repeated additions
// and subtractions collect.
double TModule_TOrb_PanTilt_86420370::FeedbackAverage::Add(double position)
{
    if (m_index == 0) {
        m_samples[0] = position;
        m_sum = 0.0;
        for (double sample : m_samples) m_sum += sample;
    } else {
        m_sum += position - m_samples[m_index];
        m_samples[m_index] = position;
    }
    m_index = (m_index + 1) % Samples;
    return Value();
}

// Makes the mean equal to the given position at once. The index can stay where it is, because all
// samples are equal and it no longer matters which is replaced first.
void TModule_TOrb_PanTilt_86420370::FeedbackAverage::Fill(double position)
{
    for (double& sample : m_samples) sample = position;
    m_sum = position * Samples;
}

void TModule_TOrb_PanTilt_86420370::BindHandlers()
{
    bindDirect<&TModule_TOrb_PanTilt_86420370::OnReset>();
    bindDirect<&TModule_TOrb_PanTilt_86420370::OnGlobal>();
    bind<&TModule_TOrb_PanTilt_86420370::OnPanTilt>();
    bind<&TModule_TOrb_PanTilt_86420370::OnSafety>();
    bind<&TModule_TOrb_PanTilt_86420370::OnSpeed>();
    bind<&TModule_TOrb_PanTilt_86420370::OnSetting>();
    bind<&TModule_TOrb_PanTilt_86420370::OnMotorEnabled>();
    bind<&TModule_TOrb_PanTilt_86420370::OnFeedbackEnabled>();
    bind<&TModule_TOrb_PanTilt_86420370::OnInitPosition>();
    bind<&TModule_TOrb_PanTilt_86420370::OnCalibration>();
    bind<&TModule_TOrb_PanTilt_86420370::OnCalibrationConf>();
}

// Takes the newest pan/tilt message from the database and sends it through OnPanTilt, so the holds
// there apply here too.
void TModule_TOrb_PanTilt_86420370::ApplyLatest()
{
    PanTiltCtrlMsg latest;
    TheDatabase.getLatest(latest);
    OnPanTilt(latest);
}

void TModule_TOrb_PanTilt_86420370::OnPanTilt(const PanTiltCtrlMsg& msg)
{
    // Held in the safety states above 1 and while a reset runs; the newest message is
    // applied when that ends.
    if (m_safetyState > 1 || m_resetStep != 0 || m_pan == nullptr || m_tilt == nullptr) return;
    // The targets are remembered only after they were applied. A held message therefore leaves
    // m_lastPan and m_lastTilt at the targets that OnGlobal and ResetMoveBack build on.
    m_pan->ApplyEffectAxis(msg.pan);
    m_tilt->ApplyEffectAxis(msg.tilt);
    m_lastPan = msg.pan;
    m_lastTilt = msg.tilt;
}

void TModule_TOrb_PanTilt_86420370::OnSafety(const PanTiltSafetyCtrlMsg& msg)
{
    if (msg.state == m_safetyState) return;
    // The new state must be stored before ApplyLatest, because OnPanTilt tests it. Going from 2 to
    // 1 applies the newest target, while going from 1 to 2 applies nothing and leaves the motors
    // with the target they have.
    m_safetyState = msg.state;
    ApplyLatest();
}

void TModule_TOrb_PanTilt_86420370::OnSpeed(const PanTiltSpeedCtrlMsg& msg)
{
    // ConfigureMotors uses the mode as a table index without a check, so each assignment of
    // m_speedMode clamps it first; a request of -1 becomes 0.
    m_speedMode = std::clamp(msg.m_PTSpeed, 0, SpeedModes - 1);
    ConfigureMotors();
    ApplyLatest();
}

void TModule_TOrb_PanTilt_86420370::OnSetting(const PanTiltSettingConfMsg& msg)
{
    // Only stores the mode; the motors receive its records at the next ConfigureMotors.
    m_speedMode = std::clamp(msg.m_PTSpeed, 0, SpeedModes - 1);
    ApplyLatest();
}

void TModule_TOrb_PanTilt_86420370::OnMotorEnabled(const PanTiltMotorEnabledMsg& msg)
{
    for (TResource_Motor* motor : {m_pan, m_tilt}) {
        if (motor == nullptr) continue;
        if (msg.m_MotorEnabled != 0) {
            motor->Enable();
        } else {
            motor->Disable();
        }
    }
}

void TModule_TOrb_PanTilt_86420370::ApplyOffsets()
{
    SetMotorOffset(m_pan, m_panOffset);
    SetMotorOffset(m_tilt, m_tiltOffset);
}

// Changes the offsets in memory and in the motors but leaves the EEPROM alone; OnCalibrationConf
// is the one that also writes them there.
void TModule_TOrb_PanTilt_86420370::OnCalibration(const PanTiltCalCtrlMsg& msg)
{
    m_panOffset = msg.pan.offset;
    m_tiltOffset = msg.tilt.offset;
    ApplyOffsets();
}

void TModule_TOrb_PanTilt_86420370::OnCalibrationConf(const PanTiltCalConfMsg& msg)
{
    m_panOffset = msg.pan.offset;
    m_tiltOffset = msg.tilt.offset;
    WriteCalibrationOffset(m_eeprom, PanCalibrationEntry, msg.pan.offset);
    WriteCalibrationOffset(m_eeprom, TiltCalibrationEntry, msg.tilt.offset);
    ApplyOffsets();
}

void TModule_TOrb_PanTilt_86420370::OnGlobal(const GlobalPanTiltCtrlMsg& msg)
{
    m_maxSpeed = msg.m_maxSpeed;
    m_tracking = msg.m_tracking;
    m_blackOut = msg.m_blackOut;
    for (TResource_Motor* motor : {m_pan, m_tilt}) {
        if (motor != nullptr) motor->SetSpeedPercent(MotorSpeedPercent{m_maxSpeed, false});
    }
    // Sends the last applied targets again after the speed change. They come from the driver's own
    // copies, not from the database, so a message that was held back is not picked up here.
    if (m_pan != nullptr) m_pan->ApplyEffectAxis(m_lastPan);
    if (m_tilt != nullptr) m_tilt->ApplyEffectAxis(m_lastTilt);
}

void TModule_TOrb_PanTilt_86420370::SetFeedback(bool on)
{
    for (TResource_Motor* motor : {m_pan, m_tilt}) {
        if (motor != nullptr) motor->SetPositionFeedback(on);
    }
}

void TModule_TOrb_PanTilt_86420370::OnFeedbackEnabled(const PanTiltFeedbackEnabledMsg& msg)
{
    // Feedback is not switched while either motor is busy. A request to switch off then just
    // leaves m_feedbackOff set for OnStatusTimer to look at.
    const bool busy = IsMotorBusy(m_pan) || IsMotorBusy(m_tilt);
    if (msg.m_FeedbackEnabled != 0) {
        m_feedbackOff = 0;
        // Without complete encoder data a request to switch on clears the off flag and does
        // nothing more.
        if (!busy && m_encoderPending == 0) SetFeedback(true);
    } else {
        m_feedbackOff = 1;
        if (!busy) SetFeedback(false);
    }
}

// First half of setting the encoder zero: takes the absolute readings as the new offsets, sends
// them to the motors and starts a move to the centre. The second half runs in OnStatusTimer once
// both motors are idle, and nothing reaches the database or the EEPROM before that. With either
// motor absent nothing is changed.
void TModule_TOrb_PanTilt_86420370::OnInitPosition(const PanTiltInitPositionMsg&)
{
    if (m_pan == nullptr || m_tilt == nullptr) return;
    uint16_t reading = 0;
    m_pan->ReadAbsoluteEncoder(&reading);
    m_encoder.m_PanAbsoluteEncoderOffset = reading;
    m_panEncoder.offset = reading;
    m_tilt->ReadAbsoluteEncoder(&reading);
    m_encoder.m_TiltAbsoluteEncoderOffset = reading;
    m_tiltEncoder.offset = reading;
    m_pan->SetEncoderSetup(m_panEncoder);
    m_tilt->SetEncoderSetup(m_tiltEncoder);
    // Tells OnStatusTimer that the second half is due and also keeps it from switching the
    // feedback off in the meantime.
    m_initPending = 1;
    m_feedbackSwitchedOff = false;
    const EffectAxis centre = PositionRecord(EffectAxis{}, ResetCentre, 0.0f);
    for (TResource_Motor* motor : {m_pan, m_tilt}) {
        motor->Enable();
        motor->ApplyEffectAxis(centre);
    }
}

void TModule_TOrb_PanTilt_86420370::OnPanFeedback(double position, bool, bool) { m_panAverage.Add(position); }
void TModule_TOrb_PanTilt_86420370::OnTiltFeedback(double position, bool, bool) { m_tiltAverage.Add(position); }

// Polls the motor errors, then finishes work that had to wait for idle motors: the second half of
// OnInitPosition first, and after it a feedback switch-off. The timer is one-shot, so the next
// poll depends on OnMainsAttachAndRun starting it again.
void TModule_TOrb_PanTilt_86420370::OnStatusTimer(const TimingMsg&)
{
    for (int i = 0; i < 6; ++i) {
        TResource_Motor* motor = MotorErrorBits[i].tilt ? m_tilt : m_pan;
        if (motor != nullptr) {
            UpdateMotorError(motor->GetStatus(), &m_errorBits[i], MotorErrorBits[i].errorId, MotorErrorBits[i].mask);
        }
    }
    const bool busy = IsMotorBusy(m_pan) || IsMotorBusy(m_tilt);
    if (m_initPending != 0 && !busy && m_pan != nullptr && m_tilt != nullptr) {
        // The block data is read back from the motors into the setups, so that StoreEncoderEntries
        // below saves it along with the new offsets.
        m_pan->ReadEncoderBlocks(&m_panEncoder);
        m_tilt->ReadEncoderBlocks(&m_tiltEncoder);
        // A PWM adjust value of 0 would leave the tilt drive without current.
        if (m_encoder.m_TiltPWMadjustOffset == 0) m_encoder.m_TiltPWMadjustOffset = 1;
        m_panEncoder.pwmAdjust = static_cast<uint8_t>(m_encoder.m_PanPWMadjustOffset);
        m_tiltEncoder.pwmAdjust = static_cast<uint8_t>(m_encoder.m_TiltPWMadjustOffset);
        m_encoder.post();
        m_tilt->SetEncoderSetup(m_tiltEncoder);
        ClearError(EncoderDataError);
        // From here on the encoder data counts as complete, so StartReset may enter its steps and
        // OnFeedbackEnabled may switch the feedback on.
        m_encoderPending = 0;
        if (m_eeprom != nullptr && m_eeprom->IsValid()) {
            StoreEncoderEntries();
            // Raised after all entries have been handed over, so one request covers the whole set.
            m_eeprom->writeRequested = 1;
        }
        m_initPending = 0;
        // OnInitPosition left the axes heading for the centre; posting the newest message again
        // calls them back to the wanted target.
        PanTiltCtrlMsg latest;
        TheDatabase.getLatest(latest);
        latest.post();
    }
    // The flag makes this a single call instead of one per poll, until StartReset or
    // OnInitPosition clears it.
    if (m_feedbackOff != 0 && !m_feedbackSwitchedOff && !busy && m_initPending == 0) {
        SetFeedback(false);
        m_feedbackSwitchedOff = true;
    }
}

void TModule_TOrb_PanTilt_86420370::ConfigureMotors()
{
    const SpeedModeRecords& records = SpeedModeTable[m_speedMode];
    if (m_pan != nullptr) {
        m_pan->Configure(records.panSpeed, PanScaling, MotorProfileRecord{}, records.panDrive, PanTiltRange,
                         MotorSpeedPercent{m_maxSpeed, false}, nullptr);
    }
    if (m_tilt != nullptr) {
        m_tilt->Configure(records.tiltSpeed, TiltScaling, MotorProfileRecord{}, records.tiltDrive, PanTiltRange,
                          MotorSpeedPercent{m_maxSpeed, false}, nullptr);
    }
}

// Loads the encoder data as all or nothing. Everything is read into locals first, and one failed
// entry leaves m_encoder, both setups and m_encoderPending untouched, so old and new values never
// mix. The caller must have checked that m_eeprom is not null.
void TModule_TOrb_PanTilt_86420370::ReadEncoderEntries()
{
    uint8_t data[16] = {};
    int32_t length = 0;
    bool complete = true;
    auto read16 = [&](int32_t id, uint32_t* value) {
        if (!m_eeprom->ReadEntry(id, data, &length, sizeof data, false)) {
            complete = false;
            return;
        }
        *value = static_cast<uint32_t>(data[0] << 8 | data[1]);
    };
    uint32_t pan = 0;
    uint32_t tilt = 0;
    uint32_t pwm = 0;
    read16(PanEncoderEntry, &pan);
    read16(TiltEncoderEntry, &tilt);
    if (m_eeprom->ReadEntry(TiltPwmEntry, data, &length, sizeof data, false)) {
        pwm = data[0];
    } else {
        complete = false;
    }
    uint8_t blocks[BlockEntries][MotorEncoderSetup::BlockBytes] = {};
    for (int i = 0; i < BlockEntries; ++i) {
        if (m_eeprom->ReadEntry(FirstBlockEntry + i, data, &length, sizeof data, false)) {
            std::memcpy(blocks[i], data, MotorEncoderSetup::BlockBytes);
        } else {
            complete = false;
        }
    }
    if (!complete) return;
    // m_encoder holds the database values at this point, so a message is posted only when the
    // EEPROM differs from them.
    if (pan != m_encoder.m_PanAbsoluteEncoderOffset || tilt != m_encoder.m_TiltAbsoluteEncoderOffset ||
        pwm != m_encoder.m_TiltPWMadjustOffset) {
        m_encoder.m_PanAbsoluteEncoderOffset = pan;
        m_encoder.m_TiltAbsoluteEncoderOffset = tilt;
        m_encoder.m_TiltPWMadjustOffset = pwm;
        m_encoder.post();
    }
    // The four blocks are split two and two. For i = 1 the pan motor gets block 1, from entry
    // 0x808, and the tilt motor block 3, from entry 0x80A.
    for (int i = 0; i < BlocksPerMotor; ++i) {
        std::memcpy(m_panEncoder.blocks[i], blocks[i], MotorEncoderSetup::BlockBytes);
        std::memcpy(m_tiltEncoder.blocks[i], blocks[BlocksPerMotor + i], MotorEncoderSetup::BlockBytes);
    }
    m_encoderPending = 0;
}

// Writes the same entries in the same layout that ReadEncoderEntries expects, so change both
// together. It does not raise writeRequested; the caller does. m_eeprom must not be null.
void TModule_TOrb_PanTilt_86420370::StoreEncoderEntries()
{
    auto write16 = [&](int32_t id, uint32_t value) {
        const uint8_t data[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        m_eeprom->WriteEntry(id, data, sizeof data, false);
    };
    write16(PanEncoderEntry, m_encoder.m_PanAbsoluteEncoderOffset);
    write16(TiltEncoderEntry, m_encoder.m_TiltAbsoluteEncoderOffset);
    const uint8_t pwm[1] = {static_cast<uint8_t>(m_encoder.m_TiltPWMadjustOffset)};
    m_eeprom->WriteEntry(TiltPwmEntry, pwm, sizeof pwm, false);
    for (int i = 0; i < BlocksPerMotor; ++i) {
        m_eeprom->WriteEntry(FirstBlockEntry + i, m_panEncoder.blocks[i], MotorEncoderSetup::BlockBytes, false);
        m_eeprom->WriteEntry(FirstBlockEntry + BlocksPerMotor + i, m_tiltEncoder.blocks[i],
                             MotorEncoderSetup::BlockBytes, false);
    }
}

void TModule_TOrb_PanTilt_86420370::RegisterCooling()
{
    CoolingModule* cooling = CoolingModule::GetInstance();
    for (int i = 0; i < Sensors; ++i) {
        const SensorSlot& s = SensorSlots[i];
        // An absent sensor is skipped without closing the gap, so the others keep their slots and
        // error numbers.
        if (m_sensors[i] == nullptr) continue;
        cooling->AddTemperature(s.slot, m_sensors[i], s.message(), s.warningError, s.warning, s.highError, s.high,
                                s.sensorError, LowestValid, HighestValid);
    }
    for (int i = 0; i < Fans; ++i) {
        if (m_fans[i] != nullptr) cooling->AddFan(FanSlots[i].slot, m_fans[i], FanSlots[i].message(), FanSlots[i].fanError);
    }
}

void TModule_TOrb_PanTilt_86420370::LinkBallast()
{
    if (m_ballast == nullptr) return;
    m_ballast->AddOutputConverter(&m_ballastCurve);
    // A result other than 0 means that the sequencer took the ballast as its lamp resource.
    if (SystemStateSequencer::getInstance()->setLampResource(m_ballast) != 0) {
        rtos::ConsolePuts("Ballast resource linked succesfull\n");
    } else {
        rtos::ConsolePuts("Ballast resource linking failed!!!\n");
    }
}

// Brings up all resources in one pass. OnMainsStartMotors must have filled m_encoder, the offsets
// and the speed limit beforehand, because they are compared, replaced or passed on here. Missing
// hardware raises errors or is skipped, and the result is HandlerDone either way.
int TModule_TOrb_PanTilt_86420370::ConfigureModule()
{
    // Assumes the worst until ReadEncoderEntries has found every entry; if the EEPROM is absent,
    // invalid or incomplete, the flag stays set and EncoderDataError is raised below.
    m_encoderPending = 1;
    if (m_eeprom != nullptr && m_eeprom->IsValid()) {
        uint8_t data[16];
        int32_t length = 0;
        // If the marker entry cannot be read, it is created with two zero bytes.
        if (!m_eeprom->ReadEntry(MarkerEntry, data, &length, sizeof data, false)) {
            const uint8_t zero[2] = {0, 0};
            m_eeprom->WriteEntry(MarkerEntry, zero, 2, false);
            m_eeprom->writeRequested = 1;
        }
        PanTiltCalConfMsg calibration;
        TheDatabase.getLatest(calibration);
        LoadCalibrationPair(m_eeprom, EepromError, calibration, PanCalibrationEntry, &calibration.pan.offset, &m_panOffset,
                            TiltCalibrationEntry, &calibration.tilt.offset, &m_tiltOffset);
        // An EEPROM that is linked but not valid takes neither branch: it raises no EepromError
        // here, yet the encoder data stays pending.
        ReadEncoderEntries();
    } else if (m_eeprom == nullptr) {
        SetError(EepromError);
    }
    if (m_encoderPending != 0) {
        SetError(EncoderDataError);
    } else {
        m_panEncoder.offset = static_cast<uint16_t>(m_encoder.m_PanAbsoluteEncoderOffset);
        m_tiltEncoder.offset = static_cast<uint16_t>(m_encoder.m_TiltAbsoluteEncoderOffset);
        m_tiltEncoder.pwmAdjust = static_cast<uint8_t>(m_encoder.m_TiltPWMadjustOffset);
    }
    // Uses the speed mode and speed limit set earlier; the offsets follow after the motors have
    // their scaling.
    ConfigureMotors();
    ApplyOffsets();
    if (m_pan != nullptr) {
        m_pan->SetEncoderSetup(m_panEncoder);
        m_pan->SetFeedbackCallback(MotorFeedbackCallback::bind<&TModule_TOrb_PanTilt_86420370::OnPanFeedback>(this));
    }
    if (m_tilt != nullptr) {
        m_tilt->SetEncoderSetup(m_tiltEncoder);
        m_tilt->SetFeedbackCallback(MotorFeedbackCallback::bind<&TModule_TOrb_PanTilt_86420370::OnTiltFeedback>(this));
    }
    // StartReset leaves the feedback alone while encoder data is pending, so in that case it is
    // switched on here.
    if (m_encoderPending != 0) SetFeedback(true);
    RegisterCooling();
    LinkBallast();
    // Attached once even if this method runs again. The timer is one-shot, and KeepResetTimer arms
    // it for each following tick of 0.1 s.
    if (!m_resetTimerAttached) {
        m_resetTimer.setPeriodic(false);
        m_resetTimer.setPeriod(ResetSeconds);
        m_resetTimer.setHandler(MsgHandler::bind<&TModule_TOrb_PanTilt_86420370::OnResetTimer>(this));
        m_resetTimer.attach(*this);
        m_resetTimerAttached = true;
    }
    return HandlerDone;
}

// --- Reset ---------------------------------------------------------------------

const TModule_TOrb_PanTilt_86420370::ResetAction TModule_TOrb_PanTilt_86420370::ResetSteps[7] = {
    &TModule_TOrb_PanTilt_86420370::ResetStop,          // 0
    &TModule_TOrb_PanTilt_86420370::ResetRun,           // 1: reset run, drives on
    &TModule_TOrb_PanTilt_86420370::ResetTakePositions, // 2: positions taken, centre or stay
    &TModule_TOrb_PanTilt_86420370::ResetWaitMoved,     // 3: until the centring move ends
    &TModule_TOrb_PanTilt_86420370::ResetMoveBack,      // 4: back to the reset positions
    &TModule_TOrb_PanTilt_86420370::ResetWaitMoved,     // 5: until that move ends
    &TModule_TOrb_PanTilt_86420370::ResetEnd,           // 6
};

// Only notes the request; the reset itself starts in OnResetTimer. Other reset types are ignored,
// and a request that arrives in safety state 2 or 3 is dropped, not kept for later.
void TModule_TOrb_PanTilt_86420370::OnReset(const ResetMotorsCtrlMsg& msg)
{
    if (msg.m_ResetType != 4 && msg.m_ResetType != 5) return;
    if (m_safetyState == 2 || m_safetyState == 3) return;
    m_resetRequest = true;
    if (m_resetTimerAttached) m_resetTimer.start();
}

// True while a request is noted, a step is running or the handshake is still open, which are the
// three reasons to keep ticking.
bool TModule_TOrb_PanTilt_86420370::ResetWanted() const
{
    return m_resetRequest || m_resetStep != 0 || m_reset.Pending();
}

// Restarts the one-shot timer if there is still work. The state handlers call it as well, so a
// handshake that becomes pending without a message to OnReset also gets its ticks.
void TModule_TOrb_PanTilt_86420370::KeepResetTimer()
{
    if (m_resetTimerAttached && ResetWanted() && !m_resetTimer.isActive()) m_resetTimer.start();
}

void TModule_TOrb_PanTilt_86420370::StartReset()
{
    m_resetRequest = false;
    m_reset.Restart();
    m_feedbackSwitchedOff = false;
    // While encoder data is pending no step is entered and the motors get no run code; with
    // m_resetStep at 0 only the handshake is left to complete.
    if (m_encoderPending == 0) {
        SetFeedback(true);
        m_resetStep = 1;
    }
}

// One tick either starts a reset or runs one step. A new request goes first, so with encoder data
// present it restarts a running reset at step 1. From idle, the first tick sets step 1, the second
// sends the run codes and the third begins to wait for the motors.
void TModule_TOrb_PanTilt_86420370::OnResetTimer(const TimingMsg&)
{
    if (m_resetRequest) {
        StartReset();
    } else if (m_resetStep >= 0 && m_resetStep < 7) {
        const ResetAction action = ResetSteps[m_resetStep];
        // The step functions return the next step. m_resetStep keeps the current one during the
        // call, and ResetWaitMoved depends on that.
        m_resetStep = (this->*action)();
    }
    // Comes after the step so that a reset which has just reached step 0 can be reported in the
    // same tick, before the test below decides whether to stop the timer.
    ResetHandshake();
    if (m_resetStep == 0 && !m_resetRequest && !m_reset.Pending()) {
        m_resetTimer.stop();
        return;
    }
    KeepResetTimer();
}

int TModule_TOrb_PanTilt_86420370::ResetStop()
{
    m_resetTimer.stop();
    return 0;
}

int TModule_TOrb_PanTilt_86420370::ResetRun()
{
    for (TResource_Motor* motor : {m_pan, m_tilt}) {
        if (motor != nullptr) motor->SetRunCode();
    }
    // Cleared with each run code, so ResetTakePositions cannot take an earlier reset for this one.
    m_resetSeenRunning = false;
    m_resetStartTicks = 0;
    return 2;
}

// Waits for the node's reset to end, then takes the measured positions as the new starting point.
// It returns 2 to wait, 3 after starting the centring move and 0 when the reset is over.
int TModule_TOrb_PanTilt_86420370::ResetTakePositions()
{
    if (m_pan == nullptr || m_tilt == nullptr) return 0;
    // The node reports its reset running a status poll or two after the run code: the
    // reset is over only once it was seen running and has finished.
    if (m_pan->BusyHold() != 0 || m_tilt->BusyHold() != 0) m_resetSeenRunning = true;
    if (IsMotorBusy(m_pan) || IsMotorBusy(m_tilt)) return 2;
    // Limits the wait for a reset that was never seen running: calls 1 to 19 return 2, and the
    // twentieth goes on. The counter does not advance once the reset has been seen.
    if (!m_resetSeenRunning && ++m_resetStartTicks < ResetStartTicks) return 2;
    // Two silent motors (or none reporting yet) give nothing worth moving to.
    const uint16_t panStatus = m_pan->GetStatus();
    const uint16_t tiltStatus = m_tilt->GetStatus();
    // One motor without a status is enough to give up, whereas the silent bit ends the reset only
    // if both motors show it. NoStatus has that bit set too, so it needs this test of its own.
    if (panStatus == NoStatus || tiltStatus == NoStatus) return 0;
    if ((panStatus & SilentBit) != 0 && (tiltStatus & SilentBit) != 0) return 0;
    m_resetPan = ToPercent(PanScaling, m_pan->FeedbackPosition());
    m_resetTilt = ToPercent(TiltScaling, m_tilt->FeedbackPosition());
    m_pan->SetPosition(m_resetPan);
    m_tilt->SetPosition(m_resetTilt);
    // Replaces the samples from before the reset, which would otherwise pull the mean away from
    // the new position.
    m_panAverage.Fill(m_resetPan);
    m_tiltAverage.Fill(m_resetTilt);
    ResetSettingsConfMsg settings;
    TheDatabase.getLatest(settings);
    const bool centre = settings.m_MoveOnReset != 0;
    PanTiltCtrlMsg latest;
    TheDatabase.getLatest(latest);
    if (centre) {
        latest.pan = PositionRecord(latest.pan, ResetCentre, ResetMoveTime);
        latest.tilt = PositionRecord(latest.tilt, ResetCentre, ResetMoveTime);
        // The reset holds the axes, so it moves them itself; the message tells the rest.
        m_pan->ApplyEffectAxis(latest.pan);
        m_tilt->ApplyEffectAxis(latest.tilt);
    } else {
        // Without centring the message asks for the position just measured, so it does not send
        // the axes back to the target from before the reset.
        latest.pan = PositionRecord(latest.pan, m_resetPan, latest.pan.speed);
        latest.tilt = PositionRecord(latest.tilt, m_resetTilt, latest.tilt.speed);
    }
    latest.post();
    return centre ? 3 : 0;
}

// Serves both waits by counting from the current step: 3 becomes 4 after centring, and 5 becomes 6
// after the way back. An absent motor counts as not moving.
int TModule_TOrb_PanTilt_86420370::ResetWaitMoved()
{
    const bool moving = (m_pan != nullptr && m_pan->MovingHold() != 0) || (m_tilt != nullptr && m_tilt->MovingHold() != 0);
    if (moving) return m_resetStep;
    return m_resetStep + 1;
}

// Returns to the positions measured before centring. The last records supply the remaining fields,
// and the motors are addressed directly because OnPanTilt is still held.
int TModule_TOrb_PanTilt_86420370::ResetMoveBack()
{
    if (m_pan != nullptr) m_pan->ApplyEffectAxis(PositionRecord(m_lastPan, m_resetPan, ResetReturnTime));
    if (m_tilt != nullptr) m_tilt->ApplyEffectAxis(PositionRecord(m_lastTilt, m_resetTilt, ResetReturnTime));
    return 5;
}

int TModule_TOrb_PanTilt_86420370::ResetEnd() { return 0; }

// Reports this group as finished once it is being waited for, no step is running and no motor is
// still unready. It is repeated from the timer and from OnMainsStartMotors until that holds.
void TModule_TOrb_PanTilt_86420370::ResetHandshake()
{
    if (!m_reset.AwaitsFinish(ResetGroup)) return;
    TResource_Motor* const motors[2] = {m_pan, m_tilt};
    if (m_resetStep != 0 || AnyMotorNotReady(motors, 2)) return;
    m_reset.Finish(ResetGroup);
}

// --- Module states -------------------------------------------------------------

int TModule_TOrb_PanTilt_86420370::OnCommonInitialization(bool first)
{
    if (first) m_reset.Cancel();
    return HandlerDone;
}

int TModule_TOrb_PanTilt_86420370::OnMainsInitialization(bool first)
{
    if (first) {
        PanTiltSettingConfMsg setting;
        TheDatabase.getLatest(setting);
        m_speedMode = std::clamp(setting.m_PTSpeed, 0, SpeedModes - 1);
        PanTiltSpeedCtrlMsg speed;
        TheDatabase.getLatest(speed);
        // Posts the clamped mode, so the speed message in circulation agrees with the mode used
        // here.
        speed.m_PTSpeed = m_speedMode;
        speed.post();
        PanTiltCtrlMsg latest;
        TheDatabase.getLatest(latest);
        // Gives OnGlobal and ResetMoveBack a target to work from before OnPanTilt has applied its
        // first message.
        m_lastPan = latest.pan;
        m_lastTilt = latest.tilt;
        PanTiltSafetyCtrlMsg safety;
        TheDatabase.getLatest(safety);
        m_safetyState = safety.state;
    }
    return HandlerDone;
}

int TModule_TOrb_PanTilt_86420370::OnMainsStartMotors(bool first)
{
    if (first) {
        PanTiltCalConfMsg calibration;
        TheDatabase.getLatest(calibration);
        // Must come before ConfigureModule, which compares the EEPROM entries with these values
        // and would otherwise judge them against old ones.
        TheDatabase.getLatest(m_encoder);
        GlobalPanTiltCtrlMsg global;
        TheDatabase.getLatest(global);
        m_maxSpeed = global.m_maxSpeed;
        m_tracking = global.m_tracking;
        m_blackOut = global.m_blackOut;
        m_panOffset = calibration.pan.offset;
        m_tiltOffset = calibration.tilt.offset;
        ConfigureModule();
        // Posted after ConfigureModule because the stored calibration may have replaced the
        // offsets; the message then carries the values in use.
        PanTiltCalCtrlMsg offsets;
        TheDatabase.getLatest(offsets);
        offsets.pan.offset = static_cast<float>(m_panOffset);
        offsets.tilt.offset = static_cast<float>(m_tiltOffset);
        offsets.post();
        BindHandlers();
    }
    // Done on every pass, not just the first, since a reset can go on over many passes of this
    // state.
    KeepResetTimer();
    ResetHandshake();
    return HandlerDone;
}

int TModule_TOrb_PanTilt_86420370::OnMainsAttachAndRun(bool first)
{
    if (first) {
        ApplyLatest();
        if (!m_timerAttached) {
            m_statusTimer.setPeriodic(false);
            m_statusTimer.setPeriod(StatusSeconds);
            m_statusTimer.setHandler(MsgHandler::bind<&TModule_TOrb_PanTilt_86420370::OnStatusTimer>(this));
            m_statusTimer.attach(*this);
            m_timerAttached = true;
        }
        BindHandlers();
    }
    // The one-shot status timer is started again on whichever pass finds it expired, so polls are
    // at least a second apart and end when this state is no longer run.
    if (!m_statusTimer.isActive()) m_statusTimer.start();
    KeepResetTimer();
    return HandlerDone;
}

