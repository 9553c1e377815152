#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "SarnCore.h"
#include "Sarnplus.h"
#include "SarnplusLowpass.h"
#include "Signals.h"

namespace {

struct HandleDeleter {
    void operator()(SarnplusHandle* h) const { EXPECT_EQ(SarnplusFinalize(h), SARNPLUS_OK); }
};
using Handle = std::unique_ptr<SarnplusHandle, HandleDeleter>;

Handle makeEngine(int frameSize, int channels, int pcmType, float rate) {
    Handle h(SarnplusGetHandle());
    EXPECT_EQ(SarnplusInitialize(h.get(), frameSize, channels, pcmType, rate), 0);
    return h;
}

}  // namespace

TEST(SarnplusArguments, InitialisationCodes) {
    struct Case {
        int frameSize, channels, pcmType;
        float rate;
        int expected;
    };
    const Case cases[] = {
        {512, 2, 1, 48000, 0},    {512, 8, 5, 192000, 0},   {512, 1, 1, 8000, 0},      {512, 9, 1, 48000, -300},
        {512, 0, 1, 48000, -300}, {512, 2, 1, 7999, -300},  {512, 2, 1, 192001, -300}, {512, 2, 6, 48000, -200},
        {512, 2, 0, 48000, -200}, {512, 9, 6, 48000, -300},  // channels are checked before the pcm type
        {0, 2, 1, 48000, -500},   {-4, 2, 1, 48000, -500},
    };
    for (const Case& c : cases) {
        Handle h(SarnplusGetHandle());
        EXPECT_EQ(SarnplusInitialize(h.get(), c.frameSize, c.channels, c.pcmType, c.rate), c.expected)
            << c.frameSize << " " << c.channels << " " << c.pcmType << " " << c.rate;
    }
    EXPECT_EQ(SarnplusInitialize(nullptr, 512, 2, 1, 48000), -100);
    EXPECT_EQ(SarnplusGetOutputFrameSample(nullptr), -100);
    EXPECT_EQ(SarnplusGetInputBufferStatus(nullptr), -100);
    EXPECT_EQ(SarnplusFinalize(nullptr), -100);

    // A handle refused for its frame size converts nothing.
    Handle bad(SarnplusGetHandle());
    ASSERT_EQ(SarnplusInitialize(bad.get(), 0, 2, 1, 48000), -500);
    std::int16_t buffer[16] = {};
    std::int32_t produced = 7;
    EXPECT_EQ(SarnplusConvert(bad.get(), buffer, 0, buffer, &produced, 1.0f), -100);

    Handle good = makeEngine(512, 2, 1, 48000);
    EXPECT_EQ(SarnplusGetOutputFrameSample(good.get()), 2 * 512 + 2);
    EXPECT_EQ(SarnplusGetInputBufferStatus(good.get()), 0);
}

TEST(SarnplusArguments, ConversionCodesLeaveTheStateAlone) {
    Handle h = makeEngine(512, 2, 1, 48000);
    std::vector<std::int16_t> in(512 * 2, 1000), out(1026 * 2);
    std::int32_t produced = 99;
    for (float speed : {0.124f, 2.01f, 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        produced = 99;
        EXPECT_EQ(SarnplusConvert(h.get(), in.data(), 512, out.data(), &produced, speed), -300) << speed;
        EXPECT_EQ(produced, 0);
    }
    EXPECT_EQ(h->rate, 0.0f);  // a refused speed was not taken
    EXPECT_EQ(h->core->fill, 0);
    EXPECT_EQ(SarnplusConvert(h.get(), in.data(), 513, out.data(), &produced, 1.0f), -300);
    EXPECT_EQ(SarnplusConvert(h.get(), in.data(), -1, out.data(), &produced, 1.0f), -300);
    EXPECT_EQ(SarnplusConvert(h.get(), nullptr, 512, out.data(), &produced, 1.0f), -100);
    EXPECT_EQ(SarnplusConvert(h.get(), in.data(), 512, nullptr, &produced, 1.0f), -100);
    EXPECT_EQ(SarnplusConvert(nullptr, in.data(), 512, out.data(), &produced, 1.0f), -100);
    EXPECT_EQ(h->core->fill, 0);
}

// Input offered while the engine holds enough is refused without overwriting what it holds, so the
// stream goes on exactly as if the call had not been made.
TEST(SarnplusArguments, FullRingRefusesInputWithoutDamage) {
    const auto input = signals::tones({{220.0, 8000.0}}, 1.0, 48000, 2);
    auto run = [&](bool intrude) {
        Handle h = makeEngine(512, 2, 1, 48000);
        std::vector<std::int16_t> frame(1026 * 2), out;
        std::int32_t produced = 0;
        size_t next = 0;
        bool intruded = false;
        while (next + 512 <= input.size() / 2) {
            const bool wants = SarnplusGetInputBufferStatus(h.get()) == 0;
            if (!wants && intrude && !intruded) {
                const int fill = h->core->fill;
                EXPECT_EQ(SarnplusConvert(h.get(), input.data(), 512, frame.data(), &produced, 0.5f), -10000);
                EXPECT_EQ(produced, 0);
                EXPECT_EQ(h->core->fill, fill);
                intruded = true;
            }
            const int n = wants ? 512 : 0;
            EXPECT_EQ(SarnplusConvert(h.get(), input.data() + next * 2, n, frame.data(), &produced, 0.5f), 0);
            next += n;
            out.insert(out.end(), frame.begin(), frame.begin() + produced * 2);
        }
        EXPECT_EQ(intruded, intrude);
        return out;
    };
    EXPECT_EQ(run(true), run(false));
}

// At speed 1 the output is the input delayed by the filter's N / 2 samples, bit for bit, one frame
// per block.
TEST(SarnplusEqualSpeed, DelayedCopyBitForBit) {
    struct Case {
        float rate;
        int delay;
    };
    for (Case c : {Case{8000, 13}, Case{44100, 17}, Case{48000, 17}, Case{96000, 21}, Case{192000, 43}}) {
        auto input = signals::tones({{440.0, 12000.0}, {97.0, 9000.0}}, 0.5, static_cast<int>(c.rate), 2);
        for (size_t i = 0; i < input.size(); i += 2) input[i + 1] = static_cast<std::int16_t>(-input[i] / 3);
        Handle h = makeEngine(512, 2, 1, c.rate);
        std::vector<std::int16_t> out, frame(1026 * 2);
        std::int32_t produced = 0;
        for (size_t next = 0; next + 512 <= input.size() / 2; next += 512) {
            ASSERT_EQ(SarnplusConvert(h.get(), input.data() + next * 2, 512, frame.data(), &produced, 1.0f), 0);
            ASSERT_EQ(produced, 512) << "one frame per block";
            out.insert(out.end(), frame.begin(), frame.begin() + 1024);
        }
        ASSERT_GT(out.size(), 4096u);
        for (size_t i = 0; i < out.size(); ++i) {
            const size_t frameIndex = i / 2;
            const std::int16_t expected =
                frameIndex < static_cast<size_t>(c.delay) ? 0 : input[i - static_cast<size_t>(c.delay) * 2];
            ASSERT_EQ(out[i], expected) << "rate " << c.rate << " sample " << i;
        }
    }
}

TEST(SarnplusEqualSpeed, TwentyFourBitAndFloatRoundTrip) {
    std::vector<std::int32_t> in24(4096);
    for (size_t i = 0; i < in24.size(); ++i)
        in24[i] = static_cast<std::int32_t>(std::lround(8388000.0 * std::sin(i * 0.01))) - (i % 2 ? 1 : 0);
    const auto out24 = signals::runEngine(in24, 1, 48000, 1.0f, SARNPLUS_PCM_INT24);
    ASSERT_GE(out24.size(), 3072u);
    for (size_t i = 17; i < out24.size(); ++i) ASSERT_EQ(out24[i], in24[i - 17]) << i;

    std::vector<float> inFloat(4096);
    for (size_t i = 0; i < inFloat.size(); ++i) inFloat[i] = 0.9f * static_cast<float>(std::sin(i * 0.02));
    const auto outFloat = signals::runEngine(inFloat, 1, 48000, 1.0f, SARNPLUS_PCM_FLOAT32);
    ASSERT_GE(outFloat.size(), 3072u);
    for (size_t i = 17; i < outFloat.size(); ++i) ASSERT_FLOAT_EQ(outFloat[i], inFloat[i - 17]) << i;

    // 64-bit floats pass through the engine's 32-bit floats: values a float holds come back exactly.
    std::vector<double> inDouble(inFloat.begin(), inFloat.end());
    const auto outDouble = signals::runEngine(inDouble, 1, 48000, 1.0f, SARNPLUS_PCM_FLOAT64);
    ASSERT_GE(outDouble.size(), 3072u);
    for (size_t i = 17; i < outDouble.size(); ++i) ASSERT_EQ(outDouble[i], inDouble[i - 17]) << i;

    // 32-bit integers keep their top 24 bits; full scale does not wrap around.
    std::vector<std::int32_t> in32(4096);
    for (size_t i = 0; i < in32.size(); ++i) in32[i] = static_cast<std::int32_t>(i % 2 ? 0x7FFFFF00 : -0x7FFFFFFF - 1);
    const auto out32 = signals::runEngine(in32, 1, 48000, 1.0f, SARNPLUS_PCM_INT32);
    ASSERT_GE(out32.size(), 3072u);
    for (size_t i = 17; i < out32.size(); ++i) ASSERT_EQ(out32[i], in32[i - 17]) << i;
}

// Output length follows the speed on long inputs: everything that left the engine's buffer comes out
// scaled by 1 / speed, within one output frame (the engine emits whole frames only). The long runs
// at the extremes show that interval rounding does not add up over thousands of cycles.
TEST(SarnplusSpeeds, OutputLengthFollowsTheRate) {
    struct Case {
        int rate;
        float speed;
        double seconds;
    };
    const Case cases[] = {
        {48000, 0.125f, 6}, {48000, 0.25f, 6},   {48000, 0.5f, 6},  {48000, 0.75f, 6}, {48000, 0.9f, 6},
        {48000, 1.1f, 6},   {48000, 1.5f, 6},    {48000, 2.0f, 6},  {44100, 0.5f, 2},  {8000, 0.5f, 3},
        {8000, 2.0f, 3},    {22050, 0.3f, 2},    {96000, 0.5f, 2},  {96000, 2.0f, 2},  {192000, 0.5f, 1},
        {192000, 1.8f, 1},  {48000, 0.125f, 30}, {48000, 1.9f, 30},
    };
    for (const Case& k : cases) {
        const int rate = k.rate;
        const float speed = k.speed;
        const auto input = signals::tones({{110.0, 9000.0}, {165.0, 5000.0}}, k.seconds, rate, 1);
        SarnplusHandle* raw = nullptr;
        const auto out = signals::runEngine(input, 1, rate, speed, SARNPLUS_PCM_INT16, 512, &raw);
        Handle h(raw);
        const double consumed = static_cast<double>(input.size()) - h->core->fill - h->core->delay;
        const double ideal = consumed / speed;
        EXPECT_NEAR(static_cast<double>(out.size()), ideal, 512.0) << "rate " << rate << " speed " << speed;
    }
}

// Pitch is kept: the strongest peaks of the output match the input's within 1 %.
TEST(SarnplusSpeeds, PitchIsKept) {
    const int rate = 48000;
    struct Tone {
        std::vector<std::pair<double, double>> parts;
    };
    const std::vector<Tone> sounds = {
        {{{110.0, 12000.0}}},
        {{{220.0, 12000.0}}},
        {{{440.0, 12000.0}}},
        {{{1000.0, 12000.0}}},
        {{{220.0, 10000.0}, {277.2, 7000.0}}},  // a two-tone chord
    };
    for (const Tone& tone : sounds) {
        for (float speed : {0.125f, 0.25f, 0.5f, 2.0f}) {
            const double seconds = speed < 1.0f ? 1.0 : 3.0;
            const auto input = signals::tones(tone.parts, seconds, rate, 2);
            const auto out = signals::runEngine(input, 2, rate, speed, SARNPLUS_PCM_INT16);
            ASSERT_GT(out.size(), 2u * 16384);
            const int count = static_cast<int>(tone.parts.size());
            auto want = signals::strongestPeaks(input, 2, 0, rate, count);
            auto got = signals::strongestPeaks(out, 2, 1, rate, count);
            std::sort(want.begin(), want.end());
            std::sort(got.begin(), got.end());
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i)
                EXPECT_NEAR(got[i], want[i], 0.01 * want[i]) << "tone " << want[i] << " speed " << speed;
        }
    }
}

TEST(SarnplusSpeeds, SpeedChangeTakesEffectAndLaterChangesWait) {
    const int rate = 48000;
    const auto input = signals::tones({{150.0, 9000.0}}, 4.0, rate, 1);
    Handle h = makeEngine(512, 1, 1, rate);
    std::vector<std::int16_t> frame(1026);
    std::int32_t produced = 0;
    size_t next = 0, outFirst = 0, outSecond = 0;
    const size_t half = input.size() / 2;
    auto step = [&](float speed, size_t limit, size_t& outCount) {
        const bool wants = SarnplusGetInputBufferStatus(h.get()) == 0;
        const int n = wants ? static_cast<int>(std::min<size_t>(512, limit - next)) : 0;
        ASSERT_EQ(SarnplusConvert(h.get(), input.data() + next, n, frame.data(), &produced, speed), 0);
        next += n;
        outCount += produced;
    };
    while (next < half) step(0.5f, half, outFirst);
    ASSERT_EQ(h->rate, 0.5f);
    step(2.0f, input.size(), outSecond);
    EXPECT_EQ(h->rate, 2.0f);
    if (h->core->pending) {
        step(1.0f, input.size(), outSecond);  // ignored while the change is pending
        EXPECT_EQ(h->rate, 2.0f);
    }
    while (next < input.size()) step(2.0f, input.size(), outSecond);
    // Half the input at 0.5 and half at 2.0; the engine's look-ahead is what may still be inside.
    const double ideal = half / 0.5 + half / 2.0;
    EXPECT_NEAR(static_cast<double>(outFirst + outSecond), ideal, 512 + 2.0 * h->core->ringLength);
}

// The gain limit: full-scale periods of opposite sign cross-fade without leaving the 16-bit range,
// and equal periods come back unchanged.
TEST(SarnplusCrossFade, GainKeepsTheRange) {
    const int n = 192;
    std::vector<float> p(n), q(n), out(n);
    auto inRange = [&](const char* what) {
        for (int i = 0; i < n; ++i) {
            EXPECT_LT(out[i], 32767.5f) << what << " " << i;  // rounds to 32767 at most
            EXPECT_GE(out[i], -32768.5f) << what << " " << i;
        }
    };
    // Opposite full-scale square waves.
    for (int i = 0; i < n; ++i) {
        p[i] = i < n / 2 ? 32767.0f : -32768.0f;
        q[i] = i < n / 2 ? -32768.0f : 32767.0f;
    }
    sarnplus::overlap_add(p.data(), q.data(), out.data(), n);
    inRange("square");
    EXPECT_EQ(out[0], q[0]);
    EXPECT_EQ(out[n - 1], p[n - 1]);
    // Opposite in one half, equal in the other: the correction term alone would overshoot.
    for (int i = 0; i < n; ++i) {
        p[i] = 32767.0f;
        q[i] = i < n / 2 ? -32768.0f : 32767.0f;
    }
    EXPECT_LT(sarnplus::overlap_add(p.data(), q.data(), out.data(), n), 1.0f);
    inRange("half");
    // In place (out = P), as the engine calls it.
    std::vector<float> inPlace = p;
    sarnplus::overlap_add(inPlace.data(), q.data(), inPlace.data(), n);
    EXPECT_EQ(inPlace, out);

    std::vector<float> same(n), result(n);
    for (int i = 0; i < n; ++i) same[i] = 30000.0f * std::sin(0.1f * i);
    EXPECT_EQ(sarnplus::overlap_add(same.data(), same.data(), result.data(), n), 1.0f);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(result[i], same[i], 0.01f);

    std::vector<float> odd = {1, 2, 3, 4, 5}, other = {5, 4, 3, 2, 1}, oddOut(5);
    sarnplus::overlap_add(odd.data(), other.data(), oddOut.data(), 5);
    EXPECT_EQ(oddOut[2], 3.0f);  // the middle sample of an odd period is P's
}

// Full-scale float input through slow and fast cycles stays inside full scale.
TEST(SarnplusCrossFade, FullScaleStreamDoesNotClip) {
    std::vector<float> input(48000 * 2);
    for (size_t i = 0; i < input.size(); ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        input[i] = static_cast<float>(
            std::clamp(1.6 * std::sin(2 * 3.14159265 * 180.0 * t) + 0.5 * std::sin(2 * 3.14159265 * 733.0 * t), -1.0,
                       32767.0 / 32768.0));
    }
    for (float speed : {0.3f, 0.5f, 1.7f, 2.0f}) {
        const auto out = signals::runEngine(input, 1, 48000, speed, SARNPLUS_PCM_FLOAT32);
        ASSERT_FALSE(out.empty());
        for (float v : out) {
            ASSERT_LE(v, 32767.0f / 32768.0f + 1e-6f) << speed;
            ASSERT_GE(v, -1.0f - 1e-6f) << speed;
        }
    }
}

// The decimation filters: linear phase, unity gain at DC, the fixed centre taps, and roughly the
// attenuation at the decimated Nyquist frequency that the pitch analysis is tuned for.
TEST(SarnplusLowpass, TablesHaveTheirShape) {
    struct Table {
        const float* h;
        int taps, d;
        float centre;
        double nyquistDb, passEdge;
    };
    const Table tables[] = {
        {sarnplus::lpf_coef_deci2, 27, 2, 7.0f / 16, -35, 0.8},
        {sarnplus::lpf_coef_deci4, 35, 4, 13.0f / 64, -35, 0.8},
        {sarnplus::lpf_coef_deci8, 43, 8, 1.0f / 8, -6, 0.5},
        {sarnplus::lpf_coef_deci16, 87, 16, 23.0f / 512, -30, 0.6},
    };
    auto gainDb = [](const Table& t, double cyclesPerSample) {
        std::complex<double> sum = 0;
        for (int n = 0; n < t.taps; ++n)
            sum += static_cast<double>(t.h[n]) * std::polar(1.0, -2 * std::numbers::pi * cyclesPerSample * n);
        return 20 * std::log10(std::abs(sum));
    };
    for (const Table& t : tables) {
        EXPECT_EQ(t.h[t.taps / 2], t.centre) << t.d;
        double sum = 0;
        for (int n = 0; n < t.taps; ++n) {
            EXPECT_EQ(t.h[n], t.h[t.taps - 1 - n]) << t.d << " tap " << n;
            sum += t.h[n];
        }
        EXPECT_NEAR(sum, 1.0, 1e-6) << t.d;
        const double nyquist = 0.5 / t.d;
        EXPECT_LT(gainDb(t, nyquist), t.nyquistDb + 1.5) << t.d;
        EXPECT_GT(gainDb(t, nyquist), t.nyquistDb - 6.0) << t.d;
        // No passband loss that would hide a pitch: within 7 dB up to the edge, within 1 dB at half of it.
        for (double f = 0; f <= t.passEdge; f += 0.05) EXPECT_GT(gainDb(t, f * nyquist), -7.5) << t.d << " at " << f;
        EXPECT_NEAR(gainDb(t, t.passEdge / 2 * nyquist), 0.0, 1.0) << t.d;
    }
}
