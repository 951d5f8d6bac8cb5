// Wire constants of ANSI E1.20 as this responder speaks them, the events the port task
// hands over, the results it acts on, and the numbers of the responder's store.
#pragma once

#include <cstdint>

namespace rdm {

// Names the numbers that the request handlers, the parameter store and the port task have to agree
// on; nothing here runs. A request's command class and PID select a handler, which reads or writes
// store entries and gets one of the store's result codes back. The handler turns that code into an
// ACK or a NACK reason and hands a result to the port task. The entry numbers are array indexes as
// well as names, so their order is tied to the rows of EntryTable.
constexpr uint8_t StartCode = 0xCC;
constexpr uint8_t SubStartCode = 0x01;

// Command classes.
constexpr uint8_t DiscoveryCommand = 0x10;
// A response class is its request class plus one: 0x10 is answered with 0x11, 0x20 with 0x21 and
// 0x30 with 0x31.
constexpr uint8_t DiscoveryCommandResponse = 0x11;
constexpr uint8_t GetCommand = 0x20;
constexpr uint8_t GetCommandResponse = 0x21;
constexpr uint8_t SetCommand = 0x30;
constexpr uint8_t SetCommandResponse = 0x31;

// Response types.
constexpr uint8_t ResponseAck = 0x00;
constexpr uint8_t ResponseAckTimer = 0x01;
constexpr uint8_t ResponseNackReason = 0x02;
constexpr uint8_t ResponseAckOverflow = 0x03;

// NACK reason codes.
constexpr uint16_t NrUnknownPid = 0x0000;
constexpr uint16_t NrFormatError = 0x0001;
constexpr uint16_t NrHardwareFault = 0x0002;
// Also the answer to a SET of SerialNumber once a serial is stored, because from then on the
// parameter can only be read.
constexpr uint16_t NrUnsupportedCommandClass = 0x0005;
constexpr uint16_t NrDataOutOfRange = 0x0006;
constexpr uint16_t NrPacketSizeUnsupported = 0x0008;
constexpr uint16_t NrSubDeviceOutOfRange = 0x0009;

// Sub-devices.
constexpr uint16_t RootDevice = 0x0000;
constexpr uint16_t AllSubDevices = 0xFFFF;

// Status types.
constexpr uint8_t StatusNone = 0x00;
constexpr uint8_t StatusGetLastMessage = 0x01;
constexpr uint8_t StatusAdvisory = 0x02;
constexpr uint8_t StatusWarning = 0x03;
constexpr uint8_t StatusError = 0x04;

// Parameter ids.
enum Pid : uint16_t {
    // The enum is unscoped on a 16-bit base, so a name compares with a request's parameterId and
    // fills the pid field of EntryInfo without a cast.
    DiscUniqueBranch = 0x0001,
    DiscMute = 0x0002,
    DiscUnMute = 0x0003,
    QueuedMessage = 0x0020,
    StatusMessages = 0x0030,
    StatusIdDescription = 0x0031,
    ClearStatusId = 0x0032,
    SupportedParameters = 0x0050,
    ParameterDescription = 0x0051,
    // Six store entries carry this PID (1 to 4, 7 and 8), so EntryOfPid finds only the first of
    // them, EntryModelId.
    DeviceInfo = 0x0060,
    ProductDetailIdList = 0x0070,
    DeviceModelDescription = 0x0080,
    ManufacturerLabel = 0x0081,
    DeviceLabel = 0x0082,
    FactoryDefaults = 0x0090,
    LanguageCapabilities = 0x00A0,
    Language = 0x00B0,
    SoftwareVersionLabel = 0x00C0,
    BootSoftwareVersionId = 0x00C1,
    BootSoftwareVersionLabel = 0x00C2,
    DmxPersonality = 0x00E0,
    DmxPersonalityDescription = 0x00E1,
    DmxStartAddress = 0x00F0,
    SlotInfo = 0x0120,
    SlotDescription = 0x0121,
    DefaultSlotValue = 0x0122,
    SensorDefinition = 0x0200,
    SensorValue = 0x0201,
    RecordSensors = 0x0202,
    DeviceHours = 0x0400,
    LampHours = 0x0401,
    LampStrikes = 0x0402,
    LampState = 0x0403,
    LampOnMode = 0x0404,
    DevicePowerCycles = 0x0405,
    DisplayInvert = 0x0500,
    DisplayLevel = 0x0501,
    PanInvert = 0x0600,
    TiltInvert = 0x0601,
    PanTiltSwap = 0x0602,
    RealTimeClock = 0x0603,
    IdentifyDevice = 0x1000,
    ResetDevice = 0x1001,
    PowerState = 0x1010,
    PerformSelfTest = 0x1020,
    SelfTestDescription = 0x1021,
    CapturePreset = 0x1030,
    PresetPlayback = 0x1031,
    // Maker-specific user parameters (the manufacturer range starts at FirstMakerPid).
    DmxLampOffEnable = 0x8000,
    DmxResetEnable = 0x8001,
    FixtureId = 0x8003,
    AutoBlackoutEnable = 0x8300,
    EffectSpeed = 0x8301,
    EffectShortcutsEnable = 0x8302,
    MakerWord8305 = 0x8305,
    Maker8306 = 0x8306,
    Maker8307 = 0x8307,
    DisplayErrorsEnable = 0x8308,
    DimmerCurve = 0x8310,
    FocusTracking = 0x8311,
    DisplayAutoOff = 0x8312,
    // Start and end are kept consistent by one handler. With an end of 4, setting the start to 5
    // moves the end to 6; with a start of 5, setting the end to 3 moves the start to 2.
    Gobo3AnimationStart = 0x831F,
    Gobo3AnimationEnd = 0x8320,
    PanTiltSpeed = 0x8400,
    Maker8401 = 0x8401,
    Maker8402 = 0x8402,
    Maker8403 = 0x8403,
    Maker8404 = 0x8404,
    Maker8405 = 0x8405,
    Maker8406 = 0x8406,
    Maker8407 = 0x8407,
    PanTiltFeedbackEnable = 0x8408,
    Maker8500 = 0x8500,
    Maker8501 = 0x8501,
    Maker8502 = 0x8502,
    Maker8503 = 0x8503,
    Maker8602 = 0x8602,
    FanClean = 0x8603,
    Maker8604 = 0x8604,
    // Reads and writes EntrySerialNumber, although that entry's table row names
    // ServiceSerialNumber; EntryOfPid therefore returns EntryNone for this PID.
    SerialNumber = 0x8700,
    // Service parameters, answered only inside the service window.
    ServiceWindow = 0xA000,
    ServiceSerialNumber = 0xA002,
    // One PID over two entries: a GET reads EntryServiceStatus, while a SET writes
    // EntryServiceCommand.
    ServiceCommand = 0xA003,
    ServiceVersion = 0xA005,
    ServiceModuleSerials = 0xA006,
    ServicePcbSerials = 0xA007,
};

constexpr uint16_t FirstMakerPid = 0x8000;

// Events of the port task (the kernel driver's event codes for an RDM request).
constexpr uint32_t EventDirected = 4;
constexpr uint32_t EventAfterAckTimer = 5;
constexpr uint32_t EventBroadcast = 6;

// Results of RdmResponder::HandleRequest, which tell the port task what to do.
constexpr uint32_t ResultMuted = 0;
// The results 0, 1 and 2 have the same numbers as Mute, UnMute and Respond in
// DmxRdmResponder::Action, and ResultNoResponse has that of ResumeReceive. ResultQueued, 3, has no
// counterpart there.
constexpr uint32_t ResultUnmuted = 1;
constexpr uint32_t ResultRespond = 2;
constexpr uint32_t ResultQueued = 3;
constexpr uint32_t ResultNoResponse = 4;

// Result codes of the store, the rings and the descriptions.
constexpr uint32_t StoreOk = 0;
// Covers more than an index out of range: the store also returns it for defining an entry twice,
// for reading an empty text position and for adding to a full supported-parameter list.
constexpr uint32_t StoreBadNumber = 1;
constexpr uint32_t StoreNoRoom = 3;
constexpr uint32_t StoreFull = 5;
// The value lies outside the entry's range or is longer than its capacity; the stored value stays
// as it was.
constexpr uint32_t StoreRejected = 8;
constexpr uint32_t StoreBadType = 9;
// The entry number is valid but nothing has defined the entry yet. HandleMakerSetting answers this
// with NrUnknownPid, so an undefined setting looks like one that does not exist.
constexpr uint32_t StoreUndefined = 11;

// Entry numbers of the parameter store.
enum Entry : uint32_t {
    // The numbers run from 0 without a gap, because they index both EntryTable and the responder's
    // m_entries.
    EntrySupportedParameters = 0,
    EntryModelId = 1,
    EntryProductCategory = 2,
    EntrySoftwareVersionId = 3,
    EntryFootprint = 4,
    EntryPersonality = 5,
    EntryStartAddress = 6,
    EntrySubDeviceCount = 7,
    EntrySensorCount = 8,
    EntryProductDetailIdList = 9,
    EntryDeviceModelDescription = 10,
    EntryManufacturerLabel = 11,
    EntryDeviceLabel = 12,
    EntryFactoryDefaults = 13,
    EntryLanguageCapabilities = 14,
    EntryLanguage = 15,
    EntrySoftwareVersionLabel = 16,
    EntryBootSoftwareVersionId = 17,
    EntryBootSoftwareVersionLabel = 18,
    EntryPersonalitySet = 19,
    EntryPersonality1Footprint = 20,
    EntryPersonality1Text = 21,
    EntryPersonality2Footprint = 22,
    EntryPersonality2Text = 23,
    // Shares its PID with EntryStartAddress. EntryOfPid returns the lower number, 6, so this entry
    // is reached only by its own number.
    EntryStartAddressCopy = 24,
    EntrySlotInfo = 25,
    EntrySlotDescriptions = 26,
    EntryDefaultSlotValue = 27,
    EntrySensorDefinition = 28,
    EntrySensorValue = 29,
    EntryRecordSensors = 30,
    EntryDeviceHours = 31,
    EntryLampHours = 32,
    EntryLampStrikes = 33,
    EntryLampState = 34,
    EntryLampOnMode = 35,
    EntryDevicePowerCycles = 36,
    EntryDisplayInvert = 37,
    EntryDisplayLevel = 38,
    EntryPanInvert = 39,
    EntryTiltInvert = 40,
    EntryPanTiltSwap = 41,
    EntryRealTimeClock = 42,
    EntryIdentifyDevice = 43,
    EntryResetDevice = 44,
    EntryPowerState = 45,
    EntryPerformSelfTest = 46,
    EntrySelfTestDescriptions = 47,
    EntryCapturePreset = 48,
    EntryPresetPlayback = 49,
    EntrySerialNumber = 50,
    EntryServiceCommand = 51,
    EntryServiceStatus = 52,
    EntryServiceVersion = 53,
    EntryServiceModuleSerials = 54,
    EntryServicePcbSerials = 55,
    EntryParameterDescription = 56,
    EntryDmxLampOffEnable = 57,
    EntryDmxResetEnable = 58,
    EntryFixtureId = 59,
    EntryEffectSpeed = 60,
    EntryEffectShortcutsEnable = 61,
    EntryAutoBlackoutEnable = 62,
    EntryMakerWord8305 = 63,
    EntryMaker8306 = 64,
    EntryMaker8307 = 65,
    EntryDisplayErrorsEnable = 66,
    EntryDimmerCurve = 67,
    EntryFocusTracking = 68,
    EntryDisplayAutoOff = 69,
    EntryGobo3AnimationStart = 70,
    EntryGobo3AnimationEnd = 71,
    EntryPanTiltSpeed = 72,
    EntryMaker8401 = 73,
    EntryMaker8402 = 74,
    EntryMaker8403 = 75,
    EntryMaker8404 = 76,
    EntryMaker8405 = 77,
    EntryMaker8406 = 78,
    EntryMaker8407 = 79,
    EntryMaker8500 = 80,
    EntryMaker8501 = 81,
    EntryMaker8502 = 82,
    EntryMaker8503 = 83,
    EntryMaker8602 = 84,
    EntryFanClean = 85,
    EntryMaker8604 = 86,
    EntrySpare87 = 87,
    EntrySpare88 = 88,
    EntrySpare89 = 89,
    EntryPanTiltFeedbackEnable = 90,
    // Serves as "no such entry" and as the mark of an undefined slot: an entry whose number field
    // holds this value counts as undefined. Entry 91 itself can therefore never become defined.
    EntryNone = 91,
};

// Comes to 92, one more than the highest usable entry, so that EntryNone has a row too. A caller
// may index EntryTable with the result of EntryOfPid before checking it, as HandleMakerSetting
// does.
constexpr uint32_t EntryCount = EntryNone + 1;

}  // namespace rdm
