// A short mutation loop over each fuzz body (CI); FIRMWARE_FUZZ_SECONDS runs each
// for that long instead, for the long runs outside CI.
#include "tests/storage/firmware/FirmwareFuzz.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "storage/firmware/FileBank2Handler.h"
#include "tests/storage/firmware/FirmwareFixture.h"

namespace {

// FIRMWARE_FUZZ_SEED varies the inputs between long runs.
unsigned Seed(unsigned fallback)
{
    const char* text = std::getenv("FIRMWARE_FUZZ_SEED");
    // Text that is not a number gives seed 0. The same seed repeats the same random sequence,
    // which helps to replay a finding.
    return text != nullptr ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : fallback;
}

class FirmwareFuzzTest : public FirmwareFixture {
protected:
    using Body = int (*)(const uint8_t*, size_t);

    static double Seconds()
    {
        const char* text = std::getenv("FIRMWARE_FUZZ_SECONDS");
        // Text that is not a number gives 0 seconds, which leaves the minimum number of runs in
        // mutationLoop.
        return text != nullptr ? std::atof(text) : 2.0;
    }
    // Mutates seeds (bit flips, byte sets, cuts, inserts, splices of interesting
    // texts) and feeds them, for the given wall time.
    void mutationLoop(Body body, const std::vector<Bytes>& seeds, const std::function<Bytes(std::mt19937&)>& structured = {})
    {
        // Created anew per call, so each test draws its inputs independently of which tests ran
        // before it.
        std::mt19937 random(Seed(12345));
        const char* tokens[] = {"../", "..", "\\", ":", "\n", "/", "CHKSUM\n", "FFFFFFFF", "00989681", "\x01",
                                "<Root>", "</Root>", "<Version>", "i:/vol0/data/", "i:/vol0/data/../"};
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds());
        int runs = 0;
        // At least 20 inputs run even when the time is already up, so a slow machine still
        // exercises the body.
        while (std::chrono::steady_clock::now() < end || runs < 20) {
            // With a generator, about half the inputs come from it; without one, all come from the
            // seeds, which must not be empty because of the modulo.
            Bytes input = structured && random() % 2 == 0 ? structured(random) : seeds[random() % seeds.size()];
            const int mutations = 1 + static_cast<int>(random() % 4);
            // A cut at position 0 empties the input and ends the mutations, as there is no
            // position left to pick. The empty input is still fed to the body.
            for (int m = 0; m < mutations && !input.empty(); ++m) {
                // Lies below the size, so a cut always shortens, and an insert lands before an
                // existing byte, never after the last.
                const size_t at = random() % input.size();
                switch (random() % 5) {
                case 0: input[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
                case 1: input[at] = static_cast<uint8_t>(random()); break;
                case 2: input.resize(at); break;
                case 3: input.insert(input.begin() + static_cast<long>(at), static_cast<uint8_t>(random())); break;
                default: {
                    const std::string token = tokens[random() % std::size(tokens)];
                    input.insert(input.begin() + static_cast<long>(at), token.begin(), token.end());
                }
                }
            }
            // A misplaced file does not show up here: the body aborts the whole process.
            ASSERT_EQ(body(input.data(), input.size()), 0);
            clearConsole();
            ++runs;
        }
        // Stored in the test report, where it shows how many inputs fitted into the time.
        RecordProperty("runs", runs);
    }
};

TEST_F(FirmwareFuzzTest, BankFiles)
{
    const std::vector<Bytes> seeds = {firmware_files::BuildBank(GoodItems()), firmware_files::BuildBank({GoodItems()[0]})};
    // Well-formed banks with hostile entries: the checksum holds, so the unpack runs.
    const char* entries[] = {"../x", "./a/../../x", "./bin/..", "/abs", "./a\\b", "./c:d", "./\x7f", "./ok/", "./ok/f",
                             "./", "/", "./../", "./deep/er/"};
    mutationLoop(FuzzBankFile, seeds, [&](std::mt19937& random) {
        Items items = GoodItems();
        const int extra = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < extra; ++i) {
            std::string entry = entries[random() % std::size(entries)];
            // The position runs from 1 to the current size, so the descriptor stays first and an
            // entry may also land at the end; with four items that is 1 to 4. Names ending in a
            // slash are folders and carry no data, others get 0 to 39 bytes.
            items.insert(items.begin() + 1 + static_cast<long>(random() % items.size()),
                         {entry, entry.back() == '/' ? Bytes() : Bytes(random() % 40, 'z')});
        }
        return firmware_files::BuildBank(items);
    });
}

TEST_F(FirmwareFuzzTest, RescueHeaders)
{
    const std::vector<Bytes> seeds = {
        firmware_files::BuildRescuePackage({{"i:/vol0/data/app/a.txt", Bytes{'a'}}, {"i:/vol0/data/b/c.bin", Bytes(300, 2)}}),
    };
    mutationLoop(FuzzRescueHeader, seeds, [](std::mt19937& random) {
        // The paths mix targets under data/ with ones beyond it. Should "i:/vol0/data/../x" be
        // followed, x would appear in the volume's root, which FuzzRescueHeader answers with an
        // abort.
        const char* paths[] = {"i:/vol0/data/../x", "i:/vol0/other", "/etc/x", "i:/vol0/data/ok.txt", "i:/vol0/data/"};
        Bytes package = firmware_files::BuildRescuePackage({{paths[random() % std::size(paths)], Bytes{'p'}}});
        return package;
    });
}

TEST_F(FirmwareFuzzTest, ProjectDescriptors)
{
    const std::string descriptor = firmware_files::Descriptor("5812_WASH_AP", "1.2.A", "PUBLIC", 120);
    // No generator is passed, so every input is a mutated copy of this descriptor;
    // FuzzProjectDescriptor wraps it in a bank itself.
    mutationLoop(FuzzProjectDescriptor, {Bytes(descriptor.begin(), descriptor.end())});
}

}  // namespace
