// The debug shell's command interpreter: one command line (a list of words) in,
// reply lines out. The connection and the CAN ends of the shell share it; only the
// CAN end knows "ls". It sits with the file layer rather than with the rest of the
// shell in framework because its file commands use KDFile.
#pragma once

#include <string>

#include "framework/bus/GeneralMsgs.h"

class StringList;

// Where the replies of one command line go, one ShellOutMsg per line.
class ShellReplySink {
public:
    virtual ~ShellReplySink() = default;
    virtual void Reply(const ShellOutMsg& line) = 0;
};

class GeneralShellInterpreter {
public:
    enum class Variant { Connection, Can };

    GeneralShellInterpreter(Variant variant, ShellReplySink& replies);

    // Runs the command named by the first word; the other words are its arguments.
    void Execute(const StringList& words);

private:
    struct Command {
        const char* name;
        void (GeneralShellInterpreter::*run)(const StringList& words);
        bool canOnly;
    };
    static const Command Commands[];

    void Reply(const char* line);
    void Msg(const StringList& words);
    void Sync(const StringList& words);
    void DelTree(const StringList& words);
    void Del(const StringList& words);
    void MkDir(const StringList& words);
    void Ls(const StringList& words);
    void Load(const StringList& words);
    void ListTree(const std::string& folder);
    void ReplyResult(const char* prefix, int32_t result);

    Variant m_variant;
    ShellReplySink& m_replies;
};
