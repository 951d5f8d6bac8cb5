/*
 * Looks the first word up in a command table and runs the matching method with the whole word
 * list, so arguments start at index 1. The methods check the word count before they read an
 * argument, and answer through Reply, which wraps a line in a ShellOutMsg for the sink given at
 * construction. Msg works on the message database, Load on the kernel's modules and the others on
 * the file system. Nothing is kept from one command to the next, and a command runs to its end in
 * the caller's task.
 */
#include "storage/shell/GeneralShellInterpreter.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/bus/MsgDatabase.h"
#include "framework/util/StringList.h"
#include "platform/FileServer.h"
#include "platform/Tasks.h"
#include "storage/files/KDFile.h"

namespace {

const char NoCommand[] = "What's Up, Doc?";
const char NotACommand[] = "TBD: msg is forwarded in a ShellInMsg";

const char MsgUsage[] = "Usage: kd msg notify|set|get txt|text|xml <parameters>";
const char MsgModeMissing[] = "msg notify|set|get <format> - <format> missing";
const char SetFormatMissing[] = "msg notify|set <format> - <format> missing";
const char SetFormatWrong[] = "msg notify|set <format> - <format> wrong";
const char GetFormatMissing[] = "msg get <format> - <format> missing";
const char GetFormatWrong[] = "msg get <format> - wrong format";
const char GetNameMissing[] = "msg get <format> <name> - <name> missing";
const char GetFailed[] = "msg get <format> <name> - failed";
const char SetSuccess[] = "msg notify|set <format> <parameters> - success";
const char SetPartial[] = "msg notify|set <format> <parameters> - partial success";
const char SetMismatch[] = "msg notify|set <format> <parameters> - some parameters do not match";
const char SetFailed[] = "msg notify|set <format> <parameters> - failed";

const char DelUsage[] = "Usage: kd del <pathfilename>";
const char MkDirUsage[] =
    "Usage: kd mkdir <path> - any path with zero or more '/'; every missing folder on it is created";
const char LsUsage[] = "Usage: kd ls <path>";
const char LoadUsage[] = "Usage: kd load <module>";

// The format words of the text form: format 0, 1 and 2; -1 for any other word.
int FormatOf(const char* word)
{
    // The position in this array is the format number handed to the database, so the order
    // matters: "text" is 0 and "txt" is 1, although the usage line names txt first.
    static const char* const Words[] = {"text", "txt", "xml"};
    for (int format = 0; format < 3; ++format) {
        if (std::strcmp(word, Words[format]) == 0) {
            return format;
        }
    }
    return -1;
}

// Text-set results as the reply names them (GeneralMsgStreamer::SetFromFormat).
const char* SetReply(int result)
{
    switch (result) {
    case 0: return SetSuccess;
    case 6: return SetPartial;
    case 11: return SetMismatch;
    default: return SetFailed;
    }
}

}  // namespace

// Searched from the top for a match of the whole word, so "del" does not catch "deltree". The last
// field hides a command from the connection end.
const GeneralShellInterpreter::Command GeneralShellInterpreter::Commands[] = {
    {"msg", &GeneralShellInterpreter::Msg, false},
    {"sync", &GeneralShellInterpreter::Sync, false},
    {"deltree", &GeneralShellInterpreter::DelTree, false},
    {"del", &GeneralShellInterpreter::Del, false},
    {"mkdir", &GeneralShellInterpreter::MkDir, false},
    {"ls", &GeneralShellInterpreter::Ls, true},
    {"load", &GeneralShellInterpreter::Load, false},
};

GeneralShellInterpreter::GeneralShellInterpreter(Variant variant, ShellReplySink& replies)
    : m_variant(variant), m_replies(replies)
{
}

void GeneralShellInterpreter::Execute(const StringList& words)
{
    if (words.Count() == 0) {
        Reply(NoCommand);
        return;
    }
    for (const Command& command : Commands) {
        // "ls" from the connection end fails the second test, matches nothing else and gets the
        // same reply as an unknown word.
        if (std::strcmp(words.At(0), command.name) == 0 && (!command.canOnly || m_variant == Variant::Can)) {
            (this->*command.run)(words);
            return;
        }
    }
    Reply(NotACommand);
}

void GeneralShellInterpreter::Reply(const char* line)
{
    m_replies.Reply(ShellOutMsg(line));
}

void GeneralShellInterpreter::ReplyResult(const char* prefix, int32_t result)
{
    // The longest prefix used here, "MakeDir Result = ", has 17 characters and a 32-bit number at
    // most 11, so 28 of the 63 usable characters are taken; snprintf would cut a longer line.
    char line[64];
    std::snprintf(line, sizeof line, "%s%d", prefix, static_cast<int>(result));
    Reply(line);
}

// msg notify|set <format> <lines...> and msg get <format> <name>.
void GeneralShellInterpreter::Msg(const StringList& words)
{
    if (words.Count() < 2) {
        Reply(MsgModeMissing);
        return;
    }
    const char* mode = words.At(1);
    const bool get = std::strcmp(mode, "get") == 0;
    const bool notify = std::strcmp(mode, "notify") == 0;
    // The mode is checked before the word count, so an unknown mode gets the usage line even when
    // nothing follows it.
    if (!get && !notify && std::strcmp(mode, "set") != 0) {
        Reply(MsgUsage);
        return;
    }
    if (words.Count() < 3) {
        Reply(get ? GetFormatMissing : SetFormatMissing);
        return;
    }
    const int format = FormatOf(words.At(2));
    if (format < 0) {
        Reply(get ? GetFormatWrong : SetFormatWrong);
        return;
    }
    StringList lines;
    if (get) {
        if (words.Count() < 4) {
            Reply(GetNameMissing);
            return;
        }
        if (TheDatabase.getAsFormatByName(format, words.At(3), lines) != 0) {
            Reply(GetFailed);
            return;
        }
        // A successful get answers with the text lines alone, one reply each and no closing line;
        // an empty list gives no reply at all.
        for (std::size_t i = 0; i < lines.Count(); ++i) {
            Reply(lines.At(i));
        }
        return;
    }
    // Words 0 to 2 are the command, the mode and the format; each word after them becomes one line
    // of the message text. With none, the database gets an empty list and its result picks the
    // reply.
    for (std::size_t i = 3; i < words.Count(); ++i) {
        lines.Add(words.At(i));
    }
    // "notify" and "set" share this whole path and differ only in the last argument.
    Reply(SetReply(TheDatabase.setAsFormat(format, lines, notify)));
}

void GeneralShellInterpreter::Sync(const StringList&)
{
    KDFile::Sync();
}

void GeneralShellInterpreter::DelTree(const StringList& words)
{
    // Without a path there is nothing to delete: the empty path is refused as such.
    ReplyResult("Result = ", KDFile::DeleteFolder(words.Count() > 1 ? words.At(1) : ""));
}

void GeneralShellInterpreter::Del(const StringList& words)
{
    if (words.Count() < 2) {
        Reply(DelUsage);
        return;
    }
    std::string line = words.At(1);
    line += KDFile::RemoveFile(words.At(1)) == KDFile::Ok ? ") succeeded" : ") failed";
    Reply(line.c_str());
}

// Creates every folder along the path; the result is that of the last one.
void GeneralShellInterpreter::MkDir(const StringList& words)
{
    if (words.Count() < 2) {
        Reply(MkDirUsage);
        return;
    }
    const std::string path = words.At(1);
    int32_t result = KDFile::Ok;
    // Starting at 1 skips a leading '/', so "/a/b" makes "/a" at end 2 and "/a/b" at end 4. A
    // failure on the way, such as for a folder that is already there, does not stop the loop. An
    // empty path makes no folder and reports Ok.
    for (std::size_t end = 1; end <= path.size(); ++end) {
        if (end == path.size() || path[end] == '/') {
            result = KDFile::MakeFolder(path.substr(0, end).c_str());
        }
    }
    ReplyResult("MakeDir Result = ", result);
}

void GeneralShellInterpreter::Ls(const StringList& words)
{
    if (words.Count() < 2) {
        Reply(LsUsage);
        return;
    }
    ListTree(words.At(1));
}

// One line per entry below the folder, a folder's own line ending in '/' before its
// entries.
void GeneralShellInterpreter::ListTree(const std::string& folder)
{
    rtos::fs::Directory directory = nullptr;
    // A folder that cannot be opened adds no lines and no error reply; for a subfolder its own
    // line has already gone out.
    if (rtos::fs::OpenDirectory(folder.c_str(), &directory) != 0) {
        return;
    }
    rtos::fs::DirectoryEntry entry{};
    while (rtos::fs::ReadDirectory(directory, &entry) == 1) {
        // Following "." or ".." would make the recursion below endless.
        if (KDFile::IsDotEntry(entry.name)) {
            continue;
        }
        // The root already ends in '/', so an entry "vol0" becomes "/vol0" and not "//vol0".
        const std::string path = (folder == "/" ? folder : folder + "/") + entry.name;
        if (entry.type == rtos::fs::EntryFolder) {
            Reply((path + "/").c_str());
            // This folder stays open while the subfolder is listed, so open directories and stack
            // use both grow with the depth of the tree.
            ListTree(path);
        } else {
            Reply(path.c_str());
        }
    }
    rtos::fs::CloseDirectory(directory);
}

void GeneralShellInterpreter::Load(const StringList& words)
{
    if (words.Count() < 2) {
        Reply(LoadUsage);
        return;
    }
    ReplyResult("Load Result = ", rtos::LoadModule(words.At(1)));
}
