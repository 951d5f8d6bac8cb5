#include "messages/SettingsDefaults.h"

#include <cstring>

#include "framework/bus/MsgDatabase.h"
#include "messages/ConfMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StorMsgs.h"

using msgdb::latest;

namespace {

template <class... Msgs>
struct MsgList {
    // Changes the latest value of each class in turn and posts it.
    template <class Change>
    static void postChanged(Change change)
    {
        (postOne<Msgs>(change), ...);
    }
    // Whether the test holds for every class; every class is tested.
    template <class Test>
    static bool all(Test test)
    {
        bool result = true;
        ((result = test.template operator()<Msgs>() && result), ...);
        return result;
    }

private:
    template <class Msg, class Change>
    static void postOne(Change& change)
    {
        Msg msg = latest<Msg>();
        change(msg);
        msg.post();
    }
};

const auto toDefaults = [](auto& msg) { msg.setDefault(); };

// The user settings in the order they are restored; the follow-spot setting is
// restored a second time at the end.
using UserSettings = MsgList<ComDmxConfMsg, DimmerCurveConfMsg, DisplayConfMsg, EffectsConfMsg, ErrorModeConfMsg,
                             FansConfMsg, FollowSpotConfMsg, LampCoolingConfMsg, PanTiltSettingConfMsg,
                             PanTiltLimitConfMsg, ParameterShortcutsConfMsg, ParameterShutterBlackoutConfMsg,
                             PerformanceConfMsg, LinkedZoomFocusConfMsg, ResetSettingsConfMsg, FollowSpotConfMsg>;

// The user settings whose alternate defaults differ from their defaults.
using AlternateSettings = MsgList<ComDmxConfMsg, DimmerCurveConfMsg, LinkedZoomFocusConfMsg>;

// The counters that a reset gives their start values.
using ResetCounters =
    MsgList<AirFilterCounterStorMsg, LampOnCounterStorMsg, LampStrikesCounterStorMsg, PowerOnCounterStorMsg>;

// Every field of the two messages, the ones the text form does not carry included.
template <class Msg>
bool sameFields(Msg& a, Msg& b)
{
    bool same = true;
    msgdef::forEachField<Msg>([&](const msgdef::FieldEntry& field) {
        same = same && std::memcmp(field.access(a), field.access(b), field.size) == 0;
    });
    return same;
}

}  // namespace

int restoreUserSettings()
{
    UserSettings::postChanged(toDefaults);
    PanTiltSpeedCtrlMsg speed = latest<PanTiltSpeedCtrlMsg>();
    speed.m_PTSpeed = latest<PanTiltSettingConfMsg>().m_PTSpeed;
    speed.post();
    return 0;
}

int isFactoryDefault()
{
    const bool factory = UserSettings::all([]<class Msg>() {
        Msg defaults;
        Msg current = latest<Msg>();
        return sameFields(defaults, current);
    });
    return factory ? 1 : 0;
}

int resetCounters()
{
    ResetCounters::postChanged(toDefaults);
    return 0;
}

int restoreAlternateSettings()
{
    restoreUserSettings();
    AlternateSettings::postChanged([](ConfMsg& msg) { msg.setAlternateDefault(); });
    return 0;
}

void restoreUserSettingsAndCounters()
{
    if (restoreUserSettings() == 0) {
        resetCounters();
    }
}

void checkFixtureSerialNr()
{
    FixtureSerialNrConfMsg msg = latest<FixtureSerialNrConfMsg>();
    char text[SerialNrText::Room];
    msg.serialNr.get(text);
    if (!SerialNrText::WellFormed(text, std::strlen(text))) {
        FixtureSerialNrConfMsg replaced = latest<FixtureSerialNrConfMsg>();
        replaced.serialNr.set(SerialNrText::None);
        replaced.post();
    } else if (std::strlen(text) > SerialNrText::Length) {
        text[SerialNrText::Length] = '\0';
        msg.serialNr.set(text);
        msg.post();
    }
}
