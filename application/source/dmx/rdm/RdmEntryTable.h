// The entry-to-PID table of the responder's store: one row per entry, in entry order,
// with the PID the entry answers, whether its changes are queued as queued messages,
// the largest value it holds, and which text list a list entry uses.
#pragma once

#include <cstdint>

#include "dmx/rdm/RdmDefinitions.h"

namespace rdm {

// Describes the fixed properties of the store's entries, while their current values live in the
// responder. The store indexes the table by entry number to learn an entry's capacity, whether a
// change is to be queued and which text list it uses. Request handling goes the other way, from a
// PID to an entry, through a linear search. Direct indexing works only while row i describes entry
// i, and a compile-time check enforces that.
struct EntryInfo {
    Entry entry;  // the row's own number, checked below
    // Not unique: related entries share a PID, and the spare rows and EntryNone hold 0. It is also
    // the PID under which a queued change is reported.
    uint16_t pid;
    // When true, a write that alters the value queues a GET response with the new data; writing
    // the same value again queues nothing.
    bool queued;
    // A longer write is rejected, not cut. The handler of the maker settings also takes this as
    // the width of the parameter, so 1 or 2 here decides how many bytes such a setting has on the
    // wire.
    uint8_t capacity;  // bytes; text lists read 32
    // Index into the responder's m_textLists. It is signed so that -1 can mean none; textListOf
    // returns nullptr for a negative value.
    int8_t textList;   // -1 for a plain value
};

// For text lists the store takes its limit from RdmTextCapacity instead, which DefineText puts
// into the entry as its capacity.
constexpr uint8_t TextBytes = 32;

// A new entry needs an enumerator and a row at the same position, ahead of EntryNone. The 230
// bytes of the first row hold 115 PIDs of two bytes each.
inline constexpr EntryInfo EntryTable[EntryCount] = {
    {EntrySupportedParameters, SupportedParameters, false, 230, -1},
    {EntryModelId, DeviceInfo, false, 2, -1},
    {EntryProductCategory, DeviceInfo, false, 2, -1},
    {EntrySoftwareVersionId, DeviceInfo, false, 4, -1},
    {EntryFootprint, DeviceInfo, false, 2, -1},
    {EntryPersonality, DmxPersonality, true, 2, -1},
    {EntryStartAddress, DmxStartAddress, true, 2, -1},
    {EntrySubDeviceCount, DeviceInfo, false, 2, -1},
    {EntrySensorCount, DeviceInfo, false, 1, -1},
    {EntryProductDetailIdList, ProductDetailIdList, false, 12, -1},
    {EntryDeviceModelDescription, DeviceModelDescription, false, TextBytes, -1},
    {EntryManufacturerLabel, ManufacturerLabel, false, TextBytes, -1},
    {EntryDeviceLabel, DeviceLabel, false, TextBytes, -1},
    {EntryFactoryDefaults, FactoryDefaults, false, 1, -1},
    {EntryLanguageCapabilities, LanguageCapabilities, false, 2, -1},
    {EntryLanguage, Language, false, 2, -1},
    {EntrySoftwareVersionLabel, SoftwareVersionLabel, false, TextBytes, -1},
    {EntryBootSoftwareVersionId, BootSoftwareVersionId, false, 4, -1},
    {EntryBootSoftwareVersionLabel, BootSoftwareVersionLabel, false, TextBytes, -1},
    {EntryPersonalitySet, DmxPersonality, false, 1, -1},
    {EntryPersonality1Footprint, DmxPersonalityDescription, false, 2, -1},
    {EntryPersonality1Text, DmxPersonalityDescription, false, TextBytes, -1},
    {EntryPersonality2Footprint, DmxPersonalityDescription, false, 2, -1},
    {EntryPersonality2Text, DmxPersonalityDescription, false, TextBytes, -1},
    {EntryStartAddressCopy, DmxStartAddress, true, 2, -1},
    {EntrySlotInfo, SlotInfo, false, 1, -1},
    {EntrySlotDescriptions, SlotDescription, false, TextBytes, 0},
    {EntryDefaultSlotValue, DefaultSlotValue, false, 1, -1},
    {EntrySensorDefinition, SensorDefinition, false, 1, -1},
    {EntrySensorValue, SensorValue, false, 1, -1},
    {EntryRecordSensors, RecordSensors, false, 1, -1},
    {EntryDeviceHours, DeviceHours, true, 4, -1},
    {EntryLampHours, LampHours, true, 4, -1},
    {EntryLampStrikes, LampStrikes, true, 4, -1},
    {EntryLampState, LampState, true, 1, -1},
    {EntryLampOnMode, LampOnMode, true, 1, -1},
    {EntryDevicePowerCycles, DevicePowerCycles, true, 4, -1},
    {EntryDisplayInvert, DisplayInvert, true, 1, -1},
    {EntryDisplayLevel, DisplayLevel, true, 1, -1},
    {EntryPanInvert, PanInvert, true, 1, -1},
    {EntryTiltInvert, TiltInvert, true, 1, -1},
    {EntryPanTiltSwap, PanTiltSwap, true, 1, -1},
    {EntryRealTimeClock, RealTimeClock, false, 7, -1},
    {EntryIdentifyDevice, IdentifyDevice, false, 1, -1},
    {EntryResetDevice, ResetDevice, false, 1, -1},
    {EntryPowerState, PowerState, false, 1, -1},
    {EntryPerformSelfTest, PerformSelfTest, true, 1, -1},
    {EntrySelfTestDescriptions, SelfTestDescription, false, TextBytes, 1},
    {EntryCapturePreset, CapturePreset, false, 1, -1},
    {EntryPresetPlayback, PresetPlayback, false, 1, -1},
    {EntrySerialNumber, ServiceSerialNumber, false, TextBytes, -1},
    {EntryServiceCommand, ServiceCommand, false, 1, -1},
    {EntryServiceStatus, ServiceCommand, false, 1, -1},
    {EntryServiceVersion, ServiceVersion, false, 4, -1},
    {EntryServiceModuleSerials, ServiceModuleSerials, false, TextBytes, 2},
    {EntryServicePcbSerials, ServicePcbSerials, false, TextBytes, 3},
    {EntryParameterDescription, ParameterDescription, false, 1, -1},
    {EntryDmxLampOffEnable, DmxLampOffEnable, true, 1, -1},
    {EntryDmxResetEnable, DmxResetEnable, true, 1, -1},
    {EntryFixtureId, FixtureId, true, 2, -1},
    {EntryEffectSpeed, EffectSpeed, true, 1, -1},
    {EntryEffectShortcutsEnable, EffectShortcutsEnable, true, 1, -1},
    {EntryAutoBlackoutEnable, AutoBlackoutEnable, true, 1, -1},
    {EntryMakerWord8305, MakerWord8305, true, 2, -1},
    {EntryMaker8306, Maker8306, true, 1, -1},
    {EntryMaker8307, Maker8307, true, 1, -1},
    {EntryDisplayErrorsEnable, DisplayErrorsEnable, true, 1, -1},
    {EntryDimmerCurve, DimmerCurve, true, 1, -1},
    {EntryFocusTracking, FocusTracking, true, 1, -1},
    {EntryDisplayAutoOff, DisplayAutoOff, true, 1, -1},
    {EntryGobo3AnimationStart, Gobo3AnimationStart, true, 1, -1},
    {EntryGobo3AnimationEnd, Gobo3AnimationEnd, true, 1, -1},
    {EntryPanTiltSpeed, PanTiltSpeed, true, 1, -1},
    {EntryMaker8401, Maker8401, true, 1, -1},
    {EntryMaker8402, Maker8402, true, 1, -1},
    {EntryMaker8403, Maker8403, true, 1, -1},
    {EntryMaker8404, Maker8404, true, 1, -1},
    {EntryMaker8405, Maker8405, true, 1, -1},
    {EntryMaker8406, Maker8406, true, 1, -1},
    {EntryMaker8407, Maker8407, true, 1, -1},
    {EntryMaker8500, Maker8500, true, 1, -1},
    {EntryMaker8501, Maker8501, false, 1, -1},
    {EntryMaker8502, Maker8502, true, 1, -1},
    {EntryMaker8503, Maker8503, true, 1, -1},
    {EntryMaker8602, Maker8602, true, 1, -1},
    {EntryFanClean, FanClean, true, 1, -1},
    {EntryMaker8604, Maker8604, true, 1, -1},
    {EntrySpare87, 0, false, 1, -1},
    {EntrySpare88, 0, false, 1, -1},
    {EntrySpare89, 0, false, 1, -1},
    {EntryPanTiltFeedbackEnable, PanTiltFeedbackEnable, true, 1, -1},
    {EntryNone, 0, false, 0, -1},
};

// One more than the highest textList in the table: the slot descriptions use 0, the self-test
// descriptions 1, the module serials 2 and the board serials 3.
constexpr uint32_t TextListCount = 4;

// Also catches a row left out at the end: the array has a fixed size, so a missing row is
// zero-filled, and its entry 0 does not match its index.
constexpr bool RowsInEntryOrder()
{
    for (uint32_t i = 0; i < EntryCount; ++i) {
        if (EntryTable[i].entry != i) {
            return false;
        }
    }
    return true;
}
// Swapping two rows stops the build here; without the check, entries would silently take on each
// other's PID, capacity and queueing.
static_assert(RowsInEntryOrder(), "EntryTable row i describes entry i");

// The first entry that holds a PID's value; EntryNone when none does.
constexpr uint32_t EntryOfPid(uint16_t pid)
{
    // Stops before the EntryNone row, which is no real entry. A PID of 0 still matches a row, the
    // first spare one, 87.
    for (uint32_t i = 0; i < EntryNone; ++i) {
        // With a shared PID the lowest entry wins: DmxPersonality gives 5 and not 19,
        // DmxStartAddress gives 6 and not 24.
        if (EntryTable[i].pid == pid) {
            return i;
        }
    }
    // Still a valid index into EntryTable, whose last row has capacity 0. Reading that entry from
    // the store yields StoreUndefined, so an unknown PID needs no separate test.
    return EntryNone;
}

}  // namespace rdm
