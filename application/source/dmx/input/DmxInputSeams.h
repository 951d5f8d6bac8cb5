// What the DMX input hands on to the layers that plug into it: RDM requests to the
// responder, firmware chunks to the firmware receive FIFO. Without a plugged-in
// object a request gets no answer and chunks are dropped.
#pragma once

#include <cstdint>

// The RDM responder as the port tasks call it.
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

// The firmware receive FIFO as the port tasks feed it.
class DmxFirmwareSink {
public:
    virtual ~DmxFirmwareSink() = default;
    // The line carries an upload for this fixture from now on.
    virtual void EnterUploadMode() = 0;
    // One chunk of the upload (500 bytes, the last one shorter).
    virtual void Push(const uint8_t* chunk, uint32_t length) = 0;
};
