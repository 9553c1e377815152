#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "BufferInfo.h"
#include "SarnWrapper.h"
#include "app/audio/WavFile.h"
#include "tests/fixtures/Fixtures.h"

namespace {

WavAudio loadWav(const fixtures::WavSpec& spec) {
    WavAudio audio;
    std::string error;
    EXPECT_TRUE(readWavFile(fixtures::makeWav(spec).string(), audio, &error)) << error;
    return audio;
}

std::unique_ptr<BufferInfo> piece(const std::uint8_t* bytes, std::int64_t size) {
    auto buffer = std::make_unique<BufferInfo>(size);
    buffer->InitializeWithBuffer(bytes, size);
    return buffer;
}

// Feeds `bytes` to the wrapper in pieces of pieceFrames frames; returns every byte produced.
std::vector<std::uint8_t> convertInPieces(SarnWrapper& wrapper, const std::vector<std::uint8_t>& bytes, int frameBytes,
                                          int pieceFrames, float speed, std::vector<std::int64_t>* sizes = nullptr) {
    std::vector<std::uint8_t> out;
    const std::int64_t step = static_cast<std::int64_t>(pieceFrames) * frameBytes;
    for (std::int64_t at = 0; at < static_cast<std::int64_t>(bytes.size()); at += step) {
        const std::int64_t n = std::min<std::int64_t>(step, static_cast<std::int64_t>(bytes.size()) - at);
        auto in = piece(bytes.data() + at, n);
        std::unique_ptr<BufferInfo> result;
        EXPECT_TRUE(wrapper.Convert(in.get(), result, false, speed));
        if (!result) return out;
        if (sizes) sizes->push_back(result->size());
        out.insert(out.end(), result->data(), result->data() + result->size());
    }
    return out;
}

}  // namespace

TEST(SarnWrapper, SampleTypeMapping) {
    struct Case {
        int bits, tag;
        bool ok;
        int pcmType, bufferSampleSize;
    };
    const Case cases[] = {
        {16, 1, true, 1, 2},  {24, 1, true, 2, 4},  {24, 65534, true, 2, 4}, {32, 3, true, 3, 4},
        {32, 1, true, 4, 4},  {64, 3, true, 5, 8},  {8, 1, false, 0, 0},     {40, 1, false, 0, 0},
        {48, 1, false, 0, 0}, {56, 1, false, 0, 0}, {72, 1, false, 0, 0},    {0, 1, false, 0, 0},
    };
    for (const Case& c : cases) {
        SarnWrapper wrapper;
        EXPECT_EQ(wrapper.InitializeWithWavHeader(makeWavFormat(2, 48000, c.bits, c.tag)), c.ok) << c.bits;
        EXPECT_EQ(wrapper.fileSampleSize(), c.bits / 8);
        if (!c.ok) continue;
        EXPECT_EQ(wrapper.pcmType(), c.pcmType) << c.bits << "/" << c.tag;
        EXPECT_EQ(wrapper.bufferSampleSize(), c.bufferSampleSize) << c.bits;
        EXPECT_EQ(wrapper.frameSize(), 512);
        EXPECT_EQ(wrapper.outputFrameMax(), 1026);
    }
    // The engine refuses the stream: nine channels, or a rate out of its range.
    for (auto format : {makeWavFormat(9, 48000, 16), makeWavFormat(2, 4000, 16), makeWavFormat(0, 48000, 16)}) {
        SarnWrapper wrapper;
        EXPECT_FALSE(wrapper.InitializeWithWavHeader(format));
    }
}

TEST(SarnWrapper, RefusesWithoutInputOrInitialisation) {
    std::vector<std::uint8_t> bytes(512 * 4, 1);
    auto in = piece(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    std::unique_ptr<BufferInfo> out;

    SarnWrapper fresh;
    EXPECT_FALSE(fresh.Convert(in.get(), out, false, 1.0f));
    SarnWrapper refused;
    ASSERT_FALSE(refused.InitializeWithWavHeader(makeWavFormat(2, 48000, 40)));
    EXPECT_FALSE(refused.Convert(in.get(), out, false, 1.0f));
    EXPECT_FALSE(refused.Convert(in.get(), out, false, 4.0f));

    SarnWrapper wrapper;
    ASSERT_TRUE(wrapper.InitializeWithWavHeader(makeWavFormat(2, 48000, 16)));
    EXPECT_FALSE(wrapper.Convert(nullptr, out, false, 1.0f));

    // An empty piece on a fresh engine: success and nothing produced.
    BufferInfo empty(0);
    ASSERT_TRUE(wrapper.Convert(&empty, out, false, 1.0f));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), 0);

    // A speed the engine refuses is reported with its code and ends the call with false.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(wrapper.Convert(in.get(), out, false, 0.1f));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error at SarnplusConvert.(-300).\n");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), 0);
}

// 128-frame pieces at half speed: nothing comes out until the engine holds enough for its pitch
// analysis, then whole 512-frame frames; in all about twice the input.
TEST(SarnWrapper, ShortPiecesAtHalfSpeed) {
    const WavAudio audio =
        loadWav({.seconds = 3.0, .sampleRate = 48000, .channels = 2, .toneHz = 220.0, .extraName = ""});
    SarnWrapper wrapper;
    ASSERT_TRUE(wrapper.InitializeWithWavHeader(audio.format));
    std::vector<std::int64_t> sizes;
    const auto out = convertInPieces(wrapper, audio.data, 4, 128, 0.5f, &sizes);
    ASSERT_GE(sizes.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sizes[i], 0) << "piece " << i;
    for (std::int64_t s : sizes) EXPECT_EQ(s % (512 * 4), 0);
    const double ideal = static_cast<double>(audio.frameCount()) / 0.5;
    // The engine keeps up to one ring of input (delay + frame + two 20 ms periods) for later pieces.
    EXPECT_NEAR(static_cast<double>(out.size()) / 4, ideal, 2.0 * (17 + 512 + 2 * 960) + 512);

    // What it produced is the tone, not silence.
    std::int64_t loud = 0;
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
        std::int16_t s;
        std::memcpy(&s, out.data() + i, 2);
        loud += std::abs(s) > 1000;
    }
    EXPECT_GT(loud, static_cast<std::int64_t>(out.size() / 2 / 4));
}

// One long piece and the same sound in 128-frame pieces come out the same: the engine's state carries
// over between pieces and the room made for a long piece never adds bytes of its own.
TEST(SarnWrapper, LongPieceEqualsShortPieces) {
    const WavAudio audio =
        loadWav({.seconds = 2.0, .sampleRate = 48000, .channels = 2, .toneHz = 180.0, .extraName = ""});
    for (float speed : {0.125f, 0.5f, 0.8f, 1.5f, 2.0f}) {
        SarnWrapper whole, pieces;
        ASSERT_TRUE(whole.InitializeWithWavHeader(audio.format));
        ASSERT_TRUE(pieces.InitializeWithWavHeader(audio.format));
        const auto one = convertInPieces(whole, audio.data, 4, static_cast<int>(audio.frameCount()), speed);
        const auto many = convertInPieces(pieces, audio.data, 4, 128, speed);
        const double ideal = static_cast<double>(audio.frameCount()) / speed;
        // Up to one ring of input (delay + frame + two 20 ms periods) stays inside the engine.
        EXPECT_NEAR(static_cast<double>(one.size()) / 4, ideal, (17 + 512 + 2 * 960) / speed + 512) << speed;
        // The last pieces may leave different amounts inside the engine; what both gave is the same.
        const size_t common = std::min(one.size(), many.size());
        EXPECT_GT(common, one.size() - 4 * 2048u) << speed;
        EXPECT_EQ(0, std::memcmp(one.data(), many.data(), common)) << speed;
    }
}

// Above 2x the engine is bypassed: the first frame of every group of floor(speed) frames is kept
// with all its channels, byte for byte, also for 3-byte samples.
TEST(SarnWrapper, FrameDroppingAboveTwice) {
    struct Case {
        int bits;
        float speed;
        int frames, kept, stride;
    };
    const Case cases[] = {
        {16, 4.0f, 128, 32, 4}, {16, 16.0f, 128, 8, 16}, {16, 2.5f, 128, 64, 2},
        {24, 4.0f, 128, 32, 4}, {16, 4.0f, 130, 33, 4},  {16, 4.0f, 1500, 375, 4},
    };
    for (const Case& c : cases) {
        const int sampleBytes = c.bits / 8, channels = 2, frameBytes = sampleBytes * channels;
        std::vector<std::uint8_t> bytes(static_cast<size_t>(c.frames) * frameBytes);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        SarnWrapper wrapper;
        ASSERT_TRUE(wrapper.InitializeWithWavHeader(makeWavFormat(channels, 48000, c.bits)));
        auto in = piece(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        std::unique_ptr<BufferInfo> out;
        ASSERT_TRUE(wrapper.Convert(in.get(), out, false, c.speed));
        ASSERT_EQ(out->size(), static_cast<std::int64_t>(c.kept) * frameBytes) << c.speed << " " << c.frames;
        for (int k = 0; k < c.kept; ++k)
            ASSERT_EQ(0, std::memcmp(out->data() + k * frameBytes,
                                     bytes.data() + static_cast<size_t>(k) * c.stride * frameBytes, frameBytes))
                << "kept frame " << k;
    }
}

// At normal speed every format comes back as it went in, delayed by the pitch filter's 17 frames,
// across piece boundaries: 24-bit through its 4-byte engine slots, float and 32-bit integers.
TEST(SarnWrapper, NormalSpeedRoundTripPerFormat) {
    const WavAudio wav24 =
        loadWav({.seconds = 0.5, .channels = 2, .codec = "pcm_s24le", .toneHz = 330.0, .extraName = ""});
    ASSERT_EQ(wav24.format.bitsPerSample, 24);

    struct Stream {
        const char* name;
        WAV_HEADER format;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Stream> streams;
    streams.push_back({"24-bit wav", wav24.format, wav24.data});
    // The same 24-bit values as float and as 32-bit integers (left-aligned, so they are exact in
    // the engine's floats).
    const size_t samples = wav24.data.size() / 3;
    std::vector<std::uint8_t> asFloat(samples * 4), asInt32(samples * 4);
    for (size_t i = 0; i < samples; ++i) {
        const std::uint8_t* p = wav24.data.data() + i * 3;
        const std::int32_t v =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]) << 16 |
                                      static_cast<std::uint32_t>(p[2]) << 24);
        const float f = static_cast<float>(v / 2147483648.0);
        std::memcpy(asFloat.data() + i * 4, &f, 4);
        std::memcpy(asInt32.data() + i * 4, &v, 4);
    }
    streams.push_back({"float", makeWavFormat(2, 48000, 32, 3), asFloat});
    streams.push_back({"int32", makeWavFormat(2, 48000, 32, 1), asInt32});

    for (const Stream& s : streams) {
        SarnWrapper wrapper;
        ASSERT_TRUE(wrapper.InitializeWithWavHeader(s.format)) << s.name;
        const int frameBytes = s.format.bitsPerSample / 8 * 2;
        const auto out = convertInPieces(wrapper, s.bytes, frameBytes, 700, 1.0f);
        ASSERT_GE(out.size(), s.bytes.size() / 2) << s.name;
        ASSERT_EQ(out.size() % (512u * frameBytes), 0u) << s.name;
        const size_t delay = 17u * frameBytes;
        for (size_t i = 0; i < delay; ++i) ASSERT_EQ(out[i], 0) << s.name;
        ASSERT_EQ(0, std::memcmp(out.data() + delay, s.bytes.data(), out.size() - delay)) << s.name;
    }
}

TEST(BufferInfo, ReadWithAndWithoutStride) {
    std::vector<std::uint8_t> bytes(20);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    BufferInfo b(20);
    b.InitializeWithBuffer(bytes.data(), 100);  // copies only what fits
    EXPECT_EQ(b.position(), 0);
    std::uint8_t out[32] = {};

    EXPECT_EQ(b.Read(out, 4, 3, 0), 3);
    EXPECT_EQ(b.position(), 12);
    EXPECT_EQ(out[11], 11);
    EXPECT_EQ(b.Read(out, 3, 10, 0), 2);  // whole samples only: bytes 12..17
    EXPECT_EQ(b.position(), 18);
    EXPECT_EQ(b.Read(out, 4, 1, 0), -1);  // 2 bytes left, no whole sample
    b.setPosition(20);
    EXPECT_EQ(b.Read(out, 1, 1, 0), -1);
    b.setPosition(-1);
    EXPECT_EQ(b.Read(out, 1, 1, 0), -1);
    b.setPosition(0);
    EXPECT_EQ(b.Read(nullptr, 1, 1, 0), -1);

    // Every third 2-byte sample: 0-1, 6-7, 12-13, 18-19, then the cursor is past the end.
    b.setPosition(0);
    EXPECT_EQ(b.Read(out, 2, 10, 3), 4);
    EXPECT_EQ(b.position(), 24);
    const std::uint8_t expected[] = {0, 1, 6, 7, 12, 13, 18, 19};
    EXPECT_EQ(0, std::memcmp(out, expected, sizeof expected));
    b.setPosition(0);
    EXPECT_EQ(b.Read(out, 2, 2, 3), 2);  // stops at count
    EXPECT_EQ(b.position(), 12);
}

TEST(BufferInfo, TwentyFourBitSlotsAndGrowingWrites) {
    // 0x7FFFFF, -1, -8388608, 0x000102 as 3-byte little-endian samples.
    const std::uint8_t packed[] = {0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x02, 0x01, 0x00};
    BufferInfo in(sizeof packed);
    in.InitializeWithBuffer(packed, sizeof packed);
    std::int32_t slots[4] = {};
    ASSERT_EQ(in.MultiBitRead(slots, 3, 8, 0), 4);
    EXPECT_EQ(slots[0], 0x7FFFFF);
    EXPECT_EQ(slots[1], -1);
    EXPECT_EQ(slots[2], -8388608);
    EXPECT_EQ(slots[3], 0x102);
    EXPECT_EQ(in.MultiBitRead(slots, 3, 1, 0), -1);

    BufferInfo out(2);  // smaller than what is written: it grows
    ASSERT_EQ(out.MultiBitWrite(slots, 3, 4), 4);
    ASSERT_EQ(out.size(), 12);
    EXPECT_EQ(0, std::memcmp(out.data(), packed, sizeof packed));
    const std::int16_t more[] = {-2, 3};
    ASSERT_EQ(out.Write(more, 2, 2), 2);
    EXPECT_EQ(out.size(), 16);
    EXPECT_EQ(out.position(), 16);
    std::int16_t back[2];
    std::memcpy(back, out.data() + 12, 4);
    EXPECT_EQ(back[0], -2);
    EXPECT_EQ(back[1], 3);
    out.setSize(5);
    EXPECT_EQ(out.size(), 5);
}
