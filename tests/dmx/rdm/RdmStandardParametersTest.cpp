// The standard parameters' own rules: personalities, start address, slots, sensors,
// labels, counters, reset and self test.
#include <gtest/gtest.h>

#include "tests/dmx/rdm/RdmWire.h"

using namespace rdmtest;

namespace {

// Gives the tests direct access to stored word entries, so a check can see what a SET really left
// in the responder and not only what a later GET reports.
class RdmStandardParametersTest : public RdmFixture {
protected:
    // A failed read is recorded by EXPECT and yields 0, so the caller's comparison still runs.
    uint32_t word(uint32_t entry)
    {
        uint16_t value = 0;
        EXPECT_EQ(0u, responder->GetWord(entry, value));
        return value;
    }
    // Entry 5 packs the current personality in its high byte and the count in its low byte, so
    // 0x0101 is number 1 of 1. Entry 4 is the footprint and has to change with it.
    void fourRay()
    {
        const uint16_t personality = 0x0101, footprint = 29;
        responder->SetWordNotify(5, &personality, 1, false);
        responder->SetWordNotify(4, &footprint, 1, false);
    }
};

TEST_F(RdmStandardParametersTest, DeviceInfoIsAHardwareFaultUntilStartUpDefinedIt)
{
    // The nack() and ack() helpers talk to the populated responder, so an empty one has to go
    // through transact and parse by hand.
    auto fresh = makeResponder();
    Response r;
    ASSERT_TRUE(parse(transact(*fresh, get(0x0060)).response, r));
    EXPECT_EQ(0x02, r.responseType);
    EXPECT_EQ(0x0002, r.nackReason());
    EXPECT_EQ(19u, ack(get(0x0060)).size());
}

TEST_F(RdmStandardParametersTest, StartAddressKeepsTheFootprintInTheUniverse)
{
    struct Case {
        uint16_t requested;
        int stored;  // -1: refused with NR_DATA_OUT_OF_RANGE
    };
    // With the populated 24 slots the last address that fits is 512 - 24 + 1 = 489. Requests from
    // 490 to 512 are lowered to it, while 0 and 513 lie outside the universe and are refused.
    const Case cases[] = {{510, 489}, {489, 489}, {1, 1}, {512, 489}, {0, -1}, {513, -1}};
    for (const Case& c : cases) {
        const Bytes data = {static_cast<uint8_t>(c.requested >> 8), static_cast<uint8_t>(c.requested)};
        if (c.stored < 0) {
            EXPECT_EQ(0x0006, nack(set(0x00F0, data))) << c.requested;
        } else {
            EXPECT_EQ(Bytes{}, ack(set(0x00F0, data))) << c.requested;
            // The SET's acknowledgement carries no data, so the lowered address shows only in
            // entry 6.
            EXPECT_EQ(static_cast<uint32_t>(c.stored), word(6)) << c.requested;
        }
    }
    // One byte where the parameter needs two is a format error, a different reason from a bad
    // value.
    EXPECT_EQ(0x0001, nack(set(0x00F0, {100})));
    // The 18-slot personality.
    ack(set(0x00E0, {1}));
    // 0x01FE is 510 again. With 18 slots the limit moves to 512 - 18 + 1 = 495, which shows that
    // the footprint is taken from the current personality.
    EXPECT_EQ(Bytes{}, ack(set(0x00F0, {0x01, 0xFE})));
    EXPECT_EQ(495u, word(6));
}

TEST_F(RdmStandardParametersTest, PersonalitySetIsWhatTheNextGetReads)
{
    EXPECT_EQ(Bytes{}, ack(set(0x00E0, {1})));
    // The footprint in entry 4 changes too, but populate puts no listener on entries 4 and 5, so
    // only entry 19 is logged.
    EXPECT_EQ(std::vector<uint32_t>{19}, log.entries);
    EXPECT_EQ((Bytes{1, 2}), ack(get(0x00E0)));
    EXPECT_EQ(18u, word(4));
    EXPECT_EQ(0x0006, nack(set(0x00E0, {3})));
    EXPECT_EQ(0x0006, nack(set(0x00E0, {0})));

    // The answer is the personality number, its footprint as two bytes, then the name. Personality
    // 2 comes from entries 22 and 23, personality 1 from entries 20 and 21.
    EXPECT_EQ((Bytes{2, 0, 24, 'E', 'x', 't', 'e', 'n', 'd', 'e', 'd'}), ack(get(0x00E1, {2})));
    EXPECT_EQ((Bytes{1, 0, 18, 'B', 'a', 's', 'i', 'c'}), ack(get(0x00E1, {1})));
    EXPECT_EQ(0x0006, nack(get(0x00E1, {3})));

    // Four-ray: one personality of 29 slots.
    fourRay();
    // Drops the 19 logged by the first SET, so the check below sees only what this SET reports.
    log.entries.clear();
    EXPECT_EQ(Bytes{}, ack(set(0x00E0, {1})));
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(0x0006, nack(set(0x00E0, {2})));
    // Offset 3 skips the number and the two footprint bytes. This name is not among the strings
    // populate defines, so the responder supplies it itself.
    EXPECT_EQ(text(ack(get(0x00E1, {1})), 3), "Extended 4-Ray");
    EXPECT_EQ(0x0006, nack(get(0x00E1, {2})));
}

TEST_F(RdmStandardParametersTest, SlotAndSelfTestDescriptionsAreCheckedByIndex)
{
    // The answer repeats the two-byte slot number before the text. Slots count from 0, so with 24
    // of them 23 is the last and 24 the first refused.
    EXPECT_EQ((Bytes{0, 0, 'S', 'l', 'o', 't', ' ', '0'}), ack(get(0x0121, {0, 0})));
    EXPECT_EQ("Slot 23", text(ack(get(0x0121, {0, 23})), 2));
    EXPECT_EQ(0x0006, nack(get(0x0121, {0, 24})));
    EXPECT_EQ(0x0006, nack(get(0x0121, {0, 100})));
    EXPECT_EQ(0x0006, nack(get(0x0121, {0xFF, 0xFF})));

    // Self tests are numbered from 1 on the wire but stored from index 0, so request 2 returns the
    // text at index 1. The literal is split because the letters after \x02 would otherwise be read
    // as more hex digits.
    EXPECT_EQ("\x02" "Effects test sequence", text(ack(get(0x1021, {2}))));
    EXPECT_EQ(0x0006, nack(get(0x1021, {0})));
    EXPECT_EQ(0x0006, nack(get(0x1021, {4})));
}

TEST_F(RdmStandardParametersTest, SensorsAnswerTheirRecordsAndIndexesAreChecked)
{
    const Bytes definition = ack(get(0x0200, {3}));
    // After number, type, unit and prefix come four signed words: 0xFFE2 is -30, 0x0078 is 120,
    // 0xFFEC is -20 and 0x0055 is 85, the ranges populate gives sensors 0 to 5. The last byte is
    // the recorded value support.
    EXPECT_EQ((Bytes{3, 0x00, 0x01, 0x00, 0xFF, 0xE2, 0x00, 0x78, 0xFF, 0xEC, 0x00, 0x55, 0x02}),
              Bytes(definition.begin(), definition.begin() + 13));
    EXPECT_EQ("Sensor 3", text(definition, 13));
    // Sensors 0 to 13 are defined, so 14 is the first missing index.
    EXPECT_EQ(0x0006, nack(get(0x0200, {14})));
    EXPECT_EQ(0x0006, nack(get(0x0200, {0xFF})));

    RdmSensorValue reading{412, -35, 500, 0};
    responder->UpdateSensorValue(3, reading);
    // The reading in wire order: 412 is 0x019C, -35 is 0xFFDD in two's complement, and 500 is
    // 0x01F4.
    EXPECT_EQ((Bytes{3, 0x01, 0x9C, 0xFF, 0xDD, 0x01, 0xF4, 0x00, 0x00}), ack(get(0x0201, {3})));
    EXPECT_EQ((Bytes{3, 0x80, 0x00, 0x80, 0x00, 0x7F, 0xFF, 0x7F, 0xFF}), ack(set(0x0201, {3})));
    // E1.20 uses 0xFF to address all sensors. On a SET it is refused with 0x0005, unlike an index
    // that merely does not exist, such as 200 below.
    EXPECT_EQ(0x0005, nack(set(0x0201, {0xFF})));
    EXPECT_EQ(0x0006, nack(get(0x0201, {14})));
    EXPECT_EQ(0x0006, nack(set(0x0201, {200})));
}

TEST_F(RdmStandardParametersTest, LabelsAreCutAndCleaned)
{
    const Bytes forty(40, 'A');
    EXPECT_EQ(Bytes{}, ack(set(0x0082, forty)));
    // A label that is too long is acknowledged and cut to 32 characters, not refused.
    EXPECT_EQ(Bytes(32, 'A'), ack(get(0x0082)));
    EXPECT_EQ(Bytes{}, ack(set(0x0082, {'S', 't', 0x07, 'g', 'e', 0x00, 'X'})));
    // The control character 0x07 became a space, and the zero byte ended the label, so the X
    // behind it is gone.
    EXPECT_EQ((Bytes{'S', 't', ' ', 'g', 'e'}), ack(get(0x0082)));
    // A SET without data empties the label. It counts as a write too, hence three notifications
    // for entry 12.
    EXPECT_EQ(Bytes{}, ack(set(0x0082)));
    EXPECT_EQ(Bytes{}, ack(get(0x0082)));
    EXPECT_EQ((std::vector<uint32_t>{12, 12, 12}), log.entries);
    EXPECT_EQ("ORB Quorv Wash", text(ack(get(0x0080))));
    EXPECT_EQ("1.1.0", text(ack(get(0x00C0))));
}

TEST_F(RdmStandardParametersTest, CountersRefuseValuesTheyCannotHold)
{
    EXPECT_EQ((Bytes{0, 0, 0, 100}), ack(get(0x0400)));
    // 71,582,788 hours are the most that fit in 32 bits of minutes.
    EXPECT_EQ(Bytes{}, ack(set(0x0400, {0x04, 0x44, 0x44, 0x44})));
    // One hour more would be 71,582,789 * 60 = 4,294,967,340 minutes, past the 32-bit maximum of
    // 4,294,967,295.
    EXPECT_EQ(0x0006, nack(set(0x0400, {0x04, 0x44, 0x44, 0x45})));
    EXPECT_EQ(0x0006, nack(set(0x0401, {0xFF, 0xFF, 0xFF, 0xFF})));
    // The same four bytes that 0x0401 refuses are accepted here, so the limit on hours does not
    // apply to this counter.
    EXPECT_EQ(Bytes{}, ack(set(0x0402, {0xFF, 0xFF, 0xFF, 0xFF})));
    EXPECT_EQ(0x0006, nack(set(0x0405, {0, 0, 0, 5})));
    EXPECT_EQ(Bytes{}, ack(set(0x0405, {0, 0, 0, 0})));
    // Entry 32 is missing because the SET of 0x0401 was refused; a refused SET notifies nobody.
    EXPECT_EQ((std::vector<uint32_t>{31, 33, 36}), log.entries);
}

// A state the fixture cannot take is refused, not stored to be read back as if applied.
TEST_F(RdmStandardParametersTest, ByteSettingsRefuseValuesTheFixtureCannotApply)
{
    struct Case {
        uint16_t pid;
        uint8_t highest;
    };
    for (const Case& c : {Case{0x0403, 3}, Case{0x0404, 2}, Case{0x0500, 2}}) {
        SCOPED_TRACE(c.pid);
        // The loop ends on the highest valid value, so that is what the GET below reads as the
        // state to preserve.
        for (uint8_t v = 0; v <= c.highest; ++v) EXPECT_EQ(Bytes{}, ack(set(c.pid, {v})));
        const Bytes before = ack(get(c.pid));
        for (uint8_t v : {static_cast<uint8_t>(c.highest + 1), uint8_t{5}, uint8_t{7}, uint8_t{9}, uint8_t{0xFF}}) {
            EXPECT_EQ(0x0006, nack(set(c.pid, {v}))) << int{v};
        }
        EXPECT_EQ(before, ack(get(c.pid)));
    }
    // Display level and the inversions keep taking any byte.
    EXPECT_EQ(Bytes{}, ack(set(0x0501, {0xFF})));
    EXPECT_EQ(Bytes{}, ack(set(0x0600, {0x07})));
}

TEST_F(RdmStandardParametersTest, ResetIdentifyAndSelfTestValues)
{
    EXPECT_EQ(0x0006, nack(set(0x1001, {0x02})));
    // The parameter can be SET but not read. The refusal still carries the GET response class
    // 0x21.
    EXPECT_EQ(0x0005, nack(get(0x1001)));
    EXPECT_EQ(0x21, answer(get(0x1001)).commandClass);
    EXPECT_EQ(Bytes{}, ack(set(0x1001, {0xFF})));
    EXPECT_EQ(0x0006, nack(set(0x1000, {2})));
    EXPECT_EQ(Bytes{}, ack(set(0x1000, {1})));
    EXPECT_EQ(Bytes{1}, ack(get(0x1000)));
    // Entry 46 is defined with a maximum of 3. Going past it gives 0x0008 here, not the 0x0006 of
    // the other range checks.
    EXPECT_EQ(0x0008, nack(set(0x1020, {4})));
    EXPECT_EQ(Bytes{}, ack(set(0x1020, {3})));
    // Once a test has been started the GET answers 1, not the number 3 that was SET.
    EXPECT_EQ(Bytes{1}, ack(get(0x1020)));
    EXPECT_EQ((std::vector<uint32_t>{44, 43, 46}), log.entries);
}

TEST_F(RdmStandardParametersTest, UndefinedEntriesAnswerWithoutActing)
{
    auto fresh = makeResponder();
    ChangeLog freshLog;
    // Covers every entry populate uses, so a SET that acted on an undefined entry would show up in
    // the log.
    for (uint32_t entry = 0; entry < 92; ++entry) {
        fresh->SetChangeCallback(entry, &freshLog);
    }
    struct Case {
        Bytes wire;
        uint16_t reason;
    };
    // Most of these are refused as unknown (0x0000). The exceptions are 0x00C0 with 0x0005, and
    // the GETs of 0x1020 and 0x0200 with 0x0006.
    const Case cases[] = {
        {get(0x0050), 0x0000},          {get(0x0082), 0x0000},          {set(0x00F0, {0, 10}), 0x0000},
        {set(0x1000, {1}), 0x0000},     {set(0x1001, {0xFF}), 0x0000}, {get(0x00C0), 0x0005},
        {set(0x8310, {1}), 0x0000},     {get(0x8305), 0x0000},          {set(0x8305, {0, 1}), 0x0000},
        {get(0x1020), 0x0006},          {get(0x0200, {0}), 0x0006},     {set(0x00E0, {1}), 0x0000},
    };
    for (const Case& c : cases) {
        Response r;
        ASSERT_TRUE(parse(transact(*fresh, c.wire).response, r));
        EXPECT_EQ(0x02, r.responseType);
        EXPECT_EQ(c.reason, r.nackReason()) << std::hex << r.pid;
    }
    EXPECT_TRUE(freshLog.entries.empty());
}

}  // namespace
