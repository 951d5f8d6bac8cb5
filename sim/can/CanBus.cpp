#include "sim/can/CanBus.h"

#include <algorithm>

#include "platform/Emulation.h"

namespace sim {

namespace {

// Bits from the start of frame to the end of the CRC field are stuffed: base and
// extended identifier with SRR, IDE and RTR, two reserved bits, the length code,
// the data and the 15-bit CRC.
constexpr uint32_t StuffedHeaderBits = 1 + 11 + 1 + 1 + 18 + 1 + 2 + 4 + 15;
// CRC delimiter, acknowledge slot and delimiter, end of frame, interframe space.
constexpr uint32_t TrailerBits = 1 + 2 + 7 + 3;

}  // namespace

CanBus::CanBus(uint32_t bitRate) : m_bitRate(bitRate) {}

CanBus::~CanBus() = default;

uint64_t CanBus::NowTicks()
{
    rtos::Time now = rtos::emulation::Now();
    return (static_cast<uint64_t>(static_cast<uint32_t>(now.Seconds)) << 32) | now.Fraction;
}

void CanBus::After(double seconds, std::function<void()> action)
{
    m_timed.After(seconds, std::move(action));
}

uint32_t CanBus::FrameBits(const BusFrame& frame)
{
    uint32_t dataBits = frame.remote ? 0 : 8u * std::min<uint32_t>(frame.length, 8);
    uint32_t stuffed = StuffedHeaderBits + dataBits;
    // A stuff bit follows five equal bits; on ordinary traffic about one in eight.
    return stuffed + stuffed / 8 + TrailerBits;
}

void CanBus::Attach(CanStation& station)
{
    m_stations.push_back(&station);
    Wake();
}

void CanBus::Detach(CanStation& station)
{
    m_stations.erase(std::remove(m_stations.begin(), m_stations.end(), &station), m_stations.end());
    if (m_sender == &station) m_sender = nullptr;
}

int CanBus::AddObserver(Observer observer)
{
    m_observers.emplace_back(m_nextObserver, std::move(observer));
    return m_nextObserver++;
}

void CanBus::RemoveObserver(int handle)
{
    m_observers.erase(std::remove_if(m_observers.begin(), m_observers.end(),
                                     [handle](const auto& entry) { return entry.first == handle; }),
                      m_observers.end());
}

bool CanBus::OnBus(const CanStation* station) const
{
    return station->BitRate() == m_bitRate;
}

void CanBus::Wake()
{
    if (m_busy || m_arbitrationDue || !rtos::emulation::Booted()) return;
    m_arbitrationDue = true;
    After(0, [this] { Arbitrate(); });
}

void CanBus::Arbitrate()
{
    m_arbitrationDue = false;
    if (m_busy) return;
    CanStation* winner = nullptr;
    BusFrame best;
    size_t listeners = 0;
    for (CanStation* station : m_stations) {
        if (!OnBus(station)) continue;
        ++listeners;
        BusFrame offered;
        if (!station->NextFrame(offered)) continue;
        // Lower identifiers win; a data frame wins over a remote frame of its identifier.
        uint64_t key = (static_cast<uint64_t>(offered.id) << 1) | (offered.remote ? 1 : 0);
        uint64_t bestKey = (static_cast<uint64_t>(best.id) << 1) | (best.remote ? 1 : 0);
        if (winner == nullptr || key < bestKey) {
            winner = station;
            best = offered;
        }
    }
    // Without a second station nobody acknowledges: the frame stays with its sender.
    if (winner == nullptr || listeners < 2) return;
    m_busy = true;
    m_sender = winner;
    m_frame = best;
    After(static_cast<double>(FrameBits(best)) / m_bitRate, [this] { EndOfFrame(); });
}

void CanBus::EndOfFrame()
{
    m_busy = false;
    ++m_frames;
    BusFrame frame = m_frame;
    CanStation* sender = m_sender;
    m_sender = nullptr;
    if (sender != nullptr) sender->FrameSent(frame);
    // The receivers may change the list (a reply queued): walk a copy.
    std::vector<CanStation*> stations = m_stations;
    for (CanStation* station : stations) {
        if (station != sender && OnBus(station)) station->FrameReceived(frame);
    }
    uint64_t now = NowTicks();
    for (auto& [handle, observer] : m_observers) observer(now, frame);
    Wake();
}

}  // namespace sim
