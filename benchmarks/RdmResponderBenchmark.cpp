// Requests answered by the RDM responder per second of wall time, without the line:
// the copy of the request, its handling and the copy of the response, as the port task
// runs them. A GET of DEVICE_INFO, a SET of DMX_START_ADDRESS (with its queued change
// popped by the next request) and a NACKed unknown PID.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "dmx/rdm/RdmResponder.h"

namespace {

// A request as the driver leaves it in the region: the decoded header, then the data.
struct Region {
    uint8_t bytes[RdmResponder::HeaderSize + 4] = {};
    uint32_t length = RdmResponder::HeaderSize;
};

Region regionOf(uint8_t commandClass, uint16_t pid, std::initializer_list<uint8_t> data)
{
    RdmRequestHeader h;
    h.startCode = 0xCC;
    h.subStartCode = 0x01;
    h.messageLength = static_cast<uint8_t>(24 + data.size());
    h.destinationManufacturer = 0x6B51;
    h.destinationDevice = 0x00010000;
    h.sourceManufacturer = 0x7A70;
    h.sourceDevice = 1;
    h.commandClass = commandClass;
    h.parameterId = pid;
    h.parameterDataLength = static_cast<uint8_t>(data.size());
    Region r;
    std::memcpy(r.bytes, &h, sizeof(h));
    std::copy(data.begin(), data.end(), r.bytes + sizeof(h));
    r.length = static_cast<uint32_t>(sizeof(h) + data.size());
    return r;
}

std::unique_ptr<RdmResponder> populated()
{
    auto r = std::make_unique<RdmResponder>();
    r->DefineWord(1, 0x0101, 0, 0, 2);
    r->DefineWord(2, 0x0102, 0, 0, 2);
    r->DefineLong(3, 0x0101007A, 0, 0, 4);
    r->DefineWord(4, 24, 0, 0, 2);
    r->DefineWord(5, 0x0202, 0, 0, 2);
    r->DefineWord(6, 1, 0, 0, 2);
    r->DefineWord(7, 0, 0, 0, 2);
    const uint8_t sensors = 16;
    r->DefineValue(8, &sensors, 0, 0, 1);
    return r;
}

void answer(benchmark::State& state, const Region& first, const Region& second)
{
    auto responder = populated();
    uint8_t out[RdmResponder::MessageCapacity];
    for (auto _ : state) {
        for (const Region* region : {&first, &second}) {
            responder->SetRequest(region->bytes, region->length);
            benchmark::DoNotOptimize(responder->HandleRequest(4));
            benchmark::DoNotOptimize(responder->GetResponse(out));
        }
    }
    state.SetItemsProcessed(2 * static_cast<int64_t>(state.iterations()));
}

void BM_GetDeviceInfo(benchmark::State& state)
{
    const Region get = regionOf(0x20, 0x0060, {});
    answer(state, get, get);
}
BENCHMARK(BM_GetDeviceInfo);

void BM_SetStartAddressThenQueuedMessage(benchmark::State& state)
{
    // Alternating addresses, so that every SET changes the entry and queues its change.
    const Region set10 = regionOf(0x30, 0x00F0, {0, 10});
    const Region queued = regionOf(0x20, 0x0020, {4});
    const Region set20 = regionOf(0x30, 0x00F0, {0, 20});
    auto responder = populated();
    uint8_t out[RdmResponder::MessageCapacity];
    for (auto _ : state) {
        for (const Region* region : {&set10, &queued, &set20, &queued}) {
            responder->SetRequest(region->bytes, region->length);
            benchmark::DoNotOptimize(responder->HandleRequest(4));
            benchmark::DoNotOptimize(responder->GetResponse(out));
        }
    }
    state.SetItemsProcessed(4 * static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SetStartAddressThenQueuedMessage);

void BM_UnknownPid(benchmark::State& state)
{
    const Region unknown = regionOf(0x20, 0x7FF0, {});
    answer(state, unknown, unknown);
}
BENCHMARK(BM_UnknownPid);

}  // namespace
