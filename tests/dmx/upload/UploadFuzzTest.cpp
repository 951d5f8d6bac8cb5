// A short mutation loop over DMX upload streams (CI); FIRMWARE_FUZZ_SECONDS runs it
// for that long instead.
#include "tests/dmx/upload/UploadFuzz.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "storage/firmware/FirmwareKeys.h"
#include "tests/storage/firmware/FirmwareFixture.h"

namespace {

// FIRMWARE_FUZZ_SEED varies the inputs between long runs.
unsigned Seed(unsigned fallback)
{
    // The value is read as decimal; text without a number gives seed 0, not the fallback.
    const char* text = std::getenv("FIRMWARE_FUZZ_SEED");
    return text != nullptr ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : fallback;
}

class UploadFuzzTest : public FirmwareFixture {};

TEST_F(UploadFuzzTest, UploadStreams)
{
    const char* text = std::getenv("FIRMWARE_FUZZ_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 2.0;
    const Bytes bank = firmware_files::BuildBank(GoodItems());
    // Plain names mixed with ones that climb out of the folder, contain separators or control
    // characters, or are empty.
    const char* names[] = {"wash.bank", "../x.bank", "a/b", "c:d", "..", "\x01", "", "ok.bank"};
    std::mt19937 random(Seed(99));
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int runs = 0;
    // At least 20 inputs run, even when the time is over sooner on a slow machine.
    while (std::chrono::steady_clock::now() < end || runs < 20) {
        Bytes upload = firmware_files::BuildUpload(bank, names[random() % std::size(names)], random() % 2, false);
        const int mutations = static_cast<int>(random() % 4);
        // Cutting at position 0 empties the upload; the loop must stop then, since a position
        // modulo size 0 is undefined.
        for (int m = 0; m < mutations && !upload.empty(); ++m) {
            // About half of the positions are confined to the 72 header bytes, which random
            // positions in a long payload would rarely hit.
            const size_t at = random() % std::min<size_t>(upload.size(), random() % 2 ? 72 : upload.size());
            switch (random() % 4) {
            case 0: upload[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
            case 1: upload[at] = static_cast<uint8_t>(random()); break;
            case 2: upload.resize(at); break;
            default: upload.insert(upload.begin() + static_cast<long>(at), static_cast<uint8_t>(random()));
            }
        }
        // Half of the inputs get their sums made again, so that the inflation and the
        // installation run on mutated contents.
        if (random() % 2 == 0 && upload.size() >= 72) {
            // The sums cover everything from byte 32, the name, to the end, and are stored low
            // byte first at 24 and 28. The size check above keeps both the writes and the
            // subtraction in range.
            FirmwareKeys::RunningSums sums;
            sums.add(upload.data() + 32, upload.size() - 32);
            for (int i = 0; i < 4; ++i) {
                upload[24 + i] = static_cast<uint8_t>(sums.first >> (8 * i));
                upload[28 + i] = static_cast<uint8_t>(sums.second >> (8 * i));
            }
        }
        ASSERT_EQ(FuzzUploadStream(upload.data(), upload.size()), 0);
        // Keeps the output of many runs from piling up.
        clearConsole();
        ++runs;
    }
}

}  // namespace
