/*
 * Checks the build information record and the box it prints on the console. The fixture captures
 * console output, so a test prints and then compares the text as a whole or line by line. The
 * record compiled into this build is checked against fixed values, while records made by hand
 * cover what its own URL cannot: a known length and an empty one.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "framework/util/SVNInfo.h"
#include "tests/support/VirtualTimeFixture.h"

namespace {

using SVNInfoTest = VirtualTimeFixture;

// The box up to the place where the URL lines go. Its values are those of this build, and the
// hand-made records repeat them so that they can share it.
const char BoxHead[] =
    "************************************************************\n"
    "* SVNInfo:                                                 *\n"
    "*----------------------------------------------------------*\n"
    "*   Revision:         122                                  *\n"
    "*   Date:             2013/05/27 07:17:16                  *\n"
    "*   Build Time:       2013/05/27 07:18:05                  *\n"
    "*   Revision Range:   121:122                              *\n"
    "*   Mixed Revisions:  yes                                  *\n"
    "*   Modified:         no                                   *\n";
const char BoxTail[] =
    "*                                                          *\n"
    "************************************************************\n";

TEST_F(SVNInfoTest, ThisBuildCarriesRevision122)
{
    const SVNInfo& build = SVNInfo::build();
    EXPECT_STREQ("122", build.revision());
    EXPECT_STREQ("2013/05/27 07:17:16", build.date());
    EXPECT_STREQ("2013/05/27 07:18:05", build.buildTime());
    EXPECT_STREQ("121:122", build.revisionRange());
    EXPECT_STREQ("yes", build.mixedRevisions());
    EXPECT_STREQ("no", build.modified());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the URL depends on where the build was made.
    EXPECT_EQ(0, std::string(build.url()).rfind("file:///", 0));
    EXPECT_EQ(122, build.getRevision());
    EXPECT_TRUE(build.isMixedRevisions());
    EXPECT_FALSE(build.isModified());
}

TEST_F(SVNInfoTest, TheBoxOfThisBuildIsSixtyCharactersWide)
{
    SVNInfo::build().print();
    const std::string box = console();
    ASSERT_EQ(0, box.find(BoxHead));
    // Guards the subtraction below, which would wrap around for a box shorter than its tail. The
    // minus 1 leaves out the literal's terminator.
    ASSERT_GE(box.size(), sizeof BoxTail - 1);
    EXPECT_EQ(BoxTail, box.substr(box.size() - (sizeof BoxTail - 1)));
    std::istringstream lines(box);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(60u, line.size()) << line;
    }
}

TEST_F(SVNInfoTest, TheUrlIsCutIntoPiecesOf32)
{
    // 70 characters make pieces of 32, 32 and 6; only the first line carries the label.
    const std::string url70 = "file:///home/build/wash/trunk/application/source/framework/SVNInfo.xyz";
    ASSERT_EQ(70u, url70.size());
    const SVNInfo withUrl("122", "2013/05/27 07:17:16", "2013/05/27 07:18:05", "121:122", "yes", "no",
                          url70.c_str());
    withUrl.print();
    EXPECT_EQ(std::string(BoxHead) +
                  "*   URL:              file:///home/build/wash/trunk/ap     *\n"
                  "*                     plication/source/framework/SVNIn     *\n"
                  "*                     fo.xyz                               *\n" +
                  BoxTail,
              console());

    // Console text accumulates, so without this the second comparison would see both boxes.
    clearConsole();
    const SVNInfo withoutUrl("122", "2013/05/27 07:17:16", "2013/05/27 07:18:05", "121:122", "yes", "no", "");
    withoutUrl.print();
    EXPECT_EQ(std::string(BoxHead) + BoxTail, console());
}

TEST_F(SVNInfoTest, FlagsAndRevisionAreReadFromTheTexts)
{
    // Opposite flags in neighbouring arguments show up a swap of the two.
    const SVNInfo info("0007", "", "", "", "no", "yes", "");
    EXPECT_EQ(7, info.getRevision());
    EXPECT_TRUE(info.isModified());
    EXPECT_FALSE(info.isMixedRevisions());
}

}  // namespace
