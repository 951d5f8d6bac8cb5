/*
 * Runs the two directions of the shell connection as separate tasks that meet on the message bus.
 * The input task links, then alternates between a blocking receive and the interpreter, whose
 * replies come back through Reply and are posted; the output task links, subscribes to those
 * messages and sends each one on. Each direction has its own connection handle, which must be
 * linked by Connect before it is used.
 */
#include "storage/shell/GeneralShellClient.h"

#include <cstring>

#include "framework/util/StringList.h"
#include "platform/Console.h"
#include "platform/Resources.h"
#include "platform/Semaphores.h"

namespace {

const char ConnectionName[] = "KDCommandConnection";
// A reply that the other side does not take within this time is dropped.
constexpr rtos::Time SendTimeout = {1, 0};

// The connection's link from the Resource Manager, then the connection itself.
bool Link(rtos::Connection* connection, const char* requestFailed, const char* linkFailed)
{
    rtos::Link link = nullptr;
    if (rtos::RequestResource(&link, ConnectionName, rtos::ResourceManagerPassword()) != rtos::Success) {
        rtos::ConsolePuts(requestFailed);
        return false;
    }
    if (rtos::CreateLink(link, connection) != rtos::Success) {
        rtos::ConsolePuts(linkFailed);
        return false;
    }
    return true;
}

}  // namespace

bool GeneralShellClientIn::Connect()
{
    if (!Link(&m_connection, "GeneralShellClientIn: Request resource failed\n",
              "GeneralShellClientIn: Link connection failed\n")) {
        return false;
    }
    rtos::ConsolePuts("GeneralShellClient connected\n");
    return true;
}

bool GeneralShellClientIn::ReceiveCommand(StringList& words)
{
    // Two zeros beyond the room end the words even when the sender did not.
    char command[CommandRoom + 2] = {};
    rtos::Buffer buffer{command, CommandRoom, 0};
    if (rtos::SynchronousReceive(m_connection, &buffer) != rtos::Success) {
        return false;
    }
    // A command that fills the room has Transferred at 256, so the two zeros land in bytes 256 and
    // 257, the last two of the array.
    command[buffer.Transferred] = '\0';
    command[buffer.Transferred + 1] = '\0';
    words.FromMultiString(command);
    return true;
}

bool GeneralShellClientOut::Connect()
{
    return Link(&m_connection, "GeneralShellClientOut: request connection failed\n",
                "GeneralShellClientOut: Link connection failed\n");
}

bool GeneralShellClientOut::Send(const char* text)
{
    // The count takes in the terminating zero: "ab" goes out as three bytes and an empty line as
    // one.
    rtos::Buffer buffer{const_cast<char*>(text), static_cast<rtos::Value>(std::strlen(text) + 1), 0};
    if (rtos::TimedSynchronousSend(m_connection, &buffer, &SendTimeout) != rtos::Success) {
        rtos::ConsolePuts("GeneralShellClientOut: Error, unable to send over linked connection\n");
        return false;
    }
    return true;
}

void ShellClientInTask::run()
{
    GeneralShellClientIn in;
    if (!in.Connect()) {
        return;
    }
    GeneralShellInterpreter interpreter(GeneralShellInterpreter::Variant::Connection, *this);
    StringList words;
    // The first failed receive ends the loop and with it the task; no new link is tried.
    while (in.ReceiveCommand(words)) {
        interpreter.Execute(words);
    }
}

void ShellClientInTask::Reply(const ShellOutMsg& line)
{
    line.post();
}

void ShellClientOutTask::run()
{
    if (!m_out.Connect()) {
        return;
    }
    // Subscribing after the link is made keeps onShellOutMsg from sending on a connection that is
    // still null.
    subscribe<&ShellClientOutTask::onShellOutMsg>(this);
    for (;;) {
        receive(WaitForever);
    }
}

void ShellClientOutTask::onShellOutMsg(const ShellOutMsg& msg)
{
    // The result is not used: a line that fails or times out is dropped, and the next one is tried
    // as usual.
    m_out.Send(msg.text());
}
