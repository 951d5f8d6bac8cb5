// The settings files reader: confmsgs.txt and stormsgs.txt on the flash volume are
// read at every start, and a user can edit or replace them.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "storage/settings/ConfMsgManager.h"
#include "storage/settings/StorMsgManager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Boot(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WriteStateFile("flash/vol0/data/out/confmsgs.txt", fuzz::Bytes(data, size));
    fuzz::WriteStateFile("flash/vol0/data/out/stormsgs.txt", fuzz::Bytes(data, size));
    fuzz::InTask([] {
        ConfMsgManager::loadAll("i:/vol0/data/out/confmsgs.txt");
        StorMsgManager::loadAll("i:/vol0/data/out/stormsgs.txt");
    });
    fuzz::ClearConsole();
    return 0;
}
