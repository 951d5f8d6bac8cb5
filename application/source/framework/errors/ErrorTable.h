// The fixture's error ids: one row per id with its name in code, the maker RDM status
// id that reports it and the text STATUS_ID_DESCRIPTION answers for that status.
// Ids 0 to 37 are warnings, 38 and above errors; a row with status 0 is raised but
// not reported over RDM. Names follow what the raiser means by the id; the RDM texts
// are the ones consoles know (38, the lamp error, reports as "Safety Loop Error").
//
//   X(name, id, RDM status id, RDM status text)
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

// The single list from which both the ErrorId constants and ErrorTable are generated: X is the
// name of a macro taking four arguments, applied to each row in turn. Add a row at its place in
// ascending id order; gaps such as 17 or 23 to 32 are allowed. Every row but the last needs the
// closing backslash, so a row added at the end needs one on the row before it. Do not put a //
// comment inside the list: lines are joined before comments are removed, so it would swallow all
// the rows that follow.
#define FIXTURE_ERRORS(X) \
    X(LampLifeWarning,           0, 0x8000, "Lamp Life Warning (%d)") \
    X(LampNotLit,                1, 0x8002, "Lamp Hot (%d)") \
    X(HeadTempHigh,              2, 0x8003, "Head Temp. High (%d)") \
    X(YokeTempHigh,              3, 0x8004, "Yoke Temp. High (%d)") \
    X(BaseTempHigh,              4, 0x8005, "Base Temp. High (%d)") \
    X(CmyPcbTempHigh,            5, 0x8104, "CMY PCB Temp. High (%d)") \
    X(EffectPcbTempHigh,         6, 0x8105, "Effect PCB Temp. High (%d)") \
    X(ZoomFocusPcbTempHigh,      7, 0x8106, "Zoom Focus PCB Temp. High (%d)") \
    X(PanTiltPcbTempHigh,        8, 0x8107, "Pan Tilt PCB Temp. High (%d)") \
    X(UiPcbTempHigh,             9, 0x8108, "UI PCB Temp. High (%d)") \
    X(PsuPcbTempHigh,           10, 0x8109, "PSU PCB Temp. High (%d)") \
    X(BallastPcbTempHigh,       11, 0x810A, "Ballast PCB Temp. High (%d)") \
    X(EepromInvalidNoCon,       12, 0x8007, "EEPROM Invalid/No Con. (%d)") \
    X(UnableToUnpackBank,       13, 0x8008, "Unable To Unpack Bank (%d)") \
    X(AirFilterNeedsService,    14, 0x8009, "Air Filter Needs Service (%d)") \
    X(DimmerNotAdjusted,        15, 0x800A, "Dimmer Not Adjusted (%d)") \
    X(ShutterNotAdjusted,       16, 0x800B, "Shutter Not Adjusted (%d)") \
    X(PanNotAdjusted,           18, 0x800C, "Pan Not Adjusted (%d)") \
    X(TiltNotAdjusted,          19, 0x800D, "Tilt Not Adjusted (%d)") \
    X(BarndoorNotAdjusted,      20, 0x810D, "Barndoor Not Adjusted (%d)") \
    X(ForcedUsbUploadEnabled,   21, 0x800E, "Forced USB Upload Enabled (%d)") \
    X(ClearedAtStateAction,     22, 0x800F, "Battery Mode (%d)") \
    X(MainsLow,                 33, 0x8100, "Mains Low (%d)") \
    X(NewFirmwareRequired,      35, 0x810C, "New Firmware Required (%d)") \
    X(ServiceMode,              36, 0x810E, "Service Mode (%d)") \
    X(LampErrorEnded,           37, 0x810F, "Safety Loop Warning (%d)") \
    X(LampError,                38, 0x9001, "Safety Loop Error (%d)") \
    X(LampLockOut,              39, 0x9000, "Lamp Error (%d)") \
    X(LightSensorError,         40, 0x9002, "Light Sensor Error (%d)") \
    X(HeadTempError,            41, 0x9004, "Head Temp. Error (%d)") \
    X(YokeTempError,            42, 0x9006, "Yoke Temp. Error (%d)") \
    X(BaseTempError,            43, 0x9007, "Base Temp. Error (%d)") \
    X(LampTempError,            44, 0x9005, "Lamp Temp. Error (%d)") \
    X(PsuTempError,             45, 0x9008, "PSU Temp. Error (%d)") \
    X(CmyPcbTempError,          46, 0x9081, "CMY PCB Temp. Error (%d)") \
    X(EffectPcbTempError,       47, 0x9082, "Effect PCB Temp. Error (%d)") \
    X(ZoomFocusPcbTempError,    48, 0x9083, "Zoom Focus PCB Temp. Error (%d)") \
    X(PanTiltPcbTempError,      49, 0x9084, "Pan Tilt PCB Temp. Error (%d)") \
    X(UiPcbTempError,           50, 0x9085, "UI PCB Temp. Error (%d)") \
    X(PsuPcbTempError,          51, 0x9086, "PSU PCB Temp. Error (%d)") \
    X(BallastPcbTempError,      52, 0x9087, "Ballast PCB Temp. Error (%d)") \
    X(HeadTempCutoffError,      53, 0x9009, "Head Temp. Cutoff Error (%d)") \
    X(YokeTempCutoffError,      54, 0x900D, "Yoke Temp. Cutoff Error (%d)") \
    X(BaseTempCutoffError,      55, 0x900C, "Base Temp. Cutoff Error (%d)") \
    X(LampTempCutoffError,      56, 0x900B, "Lamp Temp. Cutoff Error (%d)") \
    X(PsuTempCutoffError,       57, 0x900A, "PSU Temp. Cutoff Error (%d)") \
    X(CmyPcbTempCutoff,         58, 0x9088, "CMY PCB Temp. Cutoff (%d)") \
    X(EffectPcbTempCutoff,      59, 0x9089, "Effect PCB Temp. Cutoff (%d)") \
    X(ZoomFocusPcbTempCutoff,   60, 0x908A, "Zoom Focus PCB Temp. Cutoff (%d)") \
    X(PanTiltPcbTempCutoff,     61, 0x908B, "Pan Tilt PCB Temp. Cutoff (%d)") \
    X(UiPcbTempCutoff,          62, 0x908C, "UI PCB Temp. Cutoff (%d)") \
    X(PsuPcbTempCutoff,         63, 0x908D, "PSU PCB Temp. Cutoff (%d)") \
    X(BallastPcbTempCutoff,     64, 0x908E, "Ballast PCB Temp. Cutoff (%d)") \
    X(FixtureColdError,         65, 0x9052, "Fixture Cold Error (%d)") \
    X(PanFeedbackError,         66, 0x900E, "Pan Feedback Error (%d)") \
    X(TiltFeedbackError,        67, 0x900F, "Tilt Feedback Error (%d)") \
    X(PanError,                 68, 0x9010, "Pan Error (%d)") \
    X(TiltError,                69, 0x9011, "Tilt Error (%d)") \
    X(PanSensorError,           70, 0x9012, "Pan Sensor Error (%d)") \
    X(TiltSensorError,          71, 0x9013, "Tilt Sensor Error (%d)") \
    X(PanTiltAbsEncAdjError,    72, 0x9014, "Pan/Tilt Abs.Enc.Adj. Error (%d)") \
    X(ColorWheel1Error,         73, 0x9015, "Color Wheel 1 Error (%d)") \
    X(GoboWheelError,           74, 0x9016, "Gobo Wheel Error (%d)") \
    X(GoboWheel1Error,          75, 0x9017, "Gobo Wheel 1 Error (%d)") \
    X(GoboWheel1RotationError,  76, 0x9018, "Gobo Wheel 1 Rotation Error (%d)") \
    X(FocusError,               81, 0x901D, "Focus Error (%d)") \
    X(ZoomError,                82, 0x901E, "Zoom Error (%d)") \
    X(CyanError,                83, 0x9022, "Cyan Error (%d)") \
    X(MagentaError,             84, 0x9023, "Magenta Error (%d)") \
    X(YellowError,              85, 0x9024, "Yellow Error (%d)") \
    X(CtcError,                 86, 0x9025, "CTC Error (%d)") \
    X(DimmerError,              87, 0x9026, "Dimmer Error (%d)") \
    X(ShutterError,             88, 0x9027, "Shutter Error (%d)") \
    X(IrisError,                91, 0x902A, "Iris Error (%d)") \
    X(Ray1Error,                92, 0x10A3, "1. Ray Error (%d)") \
    X(Ray2Error,                93, 0x10A4, "2. Ray Error (%d)") \
    X(Ray3Error,                94, 0x10A5, "3. Ray Error (%d)") \
    X(Ray4Error,                95, 0x10A6, "4. Ray Error (%d)") \
    X(BarnDoorRotationError,    96, 0x9061, "Barn Door Rotation Error (%d)") \
    X(BarnDoorResetError,       97, 0x9064, "Barn Door Reset Error (%d)") \
    X(UploadErrorZoomFocus,    109, 0x902B, "Upload Error Zoom/Focus (%d)") \
    X(UploadErrorPanTilt,      110, 0x902C, "Upload Error Pan/Tilt (%d)") \
    X(UploadErrorEffect,       111, 0x902D, "Upload Error Effect (%d)") \
    X(UploadErrorCmy,          112, 0x902E, "Upload Error CMY (%d)") \
    X(UploadErrorCooling,      113, 0x902F, "Upload Error Cooling (%d)") \
    X(UploadErrorUi,           114, 0x9030, "Upload Error UI (%d)") \
    X(UploadErrorCharger,      115, 0x9031, "Upload Error Charger (%d)") \
    X(UploadErrorBallast,      116, 0x9032, "Upload Error Ballast (%d)") \
    X(BootVerNotValidError,    117, 0x9033, "Boot. Ver. Not Valid Error (%d)") \
    X(LampFanRightError,       118, 0x9053, "Lamp Fan Right Error (%d)") \
    X(LampFanLeftError,        119, 0x9054, "Lamp Fan Left Error (%d)") \
    X(BottomFanError,          120, 0x9055, "Bottom Fan Error (%d)") \
    X(TopFanError,             121, 0x9057, "Top Fan Error (%d)") \
    X(CmyFanError,             122, 0x9056, "Cmy Fan Error (%d)") \
    X(MainboardFanError,       123, 0x9058, "Mainboard Fan Error (%d)") \
    X(PowerFan1Error,          124, 0x9059, "Power Fan 1 Error (%d)") \
    X(PowerFan2Error,          125, 0x905A, "Power Fan 2 Error (%d)") \
    X(HeadFan1Error,           126, 0x9077, "Head Fan 1 Error (%d)") \
    X(HeadFan2Error,           127, 0x9078, "Head Fan 2 Error (%d)") \
    X(HeadFan4Error,           129, 0x907A, "Head Fan 4 Error (%d)") \
    X(HeadFanMidError,         130, 0,     nullptr) \
    X(BaseFan1Error,           131, 0x907B, "Base Fan 1 Error (%d)") \
    X(BaseFan2Error,           132, 0x907C, "Base Fan 2 Error (%d)") \
    X(BaseFan3Error,           133, 0x907D, "Base Fan 3 Error (%d)") \
    X(BaseFan4Error,           134, 0x907E, "Base Fan 4 Error (%d)") \
    X(FailSafe,                135, 0x9051, "Fail Safe State Error (%d)") \
    X(ErrorWritingEepromDef,   136, 0x903C, "Error Writing EEPROM Def. (%d)") \
    X(UiEepromDefError,        137, 0x9098, "UI Eeprom Def. Err.(%d)") \
    X(ChargerEepromDefError,   138, 0x9099, "Charger Eeprom Def. Err. (%d)") \
    X(MainboardEepromDefError, 139, 0x909A, "Mainboard Eeprom Def. Err. (%d)") \
    X(ZoomFocusEepromDefError, 140, 0x909B, "Zoom Focus Eeprom Def. Err. (%d)") \
    X(PanTiltEepromDefError,   141, 0x909C, "Pan Tilt Eeprom Def.Err. (%d)") \
    X(EffectEepromDefError,    142, 0x909D, "Effect Eeprom Def. Err(%d)") \
    X(CmyEepromDefError,       143, 0x909E, "CMY Eeprom Def. Err. (%d)") \
    X(CalDataPanTiltError,     144, 0x903D, "Cal. Data Pan/Tilt Error (%d)") \
    X(CalDataCmyError,         145, 0x903E, "Cal. Data CMY Error (%d)") \
    X(CalDataEffectError,      146, 0x903F, "Cal. Data Effect Error (%d)") \
    X(CalDataZoomFocusError,   147, 0x9040, "Cal. Data Zoom/Focus Error (%d)") \
    X(PsuComError,             148, 0x9041, "PSU Com. Error (%d)") \
    X(UiComError,              149, 0x9042, "UI Com. Error (%d)") \
    X(ChargerComError,         150, 0x9043, "Charger Com. Error (%d)") \
    X(PanTiltModuleMissing,    151, 0x9044, "Pan/Tilt Com. Error (%d)") \
    X(CmyModuleMissing,        152, 0x9045, "CMY Com. Error (%d)") \
    X(EffectModuleMissing,     153, 0x9046, "Effect Com. Error (%d)") \
    X(CoolingComError,         154, 0x9047, "Cooling Com. Error (%d)") \
    X(ZoomFocusModuleMissing,  155, 0x9048, "Zoom/Focus Com. Error (%d)") \
    X(DmxUploadError,          156, 0x9049, "DMX Upload Error (%d)") \
    X(ModuleStateTimeout,      157, 0x909F, "System State Timeout Error (%d)") \
    X(MainsLowError,           158, 0x904B, "Mains Low Error (%d)") \
    X(InvFixtConfigError,      159, 0x90A0, "Inv. Fixt. Config. Error (%d)")

namespace ErrorId {
// Uses only the first two arguments of a row: X(PanNotAdjusted, 18, ...) becomes
// ErrorId::PanNotAdjusted with the value 18. The constants are inline, so the header can be
// included in many source files and still define each of them once.
#define FIXTURE_ERROR_ID(name, id, status, text) inline constexpr int32_t name = id;
// A name used in two rows would be defined twice here and stop the build, so names are kept unique
// by the language itself. Equal ids under different names would pass at this point; wellFormed
// catches those.
FIXTURE_ERRORS(FIXTURE_ERROR_ID)
#undef FIXTURE_ERROR_ID

inline constexpr int32_t LastWarning = 37;
// "No error" in the node, EEPROM and cooling records and on the display.
inline constexpr int32_t NoError = 160;
}  // namespace ErrorId

// One row as data, without its name. The row macro fills the members by position as {id, status,
// text}, so their order here must match the order there.
struct ErrorRow {
    // The key of the row. It is not the row's index, because the ids have gaps.
    int32_t id;
    // A status wider than 16 bits in a row would be a narrowing conversion inside braces, which
    // the compiler rejects.
    uint16_t rdmStatus;   // 0: not reported over RDM
    // Points to a string literal, which lives as long as the program and is not to be freed. The
    // %d is stored as it stands in the row.
    const char* rdmText;  // nullptr with status 0
};

// The array takes its size from the list, so a new row needs no count to be changed. Look rows up
// by their id member and not by index: id 17 is absent, so id 18 stands at index 17, and the
// distance grows with every later gap. The ascending order that wellFormed enforces also permits a
// binary search.
inline constexpr ErrorRow ErrorTable[] = {
#define FIXTURE_ERROR_ROW(name, id, status, text) {id, status, text},
    FIXTURE_ERRORS(FIXTURE_ERROR_ROW)
#undef FIXTURE_ERROR_ROW
};

namespace errortable_check {

// Counts the characters before the terminating zero. Written out as a constexpr function because
// std::strlen cannot be relied on in a constant expression. The text must not be null; wellFormed
// tests that before calling.
constexpr size_t length(const char* text)
{
    size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

// Each id once (ascending), never the "no error" id; a status has its text of at most
// 32 characters, and no two ids share a status.
constexpr bool wellFormed()
{
    // Runs while compiling, so comparing each row with all earlier ones costs nothing on the
    // fixture. The first broken rule ends the check with false.
    for (size_t i = 0; i < std::size(ErrorTable); ++i) {
        const ErrorRow& row = ErrorTable[i];
        // NoError is 160, directly after the last row's 159. A new error at the end therefore has
        // to take 161 or higher, or NoError has to move together with the records that hold it.
        if (row.id < 0 || row.id == ErrorId::NoError) return false;
        // Comparing neighbours is enough: if every id is greater than the one before, none can
        // occur twice. 16 followed by 18 passes, 18 followed by 18 or by 17 fails. The first row
        // has no predecessor, hence the test of i.
        if (i > 0 && ErrorTable[i - 1].id >= row.id) return false;
        // Both sides must agree. HeadFanMidError has status 0 and nullptr, so both are true and
        // the row passes; status 0 with a text, or a status with nullptr, makes them differ and
        // fails.
        if ((row.rdmStatus == 0) != (row.rdmText == nullptr)) return false;
        // The null test comes first because length reads through the pointer. The %d counts as its
        // two characters: "Zoom Focus Eeprom Def. Err. (%d)" has exactly 32 and passes, and one
        // character more would fail.
        if (row.rdmText != nullptr && length(row.rdmText) > 32) return false;
        // Statuses do not ascend with the ids (0x8109, 0x810A, then 0x8007), so looking at the
        // neighbour would miss repeats. Going only up to i compares each pair once and keeps a row
        // from being compared with itself.
        for (size_t j = 0; j < i; ++j) {
            // Status 0 is left out, so any number of rows may go unreported without counting as
            // duplicates.
            if (row.rdmStatus != 0 && ErrorTable[j].rdmStatus == row.rdmStatus) return false;
        }
    }
    return true;
}
// Evaluated in every source file that includes this header, so a bad row stops the build and
// cannot reach the fixture. The check yields a single bool, so the message names the rules but not
// the row; look at the rows changed last.
static_assert(wellFormed(), "error table: ids ascending and unique, RDM statuses unique with short texts");

}  // namespace errortable_check
