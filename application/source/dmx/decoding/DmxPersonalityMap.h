// Where each parameter of the fixture sits in the DMX window of a personality: a
// table of channel keys, one slot offset per personality (255: not patched), and the
// settings the decoders depend on (fixture type, personality, four-ray).
#pragma once

#include <cstdint>

class DoubleBuffer50;
class DmxControlChannel;
class DmxPersonalityMap;

namespace deDmx {
// The record every decoder is handed: the map it resolves keys with, and the control
// channel's evaluation (none: the channel is read and nothing follows).
struct Decoders {
    DmxPersonalityMap* map;
    DmxControlChannel* controlChannel;
};
}  // namespace deDmx

// Channel keys.
enum DmxChannelKey : uint32_t {
    KeyShutter, KeyDimmer, KeyDimmerFine, KeyCyan, KeyMagenta, KeyYellow, KeyCtc, KeyColorWheel, KeyIris,
    KeyFocus, KeyZoom, KeyPan, KeyPanFine, KeyTilt, KeyTiltFine, KeyControl, KeyBarndoorRotation,
    KeyBarndoor1, KeyBarndoor2, KeyRay1, KeyRay2, KeyRay3, KeyRay4, KeyRayEffect, ChannelKeyCount,
};

class DmxPersonalityMap {
public:
    static constexpr uint8_t NotPatched = 255;
    static constexpr uint32_t FourRayColumn = 2;

    explicit DmxPersonalityMap(DmxControlChannel* controlChannel = nullptr);

    // A fixture type below 2 and a personality below 2 are taken; both flags always.
    void Configure(int32_t fixtureType, int32_t personality, bool goboCrossFade, bool fourRay);
    // The slot offset of a key from the DMX start address, or NotPatched.
    uint8_t ChannelOf(uint32_t key) const;
    // Decodes one frame of the source; personality 2 is four-ray.
    void DecodeAll(DoubleBuffer50& source, uint32_t personality, bool controlOnly);

    uint32_t FixtureType() const { return m_fixtureType; }
    uint8_t Personality() const { return m_personality; }
    bool FourRay() const { return m_fourRay != 0; }

private:
    uint32_t m_fixtureType = 0;
    uint8_t m_personality = 0;
    uint8_t m_goboCrossFade = 0;
    uint8_t m_fourRay = 0;
    deDmx::Decoders m_decoders;
};
