// What the DMX input hands on to the layers that plug into it: RDM requests to the
// responder (its interface lives with the responder, below the DMX input; the DMX
// input owns the fixture's responder).
#pragma once

#include <cstdint>

#include "dmx/rdm/DmxRdmResponder.h"
