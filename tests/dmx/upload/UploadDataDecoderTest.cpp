/*
 * Feeds hand-changed uploads straight into UploadDataDecoder, without a task or a line, and checks
 * where each one is refused. The order of calls is Start with a size limit, Feed in one or more
 * pieces, IsValid or HeaderRefused, then Decompress and Read. Upload builds the input, and its
 * resum step decides whether a change is caught by the sums or by the check meant for that field.
 * The decoders share one ring, so a decoder must let go of it before another can start.
 */
#include "dmx/upload/UploadDataDecoder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tools/firmware/FirmwareFiles.h"

namespace {

using firmware_files::Bytes;

// The tests call this again to compare with what was decoded, so it has to give the same bytes on
// each call.
Bytes Bank()
{
    const std::string descriptor = firmware_files::Descriptor("5812_WASH_AP", "1.0.A", "PUBLIC", 120);
    return firmware_files::BuildBank({{"./ProjectDescriptorFile.xml", Bytes(descriptor.begin(), descriptor.end())},
                                      {"./x.txt", Bytes(5000, 'x')}});
}

// An upload without the synchronisation pattern, with its sums made over the
// changed header again when resum is set.
Bytes Upload(uint32_t type, const std::function<void(Bytes&)>& change = {}, bool resum = true)
{
    // Built without the pattern, so the offsets used by the tests count from the signature: 20
    // total size, 32 name, 64 type, 68 file size, 72 payload.
    Bytes upload = firmware_files::BuildUpload(Bank(), "wash.bank", type, false);
    // The change comes before the sealing; the other way round, changes in the summed part would
    // fail on the sums rather than on their own account.
    if (change) change(upload);
    if (resum) firmware_files::SealUpload(upload);
    return upload;
}

// Low byte first: 100 becomes 64 00 00 00 in hexadecimal.
void PutLe32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

void SetName(Bytes& upload, const std::string& name)
{
    // Clears the old name first. Otherwise ".." written over "wash.bank" would leave "..sh.bank".
    // The field has 32 bytes, so 31 characters keep a terminating zero and 32 leave none.
    std::memset(upload.data() + 32, 0, 32);
    std::memcpy(upload.data() + 32, name.data(), std::min<size_t>(name.size(), 32));
}

TEST(UploadDataDecoderTest, UploadsAreValidOrInvalid)
{
    struct Case {
        const char* name;
        Bytes upload;
        bool valid;
    };
    Bytes badSum = Upload(1);
    // Done after sealing, so the sums no longer match the payload.
    badSum.back() ^= 1;
    const Case cases[] = {
        {"stored", Upload(0), true},
        {"compressed", Upload(1), true},
        {"a payload byte off", badSum, false},
        {"a name without terminator", Upload(0, [](Bytes& u) { SetName(u, std::string(32, 'n')); }), false},
        {"a name of 31 characters", Upload(0, [](Bytes& u) { SetName(u, std::string(31, 'n')); }), true},
        {"a name with a slash", Upload(0, [](Bytes& u) { SetName(u, "../out/confmsgs.txt"); }), false},
        {"the name ..", Upload(0, [](Bytes& u) { SetName(u, ".."); }), false},
        {"the name .", Upload(0, [](Bytes& u) { SetName(u, "."); }), false},
        {"two dots inside a name", Upload(0, [](Bytes& u) { SetName(u, "a..bank"); }), true},
        {"a name with a backslash", Upload(0, [](Bytes& u) { SetName(u, "a\\b.bank"); }), false},
        {"a name with a colon", Upload(0, [](Bytes& u) { SetName(u, "i:x.bank"); }), false},
        {"a name with a control character", Upload(0, [](Bytes& u) { SetName(u, "a\nb.bank"); }), false},
        {"an empty name", Upload(0, [](Bytes& u) { SetName(u, ""); }), false},
        {"type 2", Upload(0, [](Bytes& u) { PutLe32(u, 64, 2); }), false},
        {"a wrong signature", Upload(0, [](Bytes& u) { u[3] ^= 1; }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UploadDataDecoder decoder;
        // Each case has a decoder of its own. This succeeds in the next case only because the
        // previous decoder gives up the shared ring when it leaves scope.
        ASSERT_TRUE(decoder.Start(7000000));
        decoder.Feed(c.upload.data(), static_cast<uint32_t>(c.upload.size()));
        EXPECT_EQ(decoder.IsValid() != 0, c.valid);
        if (c.valid) {
            ASSERT_TRUE(decoder.Decompress());
            // Ten bytes more than the bank, so a Read that delivers too much shows in its count
            // instead of being cut off by the buffer.
            Bytes out(Bank().size() + 10);
            EXPECT_EQ(decoder.Read(out.data(), static_cast<uint32_t>(out.size())), Bank().size());
            out.resize(Bank().size());
            EXPECT_EQ(out, Bank());
        }
    }
}

TEST(UploadDataDecoderTest, AnnouncedSizesOutsideTheLimitsAreRefusedAtTheHeader)
{
    struct Case {
        const char* name;
        uint32_t total;
    };
    // 71 is one byte short of the 72-byte header, and 7,000,001 is one above the limit given to
    // Start.
    const Case cases[] = {{"71", 71}, {"0", 0}, {"7,000,001", 7000001}, {"0xFFFFFFFF", 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes upload = Upload(0, [&](Bytes& u) { PutLe32(u, 20, c.total); });
        UploadDataDecoder decoder;
        ASSERT_TRUE(decoder.Start(7000000));
        decoder.Feed(upload.data(), static_cast<uint32_t>(upload.size()));
        EXPECT_TRUE(decoder.HeaderRefused());
        EXPECT_EQ(decoder.IsValid(), 0u);
        EXPECT_FALSE(decoder.Decompress());
    }
}

// A foreign upload ends as soon as its header is complete, not at its announced end.
TEST(UploadDataDecoderTest, AWrongSignatureIsRefusedAtTheHeader)
{
    Bytes upload = Upload(0, [](Bytes& u) { u[3] ^= 1; });
    UploadDataDecoder decoder;
    ASSERT_TRUE(decoder.Start(7000000));
    // One byte short of the header, so nothing can be judged yet although the wrong signature byte
    // has already arrived.
    decoder.Feed(upload.data(), 71);
    EXPECT_FALSE(decoder.HeaderRefused());
    decoder.Feed(upload.data() + 71, 1);
    EXPECT_TRUE(decoder.HeaderRefused());
    EXPECT_STREQ(decoder.Failure(), "wrong signature");
    EXPECT_EQ(decoder.IsValid(), 0u);
}

TEST(UploadDataDecoderTest, BytesBeyondTheTotalAreIgnoredWhereverTheyArrive)
{
    for (const bool withHeader : {true, false}) {
        SCOPED_TRACE(withHeader ? "in the header's chunk" : "after the header");
        Bytes upload = Upload(0);
        const size_t size = upload.size();
        // These bytes lie behind the announced total. Counting them in the sums or the payload
        // would make the upload invalid.
        upload.insert(upload.end(), 100, 0xEE);
        UploadDataDecoder decoder;
        ASSERT_TRUE(decoder.Start(7000000));
        if (withHeader) {
            decoder.Feed(upload.data(), static_cast<uint32_t>(upload.size()));
        } else {
            decoder.Feed(upload.data(), 72);
            decoder.Feed(upload.data() + 72, static_cast<uint32_t>(upload.size() - 72));
        }
        EXPECT_NE(decoder.IsValid(), 0u);
        EXPECT_TRUE(decoder.Decompress());
        // Progress counts payload bytes against the total including the header. With a total of
        // 1072 it is 1000 * 100 / 1072, about 93.3; counting the 100 extra bytes would give about
        // 102.6.
        EXPECT_FLOAT_EQ(decoder.GetProgress(), static_cast<float>(size - 72) * 100.0f / static_cast<float>(size));
    }
}

TEST(UploadDataDecoderTest, AnInflatedSizeOtherThanTheFileSizeFails)
{
    for (const uint32_t fileSize : {0u, 100u, 10000000u}) {
        SCOPED_TRACE(fileSize);
        // The sums are made again over the changed size, so the announced size is the one thing
        // that is wrong and Decompress has to notice it.
        Bytes upload = Upload(1, [&](Bytes& u) { PutLe32(u, 68, fileSize); });
        UploadDataDecoder decoder;
        ASSERT_TRUE(decoder.Start(7000000));
        decoder.Feed(upload.data(), static_cast<uint32_t>(upload.size()));
        EXPECT_FALSE(decoder.Decompress());
    }
}

TEST(UploadDataDecoderTest, TheRingIsClaimedByOneDecoderAtATime)
{
    UploadDataDecoder first;
    UploadDataDecoder second;
    EXPECT_TRUE(first.Start(7000000));
    EXPECT_FALSE(second.Start(7000000));
    // Gives the ring back, which is what lets second start with the same size that was refused two
    // lines earlier.
    first.Abort();
    EXPECT_TRUE(second.Start(7000000));
    EXPECT_FALSE(first.Start(10000001));
}

}  // namespace
