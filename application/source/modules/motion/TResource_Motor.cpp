/*
 * Splits the work on an axis between its driver, whose calls change state and write node
 * registers, and Tick, which turns that state into frames. UpdateMotion leaves its result in
 * m_functionOutput, and SendSetpoint takes it from there through converters, range and calibration
 * to m_setpoint. Setters that change this shared state open a Suspended scope, and the pass counts
 * of m_suspension make up for the ticks held back. The calibration has to be set before Configure,
 * which converts limits and speeds with it, and Tick sends no set-point until Enable has run.
 */
#include "modules/motion/TResource_Motor.h"

#include <algorithm>
#include <cmath>

#include "modules/can/KDBus.h"
#include "modules/motion/motor/MotorTask.h"
#include "modules/motion/motor/TMotorConverter.h"

namespace {

// One slot per master group, shared by all motors. SetMaster fills a slot without taking a
// reference, so the destructor has to clear it.
TResource_Motor* masters[TResource_Motor::kMasterGroups] = {};

void Put16(uint8_t* data, uint16_t value)
{
    data[0] = static_cast<uint8_t>(value);
    data[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* data, uint32_t value)
{
    for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Profile values scaled into a register word: truncated, clamped to the word's
// range (not a number gives 0), so an odd calibration cannot overflow the cast.
int32_t Scaled(double value, int32_t minimum, int32_t maximum)
{
    // std::clamp would let a NaN through, and casting that to an integer is undefined.
    if (std::isnan(value)) return 0;
    return static_cast<int32_t>(std::clamp(value, static_cast<double>(minimum), static_cast<double>(maximum)));
}

uint16_t Unsigned16(double value)
{
    return static_cast<uint16_t>(Scaled(value, 0, UINT16_MAX));
}

uint16_t Signed16(double value)
{
    // Going through int16 keeps the two's complement pattern: -15.0 becomes 0xFFF1.
    return static_cast<uint16_t>(static_cast<int16_t>(Scaled(value, INT16_MIN, INT16_MAX)));
}

}  // namespace

// Scopes may nest: Configure holds one while SetDriveParameters and SetProfileParameters open
// their own.
TResource_Motor::Suspended::Suspended(TResource_Motor& motor) : m_motor(motor)
{
    m_motor.m_suspension.Suspend();
}

TResource_Motor::Suspended::~Suspended()
{
    m_motor.m_suspension.Resume();
}

TResource_Motor::TResource_Motor(uint32_t identifier, int32_t number) : TResource_Base(identifier), m_number(number)
{
    SetName("0x%07X - Motor%d resource", static_cast<unsigned>(identifier), static_cast<int>(number));
    // The motor task knows the motor from here on, but the base Tick moves nothing before Enable
    // sets m_started.
    MotorTask::GetInstance()->AddMotor(this);
}

TResource_Motor::~TResource_Motor()
{
    m_started = false;
    // Out of the motor task's table first: it must not tick a motor half destroyed.
    MotorTask::GetInstance()->RemoveMotor(this);
    RemoveStatusObserver();
    // A slot left pointing here would let a later FollowMaster take a destroyed motor.
    for (TResource_Motor*& master : masters) {
        if (master == this) master = nullptr;
    }
    // Gives back the reference taken in FollowMaster.
    if (m_master != nullptr) m_master->Release(0);
    // Frees the list entries only; the converters they point to belong to their owners.
    while (m_converters != nullptr) {
        OutputConverter* next = m_converters->next;
        delete m_converters;
        m_converters = next;
    }
}

// A negative id means no observer is registered. Resetting it lets Start and the destructor both
// call this in any state.
void TResource_Motor::RemoveStatusObserver()
{
    if (m_statusObserver >= 0 && Bus() != nullptr) Bus()->RemoveObserver(&m_statusObserver);
    m_statusObserver = -1;
}

void TResource_Motor::Start()
{
    RemoveStatusObserver();
    if (Bus() == nullptr) return;
    // The mask covers all 29 bits of an extended CAN identifier, so only this motor's own status
    // frame matches.
    Bus()->AddObserver(m_identifier | MotorCommand::Status, 0x1FFFFFFF,
                       CanObserverCallback::bind<&TResource_Motor::OnStatusFrame>(this), &m_statusObserver);
}

void TResource_Motor::Tick(bool)
{
    // Comes before the activity test, so the feedback also ticks while the motor is disabled,
    // unclaimed or frozen.
    m_feedback.Tick();
    if (!IsActive()) return;
    // While a driver call holds the motor suspended the tick ends here; the pass counts below
    // catch it up later.
    if (!m_suspension.BeginTick()) return;
    UpdateMotion();
    SendSetpoint(false);
}

void TResource_Motor::UpdateMotion()
{
    // More than one pass after a suspension steps the motion through the missed ticks, so the
    // movement keeps its timing.
    const uint16_t passes = m_suspension.MotionPasses();
    for (uint16_t pass = 0; pass < passes; ++pass) {
        m_motion.Step();
        // The function works on the position the motion has just reached and may lead it outside
        // the axis's bounds, hence the bounding of its output.
        m_functionOutput = m_motion.Bound(m_function.Step(m_motion.Position()));
    }
}

double TResource_Motor::Converted(double value) const
{
    // New entries go in at the head, so with A added before B the result is A(B(value)). A null
    // converter or callback in an entry is skipped.
    for (const OutputConverter* entry = m_converters; entry != nullptr; entry = entry->next) {
        if (entry->converter != nullptr) value = entry->converter->Convert(value);
        if (!entry->callback.null()) value = entry->callback(value);
    }
    return value;
}

void TResource_Motor::SendSetpoint(bool suppress)
{
    // Counted apart from the motion passes. Each pass here starts from the same m_functionOutput,
    // the one UpdateMotion left last.
    const uint16_t passes = m_suspension.TakeSetpointPasses();
    for (uint16_t pass = 0; pass < passes; ++pass) {
        const double value = Converted(m_functionOutput);
        // With manual output the final position comes from SetDirectOutput, and the control word
        // stays as the last automatic pass left it.
        if (!m_manualOutput) {
            m_finalPosition = m_range.Map(value, m_motion.WrapPeriod(), m_motion.Endless());
            m_controlWord = m_motion.Flags();
        }
        if (Bus() == nullptr || suppress) continue;
        int64_t sent = 0;
        bool changed = false;
        // The offset is in position units and is added before scaling: position 10 with offset 2
        // and 100 steps per unit gives 1200 steps.
        const double steps = (m_finalPosition + m_calibration.positionOffset) * m_calibration.stepsPerUnit;
        // A value that Next turns down produces no frame in this pass.
        if (!m_setpoint.Next(steps, (m_controlWord & MotorSetpoint::kEndless) != 0, &sent, &changed)) continue;
        // Set before the frame is sent, so the node's answer to it cannot come in ahead of the
        // hold.
        if (changed) m_feedback.HoldMoving();
        uint8_t data[8];
        EncodeSetpoint(sent, m_controlWord, data);
        Bus()->Send(m_identifier | MotorCommand::Setpoint, data, sizeof data);
    }
}

void TResource_Motor::RequestStatus()
{
    // Unlike IsActive this leaves out m_frozen: a frozen motor is still asked for its status.
    if (!IsEnabled() || !IsClaimed() || !m_started || Bus() == nullptr) return;
    const uint8_t request[1] = {1};
    Bus()->Send(m_identifier | MotorCommand::StatusRequest, request, sizeof request);
}

void TResource_Motor::OnStatusFrame(const CanFrame& frame)
{
    MotorFeedback::Report report{};
    // The owner hears only of frames the feedback accepts; the report is filled by that same call.
    if (m_feedback.OnStatus(frame.data, frame.length, m_calibration, &report) && !m_feedbackCallback.null()) {
        m_feedbackCallback(report.position, report.busy, report.moving);
    }
}

bool TResource_Motor::WriteWord(uint32_t command, const uint8_t* data, uint32_t length)
{
    // The last argument asks for a verified write. Disable, SetEncoderSetup's offset and
    // SetPositionFeedback pass false instead.
    return WriteRegister(command, data, length, true);
}

void TResource_Motor::Configure(const MotorSpeedRecord& speed, const MotorAxisScaling& scaling,
                                const MotorProfileRecord& profile, const MotorDriveRecord& drive,
                                const MotorRangeFunctionRecord& range, const MotorSpeedPercent& speedPercent,
                                const TMotorConverter* converter)
{
    // Held to the end, so no tick runs on a mixture of old and new records while the registers are
    // written.
    Suspended suspended(*this);
    m_speedRecord = speed;
    m_rangeFunction = range;
    m_speedPercent = speedPercent;
    m_profile = profile;
    uint8_t none[1] = {};
    // A read of zero bytes: the access itself is what counts, and no data comes back.
    ReadRegister(MotorCommand::ConfigureTrigger, none, 0);
    uint8_t rates[4];
    // Rates 100 and 666 go out as 64 00 9A 02.
    Put16(rates, kTickRate);
    Put16(rates + 2, kSecondRate);
    WriteWord(MotorCommand::Rates, rates, sizeof rates);
    m_motion.SetSpeedRecord(m_speedRecord);
    m_motion.SetSpeedPercent(EffectiveSpeedPercent(), m_speedPercent.directPosition);
    // A function still running was selected with the earlier range record; the next
    // ApplyEffectAxis selects one with the new record.
    m_function.Stop();
    m_range.inputMinimum = scaling.inputMinimum;
    m_range.inputMaximum = scaling.inputMaximum;
    m_range.outputMinimum = scaling.outputMinimum;
    m_range.outputMaximum = scaling.outputMaximum;
    m_range.converter = converter;
    // The input range may run downwards, but std::clamp needs low <= high. An input of 100 to 0
    // with present bounds -20 and 80 gives bounds 0 and 80.
    const double low = std::min(scaling.inputMinimum, scaling.inputMaximum);
    const double high = std::max(scaling.inputMinimum, scaling.inputMaximum);
    m_motion.SetBounds(std::clamp(m_motion.Minimum(), low, high), std::clamp(m_motion.Maximum(), low, high));
    SetDriveParameters(drive);
    SetProfileParameters(profile);
}

// Changes only the conversion on this side. Limits and speeds already written to the node, and the
// step limits in m_setpoint, keep the old scale until SetDriveParameters runs again.
void TResource_Motor::SetCalibration(const MotorCalibration& calibration)
{
    Suspended suspended(*this);
    m_calibration = calibration;
}

void TResource_Motor::SetSpeedParameters(const MotorSpeedRecord& speed)
{
    Suspended suspended(*this);
    m_speedRecord = speed;
    m_motion.SetSpeedRecord(m_speedRecord);
}

void TResource_Motor::SetSpeedPercent(const MotorSpeedPercent& speedPercent)
{
    Suspended suspended(*this);
    m_speedPercent = speedPercent;
    m_motion.SetSpeedPercent(EffectiveSpeedPercent(), m_speedPercent.directPosition);
}

float TResource_Motor::EffectiveSpeedPercent() const
{
    // Compared as floats: a value that is not a number leaves the driver's speed.
    const float limit = m_globalMaxSpeed < 0.0f ? 0.0f : m_globalMaxSpeed < 100.0f ? m_globalMaxSpeed : 100.0f;
    // The global limit scales the driver's percent rather than capping it: 80 with a limit of 50
    // gives 40.
    return m_speedPercent.percent * limit / 100.0f;
}

void TResource_Motor::SetGlobalValues(float maxSpeed, int32_t blackOut)
{
    Suspended suspended(*this);
    // A NaN means no limit. Other values are stored as given and clamped only in
    // EffectiveSpeedPercent, so GlobalMaxSpeed can return 150.
    m_globalMaxSpeed = std::isnan(maxSpeed) ? 100.0f : maxSpeed;
    m_globalBlackOut = blackOut;
    m_motion.SetSpeedPercent(EffectiveSpeedPercent(), m_speedPercent.directPosition);
}

// Limit and value share one eight-byte register, so a change of either sends both, the other one
// from its field.
bool TResource_Motor::WriteAdjustValues()
{
    uint8_t values[8];
    Put32(values, m_calibration.ToRegister(m_adjustLimit).whole);
    Put32(values + 4, m_calibration.ToRegister(m_adjustValue).whole);
    return WriteWord(MotorCommand::AdjustValues, values, sizeof values);
}

bool TResource_Motor::SetAdjustMode(bool on, double limit)
{
    m_adjustMode = on;
    m_adjustLimit = limit;
    // The limit is written before the mode, so the node has it when the mode changes. A failure
    // here does not skip the mode write, but makes the result false.
    const bool ok = WriteAdjustValues();
    const uint8_t mode[1] = {static_cast<uint8_t>(on ? 1 : 0)};
    return WriteWord(MotorCommand::AdjustMode, mode, sizeof mode) && ok;
}

bool TResource_Motor::SetAdjustValue(double value)
{
    m_adjustValue = value;
    return WriteAdjustValues();
}

void TResource_Motor::SetRange(const MotorRangeFunctionRecord& range)
{
    Suspended suspended(*this);
    // Only stored: it takes effect when ApplyEffectAxis next selects a function.
    m_rangeFunction = range;
}

bool TResource_Motor::SetDriveParameters(const MotorDriveRecord& drive)
{
    int64_t wrap = 0;
    ToFixedSteps(drive.wrapRange * m_calibration.stepsPerUnit, &wrap);
    {
        // This scope covers just the step limits, so a direct call does not hold the motor during
        // the bus writes below.
        Suspended suspended(*this);
        m_setpoint.SetStepLimits(m_calibration.StepLimit(drive.minimumPosition),
                                 m_calibration.StepLimit(drive.maximumPosition), wrap);
    }
    bool ok = true;
    uint8_t limits[8];
    Put32(limits, m_calibration.ToRegister(drive.minimumPosition).whole);
    Put32(limits + 4, m_calibration.ToRegister(drive.maximumPosition).whole);
    // The write stands left of && so that it runs even after an earlier failure; ok then reports
    // whether all of them succeeded.
    ok = WriteWord(MotorCommand::Limits, limits, sizeof limits) && ok;
    uint8_t speeds[8];
    Put32(speeds, m_calibration.Speed(drive.speed));
    Put32(speeds + 4, m_calibration.Acceleration(drive.acceleration));
    ok = WriteWord(MotorCommand::SpeedAcceleration, speeds, sizeof speeds) && ok;
    uint8_t range[6];
    // The wrap is in 48.16 steps: 1000.5 steps go out as whole part 1000 and fraction 0x8000.
    Put32(range, static_cast<uint32_t>(wrap >> 16));
    Put16(range + 4, static_cast<uint16_t>(wrap & 0xFFFF));
    ok = WriteWord(MotorCommand::WrapRange, range, sizeof range) && ok;
    if (drive.secondSpeed > 0.0) {
        uint8_t second[4];
        Put32(second, m_calibration.Speed(drive.secondSpeed));
        ok = WriteWord(MotorCommand::SecondSpeed, second, sizeof second) && ok;
    }
    return ok;
}

bool TResource_Motor::SetProfileParameters(const MotorProfileRecord& profile)
{
    {
        Suspended suspended(*this);
        m_profile = profile;
    }
    bool ok = true;
    const uint8_t first[4] = {profile.first, profile.last[0], profile.last[1], profile.last[2]};
    ok = WriteWord(MotorCommand::Profile1, first, sizeof first) && ok;
    // The last two bytes are reserved for the node and sent as zeros.
    uint8_t second[6] = {};
    // 0.25 is sent as 2500; anything from 6.5535 up is sent as 65535, and negative values as 0.
    Put16(second, Unsigned16(profile.values[0] * 10000.0));
    Put16(second + 2, Unsigned16(profile.values[1] * 10000.0));
    ok = WriteWord(MotorCommand::Profile2, second, sizeof second) && ok;
    uint8_t third[8];
    // These three words are signed, each with its own scale: -1.5 in values[2] becomes -15, while
    // values[4] is sent unscaled.
    Put16(third, Signed16(profile.values[2] * 10.0));
    Put16(third + 2, Signed16(profile.values[3] * 10000.0));
    Put16(third + 4, Signed16(profile.values[4]));
    Put16(third + 6, profile.word);
    ok = WriteWord(MotorCommand::Profile3, third, sizeof third) && ok;
    return ok;
}

void TResource_Motor::ApplyEffectAxis(const EffectAxis& axis)
{
    Suspended suspended(*this);
    // The motion takes the record first, and the moving hold is set only if it reports so; the
    // function then selects from the same record with the range last stored.
    if (m_motion.ApplyAxis(axis)) m_feedback.HoldMoving();
    m_function.Select(axis, m_rangeFunction);
}

bool TResource_Motor::Enable()
{
    const uint8_t on[1] = {1};
    const bool ok = WriteWord(MotorCommand::Enable, on, sizeof on);
    // Set after the write, so on a first enable the node gets the command ahead of any set-point
    // from Tick. It is set whatever the write returned; the result only tells whether the write
    // succeeded.
    m_started = true;
    return ok;
}

bool TResource_Motor::Disable()
{
    // The reverse order of Enable: ticks stop producing set-points before the node is told to
    // switch off.
    m_started = false;
    const uint8_t off[1] = {0};
    return WriteRegister(MotorCommand::Enable, off, sizeof off, false);
}

bool TResource_Motor::SetRunCode(bool trigger, uint8_t code)
{
    // Held before the code is written, so the hold is in place by the time the node can react to
    // it.
    m_feedback.HoldBusy();
    const uint8_t data[1] = {code};
    bool ok = WriteWord(MotorCommand::RunCode, data, sizeof data);
    if (trigger) {
        uint8_t none[1] = {};
        // Another zero-byte read used as a trigger; it must follow the write of the code it sets
        // off.
        ReadRegister(MotorCommand::RunCodeTrigger, none, 0);
    }
    // Enable stands first so that it runs even when writing the code failed.
    return Enable() && ok;
}

bool TResource_Motor::SetOutputMode(uint8_t mode)
{
    const uint8_t data[2] = {1, mode};
    return WriteWord(MotorCommand::OutputMode, data, sizeof data);
}

bool TResource_Motor::SetOutputModeOff()
{
    // Off is a single 0 byte, whereas switching on takes two, a 1 and the mode.
    const uint8_t data[1] = {0};
    return WriteWord(MotorCommand::OutputMode, data, sizeof data);
}

void TResource_Motor::SetPosition(double position)
{
    Suspended suspended(*this);
    m_motion.SetPosition(position);
}

void TResource_Motor::SetDirectOutput(double position)
{
    // Ignored unless manual output is on. The value skips converters and range, but SendSetpoint
    // still applies the calibration's offset and scale.
    if (m_manualOutput) m_finalPosition = position;
}

void TResource_Motor::AddOutputConverter(MotorValueCallback callback)
{
    Suspended suspended(*this);
    // Callbacks are not checked for duplicates: one added twice runs twice.
    m_converters = new OutputConverter{nullptr, callback, m_converters};
}

void TResource_Motor::AddOutputConverter(const TMotorConverter* converter)
{
    for (const OutputConverter* entry = m_converters; entry != nullptr; entry = entry->next) {
        // A converter already in the list keeps its place; adding it again does not make it the
        // newest.
        if (entry->converter == converter) return;
    }
    Suspended suspended(*this);
    m_converters = new OutputConverter{converter, MotorValueCallback{}, m_converters};
}

void TResource_Motor::RemoveOutputConverter(const TMotorConverter* converter)
{
    Suspended suspended(*this);
    // Walks the pointers that lead to the entries, so unlinking the head needs no case of its own.
    // Only the list entry is deleted, not the converter.
    for (OutputConverter** link = &m_converters; *link != nullptr; link = &(*link)->next) {
        if ((*link)->converter == converter) {
            OutputConverter* gone = *link;
            *link = gone->next;
            delete gone;
            return;
        }
    }
}

bool TResource_Motor::ReadAbsoluteEncoder(uint16_t* value)
{
    uint8_t data[2] = {};
    const bool ok = ReadRegister(MotorCommand::AbsoluteEncoder, data, sizeof data);
    *value = static_cast<uint16_t>(data[0] | data[1] << 8);
    return ok;
}

bool TResource_Motor::SetEncoderSetup(const MotorEncoderSetup& setup)
{
    const uint8_t offset[2] = {static_cast<uint8_t>(setup.offset), static_cast<uint8_t>(setup.offset >> 8)};
    bool ok = WriteRegister(MotorCommand::EncoderOffset, offset, sizeof offset, false);
    const uint8_t pwm[1] = {setup.pwmAdjust};
    ok = WriteWord(MotorCommand::PwmAdjust, pwm, sizeof pwm) && ok;
    for (int i = 0; i < MotorEncoderSetup::Blocks; ++i) {
        // Block 0 goes to 0x0D2 and block 3 to 0x0D8, just below the offset register at 0x0DA.
        ok = WriteWord(MotorCommand::EncoderBlock + 2 * static_cast<uint32_t>(i), setup.blocks[i],
                       MotorEncoderSetup::BlockBytes) && ok;
    }
    return ok;
}

bool TResource_Motor::ReadEncoderBlocks(MotorEncoderSetup* setup)
{
    bool ok = true;
    for (int i = 0; i < MotorEncoderSetup::Blocks; ++i) {
        // The read side is one above the write side: block 3 comes from 0x0D9. A failed block does
        // not stop the reading of the others.
        ok = ReadRegister(MotorCommand::EncoderBlock + 2 * static_cast<uint32_t>(i) + 1, setup->blocks[i],
                          MotorEncoderSetup::BlockBytes) && ok;
    }
    return ok;
}

bool TResource_Motor::SetPositionFeedback(bool on)
{
    const uint8_t data[2] = {static_cast<uint8_t>(on ? 1 : 0), 0};
    return WriteRegister(MotorCommand::PositionFeedback, data, sizeof data, false);
}

void TResource_Motor::SetMaster(int group)
{
    // Replaces the group's earlier master, but motors already following that one stay with it
    // until they call FollowMaster again.
    if (group >= 0 && group < kMasterGroups) masters[group] = this;
}

bool TResource_Motor::FollowMaster(int group)
{
    // The group needs a master first, and a motor cannot follow itself; in these cases the present
    // master is kept.
    if (group < 0 || group >= kMasterGroups || masters[group] == nullptr || masters[group] == this) return false;
    Suspended suspended(*this);
    if (m_master != nullptr) m_master->Release(0);
    m_master = masters[group];
    // The reference holds the master while m_function follows the generator inside it.
    m_master->AddRef();
    m_function.Follow(&m_master->m_function);
    return true;
}
