/*
 * Checks the analysis calls, which turn 64 stereo sample pairs at 8 kHz into a 16-byte frame of
 * 128 lag bits. Signal tests send mono samples through analyse(), which collects the frames in one
 * byte vector, and lagBit() picks single lags out of it. A handle must be initialised before it
 * can process, and it carries sample history from frame to frame, so frames have to arrive in
 * order. The band weight table is read directly, without a handle.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "Koltav.h"
#include "KoltavBandTable.h"
#include "KoltavInternal.h"
#include "SpeechFixture.h"

namespace {

using Samples = std::vector<short>;
using Features = std::vector<std::uint8_t>;

// Analyses mono samples (as identical left/right pairs) frame by frame.
Features analyse(const Samples& mono, std::uint32_t features = ~0u, int skipFrames = 0) {
    koltav_ana_handle* h = KOLTAV_ana_get_handle();
    EXPECT_NE(h, nullptr);
    // ~0u stands for the default initialisation and is not passed on as a feature mask; other
    // values, 0 included, go to the internal initialiser unchanged.
    EXPECT_EQ(features == ~0u ? KOLTAV_ana_init_handle(h) : koltav_ana_init_with_features(h, features), KOLTAV_OK);
    Features out;
    std::int16_t frame[128];
    std::uint8_t feature[16];
    // A tail shorter than 64 samples is dropped: 200 samples give 3 frames. Skipping moves the
    // start, but the output is still numbered from 0.
    for (std::size_t f = static_cast<std::size_t>(skipFrames); (f + 1) * 64 <= mono.size(); ++f) {
        // Refilled for each frame, since processing overwrites the start of the buffer with the
        // mono mix. Equal channels make that mix the sample itself: (x + x) / 2 = x.
        for (int i = 0; i < 64; ++i) frame[2 * i] = frame[2 * i + 1] = mono[f * 64 + static_cast<std::size_t>(i)];
        EXPECT_EQ(KOLTAV_ana_processing(h, frame, feature), KOLTAV_OK);
        out.insert(out.end(), feature, feature + 16);
    }
    KOLTAV_ana_free_handle(h);
    return out;
}

// Lag 0 is the top bit of a frame's first byte. Lag 41 sits in byte 41 / 8 = 5 and is shifted down
// by 7 - 41 % 8 = 6.
bool lagBit(const Features& f, std::size_t frame, int lag) {
    return (f[frame * 16 + static_cast<std::size_t>(lag / 8)] >> (7 - lag % 8)) & 1;
}

TEST(KoltavAnalysis, VersionAndQueries) {
    EXPECT_EQ(KOLTAV_get_version(), 0x10200u);
    koltav_ana_handle* h = KOLTAV_ana_get_handle();
    ASSERT_NE(h, nullptr);
    std::int32_t v = 0;
    EXPECT_EQ(KOLTAV_ana_get_frame_size(h, &v), KOLTAV_OK);
    EXPECT_EQ(v, 64);
    EXPECT_EQ(KOLTAV_ana_get_frame_feature_size(h, &v), KOLTAV_OK);
    EXPECT_EQ(v, 16);
    EXPECT_EQ(KOLTAV_ana_get_sampling_rate(h, &v), KOLTAV_OK);
    EXPECT_EQ(v, 8000);
    EXPECT_EQ(KOLTAV_ana_get_frame_size(h, nullptr), KOLTAV_ERR_PARAM);
    EXPECT_EQ(KOLTAV_ana_get_frame_feature_size(h, nullptr), KOLTAV_ERR_NULL_POINTER);
    EXPECT_EQ(KOLTAV_ana_get_sampling_rate(h, nullptr), KOLTAV_ERR_NULL_POINTER);
    EXPECT_EQ(KOLTAV_ana_get_frame_size(nullptr, &v), KOLTAV_ERR_NULL_HANDLE);
    EXPECT_EQ(KOLTAV_ana_init_handle(nullptr), KOLTAV_ERR_NULL_HANDLE);

    // Not initialised: fails and leaves the feature bytes alone.
    std::int16_t frame[128] = {};
    std::uint8_t feature[16];
    std::fill(feature, feature + 16, 0xAB);
    EXPECT_EQ(KOLTAV_ana_processing(h, frame, feature), KOLTAV_ERR_NOT_INITIALISED);
    for (std::uint8_t b : feature) EXPECT_EQ(b, 0xAB);
    // The handle is still uninitialised, so a null buffer is reported ahead of the missing
    // initialisation.
    EXPECT_EQ(KOLTAV_ana_processing(h, nullptr, feature), KOLTAV_ERR_NULL_POINTER);
    EXPECT_EQ(KOLTAV_ana_processing(h, frame, nullptr), KOLTAV_ERR_NULL_POINTER);
    EXPECT_EQ(KOLTAV_ana_processing(nullptr, frame, feature), KOLTAV_ERR_NULL_HANDLE);
    EXPECT_EQ(KOLTAV_ana_free_handle(h), KOLTAV_OK);
    EXPECT_EQ(KOLTAV_ana_free_handle(nullptr), KOLTAV_OK);
}

TEST(KoltavAnalysis, MonoMixOverwritesTheFirstValues) {
    koltav_ana_handle* h = KOLTAV_ana_get_handle();
    ASSERT_EQ(KOLTAV_ana_init_handle(h), KOLTAV_OK);
    std::int16_t frame[128];
    for (int i = 0; i < 64; ++i) {
        // Even pairs sum to -32771, and half of that, -16385.5, truncates to -16385; rounding down
        // would give -16386. Odd pairs sum to 65534, which 16 signed bits cannot hold.
        frame[2 * i] = static_cast<std::int16_t>(i % 2 ? 32767 : -32768);
        frame[2 * i + 1] = static_cast<std::int16_t>(i % 2 ? 32767 : -3);
    }
    std::uint8_t feature[16];
    ASSERT_EQ(KOLTAV_ana_processing(h, frame, feature), KOLTAV_OK);
    for (int i = 0; i < 64; ++i) {
        // Sum in 32 bits, division truncating toward zero.
        EXPECT_EQ(frame[i], i % 2 ? 32767 : -16385) << i;
    }
    KOLTAV_ana_free_handle(h);
}

TEST(KoltavAnalysis, SilenceGivesEmptyFeatures) {
    Features f = analyse(Samples(64 * 50, 0));
    for (std::uint8_t b : f) EXPECT_EQ(b, 0);
}

TEST(KoltavAnalysis, PeriodicSoundMarksItsPeriod) {
    // 200 Hz with harmonics: period 40 samples, so lags 40 and 80 stand out in every frame.
    Samples s(64 * 100);
    for (std::size_t n = 0; n < s.size(); ++n) {
        double t = static_cast<double>(n) / 8000.0, v = 0;
        for (int h = 1; h <= 8; ++h) v += std::sin(2 * M_PI * 200.0 * h * t) / h;
        s[n] = static_cast<std::int16_t>(6000 * v);
    }
    Features f = analyse(s);
    int at40 = 0, at80 = 0, nearZero = 0;
    // The first 10 frames are left out so that the 448-sample history, 7 frames long, is full of
    // signal; 90 frames remain.
    for (std::size_t frame = 10; frame < 100; ++frame) {
        // A neighbouring lag counts too, and || adds at most 1 per frame, so a total of 90 means
        // that no frame missed the period.
        at40 += lagBit(f, frame, 40) || lagBit(f, frame, 39) || lagBit(f, frame, 41);
        at80 += lagBit(f, frame, 80) || lagBit(f, frame, 79) || lagBit(f, frame, 81);
        for (int lag = 0; lag <= 4; ++lag) nearZero += lagBit(f, frame, lag);
    }
    EXPECT_EQ(at40, 90);
    EXPECT_EQ(at80, 90);
    // The autocorrelation falls away from lag 0, so nothing peaks there.
    EXPECT_EQ(nearZero, 0);
}

TEST(KoltavAnalysis, SpeechIsRepeatableAndForgetsItsHistory) {
    Samples s = speech::samples(speech::paragraph());
    ASSERT_GT(s.size(), 64u * 200);
    Features a = analyse(s), b = analyse(s);
    EXPECT_EQ(a, b);
    // Two runs without a single set bit would compare equal as well, so a minimum number of bits
    // is required.
    int setBits = 0;
    for (std::size_t frame = 0; frame < a.size() / 16; ++frame) {
        EXPECT_FALSE(lagBit(a, frame, 0));
        for (int lag = 0; lag < 128; ++lag) setBits += lagBit(a, frame, lag);
    }
    EXPECT_GT(setBits, 1000);
    // Started one frame later: equal once the 448-sample history holds only shared samples.
    Features late = analyse(s, ~0u, 1);
    // Frame n of the late run covers the same samples as frame n + 1 of the full run, which has
    // one frame more.
    for (std::size_t frame = 8; frame + 1 < a.size() / 16; ++frame) {
        EXPECT_TRUE(std::equal(&late[frame * 16], &late[frame * 16 + 16], &a[(frame + 1) * 16])) << frame;
    }
}

TEST(KoltavAnalysis, PlainAndVectorisedFftAgree) {
    Samples s = speech::samples(speech::paragraph());
    Features vector = analyse(s, KOLTAV_CPU_SSE), plain = analyse(s, 0);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < vector.size(); ++i) differing += __builtin_popcount(vector[i] ^ plain[i]);
    // Only rounding differs, which can flip a bit that sits exactly on a threshold.
    EXPECT_LE(differing, vector.size() * 8 / 1000);
}

TEST(KoltavAnalysis, BandTableHasTheRequiredShape) {
    struct Band {
        // Inclusive bin ranges: half0 to half1 weigh at least 0.5, cent0 to cent1 at least 0.01.
        // peak is the bin with the largest weight.
        int half0, half1, peak, cent0, cent1;
    };
    const Band bands[KOLTAV_NUM_BAND] = {{8, 13, 10, 3, 18},
                                         {16, 27, 22, 11, 33},
                                         {32, 58, 49, 26, 63},
                                         {62, 120, 113, 57, 125},
                                         {124, 242, 236, 118, 248}};
    for (int b = 0; b < KOLTAV_NUM_BAND; ++b) {
        const float* w = g_a_bpf[b];
        int peak = 0;
        for (int k = 0; k < 256; ++k) {
            EXPECT_EQ(w[k] >= 0.5f, k >= bands[b].half0 && k <= bands[b].half1) << b << ":" << k;
            EXPECT_EQ(w[k] >= 0.01f, k >= bands[b].cent0 && k <= bands[b].cent1) << b << ":" << k;
            if (w[k] > w[peak]) peak = k;
            if (k > 0) {
                EXPECT_EQ(w[512 - k], w[k]);
            }
        }
        EXPECT_EQ(peak, bands[b].peak);
        EXPECT_LT(w[0], 1e-4f);
    }
    EXPECT_NEAR(g_a_bpf[0][10], 0.996f, 1e-6);
    EXPECT_NEAR(g_a_bpf[3][120], 0.50f, 0.005);
}

}  // namespace
