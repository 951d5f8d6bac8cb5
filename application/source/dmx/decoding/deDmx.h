// The DMX decoders and post functions: each decoder reads its slots from a frame
// buffer and, when one of them changed, calls its post function, which turns slot
// values into the fields of one effect control message and posts it. The post
// functions are also fed by the user-interface mirror with values of the same scale.
#pragma once

#include <cstdint>

#include "dmx/decoding/DmxPersonalityMap.h"

class DoubleBuffer50;
class DmxControlChannel;

namespace deDmx {

float Percent(uint32_t value, uint32_t maximum);
float Scale(uint32_t low, uint32_t high, uint32_t value);
// The first i below count - 1 with table[i] <= value < table[i + 1], or 255.
uint32_t FindRange(uint32_t value, uint32_t count, const uint16_t* table);

void PostIntensity(uint32_t shutter, uint32_t dimmer, bool sixteenBit);
void PostCyan(uint32_t value, uint32_t randomValue);
void PostMagenta(uint32_t value, uint32_t randomValue);
void PostYellow(uint32_t value, uint32_t randomValue);
void PostCtc(uint32_t value);
void PostColorWheel(uint32_t value);
void PostIris(uint32_t value);
void PostZoomFocus(uint32_t zoom, uint32_t focus, bool sixteenBit);
void PostPanTilt(uint32_t pan, uint32_t tilt);
void PostBarndoorPosition(uint32_t first, uint32_t second);
void PostBarndoorRotation(uint32_t value);
void PostRays(uint32_t ray1, uint32_t ray2, uint32_t ray3, uint32_t ray4, uint32_t effect);
void PostDmxLive(const uint8_t* bytes, uint32_t count);
void PublishLiveValues(DoubleBuffer50& source);

void DecodeIntensity(Decoders& decoders, DoubleBuffer50& source);
void DecodeCyan(Decoders& decoders, DoubleBuffer50& source);
void DecodeMagenta(Decoders& decoders, DoubleBuffer50& source);
void DecodeYellow(Decoders& decoders, DoubleBuffer50& source);
void DecodeCtc(Decoders& decoders, DoubleBuffer50& source);
void DecodeColorWheel(Decoders& decoders, DoubleBuffer50& source);
void DecodeIris(Decoders& decoders, DoubleBuffer50& source);
void DecodeBarndoors(Decoders& decoders, DoubleBuffer50& source);
void DecodeZoomFocus(Decoders& decoders, DoubleBuffer50& source);
void DecodePanTilt(Decoders& decoders, DoubleBuffer50& source);
void DecodeControl(Decoders& decoders, DoubleBuffer50& source);
void DecodeControlOnly(Decoders& decoders, DoubleBuffer50& source);
void DecodeRays(Decoders& decoders, DoubleBuffer50& source);

}  // namespace deDmx
