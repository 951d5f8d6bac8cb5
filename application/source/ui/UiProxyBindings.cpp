// What the mirror's indexes mean: which message field the controller writes into an
// entry, and what a display change of it does. The plain bindings are the table
// below, one row per entry and field; copying, filling at start-up, reflecting
// changes back, applying the display's changes and subscribing all walk it. The rules
// with more than one step follow it.
#include <cstdint>
#include <cstring>
#include <iterator>

#include "dmx/decoding/deDmx.h"
#include "framework/bus/MsgDatabase.h"
#include "messages/CalibrationCtrlMsgs.h"
#include "messages/ConfMsgs.h"
#include "messages/EffectCtrlMsgs.h"
#include "messages/SettingField.h"
#include "messages/StorMsgs.h"
#include "modules/can/KDBus.h"
#include "platform/Console.h"
#include "platform/Tasks.h"
#include "ui/UiIndex.h"
#include "ui/UiProxy.h"

namespace {

using namespace UiIndex;

// In microseconds, the unit rtos::usleep takes: 10000 is 10 ms. ApplyUiChange waits this long
// between switching to manual control and posting the manual values.
constexpr rtos::Value TenMs = 10000;

// Has the signature of Binding::action so that table rows can name it; the display's value plays
// no part. The latest message is loaded first so that its other fields go out unchanged. The
// inversion and swap rows run it after their setting has been posted, so the request follows the
// new setting.
void RefreshDmx(int32_t)
{
    DmxRefreshCtrlMsg refresh;
    TheDatabase.getLatest(refresh);
    refresh.m_RefreshDmx = 1;
    refresh.post();
}

// Conversions of the display (see SettingField).
// The display intensity in percent of the stored 0 to 255, plus one.
struct Percent255 {
    // Integer division truncates here and in toField, so the two are no exact inverses. A shown 50
    // is stored as 50 * 255 / 100 = 127, and 127 comes back as 12700 / 255 = 49, plus one, which
    // is 50 again.
    static constexpr int32_t toSetting(int32_t stored) { return static_cast<int32_t>(static_cast<uint32_t>(stored) * 100u / 255u + 1u); }
    static constexpr int32_t toField(int32_t shown) { return static_cast<int32_t>(static_cast<uint32_t>(shown) * 255u / 100u); }
};
// The rotation: 1 on the display turns the picture half round (2).
struct HalfTurn {
    static constexpr int32_t toSetting(int32_t stored) { return stored; }
    // Anything but 1 turns the picture back to 0, so a shown 2 does not mean a half turn here.
    // Both messages the rotation row sets use this conversion, which keeps the stored rotation and
    // the live orientation alike.
    static constexpr int32_t toField(int32_t shown) { return shown == 1 ? 2 : 0; }
};
// Whether the display's orientation is turned (neither 0 nor 1).
struct Turned {
    // There is no toField, as the table uses this conversion only to show a value; the row that
    // sets the orientation goes through HalfTurn. An orientation of 2 shows as 1.
    static constexpr int32_t toSetting(int32_t stored) { return stored != 0 && stored != 1 ? 1 : 0; }
};
// A resettable counter: any change resets it.
struct Zeroed {
    static constexpr int32_t toSetting(int32_t stored) { return stored; }
    // The display's value is ignored, so even a change to 37 stores 0. The total counters have no
    // such row and cannot be reset from the display through the table.
    static constexpr int32_t toField(int32_t) { return 0; }
};
// A barndoor adjustment as the display counts it: 256 up.
struct Adjusted {
    // Only the low byte survives, read as unsigned: a stored 10 shows as 266, and a stored -1
    // becomes 255 and shows as 511. The results therefore lie between 256 and 511.
    static constexpr int32_t toSetting(int32_t stored) { return static_cast<int32_t>(256 + (static_cast<uint32_t>(stored) & 0xFF)); }
    static constexpr int32_t toField(int32_t shown) { return shown; }
};
// Shown as read, set on or off.
struct SetOnOff {
    static constexpr int32_t toSetting(int32_t stored) { return stored; }
    // Folds any nonzero value to 1 before it reaches the message, while toSetting passes the
    // stored number through untouched.
    static constexpr int32_t toField(int32_t shown) { return shown != 0 ? 1 : 0; }
};
// Saving: 100 while it saves.
struct Busy {
    // Like Turned, this has no way back to a field: the saving state is shown, and a display
    // change of it sets nothing.
    static constexpr int32_t toSetting(int32_t stored) { return stored != 0 ? 100 : 0; }
};

// A field of a family base (the fan speeds, the temperatures), bound for one class.
template <class Msg, class Field>
struct FieldOf : Field {
    using Message = Msg;
};

// Reads through the sensor member that the temperature messages share, so one template serves the
// seven boards. The cast to an integer drops any fraction of a degree.
template <class Msg>
struct Temperature {
    using Message = Msg;
    static int32_t get(const Msg& msg) { return static_cast<int32_t>(msg.sensor.temperature); }
};

// A calibration offset, on the display as offset x 100 + 500.
template <class Msg, AxisOffset Msg::*Member>
struct CalOffset {
    using Message = Msg;
    // Gives direct access to the stored float for the factory records. Storing and restoring
    // through this reference keeps the full precision, which a trip through get and set would cut
    // to hundredths.
    static float& offset(Msg& msg) { return (msg.*Member).offset; }
    // CalToParam returns an unsigned word; the cast back makes an offset below -5 negative again.
    // For example, -6 gives -600 + 500 = -100.
    static int32_t get(const Msg& msg) { return static_cast<int32_t>(UiProxy::CalToParam((msg.*Member).offset)); }
    static void set(Msg& msg, int32_t value) { (msg.*Member).offset = UiProxy::ParamToCal(value); }
};

// Written by hand because the value is set through setFourRay instead of a plain assignment, which
// SettingField's member binding would not call. The same field later decides how many live slots
// OnDmxLiveStatMsg copies.
struct FourRayField {
    using Message = ComDmxConfMsg;
    static int32_t get(const ComDmxConfMsg& msg) { return msg.m_dmxFourRay; }
    static void set(ComDmxConfMsg& msg, int32_t value) { msg.setFourRay(static_cast<uint32_t>(value)); }
};

struct ResetShown {
    using Message = OrbQuorvResetStatMsg;
    // The type is moved up by one so that type 0 under way shows as 1 and stays distinct from 0,
    // which stands for any status other than 1.
    static int32_t get(const OrbQuorvResetStatMsg& msg) { return msg.m_status == 1 ? msg.m_type + 1 : 0; }
};

struct DeviceIdShown {
    using Message = RdmUidStorMsg;
    // The identifier keeps its 32 bits in the cast, but one with the top bit set appears as a
    // negative number in the entry.
    static int32_t get(const RdmUidStorMsg& msg) { return static_cast<int32_t>(msg.getDeviceId()); }
};

// One field of one message class, as a binding reads or writes it.
struct FieldAccess {
    // A function instead of a stored class value, so the table can be a compile-time constant
    // while the class is asked for at run time. Call it only on a bound access; in an empty one
    // the pointer is null.
    MsgClass (*cls)() = nullptr;
    // Builds a message of the class in storage handed to it. AddCopies passes it on to the copies,
    // which otherwise know nothing of the concrete message type.
    GeneralMsg* (*construct)(void* at) = nullptr;
    // Set by Reads and null in an access made by Writes; for set it is the other way round. That
    // is why shows must come from Reads, and sets and alsoSets from Writes: bound() does not tell
    // the two apart.
    int32_t (*get)(const GeneralMsg&) = nullptr;
    void (*set)(GeneralMsg&, int32_t) = nullptr;
    // Kept apart from the pointers: a function's address is no constant to compare
    // under the sanitizers, and the table is checked at compile time.
    bool isBound = false;

    // Tests the flag and not a pointer, which lets EachIndexSetOnce evaluate it at compile time.
    constexpr bool bound() const { return isBound; }
};

// Erases the type of one field into plain function pointers; the lambdas capture nothing, so they
// convert. The downcast inside is unchecked: the message passed in must be of class F::Message.
// Callers keep to that by looking up the copy with the cls of the same access.
template <class F>
constexpr FieldAccess Reads()
{
    using Msg = typename F::Message;
    return {&msgClass<Msg>, &UiMessageCopies::ConstructAt<Msg>,
            [](const GeneralMsg& msg) { return static_cast<int32_t>(F::get(static_cast<const Msg&>(msg))); }, nullptr, true};
}

// The writing counterpart of Reads, under the same rule about the message's class. It changes the
// one field in place and does not post; ApplyUiChange posts the copy afterwards.
template <class F>
constexpr FieldAccess Writes()
{
    using Msg = typename F::Message;
    return {&msgClass<Msg>, &UiMessageCopies::ConstructAt<Msg>, nullptr,
            [](GeneralMsg& msg, int32_t value) { F::set(static_cast<Msg&>(msg), value); }, true};
}

// When the start-up fills an entry from its copy: before the display's table is read
// (the display's stored value wins), after it (the controller's wins), or both.
enum Fill : uint8_t { NoFill = 0, Settings = 1, Readings = 2, Both = Settings | Readings };

// Cannot clash with a real entry, as the mirror has 463 of them. It marks a row without a second
// index to write.
constexpr uint16_t NoIndex = 0xFFFF;
// INT32_MIN serves as the mark for "no start value", so a row cannot use that number as its start.
// Zero remains usable.
constexpr int32_t NoStart = INT32_MIN;

// One entry bound to message fields. A display change of the entry sets the field of
// sets (and of alsoSets) in the copy, posts the copy (and the second), then runs
// action; a row without a field to set only runs its action.
struct Binding {
    // Several rows may carry the same index, for instance one for the setting and one for the live
    // command. At most one of them may apply a change, which the check below the table enforces.
    uint16_t index;
    // A row with a fill phase must have shows bound, because FetchCopies and FillEntries call
    // shows.cls() without testing it. The compile-time check does not cover this.
    uint8_t fill = NoFill;
    FieldAccess shows = {};            // the copy's field the controller writes into the entry
    FieldAccess sets = {};             // the copy's field a display change sets
    FieldAccess alsoSets = {};         // a second message the change sets
    void (*action)(int32_t) = nullptr;
    // Needed because a row that has an action but sets no field would otherwise look like one that
    // is merely shown, and applies() would skip it.
    bool isCommand = false;            // the action alone applies a change
    // Written with the same value each time the entry is filled or refreshed from its message. It
    // works in one direction: a display change of the second index is handled by that index's own
    // row.
    uint16_t mirror = NoIndex;         // a second entry that shows the same (a stored offset the live one)
    int32_t start = NoStart;           // the controller's value at start-up
    // Its presence also selects the row for ReportOverride; an override of an entry without a name
    // is not reported. A row with a name must set a field, or the build fails.
    const char* setting = nullptr;     // the setting as the settings file names it
    // Factory calibration of a stored offset: the storage record := the field, or back.
    void (*storeFactory)(GeneralMsg& setting) = nullptr;
    // Set together with storeFactory. FactoryCalibration tests storeFactory alone before calling
    // either, so a row with one of them must have both.
    void (*restoreFactory)(GeneralMsg& setting) = nullptr;

    // Whether a display change of the entry does something here.
    constexpr bool applies() const { return sets.bound() || isCommand; }
};

// For an entry that is read from and written to the same field, with F's conversion applied in
// each direction. The optional action runs after the message has been posted.
template <class F>
constexpr Binding Bound(uint16_t index, uint8_t fill, const char* setting = nullptr, void (*action)(int32_t) = nullptr)
{
    return {.index = index, .fill = fill, .shows = Reads<F>(), .sets = Writes<F>(), .action = action, .setting = setting};
}

// Leaves sets empty, so applies() is false and a display change of the entry passes this row by.
// With the default NoFill the entry stays as it is until a message of the class arrives.
template <class F>
constexpr Binding Shown(uint16_t index, uint8_t fill = NoFill)
{
    return {.index = index, .fill = fill, .shows = Reads<F>()};
}

// For entries whose shown and set sides differ in conversion or even in message class.
// Barndoor1Adjust shows the configuration's value raised by 256, while a change goes into the
// control message as it stands.
template <class Shows, class Sets>
constexpr Binding ShownSet(uint16_t index, uint8_t fill)
{
    return {.index = index, .fill = fill, .shows = Reads<Shows>(), .sets = Writes<Sets>()};
}

// The start value is written into the controller's entry by the Settings fill and does not run the
// action. DimmerAdjust, for example, starts at 10 without a DimmerAdjustCtrlMsg being posted.
constexpr Binding Command(uint16_t index, void (*action)(int32_t), int32_t start = NoStart)
{
    return {.index = index, .action = action, .isCommand = true, .start = start};
}

// Has no fill phase of its own: at start-up the live index gets its value from the stored offset's
// row, which names it as mirror.
template <class Command>
constexpr Binding LiveOffset(uint16_t index)
{
    return {.index = index, .shows = Reads<Command>(), .sets = Writes<Command>()};
}

// Setting names the offset inside the configuration message, Stor the factory record that belongs
// to it. The row is filled in the Readings phase, after the display's table is read, so the
// controller's offset carries the newer stamp and wins over the display's.
template <class Setting, class Stor>
constexpr Binding StoredOffset(uint16_t index, uint16_t live)
{
    using Msg = typename Setting::Message;
    return {.index = index,
            .fill = Readings,
            .shows = Reads<Setting>(),
            .sets = Writes<Setting>(),
            .mirror = live,
            .storeFactory =
                [](GeneralMsg& setting) {
                    // Loads the latest record first, so that posting replaces its value and leaves
                    // its other fields as they were. The offset comes from the proxy's kept copy
                    // of the setting.
                    Stor msg;
                    TheDatabase.getLatest(msg);
                    msg.value = Setting::offset(static_cast<Msg&>(setting));
                    msg.post();
                },
            .restoreFactory =
                [](GeneralMsg& setting) {
                    Stor msg;
                    TheDatabase.getLatest(msg);
                    // Changes the kept copy itself and then posts the whole message. Rows of one
                    // class share that copy: after cyan is restored, the magenta row's post
                    // carries cyan's factory value along with its own.
                    Setting::offset(static_cast<Msg&>(setting)) = msg.value;
                    setting.post();
                }};
}

// An offset the display only shows, its factory record kept all the same.
template <class Setting, class Stor>
constexpr Binding ShownOffset(uint16_t index, uint16_t live)
{
    // Starts from the full row and then clears sets. That turns off applies(), but storeFactory
    // remains, so FactoryCalibration still stores and restores this offset.
    Binding binding = StoredOffset<Setting, Stor>(index, live);
    binding.sets = FieldAccess{};
    return binding;
}

// Msg is named apart from Member because a member may belong to a base class: the fan messages
// bind &FanStatMsg::fanSpeed, which alone would not tell which fan is meant.
template <class Msg, auto Member, class Conversion = setting::Identity>
using F = FieldOf<Msg, SettingField<Member, Conversion>>;

// Order matters where rows share an index and a fill phase, since the later row overwrites the
// earlier. DisplayRotation is filled from the stored rotation and then from the live orientation,
// so the latter stands after start-up. After that, an arriving message rewrites the entries of its
// own class's rows.
constexpr Binding Bindings[] = {
    Bound<F<ComDmxConfMsg, &ComDmxConfMsg::m_dmxAddress>>(DmxAddress, Settings, "ComDmxConfMsg m_dmxAddress"),
    Bound<F<ComDmxConfMsg, &ComDmxConfMsg::m_mode>>(DmxMode, Settings, "ComDmxConfMsg m_mode"),
    Bound<F<ComDmxConfMsg, &ComDmxConfMsg::m_fixtureID>>(FixtureId, Settings, "ComDmxConfMsg m_fixtureID"),
    Bound<F<PanTiltSettingConfMsg, &PanTiltSettingConfMsg::m_PanInvert>>(PanInvert, Settings, "PanTiltSettingConfMsg m_PanInvert", RefreshDmx),
    Bound<F<PanTiltSettingConfMsg, &PanTiltSettingConfMsg::m_TiltInvert>>(TiltInvert, Settings, "PanTiltSettingConfMsg m_TiltInvert", RefreshDmx),
    Bound<F<PanTiltSettingConfMsg, &PanTiltSettingConfMsg::m_SwapPanTilt>>(SwapPanTilt, Settings, "PanTiltSettingConfMsg m_SwapPanTilt", RefreshDmx),
    Bound<F<PanTiltSettingConfMsg, &PanTiltSettingConfMsg::m_PTSpeed>>(PanTiltSpeed, Settings, "PanTiltSettingConfMsg m_PTSpeed"),
    Bound<F<EffectsConfMsg, &EffectsConfMsg::m_EFFSpeed>>(EffectSpeed, Settings, "EffectsConfMsg m_EFFSpeed"),
    Bound<F<FansConfMsg, &FansConfMsg::m_fansmode>>(FansMode, Settings, "FansConfMsg m_fansmode"),
    Bound<F<DimmerCurveConfMsg, &DimmerCurveConfMsg::m_dimmercurve>>(DimmerCurve, Settings, "DimmerCurveConfMsg m_dimmercurve"),
    Bound<F<LinkedZoomFocusConfMsg, &LinkedZoomFocusConfMsg::m_LinkType>>(ZoomFocusLink, Settings, "LinkedZoomFocusConfMsg m_LinkType"),
    Bound<F<ComDmxConfMsg, &ComDmxConfMsg::m_autoLampOn>>(AutoLampOn, Settings, "ComDmxConfMsg m_autoLampOn"),
    Bound<F<ComDmxConfMsg, &ComDmxConfMsg::m_dmxLampOff>>(DmxLampOff, Settings, "ComDmxConfMsg m_dmxLampOff"),
    Bound<F<ComDmxConfMsg, &ComDmxConfMsg::m_dmxReset>>(DmxReset, Settings, "ComDmxConfMsg m_dmxReset"),
    Bound<F<ParameterShortcutsConfMsg, &ParameterShortcutsConfMsg::m_ParameterShortcuts>>(ParameterShortcuts, Settings,
                                                                                           "ParameterShortcutsConfMsg m_ParameterShortcuts"),
    Bound<F<DisplayConfMsg, &DisplayConfMsg::m_displayMode>>(DisplayMode, Settings, "DisplayConfMsg m_displayMode"),
    // The intensity sets the backlight too, the rotation the display's orientation.
    {.index = DisplayIntensity,
     .fill = Settings,
     .shows = Reads<F<DisplayConfMsg, &DisplayConfMsg::m_displayIntensity, Percent255>>(),
     .sets = Writes<F<DisplayConfMsg, &DisplayConfMsg::m_displayIntensity, Percent255>>(),
     .alsoSets = Writes<F<UiBacklightCtrlMsg, &UiBacklightCtrlMsg::intensity, Percent255>>(),
     .setting = "DisplayConfMsg m_displayIntensity"},
    {.index = DisplayRotation,
     .fill = Settings,
     .shows = Reads<F<DisplayConfMsg, &DisplayConfMsg::m_displayRotation>>(),
     .sets = Writes<F<DisplayConfMsg, &DisplayConfMsg::m_displayRotation, HalfTurn>>(),
     .alsoSets = Writes<F<DisplayCtrlMsg, &DisplayCtrlMsg::m_displayOrientation, HalfTurn>>(),
     .setting = "DisplayConfMsg m_displayRotation"},
    Shown<F<DisplayCtrlMsg, &DisplayCtrlMsg::m_displayOrientation, Turned>>(DisplayRotation, Settings),
    Bound<F<ErrorModeConfMsg, &ErrorModeConfMsg::m_errorMode>>(ErrorMode, Settings, "ErrorModeConfMsg m_errorMode"),
    Shown<F<Gobo3SlotsConfMsg, &Gobo3SlotsConfMsg::m_Start>>(Gobo3SlotsStart, Settings),
    Shown<F<Gobo3SlotsConfMsg, &Gobo3SlotsConfMsg::m_End>>(Gobo3SlotsEnd, Settings),
    Bound<F<ParameterShutterBlackoutConfMsg, &ParameterShutterBlackoutConfMsg::m_ParameterShutterBlackout>>(
        ShutterBlackout, Settings, "ParameterShutterBlackoutConfMsg m_ParameterShutterBlackout"),
    {.index = FourRay, .fill = Settings, .shows = Reads<FourRayField>(), .sets = Writes<FourRayField>(),
     .setting = "ComDmxConfMsg m_dmxFourRay"},

    Shown<F<PowerOnCounterStorMsg, &PowerOnCounterStorMsg::m_totalCounter>>(PowerOnTotal, Both),
    Bound<F<PowerOnCounterStorMsg, &PowerOnCounterStorMsg::m_resetCounter, Zeroed>>(PowerOnReset, Both),
    Shown<F<LampOnCounterStorMsg, &LampOnCounterStorMsg::m_totalCounter>>(LampOnTotal, Both),
    Bound<F<LampOnCounterStorMsg, &LampOnCounterStorMsg::m_resetCounter, Zeroed>>(LampOnReset, Both),
    Bound<F<LampOnCounterStorMsg, &LampOnCounterStorMsg::m_timedCounter>>(LampOnTimed, Both),
    Shown<F<LampStrikesCounterStorMsg, &LampStrikesCounterStorMsg::m_totalCounter>>(LampStrikesTotal, Both),
    Bound<F<LampStrikesCounterStorMsg, &LampStrikesCounterStorMsg::m_resetCounter, Zeroed>>(LampStrikesReset, Both),
    Shown<F<PowerCycleCounterStorMsg, &PowerCycleCounterStorMsg::m_totalCounter>>(PowerCycleTotal, Both),
    Bound<F<PowerCycleCounterStorMsg, &PowerCycleCounterStorMsg::m_resetCounter, Zeroed>>(PowerCycleReset, Both),

    Shown<ResetShown>(ModuleReset),
    Shown<F<DmxQualityStatMsg, &DmxQualityStatMsg::m_frameRate>>(DmxFrameRate, Settings),
    Shown<F<DmxQualityStatMsg, &DmxQualityStatMsg::m_quality>>(DmxQuality, Settings),
    Shown<F<DmxQualityStatMsg, &DmxQualityStatMsg::m_startCode>>(DmxStartCode, Settings),
    Command(LampOnOff,
            [](int32_t v) {
                // Any nonzero value is "on": 100.0 and state 1. Zero gives 0.0 and state 2. The
                // rest of the latest message is kept.
                BalastIntensityCtrlMsg msg;
                TheDatabase.getLatest(msg);
                msg.balastIntensity.position = v != 0 ? 100.0f : 0.0f;
                msg.ballastLampState = v != 0 ? 1 : 2;
                msg.post();
            }),

    Shown<Temperature<ZoomFocusPcbTempStatMsg>>(ZoomFocusTemperature, Readings),
    Shown<Temperature<CmycPcbTempStatMsg>>(CmycTemperature, Readings),
    Shown<Temperature<ProjectionPcbTempStatMsg>>(ProjectionTemperature, Readings),
    Shown<Temperature<PanTiltPcbTempStatMsg>>(PanTiltTemperature, Readings),
    Shown<Temperature<BasePcbTempStatMsg>>(BaseTemperature, Readings),
    Shown<Temperature<PsuPcbTempStatMsg>>(PsuTemperature, Readings),
    Shown<Temperature<BallastPcbTempStatMsg>>(BallastTemperature, Readings),
    Shown<F<LampFanLeftStatMsg, &FanStatMsg::fanSpeed>>(LampFanLeftSpeed, Settings),
    Shown<F<LampFanRightStatMsg, &FanStatMsg::fanSpeed>>(LampFanRightSpeed, Settings),
    Shown<F<HeadFanLeftStatMsg, &FanStatMsg::fanSpeed>>(HeadFanLeftSpeed, Settings),
    Shown<F<HeadFanMidStatMsg, &FanStatMsg::fanSpeed>>(HeadFanMidSpeed, Settings),
    Shown<F<HeadFanRightStatMsg, &FanStatMsg::fanSpeed>>(HeadFanRightSpeed, Settings),
    Shown<F<BaseFan1StatMsg, &FanStatMsg::fanSpeed>>(BaseFan1Speed, Settings),
    Shown<F<BaseFan2StatMsg, &FanStatMsg::fanSpeed>>(BaseFan2Speed, Settings),
    Shown<F<BaseFan3StatMsg, &FanStatMsg::fanSpeed>>(BaseFan3Speed, Settings),
    Shown<F<BaseFan4StatMsg, &FanStatMsg::fanSpeed>>(BaseFan4Speed, Settings),

    Bound<F<PanTiltFeedbackEnabledMsg, &PanTiltFeedbackEnabledMsg::m_FeedbackEnabled>>(PanTiltFeedback, Settings),
    Shown<DeviceIdShown>(RdmDeviceId, Readings),
    Shown<F<UiBacklightCtrlMsg, &UiBacklightCtrlMsg::intensity, setting::Flag>>(Backlight, Settings),
    Bound<F<FanCleanModeCtrlMsg, &FanCleanModeCtrlMsg::m_mode, setting::Flag>>(FanClean, NoFill),
    Command(Calibrating,
            [](int32_t v) {
                // Only a value of 2 sets the flag; 0, 1 and 3 alike clear it.
                IsCalibratingCtrlMsg msg;
                TheDatabase.getLatest(msg);
                msg.m_IsCalibrating = v == 2 ? 1 : 0;
                msg.post();
            }),
    Shown<F<SavingInfoStatMsg, &SavingInfoStatMsg::m_savingState, Busy>>(Saving),

    Command(DimmerAdjust,
            [](int32_t v) {
                // Zero and nonzero post two different messages, each built fresh, so the value
                // itself is not passed on.
                if (v != 0) {
                    DimmerAdjustCtrlMsg().post();
                } else {
                    DimmerAdjustExitCtrlMsg().post();
                }
            },
            10),
    Command(DimmerAdjustReset, [](int32_t v) { if (v != 0) DimmerAdjustResetCtrlMsg().post(); }, 10),
    Bound<F<DimmerAdjustConfMsg, &DimmerAdjustConfMsg::dimmer1, SetOnOff>>(DimmerAdjustValue, Readings),
    // The adjusted value is shown from the setting and set by the command.
    ShownSet<F<BarndoorAdjustConfMsg, &BarndoorAdjustConfMsg::barndoor1, Adjusted>,
             F<BarndoorAdjustCtrlMsg, &BarndoorAdjustCtrlMsg::barndoor1>>(Barndoor1Adjust, Readings),
    Shown<F<BarndoorAdjustCtrlMsg, &BarndoorAdjustCtrlMsg::barndoor1>>(Barndoor1Adjust),
    ShownSet<F<BarndoorAdjustConfMsg, &BarndoorAdjustConfMsg::barndoor1, Adjusted>,
             F<BarndoorAdjustConfMsg, &BarndoorAdjustConfMsg::barndoor1>>(Barndoor1Stored, Readings),
    Command(Barndoor1AdjustExit, [](int32_t v) { if (v == 0) BarndoorAdjustExitCtrlMsg().post(); }),
    Command(Barndoor1AdjustReset, [](int32_t v) { if (v != 0) BarndoorAdjustResetCtrlMsg().post(); }),
    ShownSet<F<BarndoorAdjustConfMsg, &BarndoorAdjustConfMsg::barndoor2, Adjusted>,
             F<BarndoorAdjustCtrlMsg, &BarndoorAdjustCtrlMsg::barndoor2>>(Barndoor2Adjust, Readings),
    Shown<F<BarndoorAdjustCtrlMsg, &BarndoorAdjustCtrlMsg::barndoor2>>(Barndoor2Adjust),
    ShownSet<F<BarndoorAdjustConfMsg, &BarndoorAdjustConfMsg::barndoor2, Adjusted>,
             F<BarndoorAdjustConfMsg, &BarndoorAdjustConfMsg::barndoor2>>(Barndoor2Stored, Readings),
    Command(Barndoor2AdjustExit, [](int32_t) { BarndoorAdjustExitCtrlMsg().post(); }),
    Command(Barndoor2AdjustReset, [](int32_t v) { if (v == 0) BarndoorAdjustResetCtrlMsg().post(); }),
    {.index = DimmerCalEnabled,
     .sets = Writes<F<DimmerCalEnabledCtrlMsg, &DimmerCalEnabledCtrlMsg::calEnabled, setting::Flag>>(),
     .start = 10},

    // Calibration offsets: the live one from the command, the stored one from the
    // setting (which shows on the live index too) with its factory record.
    LiveOffset<CalOffset<DimmerCalCtrlMsg, &DimmerCalCtrlMsg::dimmer>>(DimmerCalLive),
    StoredOffset<CalOffset<DimmerCalConfMsg, &DimmerCalConfMsg::dimmer>, DimmerCalibrationStorMsg>(DimmerCalStored, DimmerCalLive),
    LiveOffset<CalOffset<CmyCalCtrlMsg, &CmyCalCtrlMsg::cyan>>(CyanCalLive),
    StoredOffset<CalOffset<CmyCalConfMsg, &CmyCalConfMsg::cyan>, CyanCalibrationStorMsg>(CyanCalStored, CyanCalLive),
    LiveOffset<CalOffset<CmyCalCtrlMsg, &CmyCalCtrlMsg::magenta>>(MagentaCalLive),
    StoredOffset<CalOffset<CmyCalConfMsg, &CmyCalConfMsg::magenta>, MagentaCalibrationStorMsg>(MagentaCalStored, MagentaCalLive),
    LiveOffset<CalOffset<CmyCalCtrlMsg, &CmyCalCtrlMsg::yellow>>(YellowCalLive),
    StoredOffset<CalOffset<CmyCalConfMsg, &CmyCalConfMsg::yellow>, YellowCalibrationStorMsg>(YellowCalStored, YellowCalLive),
    LiveOffset<CalOffset<CmyCalCtrlMsg, &CmyCalCtrlMsg::ctc>>(CtcCalLive),
    StoredOffset<CalOffset<CmyCalConfMsg, &CmyCalConfMsg::ctc>, CtcCalibrationStorMsg>(CtcCalStored, CtcCalLive),
    LiveOffset<CalOffset<FixedColorCalCtrlMsg, &FixedColorCalCtrlMsg::colorFlag>>(ColorCalLive),
    StoredOffset<CalOffset<FixedColorCalConfMsg, &FixedColorCalConfMsg::colorFlag>, ColorCalibrationStorMsg>(ColorCalStored, ColorCalLive),
    LiveOffset<CalOffset<IrisCalCtrlMsg, &IrisCalCtrlMsg::iris>>(IrisCalLive),
    StoredOffset<CalOffset<IrisCalConfMsg, &IrisCalConfMsg::iris>, IrisCalibrationStorMsg>(IrisCalStored, IrisCalLive),
    LiveOffset<CalOffset<ZoomFocusCalCtrlMsg, &ZoomFocusCalCtrlMsg::zoom>>(ZoomCalLive),
    StoredOffset<CalOffset<ZoomFocusCalConfMsg, &ZoomFocusCalConfMsg::zoom>, ZoomCalibrationStorMsg>(ZoomCalStored, ZoomCalLive),
    LiveOffset<CalOffset<ZoomFocusCalCtrlMsg, &ZoomFocusCalCtrlMsg::focus>>(FocusCalLive),
    StoredOffset<CalOffset<ZoomFocusCalConfMsg, &ZoomFocusCalConfMsg::focus>, FocusCalibrationStorMsg>(FocusCalStored, FocusCalLive),
    LiveOffset<CalOffset<PanTiltCalCtrlMsg, &PanTiltCalCtrlMsg::pan>>(PanCalLive),
    StoredOffset<CalOffset<PanTiltCalConfMsg, &PanTiltCalConfMsg::pan>, PanCalibrationStorMsg>(PanCalStored, PanCalLive),
    LiveOffset<CalOffset<PanTiltCalCtrlMsg, &PanTiltCalCtrlMsg::tilt>>(TiltCalLive),
    StoredOffset<CalOffset<PanTiltCalConfMsg, &PanTiltCalConfMsg::tilt>, TiltCalibrationStorMsg>(TiltCalStored, TiltCalLive),
    LiveOffset<CalOffset<FourRayCalCtrlMsg, &FourRayCalCtrlMsg::Ray1>>(Ray1CalLive),
    StoredOffset<CalOffset<FourRayCalConfMsg, &FourRayCalConfMsg::Ray1>, Ray1CalibrationStorMsg>(Ray1CalStored, Ray1CalLive),
    LiveOffset<CalOffset<FourRayCalCtrlMsg, &FourRayCalCtrlMsg::Ray2>>(Ray2CalLive),
    StoredOffset<CalOffset<FourRayCalConfMsg, &FourRayCalConfMsg::Ray2>, Ray2CalibrationStorMsg>(Ray2CalStored, Ray2CalLive),
    LiveOffset<CalOffset<FourRayCalCtrlMsg, &FourRayCalCtrlMsg::Ray3>>(Ray3CalLive),
    StoredOffset<CalOffset<FourRayCalConfMsg, &FourRayCalConfMsg::Ray3>, Ray3CalibrationStorMsg>(Ray3CalStored, Ray3CalLive),
    LiveOffset<CalOffset<FourRayCalCtrlMsg, &FourRayCalCtrlMsg::Ray4>>(Ray4CalLive),
    StoredOffset<CalOffset<FourRayCalConfMsg, &FourRayCalConfMsg::Ray4>, Ray4CalibrationStorMsg>(Ray4CalStored, Ray4CalLive),
    LiveOffset<CalOffset<BarndoorPositionCalCtrlMsg, &BarndoorPositionCalCtrlMsg::barndoor1>>(Barndoor1CalLive),
    StoredOffset<CalOffset<BarndoorPositionCalConfMsg, &BarndoorPositionCalConfMsg::barndoor1>, Barndoor1PositionCalibrationStorMsg>(
        Barndoor1CalStored, Barndoor1CalLive),
    LiveOffset<CalOffset<BarndoorPositionCalCtrlMsg, &BarndoorPositionCalCtrlMsg::barndoor2>>(Barndoor2CalLive),
    StoredOffset<CalOffset<BarndoorPositionCalConfMsg, &BarndoorPositionCalConfMsg::barndoor2>, Barndoor2PositionCalibrationStorMsg>(
        Barndoor2CalStored, Barndoor2CalLive),
    // The rotation's two indexes only show the offset.
    Shown<CalOffset<BarndoorRotationCalCtrlMsg, &BarndoorRotationCalCtrlMsg::rotation>>(RotationCalLive),
    ShownOffset<CalOffset<BarndoorRotationCalConfMsg, &BarndoorRotationCalConfMsg::rotation>, BarndoorRotationCalibrationStorMsg>(
        RotationCalStored, RotationCalLive),
};

// A display change applies the first row of its index that sets something: a second
// one would never run. A setting the display may override is one the display sets.
constexpr bool EachIndexSetOnce()
{
    // Compares each row with the others, by address to leave out the row itself. The cost falls on
    // the build and not on the running program.
    for (const Binding& row : Bindings) {
        if (row.setting != nullptr && !row.sets.bound()) return false;
        for (const Binding& other : Bindings) {
            // A shared index is fine as long as one of the two rows only shows. Barndoor1Adjust
            // passes with two rows, because the second has neither a field to set nor an action.
            if (&other != &row && row.applies() && other.applies() && other.index == row.index) return false;
        }
    }
    return true;
}
static_assert(EachIndexSetOnce(), "a display entry is set by one row");

// Live DMX slots of personalities other than 1: slot n goes to index LiveSlots[n].
constexpr uint16_t LiveSlots[] = {258, 259, 261, 262, 263, 264, 265, 266, 267, 268, 269, 270, 272, 274, 275, 276, 277, 278};

// Commands that a display value left over from before must not start (the
// start-up pass takes only the display's settings): a reset, and storing or
// restoring the factory calibration.
constexpr uint16_t StartUpIgnored[] = {ResetModules, FactoryStore, FactoryRestore};

// Calls walk for each bound access, so a class with several fields comes up several times.
// ComDmxConfMsg, for one, is handed over twice for each of its rows. A walk must therefore accept
// repeats.
template <class Walk>
void ForEachCopy(Walk walk)
{
    for (const Binding& binding : Bindings) {
        for (const FieldAccess* field : {&binding.shows, &binding.sets, &binding.alsoSets}) {
            if (field->bound()) walk(*field);
        }
    }
}

}  // namespace

// Rounding the product to float before truncating matters. The float nearest 0.29 times 100 is
// 28.9999992 in double; as a float it becomes 29 and gives 529, where truncating the double would
// give 528. A negative offset lowers the sum: -1.25 gives -125 + 500 = 375.
uint32_t UiProxy::CalToParam(float offset)
{
    float scaled = static_cast<float>(static_cast<double>(offset) * 100.0);
    return static_cast<uint32_t>(static_cast<int32_t>(scaled)) + 500u;
}

// The inverse of CalToParam to a hundredth: 529 gives 0.29 and 375 gives -1.25. The subtraction is
// done unsigned because signed overflow would be undefined.
float UiProxy::ParamToCal(int32_t value)
{
    // The difference wraps as the display's 32-bit arithmetic does.
    return static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(value) - 500u)) / 100.0f;
}

// Must run before anything looks up a copy with Find. It takes in the set sides as well as the
// shown ones, since a class such as DimmerCalEnabledCtrlMsg is set but not shown and still needs a
// copy to post.
void UiProxy::AddCopies()
{
    ForEachCopy([this](const FieldAccess& field) { m_copies.Add(field.cls(), field.construct); });
}

// Writes the entries that read this class's copy.
void UiProxy::Refresh(MsgClass cls)
{
    // One lookup serves the whole walk, as the rows that pass the test below all read this class.
    uint32_t slot = m_copies.Find(cls);
    for (const Binding& binding : Bindings) {
        if (!binding.shows.bound() || binding.shows.cls() != cls) continue;
        int32_t value = binding.shows.get(m_copies.At(slot));
        // A single message can touch many entries. A CmyCalConfMsg writes eight: the stored
        // offsets of cyan, magenta, yellow and ctc, and through the mirror their four live ones.
        SetParam(Controller, binding.index, value);
        if (binding.mirror != NoIndex) SetParam(Controller, binding.mirror, value);
    }
}

void UiProxy::OnKept(const GeneralMsg& msg)
{
    MsgClass cls = msg.msgClassOf();
    // Keeping comes before refreshing, because Refresh reads the copy and not the message. The
    // copy also has to be current for ApplyUiChange, which alters one field and posts the rest as
    // kept.
    m_copies.Keep(m_copies.Find(cls), msg);
    Refresh(cls);
}

// Loads the copies of the rows in this phase and writes no entry yet. Classes whose rows have no
// fill are left out; their copies stay as constructed until a message arrives or a change sets
// them. A class with several rows is simply loaded again.
void UiProxy::FetchCopies(uint8_t phase)
{
    for (const Binding& binding : Bindings) {
        if ((binding.fill & phase) != 0) TheDatabase.getLatest(m_copies.At(m_copies.Find(binding.shows.cls())));
    }
}

// Expects FetchCopies to have run for the same phase. The phase decides who wins merely by when it
// runs: SetParam stamps the entry, and a stamp given after the display's values were read is the
// newer one. Rows marked Both are filled in each phase.
void UiProxy::FillEntries(uint8_t phase)
{
    for (const Binding& binding : Bindings) {
        if ((binding.fill & phase) != 0) {
            int32_t value = binding.shows.get(m_copies.At(m_copies.Find(binding.shows.cls())));
            SetParam(Controller, binding.index, value);
            if (binding.mirror != NoIndex) SetParam(Controller, binding.mirror, value);
        }
        // Independent of fill, so commands that have no message to read still get a value.
        // Restricting it to the Settings phase keeps the later Readings fill from stamping these
        // entries again.
        if (phase == Settings && binding.start != NoStart) SetParam(Controller, binding.index, binding.start);
    }
}

// Every class a binding reads (subscribing a class again only replaces its handler).
void UiProxy::SubscribeKept()
{
    // One handler serves all these classes; OnKept finds out which class it was given from the
    // message itself.
    MsgHandler kept(this, [](void* proxy, const GeneralMsg& msg) { static_cast<UiProxy*>(proxy)->OnKept(msg); });
    for (const Binding& binding : Bindings) {
        if (binding.shows.bound()) subscribe(binding.shows.cls(), kept);
    }
}

// The eight classes bound by name have rules of their own and no row in the table. Giving one of
// them a shown row would subscribe that class a second time, with OnKept as its handler.
void UiProxy::SubscribeAll()
{
    bind<&UiProxy::OnUiEventStatMsg>();
    bind<&UiProxy::OnErrorStatMsg>();
    bind<&UiProxy::OnUsbStatMsg>();
    bind<&UiProxy::OnDmxLiveStatMsg>();
    bind<&UiProxy::OnSequenceStatMsg>();
    bind<&UiProxy::OnFixtureTypeStatMsg>();
    bind<&UiProxy::OnFixtureSerialNrConfMsg>();
    bind<&UiProxy::OnUiInfoCtrlMsg>();
    SubscribeKept();
}

// Where a slot goes depends on the kept ComDmxConfMsg, so that copy must be loaded before the
// first call. In mode 1 the slots fill consecutive entries, 30 with the four-ray option and 25
// without. In other modes 18 slots are scattered by LiveSlots: slot 2 goes to 261 and skips 260.
void UiProxy::OnDmxLiveStatMsg(const DmxLiveStatMsg& msg)
{
    const ComDmxConfMsg& comDmx = m_copies.Of<ComDmxConfMsg>();
    if (comDmx.m_mode == 1) {
        uint32_t slots = comDmx.m_dmxFourRay != 0 ? 30 : 25;
        for (uint32_t slot = 0; slot < slots; ++slot) SetParam(Controller, FirstDmxLive + slot, msg.getValue(slot));
        return;
    }
    for (uint32_t slot = 0; slot < std::size(LiveSlots); ++slot) SetParam(Controller, LiveSlots[slot], msg.getValue(slot));
}

// Status 0 marks the sequence stopped at once. The mark is cleared only if the status is 1 and the
// latest command's m_PlayAction is 1 too; other combinations leave the entry as it was.
void UiProxy::OnSequenceStatMsg(const SequenceStatMsg& msg)
{
    if (msg.m_PlayStatus == 0) {
        SetParam(Controller, SequenceStopped, 1);
        return;
    }
    SequenceCtrlMsg command;
    TheDatabase.getLatest(command);
    if (msg.m_PlayStatus == 1 && command.m_PlayAction == 1) SetParam(Controller, SequenceStopped, 0);
}

// Besides updating the mirror, this sends the value directly and does not wait for a
// synchronisation pass. InitCalParams calls it as well, so the type also goes out at start-up.
void UiProxy::OnFixtureTypeStatMsg(const FixtureTypeStatMsg& msg)
{
    SetParam(Controller, FixtureType, msg.m_FixtureType);
    SendParam(FixtureType, msg.m_FixtureType);
}

void UiProxy::OnFixtureSerialNrConfMsg(const FixtureSerialNrConfMsg& msg)
{
    // Zero-filled, with at most 19 characters copied in, so a short or unterminated number is
    // handled and the rest reads as zero. The four words below show the first 16 characters.
    char text[20] = {};
    std::memcpy(text, msg.serialNr.nr, strnlen(msg.serialNr.nr, 19));
    for (uint32_t word = 0; word < 4; ++word) {
        // Packs four characters per entry, the first in the lowest byte: "ABCD" becomes
        // 0x44434241. The last byte is widened to unsigned before its shift, since a value of 0x80
        // or more shifted by 24 would not fit a signed int.
        const uint8_t* p = reinterpret_cast<const uint8_t*>(text) + 4 * word;
        SetParam(Controller, FirstSerialWord + word,
                 static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24));
    }
}

void UiProxy::OnUiInfoCtrlMsg(const UiInfoCtrlMsg& msg)
{
    m_stick.OnUiInfoCtrlMsg(msg);
}

void UiProxy::OnUsbStatMsg(const UsbStatMsg& msg)
{
    m_stick.OnUsbStatMsg(msg);
}

void UiProxy::InitConfParams()
{
    // Has to come before OnDmxLiveStatMsg below, which takes the mode and the four-ray option from
    // the fetched ComDmxConfMsg copy.
    FetchCopies(Settings);
    FixtureTypeStatMsg fixtureType;
    TheDatabase.getLatest(fixtureType);
    FillEntries(Settings);
    SetParam(Controller, FixtureType, fixtureType.m_FixtureType);
    DmxLiveStatMsg live;
    TheDatabase.getLatest(live);
    // Runs the ordinary message handler on the latest stored message, so start-up and later
    // updates share the same slot mapping.
    OnDmxLiveStatMsg(live);
    m_stick.Start();
}

// The second fill, with the entries where the controller's value is to win. The serial number and
// the fixture type are read from the database and put through their message handlers, because they
// have no row in the table.
void UiProxy::InitCalParams()
{
    FetchCopies(Readings);
    FixtureSerialNrConfMsg serialNr;
    TheDatabase.getLatest(serialNr);
    FixtureTypeStatMsg fixtureType;
    TheDatabase.getLatest(fixtureType);
    m_stick.SetVersionParam();
    OnFixtureSerialNrConfMsg(serialNr);
    OnFixtureTypeStatMsg(fixtureType);
    FillEntries(Readings);
}

// Reports without changing anything. The first row that has both the index and a setting name is
// used; an index with no named row, such as a counter, prints nothing.
void UiProxy::ReportOverride(uint32_t index, int32_t stored, int32_t shown)
{
    for (const Binding& binding : Bindings) {
        if (binding.index == index && binding.setting != nullptr) {
            rtos::ConsolePrintf("UiProxy: the display overrides %s: stored %d, display %d\n", binding.setting,
                                static_cast<int>(stored), static_cast<int>(shown));
            return;
        }
    }
}

// The manual value of an index, handed to the DMX decoder's post operation.
void UiProxy::PostManualValue(uint32_t index)
{
    // The values come from the controller's table and not from the caller, so a display change
    // must already be in that table when this is called. It also lets a change of one entry be
    // posted together with its neighbours.
    auto at = [this](uint32_t i) { return static_cast<uint32_t>(GetParam(Controller, i)); };
    auto byte = [&](uint32_t i) { return at(i) & 0xFF; };
    // Three neighbouring entries make one post. The first is passed as a byte of its own; the
    // other two are joined, high byte first, so 2 and 10 give 2 * 256 + 10 = 522.
    if (index >= ManualIntensity && index <= ManualIntensity + 2) {
        deDmx::PostIntensity(byte(ManualIntensity), byte(ManualIntensity + 1) * 256 + byte(ManualIntensity + 2), true);
    } else if (index == ManualCyan) {
        deDmx::PostCyan(byte(ManualCyan), 0);
    } else if (index == ManualMagenta) {
        deDmx::PostMagenta(byte(ManualMagenta), 0);
    } else if (index == ManualYellow) {
        deDmx::PostYellow(byte(ManualYellow), 0);
    } else if (index == ManualCtc) {
        deDmx::PostCtc(byte(ManualCtc));
    } else if (index == ManualColorWheel) {
        deDmx::PostColorWheel(byte(ManualColorWheel));
    } else if (index == ManualIris) {
        deDmx::PostIris(byte(ManualIris));
    } else if (index == ManualBarndoor1 || index == ManualBarndoor2) {
        deDmx::PostBarndoorPosition(byte(ManualBarndoor1), byte(ManualBarndoor2));
    } else if (index == ManualBarndoorRotation) {
        deDmx::PostBarndoorRotation(byte(ManualBarndoorRotation));
    } else if (index == ManualZoom || index == ManualFocus) {
        // Zoom and focus each hold 16 bits in a single entry, unlike pan and tilt, which are split
        // over two. A change of either posts both.
        deDmx::PostZoomFocus(at(ManualZoom) & 0xFFFF, at(ManualFocus) & 0xFFFF, false);
    } else if (index >= ManualPanTilt && index <= LastManualPanTilt) {
        // Two entries per axis, high byte first: 0x12 in 326 and 0x34 in 327 give 0x1234. Changing
        // a single byte posts the full position of both axes.
        deDmx::PostPanTilt((byte(326) * 256 + byte(327)) & 0xFFFF, (byte(328) * 256 + byte(329)) & 0xFFFF);
    } else if (index >= ManualRays && index <= LastManualRays) {
        // The order differs from that of the entries: 337 to 340 go first, and 336, the lowest
        // index, is passed last.
        deDmx::PostRays(byte(337), byte(338), byte(339), byte(340), byte(336));
    }
}

// Works through the rows that have a factory record, including the rotation offset the display
// cannot set. Storing saves the settings as last kept; restoring posts each setting message once
// per offset in it.
void UiProxy::FactoryCalibration(bool store)
{
    for (const Binding& binding : Bindings) {
        if (binding.storeFactory == nullptr) continue;
        GeneralMsg& setting = m_copies.At(m_copies.Find(binding.shows.cls()));
        if (store) {
            binding.storeFactory(setting);
        } else {
            binding.restoreFactory(setting);
        }
    }
}

// Works in stages: the start-up filter, the indexes with rules of their own, the manual ranges,
// then the table. The first stage that claims an index ends the call, so a table row for an index
// handled earlier would not be reached. An index nobody claims has no effect.
void UiProxy::ApplyUiChange(uint32_t index, int32_t v, uint32_t, int32_t)
{
    // Applies until the mirror is synchronised. After that the same three indexes are obeyed like
    // the rest.
    if (!IsSynchronized()) {
        for (uint16_t ignored : StartUpIgnored) {
            if (index == ignored) return;
        }
    }
    switch (index) {
    case BankChoice: m_stick.OnBankChoice(v); return;
    case SequencePlay: {
        SequenceCtrlMsg msg;
        TheDatabase.getLatest(msg);
        if (v == 0) {
            msg.m_Activated = false;
            msg.m_PlayAction = 1;
        } else {
            msg.m_PlayAction = 0;
            msg.m_Activated = true;
            msg.m_SequenceRepeat = true;
            // Values 1 to 3 select types 2 to 4. A different nonzero value still starts the
            // sequence, with the type left as the latest message had it.
            if (v >= 1 && v <= 3) msg.m_SequenceType = v + 1;
        }
        msg.post();
        return;
    }
    case ResetModules:
        // The reset is an installed service and may be absent, in which case the request is
        // dropped without effect.
        if (UiProxyServices::Installed().resetModules != nullptr) UiProxyServices::Installed().resetModules(5);
        return;
    case ManualControl: {
        DmxHandleCtrlMsg msg;
        TheDatabase.getLatest(msg);
        msg.m_DmxInput = v != 0 ? 2 : 0;
        msg.post();
        if (v != 0) {
            // The mode change is posted first and the proxy task then pauses for 10 ms before the
            // manual values follow. Leaving manual control needs neither the pause nor the values.
            rtos::usleep(TenMs);
            constexpr uint16_t firstOfEach[] = {ManualIntensity, ManualCyan,      ManualMagenta, ManualYellow,
                                                ManualCtc,       ManualColorWheel, ManualIris,   ManualBarndoor1,
                                                ManualBarndoorRotation, ManualZoom, ManualPanTilt, ManualRays};
            // One index per group is enough, because PostManualValue collects the group's other
            // entries itself: ManualZoom brings focus along, and ManualBarndoor1 the second
            // barndoor. Listing the neighbours too would post the same values twice.
            for (uint16_t first : firstOfEach) PostManualValue(first);
        }
        return;
    }
    case PanTiltMotors: {
        PanTiltSafetyCtrlMsg safety;
        TheDatabase.getLatest(safety);
        // State 2, which PanTiltStop sets below, is refused here, so after a stop neither the
        // motors nor the initial position can be commanded until the state is 0 or 1 again.
        if (safety.state != 0 && safety.state != 1) return;
        FollowSpotConfMsg followSpot;
        TheDatabase.getLatest(followSpot);
        // Value 1 switches the motors off and 3 switches them on, both only while the follow-spot
        // mode is 0. Value 2 asks for the initial position whatever that mode is.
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
    case FactoryStore:
    case FactoryRestore: FactoryCalibration(index == FactoryStore); return;
    case PanTiltStop:
        // A zero does nothing: it neither resets the safety state nor clears the error raised
        // here.
        if (v != 0) {
            PanTiltSafetyCtrlMsg safety;
            TheDatabase.getLatest(safety);
            safety.state = 2;
            safety.post();
            SetError(ErrorId::ServiceMode);
        }
        return;
    default: break;
    }
    // Returns for the whole of both ranges, including an index inside them that PostManualValue
    // has no branch for.
    if ((index >= ManualIntensity && index <= LastManualPanTilt) || (index >= ManualRays && index <= LastManualRays)) {
        PostManualValue(index);
        return;
    }
    for (const Binding& binding : Bindings) {
        // Rows that merely show the index are passed over, so their place in the table does not
        // matter here.
        if (binding.index != index || !binding.applies()) continue;
        for (const FieldAccess* field : {&binding.sets, &binding.alsoSets}) {
            if (!field->bound()) continue;
            // The field is set in the proxy's own copy, which is then posted whole; the other
            // fields go out as last kept. With two targets, as for the display intensity, the
            // setting is posted before the live command.
            GeneralMsg& copy = m_copies.At(m_copies.Find(field->cls()));
            field->set(copy, v);
            copy.post();
        }
        // Comes after the posts on purpose of order: for the pan inversion, the refresh request
        // follows the setting it depends on. A command row has no field, so this is its entire
        // effect.
        if (binding.action != nullptr) binding.action(v);
        return;
    }
}
