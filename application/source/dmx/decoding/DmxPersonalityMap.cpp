#include "dmx/decoding/DmxPersonalityMap.h"

#include "dmx/decoding/deDmx.h"

namespace {

constexpr uint8_t X = DmxPersonalityMap::NotPatched;

// Slot offset of each key in personality 0 (18 slots), personality 1 (24 slots) and
// four-ray (29 slots).
constexpr uint8_t ChannelKeys[ChannelKeyCount][3] = {
    {0, 0, 0},      // shutter and strobe
    {1, 1, 1},      // dimmer
    {X, 2, 2},      // dimmer fine
    {2, 3, 3},      // cyan
    {3, 4, 4},      // magenta
    {4, 5, 5},      // yellow
    {5, 6, 6},      // colour temperature correction
    {6, 7, 7},      // colour wheel
    {7, 8, 8},      // iris
    {12, 13, 13},   // focus
    {11, 12, 12},   // zoom
    {13, 14, 14},   // pan
    {14, 15, 15},   // pan fine
    {15, 16, 16},   // tilt
    {16, 17, 17},   // tilt fine
    {17, 18, 18},   // control
    {10, 11, 11},   // barndoor rotation
    {8, 9, 9},      // barndoor 1 position
    {9, 10, 10},    // barndoor 2 position
    {X, X, 25},     // ray 1
    {X, X, 26},     // ray 2
    {X, X, 27},     // ray 3
    {X, X, 28},     // ray 4
    {X, X, 24},     // ray effect
};

}  // namespace

DmxPersonalityMap::DmxPersonalityMap(DmxControlChannel* controlChannel) : m_decoders{this, controlChannel} {}

void DmxPersonalityMap::Configure(int32_t fixtureType, int32_t personality, bool goboCrossFade, bool fourRay)
{
    if (fixtureType < 2) m_fixtureType = static_cast<uint32_t>(fixtureType);
    if (personality < 2) m_personality = static_cast<uint8_t>(personality);
    m_goboCrossFade = goboCrossFade ? 1 : 0;
    m_fourRay = fourRay ? 1 : 0;
}

uint8_t DmxPersonalityMap::ChannelOf(uint32_t key) const
{
    if (key >= ChannelKeyCount) return NotPatched;
    return ChannelKeys[key][m_fourRay ? FourRayColumn : m_personality];
}

void DmxPersonalityMap::DecodeAll(DoubleBuffer50& source, uint32_t personality, bool controlOnly)
{
    if (controlOnly) {
        deDmx::DecodeControlOnly(m_decoders, source);
        return;
    }
    if (personality != m_personality) Configure(static_cast<int32_t>(m_fixtureType), static_cast<int32_t>(personality), m_goboCrossFade != 0, m_fourRay != 0);
    deDmx::DecodeIntensity(m_decoders, source);
    deDmx::DecodeCyan(m_decoders, source);
    deDmx::DecodeMagenta(m_decoders, source);
    deDmx::DecodeYellow(m_decoders, source);
    deDmx::DecodeCtc(m_decoders, source);
    if (m_fixtureType == 0) {
        deDmx::DecodeColorWheel(m_decoders, source);
        deDmx::DecodeIris(m_decoders, source);
        deDmx::DecodeBarndoors(m_decoders, source);
    }
    deDmx::DecodeZoomFocus(m_decoders, source);
    deDmx::DecodePanTilt(m_decoders, source);
    deDmx::DecodeControl(m_decoders, source);
    deDmx::DecodeRays(m_decoders, source);
}
