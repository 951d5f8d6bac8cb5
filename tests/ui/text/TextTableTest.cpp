/*
 * Checks the text table by numeric id: the fixed texts against kExpectedTexts, the ids that give
 * null, and the few texts that follow the build information or the product variant. The table is
 * reached through static calls, so its state is shared by the tests of one process. The fixture
 * refills it with Init() before each of its tests, while the version test hands its own build
 * information to Init() for every case.
 */
#include "ui/text/TextTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "TextTableExpectedTexts.h"

namespace {

SVNInfo buildInfo(const char* revision, const char* mixedRevisions, const char* modified)
{
    return SVNInfo(revision, "2013/05/27 07:17:16", "2013/05/27 07:18:05", "121:122", mixedRevisions,
                   modified, "");
}

class TextTableTest : public ::testing::Test {
protected:
    void SetUp() override { TextTable::Init(); }
};

TEST_F(TextTableTest, EveryListedIdHoldsItsTextByteForByte)
{
    for (const auto& expected : kExpectedTexts) {
        const char* text = TextTable::Text(expected.id);
        // A null has to end the test here, because building a std::string from it is undefined.
        ASSERT_NE(text, nullptr) << "id " << expected.id;
        EXPECT_EQ(std::string(text), std::string(expected.text)) << "id " << expected.id;
    }
}

TEST_F(TextTableTest, ExactlyTheUnlistedIdsAreNull)
{
    std::set<unsigned> listed;
    for (const auto& expected : kExpectedTexts) {
        listed.insert(expected.id);
    }
    std::vector<unsigned> nullIds;
    for (unsigned id = 1; id <= 1110; ++id) {
        // Ids 4 and 5 follow the build, so their texts need not be listed, yet a null there still
        // fails the comparison below. Ids are visited in ascending order, so the list of unlisted
        // ids must be ascending too.
        if (TextTable::Text(id) == nullptr) {
            nullIds.push_back(id);
        } else if (id != 4 && id != 5) {
            EXPECT_TRUE(listed.count(id)) << "id " << id << " has a text the list does not give";
        }
    }
    const std::vector<unsigned> unlisted = {141, 181, 189, 268, 313, 459, 460, 461, 462, 601, 680,
                                            684, 763, 764, 765, 819, 882, 883, 940, 941, 942};
    EXPECT_EQ(nullIds, unlisted);
}

TEST_F(TextTableTest, IdsOutsideTheTableGiveNoText)
{
    for (uint32_t id : {0u, 1111u, 4096u, 0xFFFFFFFFu}) {
        EXPECT_EQ(TextTable::Text(id), nullptr) << "id " << id;
    }
}

TEST_F(TextTableTest, ThisBuildIsMarkedAsMixedRevisions)
{
    EXPECT_STREQ(TextTable::Text(4), "V1.1.0M");
    EXPECT_STREQ(TextTable::Text(5), "R0122M");
}

TEST(TextTableVersionTest, VersionAndRevisionFollowTheBuildInformation)
{
    struct Case {
        const char* revision;
        const char* mixedRevisions;
        const char* modified;
        const char* version;
        const char* revisionText;
    };
    // Either flag set to "yes" adds the M. The revision is padded to four digits, so 7 gives
    // R0007, while a ten-digit one is not cut.
    const Case cases[] = {
        {"7", "no", "no", "V1.1.0", "R0007"},
        {"7", "no", "yes", "V1.1.0M", "R0007M"},
        {"122", "yes", "no", "V1.1.0M", "R0122M"},
        {"2147483647", "yes", "yes", "V1.1.0M", "R2147483647M"},
    };
    for (const auto& c : cases) {
        TextTable::Init(buildInfo(c.revision, c.mixedRevisions, c.modified));
        EXPECT_STREQ(TextTable::Text(4), c.version) << "revision " << c.revision;
        EXPECT_STREQ(TextTable::Text(5), c.revisionText) << "revision " << c.revision;
    }
}

TEST_F(TextTableTest, ProductNameFollowsTheVariant)
{
    EXPECT_STREQ(TextTable::Text(3), "ORB Quorv Wash");
    EXPECT_STREQ(TextTable::Text(829), "ORB Quorv Wash");

    // Ids 3 and 829 change together; id 2 and the null id 189 must stay as they were.
    TextTable::SetProductName(2);
    EXPECT_STREQ(TextTable::Text(3), "ORB Quorv Wash DX");
    EXPECT_STREQ(TextTable::Text(829), "ORB Quorv Wash DX");
    EXPECT_STREQ(TextTable::Text(2), "Orb Quorv Wash");
    EXPECT_EQ(TextTable::Text(189), nullptr);

    TextTable::SetProductName(1);
    EXPECT_STREQ(TextTable::Text(3), "ORB Quorv Wash");
    EXPECT_STREQ(TextTable::Text(829), "ORB Quorv Wash");
}

}  // namespace
