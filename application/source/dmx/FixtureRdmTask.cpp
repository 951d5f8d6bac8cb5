/*
 * Keeps the fixture's settings and the RDM responder's parameter store in step, in both
 * directions. Entering the running state fills the store from the latest messages, subscribes to
 * the messages that can change it, and reports the errors already active. An accepted SET arrives
 * in OnParameterChanged, which marks the entry as pending and posts an event; OnRdmEvent then
 * reads the store, posts the message that holds the setting and clears the mark. In the other
 * direction the message handlers write to the store, but leave a pending entry alone so that an
 * older value cannot replace a SET still waiting to be applied. Sensor readings, lamp state and
 * errors flow only towards the responder.
 */
#include "dmx/FixtureRdmTask.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "dmx/rdm/RdmEntryTable.h"
#include "framework/errors/ErrorList.h"
#include "framework/bus/GeneralObserver.h"
#include "framework/bus/MsgDatabase.h"
#include "framework/util/SVNInfo.h"
#include "messages/ConfMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/SettingField.h"
#include "messages/SettingsDefaults.h"
#include "messages/StorMsgs.h"
#include "platform/Tasks.h"
#include "storage/devices/KD_cpu.h"
#include "ui/text/TextTable.h"

using namespace rdm;

using msgdb::latest;

namespace {

// The DMX settings reach the ports through the decoder; a change posted at once after
// the acknowledgement would overtake the response on the line.
constexpr rtos::Value DmxSettingDelayMicroseconds = 2200;
constexpr rtos::Value RestartDelaySeconds = 2;
constexpr uint32_t ResetAllModules = 5;
// Error codes up to and including this one are reported to the controller as warnings, higher ones
// as errors; see onError.
constexpr uint32_t LastWarning = ErrorId::LastWarning;

// Sequence types of the sequence player.
constexpr int32_t SequenceIdentify = 5;
constexpr int32_t SequenceTestAll = 2;
constexpr int32_t SequenceTestEffects = 4;
constexpr int32_t SequenceTestPanTilt = 3;

// Text ids of the text table.
constexpr uint32_t TextModelDescription = 829;
constexpr uint32_t TextManufacturer = 830;
constexpr uint32_t TextBasic = 833;
constexpr uint32_t TextExtended = 834;
// Slot texts have consecutive ids: the 18 basic slots take 835 to 852, so the extended list begins
// at 853. A slot added to one list shifts the ids after it.
constexpr uint32_t TextFirstBasicSlot = 835;
constexpr uint32_t TextFirstExtendedSlot = 853;
// Three consecutive ids, 905 to 907; the texts of the maker settings follow from 908.
constexpr uint32_t TextFirstSelfTest = 905;

// The DMX mode as a controller sees it: the number of slots used, the personality number counted
// from 1, and how many personalities there are.
struct Personality {
    uint32_t footprint;
    uint8_t current;
    uint8_t count;
};

// Mode 0 is decided first, so m_dmxFourRay has no effect there: 18 slots, personality 1 of 2. In
// another mode the flag chooses between 24 slots as 2 of 2 and 29 slots as 1 of 1.
Personality personalityOf(const ComDmxConfMsg& dmx)
{
    if (dmx.m_mode == 0) {
        return {18, 1, 2};
    }
    return dmx.m_dmxFourRay == 0 ? Personality{24, 2, 2} : Personality{29, 1, 1};
}

// The numbering of 1 and 2 is swapped between the setting and RDM: setting 1 shows as 2, setting 2
// as 1. The EntryLampOnMode case of OnRdmEvent holds the inverse, so the two must change together.
uint8_t lampOnModeOf(int32_t autoLampOn)
{
    return autoLampOn == 0 ? 0 : autoLampOn == 1 ? 2 : 1;
}

// Automatic orientation wins over the stored one and shows as 2. Otherwise orientations 0 and 1
// both show as 0 and the rest as 1; OnRdmEvent writes back 0 or 2, which read here as 0 and 1
// again.
uint8_t displayInvertOf(const DisplayCtrlMsg& msg)
{
    if (msg.m_autoOrientation != 0) {
        return 2;
    }
    return msg.m_displayOrientation == 0 || msg.m_displayOrientation == 1 ? 0 : 1;
}

uint32_t textLength(const char* text) { return text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text)); }

// Gives an empty string for an id without text, so callers can measure and copy the result without
// a null check.
const char* tableText(uint32_t id)
{
    const char* text = TextTable::Text(id);
    return text == nullptr ? "" : text;
}

struct TemperatureSensor {
    uint8_t number;
    uint32_t textId;
    int16_t normalMinimum;
    int16_t normalMaximum;
};
// Temperature sensors and fans share one number range: 0 to 5 and 14 here, 6 to 13 and 15 among
// the fans. The numbers must agree with the rows in onTemperature and onFan, which address the
// store by them.
constexpr TemperatureSensor TemperatureSensors[] = {
    {0, 886, -20, 75}, {1, 887, -20, 85}, {2, 885, -20, 85}, {3, 888, -20, 85},
    {4, 889, -20, 85}, {5, 891, -20, 85}, {14, 890, -20, 85},
};
struct FanSensor {
    uint8_t number;
    uint32_t textId;
};
constexpr FanSensor FanSensors[] = {
    {6, 892}, {7, 893}, {8, 894}, {9, 896}, {10, 897}, {11, 898}, {12, 899}, {13, 900}, {15, 895},
};
// These two sensors exist on fixture type 0 only. They have the highest numbers, so without them
// the remaining sensors still run from 0 to 13 with no gap.
constexpr uint8_t FourRaySensorA = 14;
constexpr uint8_t FourRaySensorB = 15;

// PARAMETER_DESCRIPTION data types.
constexpr uint8_t DataAscii = 0x02;
constexpr uint8_t DataUnsignedByte = 0x03;
constexpr uint8_t DataUnsignedWord = 0x05;

// A message field as the setting table holds it: the class that carries it, its value
// in the latest message or in a received one, and a write that posts the latest
// message with a new value.
struct BoundField {
    MsgClass (*cls)() = nullptr;
    int32_t (*current)() = nullptr;
    int32_t (*of)(const GeneralMsg& msg) = nullptr;
    void (*apply)(int32_t value) = nullptr;
    // The DMX settings reach the ports through the decoder; a change posted at once
    // after the acknowledgement would overtake the response on the line.
    bool dmx = false;
};

// Makes the accessors for one message member. The lambdas capture nothing, so they convert to
// plain function pointers and the setting table can be a compile-time constant. Their order must
// follow the fields of BoundField.
template <auto Member, class Conversion = setting::Identity>
constexpr BoundField bound()
{
    using Field = SettingField<Member, Conversion>;
    using Msg = typename Field::Message;
    return {
        [] { return msgClass<Msg>(); },
        [] { return Field::get(latest<Msg>()); },
        [](const GeneralMsg& msg) { return Field::get(static_cast<const Msg&>(msg)); },
        [](int32_t value) {
            // Start from the latest message so that its other fields keep their values: setting
            // the gobo 3 start must not disturb the end, which travels in the same message.
            Msg msg = latest<Msg>();
            Field::set(msg, value);
            msg.post();
        },
        std::is_same_v<Msg, ComDmxConfMsg>,
    };
}

// The maker-specific settings in the order of SUPPORTED_PARAMETERS: the store entry
// (whose PID and width the entry table gives), the PARAMETER_DESCRIPTION index and
// text, the largest value, the default the description names, and the field that
// holds the setting. Defining, applying an accepted SET, reflecting a change made
// elsewhere and subscribing all walk this table. A control that follows the setting is
// posted after it, and the store reflects the control, which is what runs.
struct MakerSetting {
    Entry entry;
    uint32_t descriptionIndex;
    uint32_t textId;
    // Used twice: as the upper limit of the store entry and as the maximum named in the parameter
    // description.
    uint16_t maximum;
    uint8_t byDefault;
    BoundField field;
    // Left empty for most rows; a null cls means that the setting itself is what the store
    // reflects.
    BoundField control = {};

    uint16_t pid() const { return EntryTable[entry].pid; }
    uint32_t width() const { return EntryTable[entry].capacity; }
    const BoundField& reflected() const { return control.cls != nullptr ? control : field; }
};

constexpr uint16_t FixtureIdMaximum = 9999;

constexpr MakerSetting MakerSettings[] = {
    {EntryDmxLampOffEnable, 0, 908, 1, 1, bound<&ComDmxConfMsg::m_dmxLampOff>()},
    {EntryDmxResetEnable, 1, 909, 1, 1, bound<&ComDmxConfMsg::m_dmxReset>()},
    {EntryFixtureId, 2, 910, FixtureIdMaximum, 0, bound<&ComDmxConfMsg::m_fixtureID>()},
    {EntryEffectSpeed, 3, 911, 3, 0, bound<&EffectsConfMsg::m_EFFSpeed>()},
    {EntryEffectShortcutsEnable, 4, 912, 1, 1, bound<&ParameterShortcutsConfMsg::m_ParameterShortcuts>()},
    {EntryAutoBlackoutEnable, 5, 913, 1, 1, bound<&ParameterShutterBlackoutConfMsg::m_ParameterShutterBlackout>()},
    {EntryDisplayErrorsEnable, 9, 917, 1, 1, bound<&ErrorModeConfMsg::m_errorMode, setting::Inverted>()},
    {EntryDimmerCurve, 10, 918, 3, 1, bound<&DimmerCurveConfMsg::m_dimmercurve>()},
    {EntryFocusTracking, 11, 919, 3, 2, bound<&LinkedZoomFocusConfMsg::m_LinkType>()},
    {EntryDisplayAutoOff, 12, 920, 3, 1, bound<&DisplayConfMsg::m_displayMode>()},
    {EntryGobo3AnimationStart, 13, 921, 8, 5, bound<&Gobo3SlotsConfMsg::m_Start>()},
    {EntryGobo3AnimationEnd, 14, 922, 9, 9, bound<&Gobo3SlotsConfMsg::m_End>()},
    {EntryPanTiltSpeed, 15, 923, 2, 0, bound<&PanTiltSettingConfMsg::m_PTSpeed>(),
     bound<&PanTiltSpeedCtrlMsg::m_PTSpeed>()},
    {EntryPanTiltFeedbackEnable, 34, 931, 1, 1, bound<&PanTiltFeedbackEnabledMsg::m_FeedbackEnabled>()},
    {EntryFanClean, 28, 937, 1, 0, bound<&FanCleanModeCtrlMsg::m_mode>()},
};

// Each row a maker PID of a one- or two-byte entry whose largest value fits it, and no
// entry or description index taken twice.
constexpr bool MakerSettingsWellFormed()
{
    for (const MakerSetting& s : MakerSettings) {
        const uint32_t width = EntryTable[s.entry].capacity;
        // A one-byte entry can take a maximum up to 255 and a two-byte entry up to 65535, so the
        // fixture id's 9999 needs a two-byte entry.
        if (EntryTable[s.entry].pid < FirstMakerPid || (width != 1 && width != 2) ||
            s.maximum >= (1u << (8 * width))) {
            return false;
        }
        for (const MakerSetting& other : MakerSettings) {
            // Rows are told apart by address, so a row is not reported as a duplicate of itself.
            if (&other != &s && (other.entry == s.entry || other.descriptionIndex == s.descriptionIndex)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(MakerSettingsWellFormed(), "a maker setting row that the store cannot hold");

// Null means the entry is not a maker setting. ApplyMakerSetting depends on that, since OnRdmEvent
// passes it every entry that has no case of its own.
const MakerSetting* makerSettingOf(uint32_t entry)
{
    for (const MakerSetting& s : MakerSettings) {
        if (s.entry == entry) {
            return &s;
        }
    }
    return nullptr;
}

// Shares the index range of the maker settings' descriptions. The table check does not know about
// it, so a new row must not take 30.
constexpr uint32_t SerialDescriptionIndex = 30;
constexpr uint32_t SerialTextId = 939;
constexpr uint32_t ServiceVersionValue = 262153;

RdmParameterDescription descriptionOf(uint16_t pid, uint8_t size, uint8_t dataType, uint32_t maximum,
                                      uint32_t byDefault, const char* text)
{
    RdmParameterDescription d;
    d.pid = pid;
    d.pdlSize = size;
    d.dataType = dataType;
    d.commandClass = 0x03;
    d.type = 0x7F;
    d.maximum = maximum;
    d.defaultValue = byDefault;
    // The text is cut to the capacity and stored with its length instead of a terminator. It must
    // not be null because it goes to memcpy; tableText guarantees that.
    d.descriptionLength = static_cast<uint8_t>(std::min<uint32_t>(textLength(text), RdmTextCapacity));
    std::memcpy(d.description, text, d.descriptionLength);
    return d;
}

}  // namespace

FixtureRdmTask::FixtureRdmTask(const char* name, RdmResponder& responder, const FixtureRdmServices& services)
    : GeneralModule(name), m_rdm(responder), m_services(services)
{
}

// Called by the store for entries registered with SetChangeCallback. It only marks and posts, so
// the delays in OnRdmEvent are not spent inside the responder's callback. The mark goes in before
// the post; otherwise a handler running in between could still write an old value over the new
// one.
void FixtureRdmTask::OnParameterChanged(uint32_t entry)
{
    if (entry < EntryCount) {
        m_setPending[entry] = true;
    }
    m_event.m_paramId = entry;
    // Taken before the post, so that a different count afterwards shows a loss.
    const uint32_t lost = GeneralObserver::lostMessages();
    m_event.post();
    // A notice lost to a full queue is never applied; the entry must not wait for it,
    // or no change made elsewhere would reach it again.
    if (entry < EntryCount && GeneralObserver::lostMessages() != lost) {
        m_setPending[entry] = false;
    }
}

int FixtureRdmTask::OnOtherState(bool first)
{
    // This drops the event subscription too, so accepted SETs are not turned into messages while
    // the module is outside the running state.
    if (first) {
        unsubscribeAll();
    }
    return HandlerDone;
}

// The order matters. The fixture type comes first because the sensor definitions depend on it, and
// the status list must exist before onError searches it. The store is defined before subscribing,
// since the handlers write to its entries.
int FixtureRdmTask::Running(bool first)
{
    if (!first) {
        return HandlerDone;
    }
    TheDatabase.getLatest(m_fixtureType);
    for (const ErrorRow& row : ErrorTable) {
        // Errors with status 0 have no RDM counterpart. They are left out of the list, so onError
        // later finds no match and reports nothing for them.
        if (row.rdmStatus != 0) AddMakerStatus(row.id, row.rdmStatus, row.rdmText);
    }
    InitParameters();
    SaveControlMessages();
    SubscribeAll();
    int32_t error = 0;
    // Errors that are already active may have been posted before the subscription existed, so each
    // one is passed to the handler as if it had just been set.
    for (bool more = ErrorList::GetFirstError(error); more; more = ErrorList::GetNextError(error)) {
        ErrorStatMsg active;
        active.errorCode = error;
        active.errorSet = 1;
        onError(active);
    }
    return HandlerDone;
}

// The first row for an error wins and repeats are ignored. That also covers entering the running
// state again, when the list is still filled from the first time.
void FixtureRdmTask::AddMakerStatus(int32_t error, uint16_t statusId, const char* text)
{
    for (uint32_t i = 0; i < m_errorStatusCount; ++i) {
        if (m_errorStatus[i].error == error) {
            return;
        }
    }
    // Once the list is full, further errors get neither a description nor status messages.
    if (m_errorStatusCount == ErrorStatusCapacity) {
        return;
    }
    m_errorStatus[m_errorStatusCount++] = {error, statusId};
    m_rdm.AddStatusDescription(statusId, text);
}

// Records the controls that Identify puts back when it is switched off. It also runs once at the
// start, so the members hold real values before any sequence has been played.
void FixtureRdmTask::SaveControlMessages()
{
    TheDatabase.getLatest(m_savedStrobe);
    TheDatabase.getLatest(m_savedShutter);
    TheDatabase.getLatest(m_savedPanTilt);
    TheDatabase.getLatest(m_savedBallast);
    TheDatabase.getLatest(m_savedIntensity);
}

// Asks the database on each call, unlike InitParameters and DefineSensors, which use the type read
// on entering the running state.
bool FixtureRdmTask::fourRaySensorsPresent()
{
    return latest<FixtureTypeStatMsg>().m_FixtureType == 0;
}

// Defines each entry from the current settings. A change callback is registered where a SET has to
// reach OnRdmEvent; entries without one, such as the model id and the footprint, are only read by
// controllers. A PID joins the supported list separately from its entry.
void FixtureRdmTask::InitParameters()
{
    const ComDmxConfMsg dmx = latest<ComDmxConfMsg>();
    const Personality p = personalityOf(dmx);
    // Cut to 16 bits because it fills the low half of the software version id, below the model id.
    // A larger revision would otherwise run into the model id.
    const uint32_t build = static_cast<uint32_t>(SVNInfo::build().getRevision()) & 0xFFFF;
    // Must equal the number of sensors that DefineSensors creates: 7 temperatures and 9 fans on
    // type 0, one fewer of each on other types.
    const uint8_t sensorCount = m_fixtureType.m_FixtureType == 0 ? 16 : 14;

    // 1. DEVICE_INFO.
    m_rdm.DefineWord(EntryModelId, ModelId, 0, 0, 2);
    m_rdm.DefineWord(EntryProductCategory, ProductCategory, 0, 0, 2);
    m_rdm.DefineLong(EntrySoftwareVersionId, (static_cast<uint32_t>(ModelId) << 16) | build, 0, 0, 4);
    m_rdm.DefineWord(EntryFootprint, static_cast<uint16_t>(p.footprint), 0, 0, 2);
    // The current personality sits in the high byte and the count in the low byte: personality 1
    // of 2 becomes 0x0102.
    m_rdm.DefineWord(EntryPersonality, static_cast<uint16_t>((p.current << 8) | p.count), 0, 0, 2);
    m_rdm.DefineWord(EntryStartAddress, static_cast<uint16_t>(dmx.m_dmxAddress), 0, 0, 2);
    m_rdm.SetChangeCallback(EntryStartAddress, this);
    m_rdm.DefineWord(EntrySubDeviceCount, 0, 0, 0, 2);
    m_rdm.DefineValue(EntrySensorCount, &sensorCount, 0, 0, 1);
    // 2. and 3.
    const uint8_t off = 0;
    m_rdm.DefineValue(EntryIdentifyDevice, &off, 0, 0, 1);
    m_rdm.SetChangeCallback(EntryIdentifyDevice, this);
    char version[RdmTextCapacity + 1];
    // Gives "1.1.0", stored as 5 bytes without the terminator.
    std::snprintf(version, sizeof(version), "%i.%i.%s", 1, 1, "0");
    m_rdm.DefineValue(EntrySoftwareVersionLabel, reinterpret_cast<const uint8_t*>(version), 0, 0,
                      textLength(version));
    // 4.
    for (uint16_t pid : {QueuedMessage, StatusMessages, StatusIdDescription, ClearStatusId}) {
        m_rdm.AddSupportedParameter(pid);
    }
    // 5. Labels.
    const char* model = tableText(TextModelDescription);
    // Texts from the table are cut to the RDM text capacity here, since a translation or a product
    // name may be longer.
    m_rdm.DefineValue(EntryDeviceModelDescription, reinterpret_cast<const uint8_t*>(model), 0, 0,
                      std::min<uint32_t>(textLength(model), RdmTextCapacity));
    const char* maker = tableText(TextManufacturer);
    m_rdm.DefineValue(EntryManufacturerLabel, reinterpret_cast<const uint8_t*>(maker), 0, 0,
                      std::min<uint32_t>(textLength(maker), RdmTextCapacity));
    char label[RdmDeviceLabelStorMsg::LabelLength + 1];
    latest<RdmDeviceLabelStorMsg>().getLabel(label);
    m_rdm.DefineValue(EntryDeviceLabel, reinterpret_cast<const uint8_t*>(label), 0, 0, textLength(label));
    m_rdm.SetChangeCallback(EntryDeviceLabel, this);
    for (uint16_t pid : {DeviceModelDescription, ManufacturerLabel, DeviceLabel}) {
        m_rdm.AddSupportedParameter(pid);
    }
    // 6.
    m_rdm.DefineValue(EntryFactoryDefaults, &off, 0, 0, 1);
    m_rdm.SetChangeCallback(EntryFactoryDefaults, this);
    m_rdm.AddSupportedParameter(FactoryDefaults);
    // 7. Personalities and slots.
    m_rdm.DefineValue(EntryPersonalitySet, &p.current, 0, 0, 1);
    m_rdm.SetChangeCallback(EntryPersonalitySet, this);
    m_rdm.AddSupportedParameter(DmxPersonality);
    // The footprints 18 and 24 repeat those in personalityOf for modes 0 and 1 and have to change
    // with them.
    m_rdm.DefineWord(EntryPersonality1Footprint, 18, 0, 0, 2);
    m_rdm.DefineValue(EntryPersonality1Text, reinterpret_cast<const uint8_t*>(tableText(TextBasic)), 0, 0,
                      textLength(tableText(TextBasic)));
    m_rdm.DefineWord(EntryPersonality2Footprint, 24, 0, 0, 2);
    m_rdm.DefineValue(EntryPersonality2Text, reinterpret_cast<const uint8_t*>(tableText(TextExtended)), 0, 0,
                      textLength(tableText(TextExtended)));
    m_rdm.AddSupportedParameter(DmxPersonalityDescription);
    DefineSlotDescriptions(dmx);
    m_rdm.AddSupportedParameter(SlotDescription);
    // 8.
    DefineSensors();
    m_rdm.AddSupportedParameter(SensorDefinition);
    m_rdm.AddSupportedParameter(SensorValue);
    // 9. Counters and lamp.
    m_rdm.DefineLong(EntryDeviceHours, latest<PowerOnCounterStorMsg>().m_resetCounter / 60, 0, 0, 4);
    m_rdm.DefineLong(EntryLampHours, latest<LampOnCounterStorMsg>().m_resetCounter / 60, 0, 0, 4);
    m_rdm.DefineLong(EntryLampStrikes, latest<LampStrikesCounterStorMsg>().m_resetCounter, 0, 0, 4);
    m_rdm.DefineValue(EntryLampState, &off, 0, 0, 1);
    const uint8_t lampOnMode = lampOnModeOf(dmx.m_autoLampOn);
    m_rdm.DefineValue(EntryLampOnMode, &lampOnMode, 0, 0, 1);
    m_rdm.DefineLong(EntryDevicePowerCycles, latest<PowerCycleCounterStorMsg>().m_resetCounter, 0, 0, 4);
    // Relies on the counter and lamp entries being consecutive in the Entry enumeration, from the
    // device hours to the power cycles. An entry inserted between them would get the callback as
    // well.
    for (uint32_t entry = EntryDeviceHours; entry <= EntryDevicePowerCycles; ++entry) {
        m_rdm.SetChangeCallback(entry, this);
    }
    for (uint16_t pid : {DeviceHours, LampHours, LampStrikes, LampState, LampOnMode, DevicePowerCycles}) {
        m_rdm.AddSupportedParameter(pid);
    }
    // 10. and 11.
    const uint8_t invert = displayInvertOf(latest<DisplayCtrlMsg>());
    m_rdm.DefineValue(EntryDisplayInvert, &invert, 0, 0, 1);
    const uint8_t level = static_cast<uint8_t>(latest<UiBacklightCtrlMsg>().intensity);
    m_rdm.DefineValue(EntryDisplayLevel, &level, 0, 0, 1);
    const PanTiltSettingConfMsg panTilt = latest<PanTiltSettingConfMsg>();
    const uint8_t panInvert = static_cast<uint8_t>(panTilt.m_PanInvert);
    const uint8_t tiltInvert = static_cast<uint8_t>(panTilt.m_TiltInvert);
    m_rdm.DefineValue(EntryPanInvert, &panInvert, 0, 0, 1);
    m_rdm.DefineValue(EntryTiltInvert, &tiltInvert, 0, 0, 1);
    for (uint32_t entry : {EntryDisplayInvert, EntryDisplayLevel, EntryPanInvert, EntryTiltInvert}) {
        m_rdm.SetChangeCallback(entry, this);
    }
    for (uint16_t pid : {DisplayInvert, DisplayLevel, PanInvert, TiltInvert}) {
        m_rdm.AddSupportedParameter(pid);
    }
    // 12. and 13.
    m_rdm.DefineValue(EntryResetDevice, &off, 0, 0, 1);
    m_rdm.SetChangeCallback(EntryResetDevice, this);
    m_rdm.AddSupportedParameter(ResetDevice);
    // The limit 3 matches the three tests that SelfTest knows; 0 stops a running test.
    m_rdm.DefineValue(EntryPerformSelfTest, &off, 0, 3, 1);
    m_rdm.SetChangeCallback(EntryPerformSelfTest, this);
    m_rdm.AddSupportedParameter(PerformSelfTest);
    for (uint32_t i = 0; i < 3; ++i) {
        const char* text = tableText(TextFirstSelfTest + i);
        // Position 0 creates the text entry and the later positions fill it, so the loop has to
        // begin at 0.
        if (i == 0) {
            m_rdm.DefineText(EntrySelfTestDescriptions, 0, text, textLength(text));
        } else {
            m_rdm.SetText(EntrySelfTestDescriptions, i, text, textLength(text));
        }
    }
    m_rdm.AddSupportedParameter(SelfTestDescription);
    // 14. and 15.
    DefineMakerParameters();
    DefineServiceParameters();
}

// Runs at the start and again from onComDmx when the footprint changes. In mode 0 slot 5 takes
// text 835 + 5 = 840, in the other modes 853 + 5 = 858.
void FixtureRdmTask::DefineSlotDescriptions(const ComDmxConfMsg& dmx)
{
    const uint32_t first = dmx.m_mode == 0 ? TextFirstBasicSlot : TextFirstExtendedSlot;
    const uint32_t count = personalityOf(dmx).footprint;
    const char* firstText = tableText(TextFirstBasicSlot);
    m_rdm.DefineText(EntrySlotDescriptions, 0, firstText, textLength(firstText));
    // Walks every text position, not just the slots in use, so that going from 24 to 18 slots
    // leaves no old names in positions 18 to 23.
    for (uint32_t slot = 0; slot < RdmResponder::TextPositions; ++slot) {
        const char* text = slot < count ? tableText(first + slot) : "";
        m_rdm.SetText(EntrySlotDescriptions, slot, text, std::min<uint32_t>(textLength(text), RdmTextCapacity));
    }
    // Remembered so that onComDmx can tell whether the texts still fit the mode.
    m_slotFootprint = count;
}

void FixtureRdmTask::DefineSensors()
{
    const bool all = m_fixtureType.m_FixtureType == 0;
    for (const TemperatureSensor& t : TemperatureSensors) {
        // Sensor 14 is left out on other fixture types, in line with the sensor count of 14 given
        // in InitParameters.
        if (t.number == FourRaySensorA && !all) {
            continue;
        }
        RdmSensorDefinition d;
        d.number = t.number;
        d.type = 0x00;
        d.unit = 0x01;
        d.rangeMinimum = -30;
        d.rangeMaximum = 120;
        d.normalMinimum = t.normalMinimum;
        d.normalMaximum = t.normalMaximum;
        // In RDM this bit announces lowest and highest values, which updateTemperature keeps. The
        // fans leave the field at its default because updateFan writes only the present value.
        d.recordedValueSupport = 0x02;
        const char* text = tableText(t.textId);
        d.descriptionLength = static_cast<uint8_t>(std::min<uint32_t>(textLength(text), RdmTextCapacity));
        std::memcpy(d.description, text, d.descriptionLength);
        m_rdm.DefineSensor(d);
        // The value must exist before the first reading arrives; the update methods give up when
        // the store cannot return one.
        m_rdm.DefineSensorValue(t.number, RdmSensorValue{});
    }
    for (const FanSensor& f : FanSensors) {
        if (f.number == FourRaySensorB && !all) {
            continue;
        }
        RdmSensorDefinition d;
        d.number = f.number;
        d.type = 0x20;
        d.rangeMaximum = 7000;
        d.normalMaximum = 7000;
        const char* text = tableText(f.textId);
        d.descriptionLength = static_cast<uint8_t>(std::min<uint32_t>(textLength(text), RdmTextCapacity));
        std::memcpy(d.description, text, d.descriptionLength);
        m_rdm.DefineSensor(d);
        m_rdm.DefineSensorValue(f.number, RdmSensorValue{});
    }
}

// The first value comes from the setting even where a row has a control; later changes arrive
// through the control in onSetting. The entry width decides the store call and the data type in
// the description, so the two cannot disagree.
void FixtureRdmTask::DefineMakerParameters()
{
    for (const MakerSetting& s : MakerSettings) {
        const int32_t value = s.field.current();
        const bool word = s.width() == 2;
        if (word) {
            m_rdm.DefineWord(s.entry, static_cast<uint16_t>(value), 0, s.maximum, 2);
        } else {
            const uint8_t byte = static_cast<uint8_t>(value);
            m_rdm.DefineValue(s.entry, &byte, 0, static_cast<uint8_t>(s.maximum), 1);
        }
        m_rdm.DefineParameterDescription(
            s.descriptionIndex, descriptionOf(s.pid(), static_cast<uint8_t>(s.width()),
                                              word ? DataUnsignedWord : DataUnsignedByte, s.maximum, s.byDefault,
                                              tableText(s.textId)));
        m_rdm.SetChangeCallback(s.entry, this);
        m_rdm.AddSupportedParameter(s.pid());
    }
}

void FixtureRdmTask::DefineServiceParameters()
{
    char serial[4];
    // Packs the low 32 bits with the highest byte first: 0x01020304 becomes the bytes 01 02 03 04,
    // and anything above 32 bits is dropped. All calls share one buffer, so each result must be
    // stored before the next call. It has no terminator, hence the fixed length of 4.
    auto serialOf = [&serial](uint64_t number) {
        for (uint32_t i = 0; i < 4; ++i) {
            serial[i] = static_cast<char>(number >> (8 * (3 - i)));
        }
        return serial;
    };
    // The position in this list is the text position a controller asks for, so the order is part
    // of the interface.
    const uint64_t modules[] = {
        latest<ModuleDataZoomFocusStorMsg>().m_SerialNo, latest<ModuleDataCmyStorMsg>().m_SerialNo,
        latest<ModuleDataEffectStorMsg>().m_SerialNo, latest<ModuleDataPanTiltStorMsg>().m_SerialNo};
    for (uint32_t i = 0; i < 4; ++i) {
        if (i == 0) {
            m_rdm.DefineText(EntryServiceModuleSerials, 0, serialOf(modules[i]), 4);
        } else {
            m_rdm.SetText(EntryServiceModuleSerials, i, serialOf(modules[i]), 4);
        }
    }
    const FixtureSerialNrConfMsg serialNr = latest<FixtureSerialNrConfMsg>();
    // The search for the terminator is bounded, so a serial number that fills its field is not
    // read past the end.
    m_rdm.DefineValue(EntrySerialNumber, reinterpret_cast<const uint8_t*>(serialNr.serialNr.nr), 0, 0,
                      static_cast<uint32_t>(strnlen(serialNr.serialNr.nr, SerialNrText::Room - 1)));
    m_rdm.SetChangeCallback(EntrySerialNumber, this);
    m_rdm.DefineParameterDescription(
        SerialDescriptionIndex,
        descriptionOf(SerialNumber, SerialNrText::Length, DataAscii, 0, 0, tableText(SerialTextId)));
    m_rdm.AddSupportedParameter(SerialNumber);
    const uint8_t zero = 0;
    m_rdm.DefineValue(EntryServiceCommand, &zero, 0, 0, 1);
    m_rdm.SetChangeCallback(EntryServiceCommand, this);
    m_rdm.DefineValue(EntryServiceStatus, &zero, 0, 0, 1);
    m_rdm.DefineLong(EntryServiceVersion, ServiceVersionValue, 0, 0, 4);
    const uint64_t boards[] = {
        latest<PcbDataCoolingStorMsg>().m_SerialNo, latest<PcbDataZoomFocusStorMsg>().m_SerialNo,
        latest<PcbDataCmyStorMsg>().m_SerialNo,     latest<PcbDataEffect1StorMsg>().m_SerialNo,
        latest<PcbDataEffect2StorMsg>().m_SerialNo, latest<PcbDataPanTiltStorMsg>().m_SerialNo,
        latest<PcbDataBallastStorMsg>().m_SerialNo, latest<PcbDataUiStorMsg>().m_SerialNo,
        latest<PcbDataChargerStorMsg>().m_SerialNo};
    for (uint32_t i = 0; i < 9; ++i) {
        if (i == 0) {
            m_rdm.DefineText(EntryServicePcbSerials, 0, serialOf(boards[i]), 4);
        } else {
            m_rdm.SetText(EntryServicePcbSerials, i, serialOf(boards[i]), 4);
        }
    }
}

// What the running state listens to; leaving it drops every binding (unsubscribeAll).
void FixtureRdmTask::SubscribeAll()
{
    bind<&FixtureRdmTask::onDisplay>();
    bind<&FixtureRdmTask::onBacklight>();
    bind<&FixtureRdmTask::onComDmx>();
    bind<&FixtureRdmTask::onSerial>();
    bind<&FixtureRdmTask::onPanTiltSetting>();
    bind<&FixtureRdmTask::OnRdmEvent>();
    const MsgHandler setting = MsgHandler::bind<&FixtureRdmTask::onSetting>(this);
    // Subscribes to what the store reflects, so the pan/tilt speed follows its control message and
    // not the stored setting.
    for (const MakerSetting& s : MakerSettings) {
        // The DMX settings come with ComDmxConfMsg, whose handler reflects them too.
        if (!s.reflected().dmx) {
            subscribe(s.reflected().cls(), setting);
        }
    }
    const MsgHandler temperature = MsgHandler::bind<&FixtureRdmTask::onTemperature>(this);
    for (MsgClass cls : {msgClass<CmycPcbTempStatMsg>(), msgClass<ProjectionPcbTempStatMsg>(),
                         msgClass<ZoomFocusPcbTempStatMsg>(), msgClass<PanTiltPcbTempStatMsg>(),
                         msgClass<BallastPcbTempStatMsg>(), msgClass<PsuPcbTempStatMsg>(),
                         msgClass<BasePcbTempStatMsg>()}) {
        subscribe(cls, temperature);
    }
    bind<&FixtureRdmTask::onLampBallast>();
    bind<&FixtureRdmTask::onError>();
    bind<&FixtureRdmTask::onPersonality>();
    const MsgHandler fan = MsgHandler::bind<&FixtureRdmTask::onFan>(this);
    for (MsgClass cls : {msgClass<LampFanLeftStatMsg>(), msgClass<LampFanRightStatMsg>(),
                         msgClass<HeadFanLeftStatMsg>(), msgClass<HeadFanMidStatMsg>(),
                         msgClass<HeadFanRightStatMsg>(), msgClass<BaseFan1StatMsg>(), msgClass<BaseFan2StatMsg>(),
                         msgClass<BaseFan3StatMsg>(), msgClass<BaseFan4StatMsg>()}) {
        subscribe(cls, fan);
    }
    // The store starts with 0 for the factory default state, so the current state is written once
    // here without waiting for the next change.
    onPersonality(latest<CurrentPersonalityStatMsg>());
    bind<&FixtureRdmTask::onPowerOn>();
    bind<&FixtureRdmTask::onLampOn>();
    bind<&FixtureRdmTask::onLampStrikes>();
    bind<&FixtureRdmTask::onDeviceLabel>();
    bind<&FixtureRdmTask::onRdmUid>();
}

// --- Forward direction: an accepted SET becomes the message that holds the setting.

bool FixtureRdmTask::readByte(uint32_t entry, uint8_t& value)
{
    uint32_t length = 0;
    // Succeeds only for exactly one byte; an empty entry counts as a failed read and the caller
    // leaves the setting alone.
    return m_rdm.GetValue(entry, &value, 1, length) == StoreOk && length == 1;
}

// A width other than 2 is read as one byte, which suffices because the table check admits only
// widths 1 and 2. After a failed read the value must not be used.
bool FixtureRdmTask::readNumber(uint32_t entry, uint32_t width, uint32_t& value)
{
    if (width == 2) {
        uint16_t word = 0;
        const bool read = m_rdm.GetWord(entry, word) == StoreOk;
        value = word;
        return read;
    }
    uint8_t byte = 0;
    const bool read = readByte(entry, byte);
    value = byte;
    return read;
}

// The event carries only the entry; the value is read from the store when the event is handled.
// After two quick SETs of one entry, both events can therefore apply the newer value.
void FixtureRdmTask::OnRdmEvent(const RdmEventStatMsg& msg)
{
    const uint32_t entry = msg.m_paramId;
    // An unknown entry is posted by OnParameterChanged too. It must stop here, before it is used
    // as an index for the pending marks.
    if (entry >= EntryCount) {
        return;
    }
    uint8_t value = 0;
    switch (entry) {
    case EntryStartAddress:
    case EntryPersonalitySet:
        ApplyDmxSetting(entry);
        break;
    case EntryDeviceLabel: {
        // Zeroed and one byte longer than the read can fill, so the text is terminated even at
        // full length.
        char label[RdmTextCapacity + 1] = {};
        uint32_t length = 0;
        m_rdm.GetValue(entry, reinterpret_cast<uint8_t*>(label), RdmTextCapacity, length);
        RdmDeviceLabelStorMsg stored = latest<RdmDeviceLabelStorMsg>();
        stored.setLabel(label);
        stored.post();
        break;
    }
    case EntryFactoryDefaults:
        restoreUserSettings();
        break;
    case EntryDeviceHours:
    case EntryLampHours:
    case EntryLampStrikes:
    case EntryDevicePowerCycles: {
        uint32_t count = 0;
        if (m_rdm.GetLong(entry, count) != StoreOk) {
            break;
        }
        const bool hours = entry == EntryDeviceHours || entry == EntryLampHours;
        auto apply = [&](auto counter) {
            TheDatabase.getLatest(counter);
            const uint32_t shown = hours ? counter.m_resetCounter / 60 : counter.m_resetCounter;
            // Compares what the controller sees, so writing back the shown hours does not lose the
            // minutes: with a counter of 125, a SET to 2 changes nothing, while a SET to 3 stores
            // 180.
            if (shown != count) {
                counter.m_resetCounter = hours ? count * 60 : count;
                counter.post();
            }
        };
        if (entry == EntryDeviceHours) {
            apply(PowerOnCounterStorMsg{});
        } else if (entry == EntryLampHours) {
            apply(LampOnCounterStorMsg{});
        } else if (entry == EntryLampStrikes) {
            apply(LampStrikesCounterStorMsg{});
        } else {
            apply(PowerCycleCounterStorMsg{});
        }
        break;
    }
    case EntryLampState:
        if (readByte(entry, value) && value <= 3) {
            BalastIntensityCtrlMsg ballast = latest<BalastIntensityCtrlMsg>();
            // Off gives 0, standby 60, and both on and strike give 100. The limit of 65 in
            // onLampBallast lies between the last two, so standby and on read back as they were
            // set.
            ballast.balastIntensity.position = value == 0 ? 0.0f : value == 3 ? 60.0f : 100.0f;
            ballast.post();
        }
        break;
    case EntryLampOnMode:
        if (readByte(entry, value) && value <= 2) {
            ComDmxConfMsg dmx = latest<ComDmxConfMsg>();
            // The inverse of lampOnModeOf.
            const int32_t autoLampOn = value == 0 ? 0 : value == 1 ? 2 : 1;
            if (dmx.m_autoLampOn != autoLampOn) {
                dmx.m_autoLampOn = autoLampOn;
                dmx.post();
            }
        }
        break;
    case EntryDisplayInvert:
        if (readByte(entry, value) && value <= 2) {
            DisplayCtrlMsg display = latest<DisplayCtrlMsg>();
            // Automatic leaves the stored orientation as it is; a fixed orientation must also
            // clear the automatic flag, or displayInvertOf would go on showing 2.
            if (value == 2) {
                display.m_autoOrientation = 1;
            } else {
                display.m_displayOrientation = value == 0 ? 0 : 2;
                display.m_autoOrientation = 0;
            }
            display.post();
        }
        break;
    case EntryDisplayLevel:
        if (readByte(entry, value)) {
            UiBacklightCtrlMsg backlight = latest<UiBacklightCtrlMsg>();
            backlight.intensity = value;
            backlight.post();
        }
        break;
    case EntryPanInvert:
    case EntryTiltInvert:
        if (readByte(entry, value)) {
            PanTiltSettingConfMsg setting = latest<PanTiltSettingConfMsg>();
            (entry == EntryPanInvert ? setting.m_PanInvert : setting.m_TiltInvert) = value != 0 ? 1 : 0;
            setting.post();
            DmxRefreshCtrlMsg refresh = latest<DmxRefreshCtrlMsg>();
            refresh.m_RefreshDmx = 1;
            refresh.post();
        }
        break;
    case EntryIdentifyDevice:
        if (readByte(entry, value)) {
            Identify(value);
        }
        break;
    case EntryResetDevice:
        if (readByte(entry, value)) {
            Reset(value);
        }
        break;
    case EntryPerformSelfTest:
        if (readByte(entry, value)) {
            SelfTest(value);
        }
        break;
    case EntrySerialNumber: {
        char serial[RdmTextCapacity + 1] = {};
        uint32_t length = 0;
        m_rdm.GetValue(entry, reinterpret_cast<uint8_t*>(serial), RdmTextCapacity, length);
        FixtureSerialNrConfMsg stored = latest<FixtureSerialNrConfMsg>();
        stored.serialNr.set(serial);
        stored.post();
        break;
    }
    case EntryServiceCommand:
        if (readByte(entry, value)) {
            if (value == 0x11) {
                restoreUserSettings();
            } else if (value == 0x59) {
                restoreAlternateSettings();
            }
        }
        break;
    default:
        // Maker settings end up here; an entry that is not in their table is ignored.
        ApplyMakerSetting(entry);
        break;
    }
    // Reached for rejected and unreadable values as well. A mark left standing would keep later
    // changes made elsewhere from reaching this entry.
    m_setPending[entry] = false;
}

void FixtureRdmTask::ApplyDmxSetting(uint32_t entry)
{
    rtos::usleep(DmxSettingDelayMicroseconds);
    // Fetched after the wait, so that a DMX setting changed in the meantime is not overwritten
    // with its old value.
    ComDmxConfMsg dmx = latest<ComDmxConfMsg>();
    if (entry == EntryStartAddress) {
        uint16_t word = 0;
        if (m_rdm.GetWord(entry, word) != StoreOk) {
            return;
        }
        dmx.m_dmxAddress = word;
    } else {
        uint8_t value = 0;
        // Personalities 1 and 2 become modes 0 and 1; other numbers are dropped without posting.
        if (!readByte(entry, value) || (value != 1 && value != 2)) {
            return;
        }
        dmx.m_mode = value == 1 ? 0 : 1;
    }
    dmx.post();
}

void FixtureRdmTask::ApplyMakerSetting(uint32_t entry)
{
    const MakerSetting* s = makerSettingOf(entry);
    if (s == nullptr) {
        return;
    }
    if (s->field.dmx) {
        rtos::usleep(DmxSettingDelayMicroseconds);
    }
    uint32_t value = 0;
    // Read with the width from the entry table. If the read fails, neither the setting nor its
    // control is posted.
    if (!readNumber(entry, s->width(), value)) {
        return;
    }
    s->field.apply(static_cast<int32_t>(value));
    if (s->control.apply != nullptr) {
        s->control.apply(static_cast<int32_t>(value));
    }
}

void FixtureRdmTask::Identify(uint8_t value)
{
    SequenceCtrlMsg sequence = latest<SequenceCtrlMsg>();
    if (value != 0) {
        // While identify runs the controls are the sequence's; the saved ones stay.
        if (!(sequence.m_Activated && sequence.m_SequenceType == SequenceIdentify)) SaveControlMessages();
        sequence.m_Activated = true;
        sequence.m_PlayAction = 0;
        sequence.m_SequenceType = SequenceIdentify;
        sequence.m_SequenceRepeat = true;
        sequence.post();
        return;
    }
    // Must be read before the flag is cleared: it decides whether there is anything to restore.
    const bool wasActive = sequence.m_Activated;
    sequence.m_Activated = false;
    sequence.m_PlayAction = 1;
    sequence.post();
    // Without this check a repeated identify-off would replace the present controls with old saved
    // ones. The stop is posted first, then the controls.
    if (wasActive) {
        m_savedStrobe.post();
        m_savedShutter.post();
        m_savedPanTilt.post();
        m_savedBallast.post();
        m_savedIntensity.post();
    }
}

void FixtureRdmTask::SelfTest(uint8_t value)
{
    if (value > 3) {
        return;
    }
    SequenceCtrlMsg sequence = latest<SequenceCtrlMsg>();
    if (value == 0) {
        sequence.m_Activated = false;
        sequence.m_PlayAction = 1;
    } else {
        // Maps test 1 to all functions, 2 to effects and 3 to pan and tilt, in the order of the
        // self-test numbers and not of the sequence types. Values above 3 are rejected earlier, so
        // the index stays within 0 to 2.
        const int32_t types[] = {SequenceTestAll, SequenceTestEffects, SequenceTestPanTilt};
        sequence.m_SequenceType = types[value - 1];
        sequence.m_Activated = true;
        sequence.m_PlayAction = 0;
        sequence.m_SequenceRepeat = true;
    }
    sequence.post();
}

// RDM uses 0x01 for a warm reset, which resets the modules here, and 0xFF for a cold one, which
// restarts the processor. Other values do nothing.
void FixtureRdmTask::Reset(uint8_t value)
{
    if (value == 0x01) {
        if (m_services.resetModules != nullptr) {
            m_services.resetModules(ResetAllModules);
        }
    } else if (value == 0xFF) {
        // The handler waits here, so this task handles no other message during the two seconds
        // before the restart.
        rtos::sleep(RestartDelaySeconds);
        static KD_cpu* cpu = new KD_cpu(TaskName);
        cpu->Reset();
    }
}

// --- Reverse direction: settings changed elsewhere, written without notification.

void FixtureRdmTask::writeByte(uint32_t entry, uint32_t value)
{
    // The store already holds the newer value from the controller. Once OnRdmEvent has posted it,
    // the resulting message brings setting and store together.
    if (m_setPending[entry]) {
        return;
    }
    const uint8_t byte = static_cast<uint8_t>(value);
    m_rdm.SetValue(entry, &byte, 1);
}

void FixtureRdmTask::writeWord(uint32_t entry, uint32_t value)
{
    if (m_setPending[entry]) {
        return;
    }
    const uint16_t word = static_cast<uint16_t>(value);
    // The last argument turns the notification off. With it on, this write would come back through
    // OnParameterChanged as if a controller had sent it, and the message would be posted again.
    m_rdm.SetWordNotify(entry, &word, 1, false);
}

void FixtureRdmTask::writeLong(uint32_t entry, uint32_t value)
{
    if (m_setPending[entry]) {
        return;
    }
    m_rdm.SetLongNotify(entry, &value, 1, false);
}

void FixtureRdmTask::onComDmx(const ComDmxConfMsg& msg)
{
    const Personality p = personalityOf(msg);
    // The texts depend only on the footprint, and rewriting them touches every position, so an
    // address or lamp change skips it.
    if (p.footprint != m_slotFootprint) {
        DefineSlotDescriptions(latest<ComDmxConfMsg>());
    }
    // A personality SET marks EntryPersonalitySet, not the two words written here. Their own marks
    // would not protect them, so that one is checked explicitly.
    if (!m_setPending[EntryPersonalitySet]) {
        writeWord(EntryPersonality, (static_cast<uint32_t>(p.current) << 8) | p.count);
        writeWord(EntryFootprint, p.footprint);
    }
    writeWord(EntryStartAddress, msg.m_dmxAddress);
    writeByte(EntryLampOnMode, lampOnModeOf(msg.m_autoLampOn));
    onSetting(msg);
}

// One message may feed several rows: the gobo 3 start and end share a class, so the loop goes on
// after a match. Each row takes its value from the received message, through the same conversion
// as a SET.
void FixtureRdmTask::onSetting(const GeneralMsg& msg)
{
    const MsgClass cls = msg.msgClassOf();
    for (const MakerSetting& s : MakerSettings) {
        const BoundField& field = s.reflected();
        if (field.cls() != cls) {
            continue;
        }
        const uint32_t value = static_cast<uint32_t>(field.of(msg));
        if (s.width() == 2) {
            writeWord(s.entry, value);
        } else {
            writeByte(s.entry, value);
        }
    }
}

void FixtureRdmTask::onDisplay(const DisplayCtrlMsg& msg) { writeByte(EntryDisplayInvert, displayInvertOf(msg)); }
void FixtureRdmTask::onBacklight(const UiBacklightCtrlMsg& msg) { writeByte(EntryDisplayLevel, msg.intensity); }
void FixtureRdmTask::onSerial(const FixtureSerialNrConfMsg& msg)
{
    // Writes to the store directly, so it has to check the pending mark itself, which the write
    // methods otherwise do.
    if (!m_setPending[EntrySerialNumber]) {
        m_rdm.SetValue(EntrySerialNumber, reinterpret_cast<const uint8_t*>(msg.serialNr.nr),
                       static_cast<uint32_t>(strnlen(msg.serialNr.nr, SerialNrText::Room - 1)));
    }
}

// The message also carries the pan/tilt speed, which is not taken from here because its row
// reflects the control message.
void FixtureRdmTask::onPanTiltSetting(const PanTiltSettingConfMsg& msg)
{
    writeByte(EntryPanInvert, msg.m_PanInvert);
    writeByte(EntryTiltInvert, msg.m_TiltInvert);
}

void FixtureRdmTask::updateTemperature(uint32_t sensor, float temperature)
{
    // The fraction is cut towards zero, so 41.9 becomes 41. Changes within the same degree then
    // end at the comparison below and cause no update.
    const int16_t v = static_cast<int16_t>(static_cast<int32_t>(temperature));
    RdmSensorValue value;
    if (m_rdm.GetSensorValue(sensor, value) != StoreOk || value.present == v) {
        return;
    }
    value.present = v;
    // The marker values stand for no reading yet, so the first one becomes both lowest and
    // highest. Readings of 40, 45 and 38 leave 38 and 45.
    if (value.lowest == RdmSensorValue::NotMeasuredLow || v < value.lowest) {
        value.lowest = v;
    }
    if (value.highest == RdmSensorValue::NotMeasuredHigh || v > value.highest) {
        value.highest = v;
    }
    m_rdm.UpdateSensorValue(sensor, value);
}

void FixtureRdmTask::onTemperature(const TempStatMsg& msg)
{
    const MsgClass cls = msg.msgClassOf();
    struct Row {
        MsgClass cls;
        uint32_t sensor;
    };
    // Maps each message class to a number from TemperatureSensors; a wrong number here would show
    // the reading under another sensor's name.
    const Row rows[] = {{msgClass<BasePcbTempStatMsg>(), 0},      {msgClass<PsuPcbTempStatMsg>(), 1},
                        {msgClass<BallastPcbTempStatMsg>(), 2},   {msgClass<PanTiltPcbTempStatMsg>(), 3},
                        {msgClass<ZoomFocusPcbTempStatMsg>(), 4}, {msgClass<CmycPcbTempStatMsg>(), 5},
                        {msgClass<ProjectionPcbTempStatMsg>(), FourRaySensorA}};
    for (const Row& row : rows) {
        if (row.cls == cls) {
            if (row.sensor == FourRaySensorA && !fourRaySensorsPresent()) {
                return;
            }
            updateTemperature(row.sensor, msg.sensor.temperature);
            return;
        }
    }
}

// Fans keep no lowest and highest value, and the store is updated on each message even if the
// speed is the same.
void FixtureRdmTask::updateFan(uint32_t sensor, float speed)
{
    RdmSensorValue value;
    if (m_rdm.GetSensorValue(sensor, value) != StoreOk) {
        return;
    }
    value.present = static_cast<int16_t>(static_cast<int32_t>(speed));
    m_rdm.UpdateSensorValue(sensor, value);
}

void FixtureRdmTask::onFan(const FanStatMsg& msg)
{
    const MsgClass cls = msg.msgClassOf();
    struct Row {
        MsgClass cls;
        uint32_t sensor;
    };
    // The middle head fan is number 15, out of line with its neighbours, because only fixture type
    // 0 has it.
    const Row rows[] = {{msgClass<LampFanLeftStatMsg>(), 6}, {msgClass<LampFanRightStatMsg>(), 7},
                        {msgClass<HeadFanLeftStatMsg>(), 8}, {msgClass<HeadFanRightStatMsg>(), 9},
                        {msgClass<BaseFan1StatMsg>(), 10},   {msgClass<BaseFan2StatMsg>(), 11},
                        {msgClass<BaseFan3StatMsg>(), 12},   {msgClass<BaseFan4StatMsg>(), 13},
                        {msgClass<HeadFanMidStatMsg>(), FourRaySensorB}};
    for (const Row& row : rows) {
        if (row.cls == cls) {
            if (row.sensor == FourRaySensorB && !fourRaySensorsPresent()) {
                return;
            }
            updateFan(row.sensor, msg.fanSpeed);
            return;
        }
    }
}

void FixtureRdmTask::onLampBallast(const LampBalastStatMsg& msg)
{
    const uint32_t s = msg.lampState;
    const int32_t g = latest<LampSafetyCtrlMsg>().state;
    // The flag lets the first message through whatever the members hold. After that the state is
    // worked out again only when the lamp state or the safety state differs from last time.
    if (m_lampEvaluated && s == m_lampState && g == m_lampSafety) {
        return;
    }
    m_lampEvaluated = true;
    m_lampState = s;
    m_lampSafety = g;
    uint8_t state = 0x00;  // LAMP_OFF
    if (s == 3) {
        state = 0x02;  // LAMP_STRIKE
    } else if (s == 4) {
        if (g == 1) {
            state = 0x03;  // LAMP_STANDBY
        } else if (g == 2) {
            state = 0x00;
        } else {
            // Above 65 the lamp counts as on, otherwise as standby: the SET values 100 and 60 fall
            // on either side.
            state = latest<BalastIntensityCtrlMsg>().balastIntensity.position > 65.0f ? 0x01 : 0x03;
        }
    } else if (s >= 0x100 && s <= 0x103) {
        state = 0x7F;  // LAMP_ERROR
    }
    writeByte(EntryLampState, state);
}

// Errors without an entry in the status list are ignored. Setting and clearing use the same status
// id; the first data value carries errorSet and tells them apart.
void FixtureRdmTask::onError(const ErrorStatMsg& msg)
{
    for (uint32_t i = 0; i < m_errorStatusCount; ++i) {
        if (m_errorStatus[i].error != msg.errorCode) {
            continue;
        }
        RdmStatusMessage status;
        status.subDevice = 0;
        status.statusType = msg.errorCode <= static_cast<int32_t>(LastWarning) ? StatusWarning : StatusError;
        status.id = m_errorStatus[i].statusId;
        status.dataValue1 = static_cast<int16_t>(msg.errorSet);
        status.dataValue2 = 0;
        m_rdm.PostStatusMessage(status);
        return;
    }
}

void FixtureRdmTask::onPersonality(const CurrentPersonalityStatMsg& msg)
{
    writeByte(EntryFactoryDefaults, msg.m_isFactoryDefault);
}

// Shown in whole hours, as in InitParameters, so the entry changes once every 60 counts.
void FixtureRdmTask::onPowerOn(const PowerOnCounterStorMsg& msg) { writeLong(EntryDeviceHours, msg.m_resetCounter / 60); }
void FixtureRdmTask::onLampOn(const LampOnCounterStorMsg& msg) { writeLong(EntryLampHours, msg.m_resetCounter / 60); }
void FixtureRdmTask::onLampStrikes(const LampStrikesCounterStorMsg& msg)
{
    writeLong(EntryLampStrikes, msg.m_resetCounter);
}

void FixtureRdmTask::onDeviceLabel(const RdmDeviceLabelStorMsg&)
{
    if (m_setPending[EntryDeviceLabel]) {
        return;
    }
    char label[RdmDeviceLabelStorMsg::LabelLength + 1];
    // Takes the label from the latest message, not from the one received, so a queued older notice
    // still writes the current text.
    latest<RdmDeviceLabelStorMsg>().getLabel(label);
    m_rdm.SetValue(EntryDeviceLabel, reinterpret_cast<const uint8_t*>(label), textLength(label));
}

// The message serves only as a signal; the service fetches the UID itself. Without a service the
// notice has no effect.
void FixtureRdmTask::onRdmUid(const RdmUidStorMsg&)
{
    if (m_services.loadRdmUid != nullptr) {
        m_services.loadRdmUid();
    }
}
