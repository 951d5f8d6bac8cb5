#include "app/ApplicationServices.h"
#include "framework/tasks/GeneralShellServer.h"
#include "framework/tasks/SingletonLock.h"
#include "framework/sequencer/SystemStateSequencer.h"
#include "platform/Boot.h"
#include "platform/Tasks.h"

namespace {

ApplicationServices theServices;

}  // namespace

// The initial task: brings up the sequencer, which starts everything else. The debug
// shell's entry command is there for the developer from the start.
void ApplicationMain()
{
    GeneralShellServer::RegisterCommand();
    SingletonLock::create();
    SystemStateSequencer::installServices(&theServices);
    SystemStateSequencer::getInstance()->start(127, 0x5a000);
    rtos::Exit(0);
}
