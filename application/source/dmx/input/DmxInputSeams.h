// What the DMX input hands on to the layers that plug into it: RDM requests to the
// responder (its interface lives with the responder, below the DMX input; the DMX
// input owns the fixture's responder), firmware chunks to the firmware receive FIFO
// (above it). Without a plugged-in FIFO chunks are dropped.
#pragma once

#include <cstdint>

#include "dmx/rdm/DmxRdmResponder.h"

// The firmware receive FIFO as the port tasks feed it.
class DmxFirmwareSink {
public:
    virtual ~DmxFirmwareSink() = default;
    // The line carries an upload for this fixture from now on.
    virtual void EnterUploadMode() = 0;
    // One chunk of the upload (500 bytes, the last one shorter).
    virtual void Push(const uint8_t* chunk, uint32_t length) = 0;
};
