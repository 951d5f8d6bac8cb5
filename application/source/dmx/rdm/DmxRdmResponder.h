// The RDM responder as the DMX port tasks call it: one call per request that the
// driver hands on. The DMX input owns the fixture's RdmResponder and hands requests
// to it through this call.
#pragma once

#include <cstdint>

class DmxRdmResponder {
public:
    // What the port does after the responder has seen a request.
    enum Action : uint32_t { Mute = 0, UnMute = 1, Respond = 2, ResumeReceive = 4, NoAction = 5 };

    virtual ~DmxRdmResponder() = default;
    // request: the 40-byte request header of the driver followed by the parameter
    // data (length bytes in all); event 4 directed, 5 answered by the driver's
    // ACK_TIMER, 6 broadcast. Writes the response (start code first, checksum
    // included, at most room bytes) and returns its length, 0 for none; action
    // receives what the port does next.
    virtual uint32_t HandleRequest(uint32_t event, const uint8_t* request, uint32_t length, uint8_t* response,
                                   uint32_t room, uint32_t& action) = 0;
};
