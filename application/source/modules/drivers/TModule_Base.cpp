/*
 * Shared machinery for module drivers: it builds requirement trees, keeps the module EEPROM
 * consistent and turns motor status into errors. CheckModuleIdentity has to run before the mains
 * initialization state is entered, because it may set bit 0 of m_eepromUpdated, which
 * RebootAfterEepromUpdate reads there once. A file-wide flag lets one driver carry out that
 * restart for all of them. Calibration values travel from EEPROM entries into working values and a
 * message, and absent entries are filled from the working values. The state handlers here are
 * defaults that report done at once, apart from the restart.
 */
#include "modules/drivers/TModule_Base.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include "framework/bus/GeneralMsg.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"
#include "modules/can/TResource_Eeprom.h"
#include "modules/motion/TResource_Motor.h"
#include "platform/Console.h"
#include "platform/Tasks.h"
#include "storage/devices/KD_cpu.h"

namespace {

constexpr int32_t ModuleTypeEntry = 1;
constexpr int32_t PartNumberEntry = 2;
constexpr int32_t CalibrationMarkerEntry = 0x800;
constexpr rtos::Value ProgressStep = 250000;  // microseconds between progress steps
constexpr rtos::Value WriteBackStep = 1000;

// Set by the first driver that restarts the controller after programming its EEPROM.
bool rebootStarted = false;

// Fails without touching *value when the entry is absent. The buffer starts zeroed, and the first
// byte ends up most significant: 0x12, 0x34 with bytes = 2 gives 0x1234.
bool ReadBigEndian(TResource_Eeprom* eeprom, int32_t id, int32_t bytes, uint32_t* value)
{
    uint8_t data[16] = {};
    int32_t length = 0;
    if (!eeprom->ReadEntry(id, data, &length, sizeof data, false)) return false;
    uint32_t result = 0;
    for (int32_t i = 0; i < bytes; ++i) result = result << 8 | data[i];
    *value = result;
    return true;
}

// Takes at most 4 bytes, the size of the buffer. For 0x1234 with bytes = 2 the shifts are 8 and
// then 0, which stores 0x12, 0x34, the order ReadBigEndian expects.
void WriteBigEndian(TResource_Eeprom* eeprom, int32_t id, int32_t bytes, uint32_t value)
{
    uint8_t data[4];
    for (int32_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
    eeprom->WriteEntry(id, data, bytes, false);
}

}  // namespace

TModule_Base::TModule_Base(TResourceTokenNode* tree, const char* name, int32_t uploadErrorId)
    : GeneralModule(name), m_tree(tree), m_uploadErrorId(uploadErrorId)
{
}

TModule_Base::~TModule_Base()
{
    // Before the tree goes: no handler of a driver that is half gone may run.
    unsubscribeAll();
    rtos::ConsolePrintf("Stoping running driver: %s\n", name());
    // The bindings are released while the nodes still exist, and only then is the tree deleted.
    // This object owns the tree, so nobody else may delete it.
    if (m_tree != nullptr) {
        TResourceTokenNode::Unbind(m_tree);
        delete m_tree;
        m_tree = nullptr;
    }
}

int TModule_Base::OnMainsValidateFirmware(bool first)
{
    // Done on entry only; later passes just report done. An id of 0 means the driver named no
    // upload error.
    if (first) {
        if (m_uploadErrorId != 0) ClearError(m_uploadErrorId);
        unsubscribeAll();
    }
    return HandlerDone;
}

int TModule_Base::OnBatteryValidateFirmware(bool) { return HandlerDone; }
int TModule_Base::OnMainsInitialization(bool first) { return RebootAfterEepromUpdate(first); }
int TModule_Base::OnBatteryInitialization(bool) { return HandlerDone; }
int TModule_Base::OnMainsStartMotors(bool) { return HandlerDone; }
int TModule_Base::OnBatteryRun(bool) { return HandlerDone; }

bool TModule_Base::IsCalibrationEqual(double a, double b)
{
    // Handles equal values first, since their difference of 0 would be the divisor below. 1.0 and
    // 1.00005 give a ratio of about 20001 and count as equal; 1.0 and 1.001 give about 1001 and do
    // not. Zero equals only zero, because against any other value the ratio is 1.
    if (a == b) return true;
    return std::max(std::fabs(a), std::fabs(b)) / std::fabs(a - b) > 10000.0;
}

int32_t TModule_Base::SelectSpeedMode(int32_t effectSpeed, int32_t panTiltSpeed)
{
    if (effectSpeed >= 1 && effectSpeed <= 3) return effectSpeed - 1;
    if (effectSpeed != 0) {
        rtos::ConsolePuts("WARNING: Effect speed mode is in an undefined state.\n");
        return 0;
    }
    // The pan/tilt speed already counts from 0, so unlike the effect speed it is passed on without
    // subtracting 1.
    if (panTiltSpeed >= 0 && panTiltSpeed <= 2) return panTiltSpeed;
    rtos::ConsolePuts("WARNING: Pan/Tilt is in an undefined state.\n");
    return 0;
}

TResourceTokenNode* TModule_Base::Node(TResourceToken* token, TResourceTokenNode* firstChild,
                                       TResourceTokenNode* next)
{
    return new TResourceTokenNode(firstChild, next, token);
}

TResourceTokenNode* TModule_Base::ModuleTree(TResourceToken* node, uint16_t moduleType, uint32_t partNumber,
                                             std::initializer_list<TResourceToken*> resources)
{
    // Built from the last resource to the first, because a node receives its next sibling at
    // construction. The chain then reads in list order, and an empty list leaves it null.
    TResourceTokenNode* siblings = nullptr;
    for (auto it = std::rbegin(resources); it != std::rend(resources); ++it) siblings = Node(*it, nullptr, siblings);
    // The module type and the part number are children of the EEPROM node, while the resources are
    // its siblings, so all of them hang below the module's node.
    TResourceTokenNode* eeprom =
        Node(new TResourceTokenEeprom_Internal(),
             Node(new TResourceToken_EepromToken_Module(moduleType), nullptr,
                  Node(new TResourceToken_EepromToken_PartNumber(partNumber))),
             siblings);
    return Node(new TResourceToken_Can(), Node(node, eeprom));
}

bool TModule_Base::ResetReport::AwaitsFinish(int32_t type)
{
    if (!m_requested) return false;
    if (m_posted) return true;
    m_posted = true;
    ResetMotorsStatMsg status;
    status.m_type = type;
    status.m_status = 1;
    status.post();
    return false;
}

void TModule_Base::ResetReport::Finish(int32_t type)
{
    // Both flags are cleared before the message goes out, so Pending is already false by then and
    // a new Request starts again from "running".
    Cancel();
    ResetMotorsStatMsg status;
    status.m_type = type;
    status.m_status = 2;
    status.post();
}

// Blocks the calling task for as long as Poll reports work, sleeping 1000 microseconds between
// polls.
void TModule_Base::WaitWrittenBack(TResource_Eeprom* eeprom)
{
    while (eeprom->Poll()) rtos::usleep(WriteBackStep);
}

// Part number first, then module type, because the outcome of the first decides whether a
// differing type may be overwritten. The flags collected on the way select between a restart, the
// defaulted error and nothing.
void TModule_Base::CheckModuleIdentity(TResource_Eeprom* internal, TResource_Eeprom* external, int32_t eepromErrorId,
                                       uint32_t partNumber, uint16_t moduleType, int32_t defaultedErrorId)
{
    if (internal == nullptr) {
        SetError(eepromErrorId);
        return;
    }
    internal->SetErrorId(eepromErrorId);
    // An invalid image ends the check here: nothing is compared or written, and this method raises
    // no error itself.
    if (!internal->IsValid()) return;

    bool placeholder = false;
    bool fresh = false;  // the module has no identity of its own yet
    bool foreign = false;
    bool written = false;
    bool typeWritten = false;
    uint32_t stored = 0;
    if (!ReadBigEndian(internal, PartNumberEntry, 4, &stored)) {
        WriteBigEndian(internal, PartNumberEntry, 4, partNumber);
        written = fresh = true;
    } else if (stored != partNumber) {
        if (stored == PlaceholderPartNumber) {
            WriteBigEndian(internal, PartNumberEntry, 4, partNumber);
            written = fresh = placeholder = true;
        } else {
            foreign = true;
        }
    }
    uint32_t type = 0;
    bool typePresent = ReadBigEndian(internal, ModuleTypeEntry, 2, &type);
    if (!typePresent || type != moduleType) {
        // A type that differs is replaced only when the part number was just written. Next to a
        // part number that was already there, it marks the module as foreign and stays.
        if (!typePresent || fresh) {
            WriteBigEndian(internal, ModuleTypeEntry, 2, moduleType);
            written = typeWritten = true;
            // Having to write the type as well rules out the restart path, so the defaulted error
            // is raised below.
            placeholder = false;
        } else {
            foreign = true;
        }
    }
    if (written) {
        // Calibration is dropped only when the type was written; programming the part number alone
        // keeps it.
        if (typeWritten) internal->DiscardCalibration();
        if (external != nullptr) RestoreExternalEeprom(internal, external);
        internal->writeRequested = 1;
        WaitWrittenBack(internal);
    }
    // A placeholder part number beside the right type sets the update bit, which leads to the
    // restart. A part number that was absent, or any foreign entry, raises the defaulted error
    // instead. While the EEPROM error is active, neither happens.
    if ((written || foreign) && !IsErrorActive(eepromErrorId)) {
        if (placeholder && !foreign) {
            m_eepromUpdated |= 1;
        } else {
            SetError(defaultedErrorId);
        }
    }
}

void TModule_Base::RestoreExternalEeprom(TResource_Eeprom* internal, TResource_Eeprom* external)
{
    if (!internal->IsValid() || !external->IsValid()) return;
    uint8_t a[16] = {};
    uint8_t b[16] = {};
    int32_t lengthA = 0;
    int32_t lengthB = 0;
    // The internal backups of type and part number must match the external EEPROM's own entries in
    // length and content. Otherwise the backups belong to another unit and nothing is copied.
    for (auto [backup, original] : {std::pair{0xB01, ModuleTypeEntry}, std::pair{0xB02, PartNumberEntry}}) {
        if (!internal->ReadEntry(backup, a, &lengthA, sizeof a, false) ||
            !external->ReadEntry(original, b, &lengthB, sizeof b, false) || lengthA != lengthB ||
            std::memcmp(a, b, static_cast<size_t>(std::min<int32_t>(lengthA, 16))) != 0) {
            return;
        }
    }
    std::vector<EepromEntry> entries;
    internal->GetEntries(&entries);
    bool restored = false;
    for (const EepromEntry& entry : entries) {
        if (entry.id < 0xB00) continue;
        // Two backup ranges map to different places: 0xB05 goes back to entry 5, and 0xC10 to
        // 0x810.
        int32_t id = entry.id < 0xC00 ? entry.id - 0xB00 : entry.id - 0x400;
        std::memset(b, 0, sizeof b);
        bool present = external->ReadEntry(id, b, &lengthB, sizeof b, false);
        if (present && lengthB == entry.length &&
            std::memcmp(b, entry.data, static_cast<size_t>(std::min<int32_t>(entry.length, 16))) == 0) {
            continue;
        }
        external->WriteEntry(id, entry.data, entry.length, false);
        restored = true;
    }
    // Write-back is requested only if an entry really changed, and it is not waited for here.
    if (restored) {
        external->writeRequested = 1;
        rtos::ConsolePuts("External eeprom restored\n");
    }
}

int TModule_Base::LoadCalibrationPair(TResource_Eeprom* eeprom, int32_t eepromErrorId, GeneralMsg& msg, int32_t firstId,
                                      float* firstField, double* firstValue, int32_t secondId, float* secondField,
                                      double* secondValue)
{
    int result = 0;
    bool changed = false;
    auto load = [&](int32_t id, float* field, double* value) {
        uint8_t bytes[16] = {};
        int32_t length = 0;
        if (eeprom->ReadEntry(id, bytes, &length, sizeof bytes, false)) {
            float stored = 0;
            // The float is stored in the controller's own byte order, unlike the big-endian
            // identity entries.
            std::memcpy(&stored, bytes, sizeof stored);
            if (length != static_cast<int32_t>(sizeof stored) || !std::isfinite(stored) ||
                std::fabs(stored) > CalibrationLimit) {
                rtos::ConsolePrintf("Calibration entry 0x%x of the module EEPROM is not valid\n", static_cast<unsigned>(id));
                SetError(eepromErrorId);
                return;
            }
            *value = stored;
            // The working value always takes the stored one, but the message field changes only
            // beyond the tolerance, so rounding differences cause no post.
            if (!IsCalibrationEqual(*field, stored)) {
                *field = stored;
                changed = true;
            }
        } else {
            // The entry is filled from the working value, not from the message field. Write-back
            // is not requested here; the result 1 tells the caller that the image changed.
            float working = static_cast<float>(*value);
            eeprom->WriteEntry(id, reinterpret_cast<const uint8_t*>(&working), sizeof working, false);
            result = 1;
        }
    };
    load(firstId, firstField, firstValue);
    if (secondId != 0 && secondField != nullptr && secondValue != nullptr) load(secondId, secondField, secondValue);
    // Posted once after both loads, so a single message carries both values.
    if (changed) msg.post();
    return result;
}

void TModule_Base::UpdateMotorError(uint16_t status, uint16_t* storedBits, int32_t errorId, uint16_t mask)
{
    if (status == 0xFFFF) return;
    // Only changes within the mask count. With mask 0x0C, stored 0x04 and status 0x08, both bits
    // changed and one is still set, so the error is raised and 0x08 is stored. It clears once no
    // masked bit is left. Bits outside the mask keep their stored value, so calls with different
    // masks can share one word.
    uint16_t changedBits = static_cast<uint16_t>((status ^ *storedBits) & mask);
    if (changedBits == 0) return;
    if ((status & mask) != 0) {
        SetError(errorId);
    } else {
        ClearError(errorId);
    }
    *storedBits = static_cast<uint16_t>((*storedBits & ~changedBits) | (status & changedBits));
}

bool TModule_Base::IsMotorBusy(const TResource_Motor* motor)
{
    return motor != nullptr && (motor->BusyHold() != 0 || motor->MovingHold() != 0);
}

bool TModule_Base::AnyMotorNotReady(TResource_Motor* const motors[], int count)
{
    for (int i = 0; i < count; ++i) {
        const TResource_Motor* motor = motors[i];
        // IsMotorBusy is false for a null motor, so GetStatus is reached only for a present one.
        if (IsMotorBusy(motor) && (motor->GetStatus() & 0x10) == 0) return true;
    }
    return false;
}

int TModule_Base::RebootAfterEepromUpdate(bool first)
{
    if (!first || !EepromUpdated() || rebootStarted) return HandlerDone;
    // Set before the loop, which sleeps for seconds, so that another driver entering this state
    // meanwhile does not start a second restart.
    rebootStarted = true;
    UiInfoCtrlMsg info;
    int32_t handle = UiInfoCtrlMsg::newHandle();
    // Steps of 5 from 0 to 100 make 21 posts, each followed by 0.25 s, so the reset comes after
    // about 5.25 s. All posts share one handle.
    for (int32_t progress = 0; progress <= 100; progress += 5) {
        info.set(EepromUpdatedText, progress, 1, handle);
        info.post();
        rtos::usleep(ProgressStep);
    }
    KD_cpu cpu("CpuDev");
    cpu.ProcessorReset();
    return HandlerDone;
}

bool TModule_Base::EnsureCalibrationMarker(TResource_Eeprom* eeprom, int32_t errorId)
{
    uint8_t data[16];
    int32_t length = 0;
    // Only the presence of the marker matters, not its content. False therefore means either
    // already present or failed, and the error tells the two apart.
    if (eeprom->ReadEntry(CalibrationMarkerEntry, data, &length, sizeof data, false)) return false;
    const uint8_t zero[2] = {0, 0};
    if (eeprom->WriteEntry(CalibrationMarkerEntry, zero, sizeof zero, false)) return true;
    SetError(errorId);
    return false;
}

void TModule_Base::ApplyGlobalValues(TResource_Motor* const motors[], int count, const GlobalEffectCtrlMsg& global)
{
    for (int i = 0; i < count; ++i) {
        if (motors[i] != nullptr) motors[i]->SetGlobalValues(global.m_maxSpeed, global.m_blackOut);
    }
}

void TModule_Base::SetMotorOffset(TResource_Motor* motor, double offset)
{
    if (motor == nullptr) return;
    // Reads the whole calibration and changes one field, so the motor's other calibration values
    // survive.
    MotorCalibration calibration = motor->Calibration();
    calibration.positionOffset = offset;
    motor->SetCalibration(calibration);
}

void TModule_Base::WriteCalibrationOffset(TResource_Eeprom* eeprom, int32_t id, double value)
{
    if (eeprom == nullptr || !eeprom->IsValid()) return;
    // Narrowed to float because LoadCalibrationPair accepts only 4-byte entries.
    const float stored = static_cast<float>(value);
    eeprom->WriteEntry(id, reinterpret_cast<const uint8_t*>(&stored), sizeof stored, false);
    eeprom->writeRequested = 1;
}

void TModule_Base::AdjustPair(TResource_Motor* first, TResource_Motor* second, double limit, double firstValue,
                              double secondValue)
{
    const std::pair<TResource_Motor*, double> blades[2] = {{first, firstValue}, {second, secondValue}};
    for (auto [blade, value] : blades) {
        if (blade == nullptr) continue;
        blade->SetAdjustMode(true, limit);
        blade->SetAdjustValue(value);
    }
}

void TModule_Base::KeepTimerRunning(Timer& timer, bool* attached, float seconds, const MsgHandler& handler)
{
    // The period and handler are taken on the first call only; later calls ignore both. The caller
    // keeps the flag, which must start false and belong to this one timer. As the timer does not
    // repeat, continued ticking needs another call after each expiry.
    if (!*attached) {
        timer.setPeriodic(false);
        timer.setPeriod(seconds);
        timer.setHandler(handler);
        timer.attach(*this);
        *attached = true;
    }
    if (!timer.isActive()) timer.start();
}
