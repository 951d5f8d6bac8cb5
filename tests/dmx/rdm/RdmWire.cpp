/*
 * Fills an empty responder with the fixture state that the RDM tests measure against. Small
 * helpers wrap the definition of bytes, strings and parameter descriptions, and populate calls
 * them together with direct definitions, entry by entry. Values, supported PIDs and descriptions
 * are registered separately, so a parameter may need all three. Change listeners are attached
 * last, once the entries they watch are defined. Many expected values in the tests are taken
 * straight from the numbers here, so changing one usually means changing a test.
 */
#include "tests/dmx/rdm/RdmWire.h"

#include <cstdio>
#include <cstring>

namespace rdmtest {

namespace {

// With the default range of 0 to 0 no limits are given here. Streaming the entry number into the
// assertion tells which of the many definitions failed.
void defineByte(RdmResponder& r, uint32_t entry, uint8_t value, uint8_t minimum = 0, uint8_t maximum = 0)
{
    ASSERT_EQ(0u, r.DefineValue(entry, &value, minimum, maximum, 1)) << entry;
}

// The length comes from strlen, so the terminating zero is not part of the stored value.
void defineString(RdmResponder& r, uint32_t entry, const char* text)
{
    ASSERT_EQ(0u, r.DefineValue(entry, reinterpret_cast<const uint8_t*>(text), 0, 0,
                                static_cast<uint32_t>(std::strlen(text))))
        << entry;
}

// Describes a manufacturer parameter that can be both read and written. The text must fit the
// description array, as its full length is copied without a terminator.
void describe(RdmResponder& r, uint32_t index, uint16_t pid, uint8_t size, uint8_t type, uint32_t maximum,
              uint32_t byDefault, const char* text)
{
    RdmParameterDescription d;
    d.pid = pid;
    d.pdlSize = size;
    d.dataType = type;
    d.commandClass = 0x03;
    d.type = 0x7F;
    d.maximum = maximum;
    d.defaultValue = byDefault;
    d.descriptionLength = static_cast<uint8_t>(std::strlen(text));
    std::memcpy(d.description, text, d.descriptionLength);
    ASSERT_EQ(0u, r.DefineParameterDescription(index, d));
}

}  // namespace

// An ASSERT that fails in this function ends it at once, but one that fails inside a helper ends
// only that helper.
void populate(RdmResponder& r, ChangeLog* log)
{
    ASSERT_EQ(0u, r.DefineWord(1, 0x0042, 0, 0, 2));
    ASSERT_EQ(0u, r.DefineWord(2, 0x0102, 0, 0, 2));
    ASSERT_EQ(0u, r.DefineLong(3, 0x0042007A, 0, 0, 4));
    // These must agree with each other and with the personality entries below: 24 slots in entry 4
    // is the footprint of personality 2, and 0x0202 in entry 5 is number 2 of 2.
    ASSERT_EQ(0u, r.DefineWord(4, 24, 0, 0, 2));
    ASSERT_EQ(0u, r.DefineWord(5, 0x0202, 0, 0, 2));
    ASSERT_EQ(0u, r.DefineWord(6, 1, 0, 0, 2));
    ASSERT_EQ(0u, r.DefineWord(7, 0, 0, 0, 2));
    defineByte(r, 8, 14);
    defineByte(r, 43, 0);
    defineString(r, 16, "1.1.0");
    for (uint16_t pid : {0x0020, 0x0030, 0x0031, 0x0032}) {
        r.AddSupportedParameter(pid);
    }
    defineString(r, 10, "ORB Quorv Wash");
    defineString(r, 11, "Brelvanix Lightwork A/S");
    // Defined but empty, which differs from undefined: a GET of the label then acknowledges with
    // no data, where an unpopulated responder refuses it.
    ASSERT_EQ(0u, r.DefineValue(12, nullptr, 0, 0, 0));
    defineByte(r, 13, 0);
    // The current personality again, matching the high byte of entry 5. Entries 20 and 21 hold the
    // footprint and name of personality 1, and 22 and 23 those of personality 2.
    defineByte(r, 19, 2);
    ASSERT_EQ(0u, r.DefineWord(20, 18, 0, 0, 2));
    defineString(r, 21, "Basic");
    ASSERT_EQ(0u, r.DefineWord(22, 24, 0, 0, 2));
    defineString(r, 23, "Extended");
    // DefineText creates the entry with its first text, and SetText then adds the texts for the
    // following indexes.
    ASSERT_EQ(0u, r.DefineText(26, 0, "Slot 0", 6));
    for (uint32_t slot = 1; slot < 24; ++slot) {
        char name[16];
        const int n = std::snprintf(name, sizeof(name), "Slot %u", slot);
        ASSERT_EQ(0u, r.SetText(26, slot, name, static_cast<uint32_t>(n)));
    }
    for (uint8_t s = 0; s < 14; ++s) {
        RdmSensorDefinition d;
        d.number = s;
        // Sensors 0 to 5 get the signed range of -30 to 120 with recorded values, and 6 to 13 the
        // range of 0 to 7000 without them. The tests read sensor 3, from the first group.
        const bool fan = s >= 6;
        d.type = fan ? 0x20 : 0x00;
        d.unit = fan ? 0 : 1;
        d.rangeMinimum = fan ? 0 : -30;
        d.rangeMaximum = fan ? 7000 : 120;
        d.normalMinimum = fan ? 0 : -20;
        d.normalMaximum = fan ? 7000 : 85;
        d.recordedValueSupport = fan ? 0 : 2;
        const int n = std::snprintf(d.description, sizeof(d.description), "Sensor %u", s);
        d.descriptionLength = static_cast<uint8_t>(n);
        ASSERT_EQ(0u, r.DefineSensor(d));
        ASSERT_EQ(0u, r.DefineSensorValue(s, RdmSensorValue{}));
    }
    ASSERT_EQ(0u, r.DefineLong(31, 100, 0, 0, 4));
    ASSERT_EQ(0u, r.DefineLong(32, 50, 0, 0, 4));
    ASSERT_EQ(0u, r.DefineLong(33, 7, 0, 0, 4));
    defineByte(r, 34, 0);
    defineByte(r, 35, 0);
    ASSERT_EQ(0u, r.DefineLong(36, 3, 0, 0, 4));
    defineByte(r, 37, 0);
    defineByte(r, 38, 200);
    defineByte(r, 39, 0);
    defineByte(r, 40, 0);
    defineByte(r, 44, 0);
    // The maximum of 3 matches the three self test texts below, which sit at indexes 0 to 2 but
    // are requested as 1 to 3.
    defineByte(r, 46, 0, 0, 3);
    ASSERT_EQ(0u, r.DefineText(47, 0, "Complete test sequence", 22));
    ASSERT_EQ(0u, r.SetText(47, 1, "Effects test sequence", 21));
    ASSERT_EQ(0u, r.SetText(47, 2, "Pan/Tilt test sequence", 22));
    for (uint16_t pid : {0x0080, 0x0081, 0x0082, 0x0090, 0x00E0, 0x00E1, 0x0121, 0x0200, 0x0201, 0x0400, 0x0401,
                         0x0402, 0x0403, 0x0404, 0x0405, 0x0500, 0x0501, 0x0600, 0x0601, 0x1001, 0x1020, 0x1021}) {
        r.AddSupportedParameter(pid);
    }

    // The entry is where the value is stored, and the index is the position of its description.
    // The two are numbered independently, so a new row needs an unused number for each.
    struct Maker {
        uint16_t pid;
        uint32_t entry;
        uint32_t index;
        uint8_t maximum;
        uint8_t value;
        const char* text;
    };
    // Index 2 is left out because FIXTURE_ID, defined after the loop, takes it.
    const Maker makers[] = {
        {0x8000, 57, 0, 1, 1, "DMX_LAMP_OFF_ENABLE"},   {0x8001, 58, 1, 1, 1, "DMX_RESET_ENABLE"},
        {0x8301, 60, 3, 3, 0, "EFFECT_SPEED"},          {0x8302, 61, 4, 1, 1, "EFFECT_SHORTCUTS_ENABLE"},
        {0x8300, 62, 5, 1, 1, "AUTO_BLACKOUT_ENABLE"},  {0x8308, 66, 9, 1, 1, "DISPLAY_ERRORS_ENABLE"},
        {0x8310, 67, 10, 3, 1, "DIMMER_CURVE"},         {0x8311, 68, 11, 3, 2, "FOCUS_TRACKING"},
        {0x8312, 69, 12, 3, 1, "DISPLAY_AUTO_OFF"},     {0x831F, 70, 13, 8, 5, "GOBO3_ANIMATION_START"},
        {0x8320, 71, 14, 9, 9, "GOBO3_ANIMATION_END"},  {0x8400, 72, 15, 2, 0, "PAN_TILT_SPEED"},
        {0x8408, 90, 34, 1, 1, "PAN_TILT_FEEDBACK_ENABLE"}, {0x8603, 85, 28, 1, 0, "FAN_CLEAN"},
    };
    for (const Maker& m : makers) {
        defineByte(r, m.entry, m.value, 0, m.maximum);
        // The row's start value is also published as the default, so value and description cannot
        // drift apart.
        describe(r, m.index, m.pid, 1, 0x03, m.maximum, m.value, m.text);
        r.AddSupportedParameter(m.pid);
    }
    // Kept out of the table because it is two bytes wide, as its maximum of 9999 does not fit in a
    // byte.
    ASSERT_EQ(0u, r.DefineWord(59, 0, 0, 9999, 2));
    describe(r, 2, 0x8003, 2, 0x05, 9999, 0, "FIXTURE_ID");
    r.AddSupportedParameter(0x8003);

    // The bytes begin with zeros, so defineString would measure a length of 0; the length of 4 has
    // to be given.
    ASSERT_EQ(0u, r.DefineText(54, 0, "\x00\x00\x30\x39", 4));
    ASSERT_EQ(0u, r.DefineValue(50, nullptr, 0, 0, 0));
    describe(r, 30, 0x8700, 14, 0x02, 0, 0, "SERIAL_NUMBER");
    r.AddSupportedParameter(0x8700);
    defineByte(r, 51, 0);
    defineByte(r, 52, 0);
    ASSERT_EQ(0u, r.DefineLong(53, 262153, 0, 0, 4));
    ASSERT_EQ(0u, r.DefineText(55, 0, "\x12\x34\x56\x78", 4));

    // Without a log the responder is filled just the same but reports no changes. Entries left out
    // of this list, such as 4 and 5, can change without a trace in the log.
    if (log != nullptr) {
        for (uint32_t entry : {6u, 12u, 13u, 19u, 31u, 32u, 33u, 34u, 35u, 36u, 37u, 38u, 39u, 40u, 43u, 44u, 46u,
                               50u, 51u, 57u, 58u, 59u, 60u, 61u, 62u, 66u, 67u, 68u, 69u, 70u, 71u, 72u, 85u, 90u}) {
            r.SetChangeCallback(entry, log);
        }
    }
}

}  // namespace rdmtest
