/*
 * Feeds word lists to GeneralShellInterpreter and compares the reply lines it hands to its sink.
 * The msg command works on messages in TheDatabase, and the file commands work on the emulated
 * volumes, whose contents are then checked through host paths. Most tests are tables of words and
 * expected replies, run in order within one fixture, so a row can depend on what earlier rows left
 * behind.
 */
#include "storage/shell/GeneralShellInterpreter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/bus/MsgDatabase.h"
#include "framework/util/StringList.h"
#include "messages/ConfMsgs.h"
#include "tests/storage/StorageFixture.h"

namespace {

using Lines = std::vector<std::string>;

// Copies each reply's text, so the lines can be compared after the interpreter is gone.
class Collect : public ShellReplySink {
public:
    void Reply(const ShellOutMsg& line) override { lines.push_back(line.text()); }
    Lines lines;
};

class GeneralShellInterpreterTest : public StorageFixture {
protected:
    // Builds a new interpreter for each command, so nothing passes from one run to the next except
    // through the database and the file system. The default variant is Connection; Can is chosen
    // explicitly where ls is tested.
    Lines run(const Lines& words, GeneralShellInterpreter::Variant variant = GeneralShellInterpreter::Variant::Connection)
    {
        Collect replies;
        inTask([&] {
            StringList list;
            for (const std::string& word : words) {
                list.Add(word);
            }
            GeneralShellInterpreter(variant, replies).Execute(list);
        });
        return replies.lines;
    }
};

// The reply to msg get for an untouched message: its name first, then a line for each of its
// eleven fields as type, name and value.
const char* const ComDmxDefaults[] = {
    "message ComDmxConfMsg",         "enum m_mode = 1",         "unsigned int m_dmxAddress = 1",
    "unsigned int m_fixtureID = 0",  "enum m_autoLampOn = 0",   "unsigned int m_dmxLampOff = 1",
    "unsigned int m_dmxReset = 1",   "enum m_dmxFourRay = 0",   "enum m_dmxChan = 1",
    "enum m_rdmChan = 1",            "enum m_dmxTerminate = 0", "enum m_goboXfade = 0",
};

TEST_F(GeneralShellInterpreterTest, RepliesToEveryFormOfTheMsgCommandAndToUnknownCommands)
{
    // Errors are told apart by how far the words get: a missing format, a wrong format, a missing
    // name and an unknown name each have their own reply. The format is case-sensitive, since TXT
    // is refused where txt is accepted. The last row fails because its xml lacks the closing
    // message line; the next test sends the same message with that line and succeeds in part.
    const struct {
        Lines words;
        Lines replies;
    } cases[] = {
        {{}, {"What's Up, Doc?"}},
        {{"frobnicate"}, {"TBD: msg is forwarded in a ShellInMsg"}},
        {{"ls", "/"}, {"TBD: msg is forwarded in a ShellInMsg"}},
        {{"msg"}, {"msg notify|set|get <format> - <format> missing"}},
        {{"msg", "put", "txt"}, {"Usage: kd msg notify|set|get txt|text|xml <parameters>"}},
        {{"msg", "set"}, {"msg notify|set <format> - <format> missing"}},
        {{"msg", "notify"}, {"msg notify|set <format> - <format> missing"}},
        {{"msg", "set", "json", "x"}, {"msg notify|set <format> - <format> wrong"}},
        {{"msg", "get"}, {"msg get <format> - <format> missing"}},
        {{"msg", "get", "TXT", "ComDmxConfMsg"}, {"msg get <format> - wrong format"}},
        {{"msg", "get", "text"}, {"msg get <format> <name> - <name> missing"}},
        {{"msg", "get", "text", "NoSuchMsg"}, {"msg get <format> <name> - failed"}},
        {{"msg", "get", "text", "ComDmxConfMsg"}, Lines(std::begin(ComDmxDefaults), std::end(ComDmxDefaults))},
        {{"msg", "get", "txt", "SetDefaultMsg"}, {"SetDefaultMsg"}},
        {{"msg", "set", "txt"}, {"msg notify|set <format> <parameters> - failed"}},
        {{"msg", "set", "txt", "NoSuchMsg", "m_x 1"}, {"msg notify|set <format> <parameters> - failed"}},
        {{"msg", "set", "xml", "<message name=\"ComDmxConfMsg\">", "<entity type=\"enum\" name=\"m_mode\">1</entity>"},
         {"msg notify|set <format> <parameters> - failed"}},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& word : c.words) {
            line += word + " ";
        }
        EXPECT_EQ(c.replies, run(c.words)) << line;
    }
}

TEST_F(GeneralShellInterpreterTest, MsgSetTakesTheLinesThatMatchAndNamesTheResult)
{
    // The reply depends on how the lines match the fields. All eleven fields give success, one of
    // eleven gives partial success, and an unknown name gives the mismatch reply, though the valid
    // line beside it still takes effect and the address becomes 18. Each row uses its own address,
    // 17 to 20, so a row that changed nothing would show the value of the row before.
    const struct {
        Lines words;
        const char* reply;
        uint32_t address;
    } cases[] = {
        {{"msg", "set", "txt", "ComDmxConfMsg", "m_dmxAddress 17"},
         "msg notify|set <format> <parameters> - partial success", 17},
        {{"msg", "set", "txt", "ComDmxConfMsg", "m_dmxAddress 18", "m_noSuchField 1"},
         "msg notify|set <format> <parameters> - some parameters do not match", 18},
        {{"msg", "notify", "text", "message ComDmxConfMsg", "enum m_mode = 0", "unsigned int m_dmxAddress = 19",
          "unsigned int m_fixtureID = 0", "enum m_autoLampOn = 0", "unsigned int m_dmxLampOff = 1",
          "unsigned int m_dmxReset = 1", "enum m_dmxFourRay = 0", "enum m_dmxChan = 1", "enum m_rdmChan = 1",
          "enum m_dmxTerminate = 0", "enum m_goboXfade = 0"},
         "msg notify|set <format> <parameters> - success", 19},
        {{"msg", "set", "xml", "<message name=\"ComDmxConfMsg\">",
          "<entity type=\"unsigned int\" name=\"m_dmxAddress\">20</entity>", "</message>"},
         "msg notify|set <format> <parameters> - partial success", 20},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Lines{c.reply}, run(c.words)) << c.words.back();
        ComDmxConfMsg latest;
        ASSERT_EQ(0, TheDatabase.getLatest(latest));
        EXPECT_EQ(c.address, latest.m_dmxAddress) << c.words.back();
    }
}

TEST_F(GeneralShellInterpreterTest, FileCommandsReplyWithTheirResults)
{
    put(host("ramdisk/gone.txt"), "x");
    // The order of the rows matters: a command is repeated to show its second result. Deleting
    // gone.txt works once and then fails, mkdir on an existing path gives 21 instead of 0, and
    // deltree gives 1 once the folder is gone.
    const struct {
        Lines words;
        Lines replies;
    } cases[] = {
        {{"del"}, {"Usage: kd del <pathfilename>"}},
        {{"del", "/gone.txt"}, {"/gone.txt) succeeded"}},
        {{"del", "/gone.txt"}, {"/gone.txt) failed"}},
        {{"mkdir"}, {"Usage: kd mkdir <path> - any path with zero or more '/'; every missing folder on it is created"}},
        {{"mkdir", "i:/vol0/x/y/z"}, {"MakeDir Result = 0"}},
        {{"mkdir", "i:/vol0/x/y/z"}, {"MakeDir Result = 21"}},
        {{"mkdir", "/top"}, {"MakeDir Result = 0"}},
        {{"sync"}, {}},
        {{"deltree"}, {"Result = 9"}},
        {{"deltree", "i:/vol0/x"}, {"Result = 0"}},
        {{"deltree", "i:/vol0/x"}, {"Result = 1"}},
        {{"load"}, {"Usage: kd load <module>"}},
        {{"load", "module"}, {"Load Result = 10"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.replies, run(c.words)) << c.words[0] << " " << (c.words.size() > 1 ? c.words[1] : "");
        // The folder has to be checked during the loop, since a later deltree row removes it
        // again.
        if (c.words == Lines{"mkdir", "i:/vol0/x/y/z"}) {
            EXPECT_TRUE(std::filesystem::is_directory(flash("x/y/z")));
        }
    }
    EXPECT_FALSE(std::filesystem::exists(host("ramdisk/gone.txt")));
    EXPECT_FALSE(std::filesystem::exists(flash("x")));
    // A path without a volume, such as /top, ends up in the ramdisk folder, untouched by the
    // deltree on flash.
    EXPECT_TRUE(std::filesystem::is_directory(host("ramdisk/top")));
}

TEST_F(GeneralShellInterpreterTest, TheCanVariantListsAFolderRecursively)
{
    put(flash("list/a.txt"), "a");
    put(flash("list/sub/b.txt"), "b");
    using Variant = GeneralShellInterpreter::Variant;
    EXPECT_EQ(Lines{"Usage: kd ls <path>"}, run({"ls"}, Variant::Can));
    Lines listing = run({"ls", "i:/vol0/list"}, Variant::Can);
    // Sorted because the test does not depend on the order of the listing. Folders carry a closing
    // slash, and the listed folder itself does not appear.
    std::sort(listing.begin(), listing.end());
    EXPECT_EQ((Lines{"i:/vol0/list/a.txt", "i:/vol0/list/sub/", "i:/vol0/list/sub/b.txt"}), listing);
}

}  // namespace
