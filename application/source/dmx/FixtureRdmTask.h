// "FixtureRdm": ties the RDM responder to the rest of the fixture. When the fixture
// runs it fills the responder's store with every parameter, then keeps the entries
// current from the messages that carry the values (without notification), and applies
// every SET the responder accepted by posting the message that holds the setting. The
// responder's change callback only posts RdmEventStatMsg, so all work on settings
// happens in this task, never in the DMX port task. Fixture errors become RDM status
// messages; identify, self test and reset run the sequences and resets they ask for.
#pragma once

#include <cstdint>

#include "dmx/rdm/RdmResponder.h"
#include "framework/sequencer/GeneralModule.h"
#include "messages/EffectCtrlMsgs.h"
#include "messages/StatMsgs.h"

class ComDmxConfMsg;
class DisplayCtrlMsg;
class UiBacklightCtrlMsg;
class FixtureSerialNrConfMsg;
class PanTiltSettingConfMsg;
class TempStatMsg;
class FanStatMsg;
class PowerOnCounterStorMsg;
class LampOnCounterStorMsg;
class LampStrikesCounterStorMsg;
class RdmDeviceLabelStorMsg;
class RdmUidStorMsg;

// What the task calls beyond the DMX layer.
struct FixtureRdmServices {
    // Module reset of the motion layer, by reset kind.
    void (*resetModules)(uint32_t kind) = nullptr;
    // Hands a newly stored RDM UID to the DMX driver.
    void (*loadRdmUid)() = nullptr;
};

class FixtureRdmTask : public GeneralModule, public RdmChangeListener {
public:
    static constexpr const char* TaskName = "FixtureRdm";
    static constexpr rtos::Value Priority = 127;
    static constexpr rtos::Value StackBytes = 4096;
    static constexpr uint16_t ModelId = 0x0101;
    static constexpr uint16_t ProductCategory = 0x0102;  // fixture, moving yoke

    FixtureRdmTask(const char* name, RdmResponder& responder, const FixtureRdmServices& services);

    // The responder's change callback; runs in the task that wrote the entry.
    void OnParameterChanged(uint32_t entry) override;

protected:
    int OnOtherState(bool first) override;
    int OnCommonInitialization(bool first) override { return OnOtherState(first); }
    int OnMainsInitialization(bool first) override { return OnOtherState(first); }
    int OnMainsAttachAndRun(bool first) override { return Running(first); }
    int OnErrorFailSafe(bool first) override { return OnOtherState(first); }

private:
    int Running(bool first);
    void SubscribeAll();
    void AddMakerStatus(int32_t error, uint16_t statusId, const char* text);
    void InitParameters();
    void DefineSlotDescriptions(const ComDmxConfMsg& dmx);
    void DefineSensors();
    void DefineMakerParameters();
    void DefineServiceParameters();
    void SaveControlMessages();

    // Forward direction.
    void OnRdmEvent(const RdmEventStatMsg& msg);
    void ApplyDmxSetting(uint32_t entry);
    void ApplyMakerSetting(uint32_t entry);
    void Identify(uint8_t value);
    void SelfTest(uint8_t value);
    void Reset(uint8_t value);
    bool readByte(uint32_t entry, uint8_t& value);
    bool readNumber(uint32_t entry, uint32_t width, uint32_t& value);

    // Reverse direction.
    void onComDmx(const ComDmxConfMsg& msg);
    // A message that holds maker settings: each setting it holds reaches its entry.
    void onSetting(const GeneralMsg& msg);
    void onDisplay(const DisplayCtrlMsg& msg);
    void onBacklight(const UiBacklightCtrlMsg& msg);
    void onSerial(const FixtureSerialNrConfMsg& msg);
    void onPanTiltSetting(const PanTiltSettingConfMsg& msg);
    void onTemperature(const TempStatMsg& msg);
    void onFan(const FanStatMsg& msg);
    void onLampBallast(const LampBalastStatMsg& msg);
    void onError(const ErrorStatMsg& msg);
    void onPersonality(const CurrentPersonalityStatMsg& msg);
    void onPowerOn(const PowerOnCounterStorMsg& msg);
    void onLampOn(const LampOnCounterStorMsg& msg);
    void onLampStrikes(const LampStrikesCounterStorMsg& msg);
    void onDeviceLabel(const RdmDeviceLabelStorMsg& msg);
    void onRdmUid(const RdmUidStorMsg& msg);

    void writeByte(uint32_t entry, uint32_t value);
    void writeWord(uint32_t entry, uint32_t value);
    void writeLong(uint32_t entry, uint32_t value);
    void updateTemperature(uint32_t sensor, float temperature);
    void updateFan(uint32_t sensor, float speed);
    bool fourRaySensorsPresent();

    struct ErrorStatus {
        int32_t error;
        uint16_t statusId;
    };
    static constexpr uint32_t ErrorStatusCapacity = 160;

    RdmResponder& m_rdm;
    FixtureRdmServices m_services;
    RdmEventStatMsg m_event;
    ErrorStatus m_errorStatus[ErrorStatusCapacity] = {};
    uint32_t m_errorStatusCount = 0;
    StrobeCtrlMsg m_savedStrobe;
    ShutterCtrlMsg m_savedShutter;
    PanTiltCtrlMsg m_savedPanTilt;
    BalastIntensityCtrlMsg m_savedBallast;
    IntensityCtrlMsg m_savedIntensity;
    FixtureTypeStatMsg m_fixtureType;
    bool m_lampEvaluated = false;
    uint32_t m_lampState = 0;
    int32_t m_lampSafety = 0;
    // Footprint whose slot texts the store holds; 0 before the first definition.
    uint32_t m_slotFootprint = 0;
    // Entries whose accepted SET has not been applied yet: the reverse direction leaves
    // them alone, so that an older setting cannot overwrite what was acknowledged.
    bool m_setPending[rdm::EntryCount] = {};
};
