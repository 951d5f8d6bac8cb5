#include "storage/settings/StorMsgManager.h"

#include "storage/settings/MsgFileManager.h"

namespace {

constexpr int32_t WriteStorageText = 2;

void writeLines(StringList& lines) { StorMsgManager::storeStrings(lines); }

const MsgFileManager::Family Storage{"StorMsgManager", WriteStorageText, &StorMsg::setTextWriter, &writeLines, false};

// Built on first use, in a task: its file object needs the kernel.
MsgFileManager& manager()
{
    static MsgFileManager instance(Storage);
    return instance;
}

}  // namespace

int32_t StorMsgManager::storeAll(const char* path) { return manager().storeAll(path); }
int32_t StorMsgManager::storeStrings(StringList& lines) { return manager().storeStrings(lines); }
int32_t StorMsgManager::loadAll(const char* path) { return manager().loadAll(path); }
