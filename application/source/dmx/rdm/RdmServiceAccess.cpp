/*
 * Keeps the service key in one function-local static; readers hold a const reference to it, so
 * SetServiceKey changes what they see.
 */
#include "dmx/rdm/RdmServiceAccess.h"

#include <cstring>

namespace rdm {

namespace {

ServiceKey& Key()
{
    static ServiceKey key = {0xC7, 19, "ORB-QW-SERVICE-1207"};
    return key;
}

}  // namespace

const ServiceKey& CurrentServiceKey()
{
    return Key();
}

bool SetServiceKey(uint8_t enableValue, const char* prefix)
{
    const size_t length = prefix != nullptr ? std::strlen(prefix) : 0;
    if (length == 0 || length > ServicePrefixCapacity) {
        return false;
    }
    ServiceKey& key = Key();
    key.enableValue = enableValue;
    key.prefixLength = static_cast<uint32_t>(length);
    // Clearing the whole array keeps a terminator after even a 31-character prefix.
    std::memset(key.prefix, 0, sizeof(key.prefix));
    std::memcpy(key.prefix, prefix, length);
    return true;
}

}  // namespace rdm
