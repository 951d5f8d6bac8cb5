// The entry-to-PID table of the responder's store: the PID each entry answers, whether
// its changes are queued as queued messages, the largest value it holds, and which
// text list a list entry uses.
#pragma once

#include <cstdint>

#include "dmx/rdm/RdmDefinitions.h"

namespace rdm {

struct EntryInfo {
    uint16_t pid;
    bool queued;
    uint8_t capacity;  // bytes; text lists read 32
    int8_t textList;   // -1 for a plain value
};

constexpr uint8_t TextBytes = 32;

inline constexpr EntryInfo EntryTable[EntryCount] = {
    /* 0 */ {SupportedParameters, false, 230, -1},
    /* 1 */ {DeviceInfo, false, 2, -1},
    /* 2 */ {DeviceInfo, false, 2, -1},
    /* 3 */ {DeviceInfo, false, 4, -1},
    /* 4 */ {DeviceInfo, false, 2, -1},
    /* 5 */ {DmxPersonality, true, 2, -1},
    /* 6 */ {DmxStartAddress, true, 2, -1},
    /* 7 */ {DeviceInfo, false, 2, -1},
    /* 8 */ {DeviceInfo, false, 1, -1},
    /* 9 */ {ProductDetailIdList, false, 12, -1},
    /* 10 */ {DeviceModelDescription, false, TextBytes, -1},
    /* 11 */ {ManufacturerLabel, false, TextBytes, -1},
    /* 12 */ {DeviceLabel, false, TextBytes, -1},
    /* 13 */ {FactoryDefaults, false, 1, -1},
    /* 14 */ {LanguageCapabilities, false, 2, -1},
    /* 15 */ {Language, false, 2, -1},
    /* 16 */ {SoftwareVersionLabel, false, TextBytes, -1},
    /* 17 */ {BootSoftwareVersionId, false, 4, -1},
    /* 18 */ {BootSoftwareVersionLabel, false, TextBytes, -1},
    /* 19 */ {DmxPersonality, false, 1, -1},
    /* 20 */ {DmxPersonalityDescription, false, 2, -1},
    /* 21 */ {DmxPersonalityDescription, false, TextBytes, -1},
    /* 22 */ {DmxPersonalityDescription, false, 2, -1},
    /* 23 */ {DmxPersonalityDescription, false, TextBytes, -1},
    /* 24 */ {DmxStartAddress, true, 2, -1},
    /* 25 */ {SlotInfo, false, 1, -1},
    /* 26 */ {SlotDescription, false, TextBytes, 0},
    /* 27 */ {DefaultSlotValue, false, 1, -1},
    /* 28 */ {SensorDefinition, false, 1, -1},
    /* 29 */ {SensorValue, false, 1, -1},
    /* 30 */ {RecordSensors, false, 1, -1},
    /* 31 */ {DeviceHours, true, 4, -1},
    /* 32 */ {LampHours, true, 4, -1},
    /* 33 */ {LampStrikes, true, 4, -1},
    /* 34 */ {LampState, true, 1, -1},
    /* 35 */ {LampOnMode, true, 1, -1},
    /* 36 */ {DevicePowerCycles, true, 4, -1},
    /* 37 */ {DisplayInvert, true, 1, -1},
    /* 38 */ {DisplayLevel, true, 1, -1},
    /* 39 */ {PanInvert, true, 1, -1},
    /* 40 */ {TiltInvert, true, 1, -1},
    /* 41 */ {PanTiltSwap, true, 1, -1},
    /* 42 */ {RealTimeClock, false, 7, -1},
    /* 43 */ {IdentifyDevice, false, 1, -1},
    /* 44 */ {ResetDevice, false, 1, -1},
    /* 45 */ {PowerState, false, 1, -1},
    /* 46 */ {PerformSelfTest, true, 1, -1},
    /* 47 */ {SelfTestDescription, false, TextBytes, 1},
    /* 48 */ {CapturePreset, false, 1, -1},
    /* 49 */ {PresetPlayback, false, 1, -1},
    /* 50 */ {ServiceSerialNumber, false, TextBytes, -1},
    /* 51 */ {ServiceCommand, false, 1, -1},
    /* 52 */ {ServiceCommand, false, 1, -1},
    /* 53 */ {ServiceVersion, false, 4, -1},
    /* 54 */ {ServiceModuleSerials, false, TextBytes, 2},
    /* 55 */ {ServicePcbSerials, false, TextBytes, 3},
    /* 56 */ {ParameterDescription, false, 1, -1},
    /* 57 */ {DmxLampOffEnable, true, 1, -1},
    /* 58 */ {DmxResetEnable, true, 1, -1},
    /* 59 */ {FixtureId, true, 2, -1},
    /* 60 */ {EffectSpeed, true, 1, -1},
    /* 61 */ {EffectShortcutsEnable, true, 1, -1},
    /* 62 */ {AutoBlackoutEnable, true, 1, -1},
    /* 63 */ {MakerWord8305, true, 2, -1},
    /* 64 */ {Maker8306, true, 1, -1},
    /* 65 */ {Maker8307, true, 1, -1},
    /* 66 */ {DisplayErrorsEnable, true, 1, -1},
    /* 67 */ {DimmerCurve, true, 1, -1},
    /* 68 */ {FocusTracking, true, 1, -1},
    /* 69 */ {DisplayAutoOff, true, 1, -1},
    /* 70 */ {Gobo3AnimationStart, true, 1, -1},
    /* 71 */ {Gobo3AnimationEnd, true, 1, -1},
    /* 72 */ {PanTiltSpeed, true, 1, -1},
    /* 73 */ {0x8401, true, 1, -1},
    /* 74 */ {0x8402, true, 1, -1},
    /* 75 */ {0x8403, true, 1, -1},
    /* 76 */ {0x8404, true, 1, -1},
    /* 77 */ {0x8405, true, 1, -1},
    /* 78 */ {0x8406, true, 1, -1},
    /* 79 */ {0x8407, true, 1, -1},
    /* 80 */ {0x8500, true, 1, -1},
    /* 81 */ {0x8501, false, 1, -1},
    /* 82 */ {0x8502, true, 1, -1},
    /* 83 */ {0x8503, true, 1, -1},
    /* 84 */ {0x8602, true, 1, -1},
    /* 85 */ {FanClean, true, 1, -1},
    /* 86 */ {0x8604, true, 1, -1},
    /* 87 */ {0, false, 1, -1},
    /* 88 */ {0, false, 1, -1},
    /* 89 */ {0, false, 1, -1},
    /* 90 */ {PanTiltFeedbackEnable, true, 1, -1},
    /* 91 */ {0, false, 0, -1},
};

constexpr uint32_t TextListCount = 4;

// The first entry that holds a PID's value; EntryNone when none does.
constexpr uint32_t EntryOfPid(uint16_t pid)
{
    for (uint32_t i = 0; i < EntryNone; ++i) {
        if (EntryTable[i].pid == pid) {
            return i;
        }
    }
    return EntryNone;
}

}  // namespace rdm
