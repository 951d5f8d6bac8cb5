/*
 * Binds the generic MsgFileManager to the ConfMsg family and forwards every call to one shared
 * instance. During storeAll the messages hand their lines to writeLines, which leads back into
 * that same instance and its open file.
 */
#include "storage/settings/ConfMsgManager.h"

#include "storage/settings/MsgFileManager.h"

namespace {

constexpr int32_t WriteConfigurationText = 1;

// The result can be dropped: the manager remembers the first write error and storeAll returns it.
void writeLines(StringList& lines) { ConfMsgManager::storeStrings(lines); }

const MsgFileManager::Family Configuration{"ConfMsgManager", WriteConfigurationText, &ConfMsg::setTextWriter,
                                           &writeLines, true};

// Built on first use, in a task: its file object needs the kernel.
MsgFileManager& manager()
{
    static MsgFileManager instance(Configuration);
    return instance;
}

}  // namespace

int32_t ConfMsgManager::storeAll(const char* path) { return manager().storeAll(path); }
int32_t ConfMsgManager::storeStrings(StringList& lines) { return manager().storeStrings(lines); }
int32_t ConfMsgManager::loadAll(const char* path) { return manager().loadAll(path); }
void ConfMsgManager::disableStoreAll(bool flag) { manager().disableStoreAll(flag); }
