// Cost of posting one message to 1, 4 and 16 queued subscribers (the copy into each
// queue; the queues are emptied outside the timing), and of TheDatabase.getLatest.
// The kernel is booted once: the bus keeps its locks and registries for the run.
#include <benchmark/benchmark.h>

#include "framework/bus/GeneralObserver.h"
#include "framework/bus/MessageDefinition.h"
#include "framework/bus/MessageFamilies.h"
#include "framework/bus/MsgDatabase.h"
#include "platform/Emulation.h"

namespace {

template <int Subscribers>
class BenchStatMsg : public Message<BenchStatMsg<Subscribers>, StatMsg> {
public:
    uint32_t counter;
    float level;
    MESSAGE_FIELDS(BenchStatMsg, FIELD(counter, UnsignedInt, 0), FIELD(level, Float, 0.0))
};

class Sink : public GeneralObserver {
public:
    template <int N>
    void on(const BenchStatMsg<N>&)
    {
    }
};

Sink* sinks()
{
    static Sink* all = [] {
        rtos::emulation::Boot();
        static Sink s[16];
        return s;
    }();
    return all;
}

// Runs the benchmark loop inside a task, where the bus takes its locks for real.
template <class Body>
void inTask(benchmark::State& state, Body body)
{
    sinks();
    rtos::emulation::Spawn("bench", 100, [&] { body(state); });
    rtos::emulation::RunForever();
}

template <int N>
void BM_Post(benchmark::State& state)
{
    inTask(state, [](benchmark::State& s) {
        static bool subscribed = false;
        if (!subscribed) {
            for (int i = 0; i < N; ++i) {
                sinks()[i].template subscribe<&Sink::on<N>>(&sinks()[i]);
            }
            subscribed = true;
        }
        BenchStatMsg<N> msg;
        int queued = 0;
        for (auto _ : s) {
            msg.counter++;
            msg.post();
            if (++queued == 32) {
                s.PauseTiming();
                for (int i = 0; i < N; ++i) {
                    while (sinks()[i].receive(0) == 1) {
                    }
                }
                queued = 0;
                s.ResumeTiming();
            }
        }
        for (int i = 0; i < N; ++i) {
            while (sinks()[i].receive(0) == 1) {
            }
        }
    });
}
BENCHMARK_TEMPLATE(BM_Post, 1);
BENCHMARK_TEMPLATE(BM_Post, 4);
BENCHMARK_TEMPLATE(BM_Post, 16);

class LatestStatMsg : public Message<LatestStatMsg, StatMsg> {
public:
    uint32_t values[8];
    MESSAGE_FIELDS(LatestStatMsg, HIDDEN(values))
};
REGISTER_MESSAGE(LatestStatMsg)

void BM_GetLatest(benchmark::State& state)
{
    inTask(state, [](benchmark::State& s) {
        TheDatabase.enableStore(true);
        LatestStatMsg stored;
        stored.values[3] = 7;
        stored.post();
        LatestStatMsg latest;
        for (auto _ : s) {
            benchmark::DoNotOptimize(TheDatabase.getLatest(latest));
        }
        TheDatabase.enableStore(false);
    });
}
BENCHMARK(BM_GetLatest);

}  // namespace
