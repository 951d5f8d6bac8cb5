/*
 * Carries a text shell over CAN. Frames arrive in the bus task, where CanObserver gathers them
 * into a line and hands the finished line to the input task through m_line, m_lineBusy and a
 * semaphore. The input task splits it into words and executes them; replies are posted as
 * messages, which the output task turns into CAN text.
 */
#include "modules/can/CanShellClient.h"

#include <algorithm>
#include <cstring>

#include "framework/errors/IntegrityError.h"
#include "framework/util/StringList.h"
#include "modules/can/KDBus.h"
#include "platform/Console.h"

namespace {

constexpr uint32_t ExactIdentifier = 0x1FFFFFFF;

}  // namespace

CanShellClientInTask::CanShellClientInTask() : GeneralTask("CanShellClientIn"), m_bus(KDBus::GetInstance())
{
    reportIntegrityError(rtos::CreateSemaphore(0, &m_lineReady));
}

CanShellClientInTask::~CanShellClientInTask()
{
    // The handles stay at -1 until run() has registered the observers, so a task that never ran
    // removes nothing.
    if (m_partObserver >= 0) m_bus->RemoveObserver(&m_partObserver);
    if (m_endObserver >= 0) m_bus->RemoveObserver(&m_endObserver);
    KDBus::ReleaseInstance();
    rtos::CloseSemaphore(m_lineReady);
}

void CanShellClientInTask::CanObserver(const CanFrame& frame)
{
    if (frame.identifier != LinePart && frame.identifier != LineEnd) {
        rtos::ConsolePrintf("CanShellClientInTask::CanObserver() : invalid message id 0x%X\n",
                            static_cast<unsigned>(frame.identifier));
        return;
    }
    // Bytes beyond the room of a line are dropped; the line end still completes it.
    uint32_t length = std::min<uint32_t>(frame.length, 8);
    // m_fill never exceeds LineRoom, so the subtraction cannot wrap. With 252 bytes collected, a
    // frame of 8 adds only 3.
    uint32_t taken = std::min(length, LineRoom - m_fill);
    std::memcpy(m_collecting + m_fill, frame.data, taken);
    m_fill += taken;
    if (frame.identifier != LineEnd) return;
    m_collecting[m_fill] = '\0';
    // m_line belongs to the input task while the flag is set; a line completed in that time is
    // counted and dropped.
    if (m_lineBusy) {
        ++m_dropped;
    } else {
        // run() scans all 255 bytes, so the rest of a longer earlier line must be cleared.
        std::memset(m_line, 0, sizeof m_line);
        std::memcpy(m_line, m_collecting, m_fill);
        m_lineBusy = true;
        rtos::ReleaseSemaphore(m_lineReady);
    }
    m_fill = 0;
}

void CanShellClientInTask::run()
{
    m_bus->AddObserver(LinePart, ExactIdentifier, CanObserverCallback::bind<&CanShellClientInTask::CanObserver>(this),
                       &m_partObserver);
    m_bus->AddObserver(LineEnd, ExactIdentifier, CanObserverCallback::bind<&CanShellClientInTask::CanObserver>(this),
                       &m_endObserver);
    GeneralShellInterpreter interpreter(GeneralShellInterpreter::Variant::Can, *this);
    for (;;) {
        if (rtos::SynchronousReceive(m_lineReady, nullptr) != rtos::Success) return;
        // Runs of spaces or zeros separate the words; the words end with an empty one.
        char packed[LineRoom + 2] = {};
        uint32_t out = 0;
        for (uint32_t i = 0; i < LineRoom; ++i) {
            bool separator = m_line[i] == ' ' || m_line[i] == '\0';
            if (!separator) {
                packed[out++] = m_line[i];
            } else if (out > 0 && packed[out - 1] != '\0') {
                // Only the first separator after a word is stored, so "a  b" becomes "a", zero,
                // "b", zero. The two spare bytes of packed end the list even when 255 characters
                // hold no separator.
                packed[out++] = '\0';
            }
        }
        StringList words;
        words.FromMultiString(packed);
        interpreter.Execute(words);
        // From here on CanObserver may overwrite m_line with the next line.
        m_lineBusy = false;
    }
}

void CanShellClientInTask::Reply(const ShellOutMsg& line)
{
    line.post();
}

void CanShellClientOutTask::run()
{
    subscribe<&CanShellClientOutTask::onShellOutMsg>(this);
    for (;;) {
        receive(WaitForever);
    }
}

void CanShellClientOutTask::onShellOutMsg(const ShellOutMsg& msg)
{
    KDBus::SendText(msg.text());
}
