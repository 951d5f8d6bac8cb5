// The CAN bus between the controller and the module nodes: frames take their time on
// the wire at the bus bit rate (frame length from its bits, stuffing estimated),
// simultaneous senders are arbitrated by identifier, and a frame is acknowledged,
// delivered and completed only when another station is on the bus. An unacknowledged
// frame stays with its sender, which offers it again when the bus next wakes. An
// observer port sees every frame that went out, at the instant it ended.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Kernel.h"
#include "sim/TimedActions.h"

namespace sim {

// One frame on the wire; identifiers are 29-bit extended identifiers.
struct BusFrame {
    uint32_t id = 0;
    bool remote = false;
    uint8_t length = 0;  // data length code, 0 to 8
    uint8_t data[8] = {};
};

// A node on the bus (the controller or a module node).
class CanStation {
public:
    virtual ~CanStation() = default;
    // The frame this station would send now, if any (asked at each arbitration).
    virtual bool NextFrame(BusFrame& frame) = 0;
    // The frame last offered won arbitration and was acknowledged.
    virtual void FrameSent(const BusFrame& frame) = 0;
    // A frame of another station.
    virtual void FrameReceived(const BusFrame& frame) = 0;
    // The station's bit rate; a station off the bus or at another rate neither sends,
    // receives nor acknowledges.
    virtual uint32_t BitRate() const = 0;
};

class CanBus {
public:
    static constexpr uint32_t DefaultBitRate = 1000000;

    explicit CanBus(uint32_t bitRate = DefaultBitRate);
    ~CanBus();
    CanBus(const CanBus&) = delete;
    CanBus& operator=(const CanBus&) = delete;

    void Attach(CanStation& station);
    void Detach(CanStation& station);
    // A station has a new frame to offer: arbitration starts now when the bus is idle.
    void Wake();

    uint32_t BitRate() const { return m_bitRate; }
    // Bits of a frame on the wire with stuffing estimated, interframe space included.
    static uint32_t FrameBits(const BusFrame& frame);

    // Observer port: called for every frame at the instant it ended (virtual time in
    // 2^-32 s ticks).
    using Observer = std::function<void(uint64_t ticks, const BusFrame& frame)>;
    int AddObserver(Observer observer);
    void RemoveObserver(int handle);

    uint64_t FramesCarried() const { return m_frames; }

    // Runs an action after a delay of virtual time, unless the bus is gone by then
    // (the models' timed events go through here).
    void After(double seconds, std::function<void()> action);
    static uint64_t NowTicks();

private:
    void Arbitrate();
    void EndOfFrame();
    bool OnBus(const CanStation* station) const;

    uint32_t m_bitRate;
    std::vector<CanStation*> m_stations;
    std::vector<std::pair<int, Observer>> m_observers;
    int m_nextObserver = 1;
    bool m_busy = false;
    bool m_arbitrationDue = false;
    CanStation* m_sender = nullptr;
    BusFrame m_frame;
    uint64_t m_frames = 0;
    TimedActions m_timed;
};

}  // namespace sim
