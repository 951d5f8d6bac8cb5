// Throughput of bank verification (the check pass) and of a whole installation
// (check, unpack, swap, image store and verification in NAND), against a plain copy
// of the same bank on the same file layer. Bytes processed are the bank's bytes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/Boot.h"
#include "platform/Emulation.h"
#include "platform/FileServer.h"
#include "platform/HostSettings.h"
#include "sim/Board.h"
#include "storage/files/KDFile.h"
#include "storage/firmware/FileBankManager.h"
#include "tools/firmware/FirmwareFiles.h"

namespace {

namespace fs = std::filesystem;
using firmware_files::Bytes;

// Fixture shared by the three benchmarks: it builds one bank on disk, boots the emulation and the
// board once, and undoes both when the process ends. The benchmarks differ only in what they do
// with that bank, so their rates can be compared.
struct Environment {
    std::string state;
    // Size of the finished bank, not of its unpacked contents; each benchmark multiplies it by its
    // iterations.
    size_t bankBytes = 0;

    Environment()
    {
        state = (fs::temp_directory_path() / "firmware-benchmark").string();
        // A run that was killed never reaches the destructor, so leftovers are cleared before the
        // directories are made.
        fs::remove_all(state);
        fs::create_directories(state + "/flash/vol0/data/banks");
        rtos::host::SetStateDirectory(state);
        rtos::emulation::Boot();
        sim::ResetBoard();
        BoardStartup();
        rtos::fs::StartFileServers(true);
        // About 8 MB: a 5 MB image and three data files.
        Bytes elf(5 * 1024 * 1024);
        // The pattern shifts by one every 4096 bytes, so neighbouring blocks differ: byte 0 is 0,
        // while byte 4096 is 53248 + 1, which is 1 modulo 256.
        for (size_t i = 0; i < elf.size(); ++i) elf[i] = static_cast<uint8_t>(i * 13 + i / 4096);
        // These three bytes must be written after the fill, which would otherwise leave 13, 26 and
        // 39 here.
        elf[1] = 'E';
        elf[2] = 'L';
        elf[3] = 'F';
        const std::string descriptor = firmware_files::Descriptor("5812_WASH_AP", "1.0.A", "PUBLIC", 200);
        std::vector<firmware_files::BankItem> items = {
            {"./ProjectDescriptorFile.xml", Bytes(descriptor.begin(), descriptor.end())},
            {"./bin/", {}},
            {"./bin/5812_WASH_AP.bin", firmware_files::BuildImage(elf)},
        };
        // Each file is 1 MiB of a single value: 0x30, 0x31 and 0x32.
        for (int i = 0; i < 3; ++i) items.push_back({"./bin/node" + std::to_string(i) + ".img", Bytes(1024 * 1024, 0x30 + i)});
        const Bytes bank = firmware_files::BuildBank(items);
        bankBytes = bank.size();
        firmware_files::WriteFile(state + "/flash/vol0/data/banks/bench.bank", bank);
    }
    ~Environment()
    {
        rtos::emulation::Shutdown();
        fs::remove_all(state);
    }

    // Runs the body as an emulated task and drives the scheduler from the caller until the flag is
    // set. Because the caller waits here, bodies may capture its locals by reference and leave
    // results in them.
    void inTask(const std::function<void()>& body)
    {
        bool done = false;
        rtos::emulation::Spawn("bench", 127, [&] {
            body();
            done = true;
        });
        rtos::emulation::RunUntilCondition([&] { return done; }, rtos::emulation::TimeFromSeconds(1e7));
    }
};

Environment& environment()
{
    // Built on first use, before the calling benchmark's timing loop starts, so set-up is not
    // measured.
    static Environment instance;
    return instance;
}

void BM_PlainCopy(benchmark::State& state)
{
    Environment& env = environment();
    for (auto _ : state) {
        env.inTask([] { KDFile::CopyFile("i:/vol0/copy.bank", "i:/vol0/data/banks/bench.bank"); });
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * env.bankBytes));
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BankVerification(benchmark::State& state)
{
    Environment& env = environment();
    FileBankManager* manager = nullptr;
    env.inTask([&] {
        // One manager, initialised ahead of the loop, serves all iterations, so only the check is
        // timed.
        manager = new FileBankManager();
        manager->Init();
    });
    for (auto _ : state) {
        // Starts as a failure, so only a result of 0 from the manager passes.
        int32_t result = -1;
        env.inTask([&] { result = manager->FileBanker("bench.bank", nullptr); });
        if (result != 0) state.SkipWithError("the check failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * env.bankBytes));
    delete manager;
}
BENCHMARK(BM_BankVerification)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BankInstallation(benchmark::State& state)
{
    Environment& env = environment();
    for (auto _ : state) {
        int32_t result = -1;
        env.inTask([&] {
            // Unlike the verification benchmark, construction and Init are part of each timed
            // iteration here.
            FileBankManager manager;
            manager.Init();
            result = manager.InstallBank("bench.bank");
        });
        if (result != 0) state.SkipWithError("the installation failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * env.bankBytes));
}
BENCHMARK(BM_BankInstallation)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
