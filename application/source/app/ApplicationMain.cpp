#include "app/ApplicationServices.h"
#include "framework/SingletonLock.h"
#include "framework/SystemStateSequencer.h"
#include "platform/Boot.h"
#include "platform/Tasks.h"

namespace {

ApplicationServices theServices;

}  // namespace

// The initial task: brings up the sequencer, which starts everything else.
void ApplicationMain()
{
    SingletonLock::create();
    SystemStateSequencer::installServices(&theServices);
    SystemStateSequencer::getInstance()->start(127, 0x5a000);
    rtos::Exit(0);
}
