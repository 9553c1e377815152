/*
 * Checks how up to four feature streams are aligned, with delays in samples at 8 kHz and blocks of
 * 4 frames, which are 64 bytes or 256 samples. randomFeatures() makes a source, slice() cuts
 * shifted copies from it, and runSync() takes them through a session: stream count, mode and input
 * sizes, initialisation, rounds of feeding and pair processing, then the results. Results are
 * relative to stream 0, so n streams give n - 1 delays. Other tests drive the handle or the
 * kernels directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "Koltav.h"
#include "KoltavInternal.h"

namespace {

using Features = std::vector<std::uint8_t>;

// Sparse random feature frames: each of the 128 bits set with probability `density`.
Features randomFeatures(int frames, unsigned seed, double density = 0.12) {
    // The seed fixes the output, so a test repeats exactly, and different seeds give unrelated
    // streams. At density 0.12 a frame has about 15 of its 128 bits set.
    std::mt19937 rng(seed);
    std::bernoulli_distribution bit(density);
    Features f(static_cast<std::size_t>(frames) * 16);
    for (auto& byte : f) {
        for (int b = 0; b < 8; ++b) byte = static_cast<std::uint8_t>((byte << 1) | (bit(rng) ? 1 : 0));
    }
    return f;
}

// frames of `source` starting at frame `from` (negative: that many frames of other noise first).
Features slice(const Features& source, int from, int frames, unsigned seed) {
    Features noise = randomFeatures(frames, seed);
    Features out(static_cast<std::size_t>(frames) * 16);
    for (int i = 0; i < frames; ++i) {
        int at = from + i;
        // Frames past the end of the source become noise too. With 3000 source frames, from = 600
        // and frames = 2600, output frames 0 to 2399 are source frames 600 to 2999 and the last
        // 200 are noise.
        const std::uint8_t* src = (at >= 0 && at * 16 < static_cast<int>(source.size()))
                                      ? &source[static_cast<std::size_t>(at) * 16]
                                      : &noise[static_cast<std::size_t>(i) * 16];
        std::copy(src, src + 16, &out[static_cast<std::size_t>(i) * 16]);
    }
    return out;
}

// delays[t - 1] and scores[t - 1] belong to stream t against stream 0. When a step before the
// results fails, both stay empty and status holds the error, so check status before indexing.
struct Outcome {
    KOLTAV_STATUS status = KOLTAV_OK;
    std::vector<std::int32_t> delays;
    std::vector<double> scores;
};

// Feeds like the driver: every stream one feed per step, every pair processed after each step.
Outcome runSync(const std::vector<Features>& streams, int mode = 0, std::int64_t searchArea = 0,
                std::int32_t feedBytes = 16384) {
    Outcome out;
    koltav_sync_handle* h = KOLTAV_sync_get_handle();
    auto fail = [&](KOLTAV_STATUS s) {
        out.status = s;
        KOLTAV_sync_free_handle(h);
        return out;
    };
    const int n = static_cast<int>(streams.size());
    KOLTAV_STATUS s = KOLTAV_sync_set_num_stream(h, n);
    if (s == KOLTAV_OK) s = KOLTAV_sync_set_sync_mode(h, mode);
    for (int i = 0; i < n && s == KOLTAV_OK; ++i) {
        s = KOLTAV_sync_set_input_size(h, i, static_cast<std::int32_t>(streams[i].size()));
    }
    // 0 means no limit and skips the setter, which rejects 0 with an error.
    if (s == KOLTAV_OK && searchArea > 0) s = KOLTAV_sync_set_search_area(h, searchArea);
    if (s == KOLTAV_OK) s = KOLTAV_sync_init_handle(h);
    std::int32_t pairs = 0;
    if (s == KOLTAV_OK) s = KOLTAV_sync_get_num_pair(h, &pairs);
    if (s != KOLTAV_OK) return fail(s);
    std::size_t longest = 0;
    for (const auto& f : streams) longest = std::max(longest, f.size());
    // feedBytes must be a multiple of 64: p advances by feedBytes while chunk is rounded down to
    // whole blocks, so with 100 the bytes 64 to 99 would be skipped.
    for (std::size_t p = 0; p < longest; p += static_cast<std::size_t>(feedBytes)) {
        for (int i = 0; i < n; ++i) {
            if (p + 64 > streams[i].size()) continue;
            std::size_t chunk = std::min<std::size_t>(static_cast<std::size_t>(feedBytes), streams[i].size() - p);
            chunk -= chunk % 64;
            s = KOLTAV_sync_feed_input_data(h, i, &streams[i][p], static_cast<std::int32_t>(chunk));
            if (s != KOLTAV_OK) return fail(s);
        }
        // Pairs run after the streams have had their feed, because processing a pair before any
        // data has come in fails with KOLTAV_ERR_TOO_LITTLE_DATA.
        for (int q = 0; q < pairs; ++q) {
            s = KOLTAV_sync_partial_processing_pair(h, q);
            if (s != KOLTAV_OK) return fail(s);
        }
        std::int32_t done = 0;
        s = KOLTAV_sync_get_processing_status(h, &done);
        if (s != KOLTAV_OK) return fail(s);
        if (done) break;
    }
    out.delays.resize(static_cast<std::size_t>(n - 1));
    out.scores.resize(static_cast<std::size_t>(n - 1));
    std::vector<double> confidences(static_cast<std::size_t>(n - 1));
    s = KOLTAV_sync_get_result_multi(h, n - 1, out.delays.data(), out.scores.data(), confidences.data());
    for (double c : confidences) EXPECT_EQ(c, -1.0);
    out.status = s;
    KOLTAV_sync_free_handle(h);
    return out;
}

constexpr int kFrames = 4000;  // 32 s of features

TEST(KoltavSync, IdenticalStreamsGiveDelayZero) {
    Features a = randomFeatures(kFrames, 1);
    Outcome r = runSync({a, a});
    ASSERT_EQ(r.status, KOLTAV_OK);
    EXPECT_EQ(r.delays[0], 0);
    // 1.1 is the score these tests use to tell matching streams from unrelated ones.
    EXPECT_GT(r.scores[0], 1.1);
}

TEST(KoltavSync, TenBlockShiftGivesMinus2560Samples) {
    Features a = randomFeatures(kFrames, 2);
    // 40 frames are 10 blocks of 256 samples. A delay is a position in the first stream minus the
    // matching position in the second, hence negative when the second carries the content later.
    Features b = slice(a, -40, kFrames, 3);  // B[j + 10] = A[j] in blocks
    Outcome r = runSync({a, b});
    ASSERT_EQ(r.status, KOLTAV_OK);
    EXPECT_EQ(r.delays[0], -2560);
    EXPECT_GT(r.scores[0], 1.1);
    // Swapping the streams gives the opposite delay.
    Outcome swapped = runSync({b, a});
    ASSERT_EQ(swapped.status, KOLTAV_OK);
    EXPECT_EQ(swapped.delays[0], 2560);
}

TEST(KoltavSync, UnrelatedOrSilentStreamsScoreZeroOrLow) {
    Features silent(kFrames * 16, 0);
    Outcome r = runSync({randomFeatures(kFrames, 4), silent});
    ASSERT_EQ(r.status, KOLTAV_OK);
    EXPECT_EQ(r.scores[0], 0.0);
    Outcome unrelated = runSync({randomFeatures(kFrames, 5), randomFeatures(kFrames, 6)});
    ASSERT_EQ(unrelated.status, KOLTAV_OK);
    EXPECT_LT(unrelated.scores[0], 1.1);
}

TEST(KoltavSync, PiecewiseFeedingMatchesOneFeedAndBothAndsumPaths) {
    Features a = randomFeatures(3000, 7);
    Features b = slice(a, 600, 2600, 8);  // B starts 150 blocks into A: delay +38400
    Outcome whole = runSync({a, b}, 0, 0, 1 << 30);
    Outcome pieces = runSync({a, b}, 0, 0, 16384);
    Outcome small = runSync({a, b}, 0, 0, 4096 + 64);
    // Path 0 forces the table version. The setting belongs to no handle and outlasts the run, so
    // it has to be put back with -1 before other tests run.
    koltav_sync_force_andsum_path(0);
    Outcome table = runSync({a, b}, 0, 0, 16384);
    koltav_sync_force_andsum_path(-1);
    for (const Outcome* r : {&whole, &pieces, &small, &table}) {
        ASSERT_EQ(r->status, KOLTAV_OK);
        EXPECT_EQ(r->delays[0], 38400);
        EXPECT_NEAR(r->scores[0], whole.scores[0], 1e-4);
    }
    // With equal feeds both paths must agree exactly; other feed sizes may move the score by up to
    // 1e-4.
    EXPECT_EQ(table.scores[0], pieces.scores[0]);
}

TEST(KoltavSync, VectorAndsumEqualsTable) {
    Features a = randomFeatures(64 * 4, 9, 0.3), b = randomFeatures(80 * 4, 10, 0.3);
    // Blocks straight from frames: the kernel does not care what they hold.
    for (int width : {0, 5, 40}) {
        // Both rows start at zero, so the comparison also covers elements that a kernel leaves
        // alone.
        std::vector<std::int32_t> rowTable(80 + 15, 0), rowVector(80 + 15, 0);
        calc_andsum_partial(a.data(), 32, b.data(), 3, 80, width, rowTable.data());
        calc_andsum_partial_sse(a.data(), 32, b.data(), 3, 80, width, rowVector.data());
        EXPECT_EQ(rowTable, rowVector) << "width " << width;
        // Two rows left at zero would be equal too, so some sums must be nonzero.
        int touched = 0;
        for (int v : rowTable) touched += v != 0;
        EXPECT_GT(touched, 0);
    }
}

TEST(KoltavSync, SearchAreaLimitsTheLags) {
    // True lag 2000 blocks (64 s), beyond a 60 s search area of +-1875 blocks.
    const int frames = 2000 * 4 + 3000;
    Features a = randomFeatures(frames, 11);
    // b is the last 3000 of the 11000 frames, so the true lag is 8000 / 4 = 2000 blocks and no
    // noise gets in.
    Features b = slice(a, 8000, 3000, 12);
    Outcome unlimited = runSync({a, b});
    ASSERT_EQ(unlimited.status, KOLTAV_OK);
    EXPECT_EQ(unlimited.delays[0], 2000 * 256);
    // 480000 samples are 60 s, or 1875 blocks. The run must still succeed and report a lag inside
    // the area, but with a score below the matching range.
    Outcome limited = runSync({a, b}, 0, 480000);
    ASSERT_EQ(limited.status, KOLTAV_OK);
    EXPECT_LE(std::abs(limited.delays[0]), 480000);
    EXPECT_LT(limited.scores[0], 1.1);
    // A true lag inside the area is still found.
    Features near = slice(a, 4000, 3000, 13);
    Outcome inside = runSync({a, near}, 0, 480000);
    EXPECT_EQ(inside.delays[0], 1000 * 256);
}

TEST(KoltavSync, FourStreamsAllPairsAndStar) {
    Features base = randomFeatures(5000, 14);
    // Stream t starts at frame offset[t] of the base: delay = 64 * offset (in samples).
    const int offsets[4] = {400, 0, 1200, 800};
    // The offsets are multiples of 4 frames, so the delays are whole blocks: -25600, 51200 and
    // 25600 samples against stream 0. The furthest slice ends at frame 4800 of 5000, so no noise
    // is used.
    std::vector<Features> streams;
    for (int t = 0; t < 4; ++t) streams.push_back(slice(base, offsets[t], 3600, 20u + static_cast<unsigned>(t)));
    for (int mode : {0, 1}) {
        Outcome r = runSync(streams, mode);
        ASSERT_EQ(r.status, KOLTAV_OK);
        for (int t = 1; t < 4; ++t) {
            EXPECT_EQ(r.delays[t - 1], 64 * (offsets[t] - offsets[0])) << "mode " << mode << " stream " << t;
            EXPECT_GT(r.scores[t - 1], 1.1);
        }
    }
    std::vector<Features> three(streams.begin(), streams.begin() + 3);
    Outcome r3 = runSync(three, 0);
    ASSERT_EQ(r3.status, KOLTAV_OK);
    EXPECT_EQ(r3.delays[0], 64 * (offsets[1] - offsets[0]));
    EXPECT_EQ(r3.delays[1], 64 * (offsets[2] - offsets[0]));
}

TEST(KoltavSync, ThreeStreamChainUsesSharedRunningMinima) {
    koltav_sync_handle* h = KOLTAV_sync_get_handle();
    ASSERT_EQ(KOLTAV_sync_set_num_stream(h, 3), KOLTAV_OK);
    ASSERT_EQ(KOLTAV_sync_set_sync_mode(h, 0), KOLTAV_OK);
    // 10240 bytes, or 160 blocks, are enough to initialise; 10176 is one block short and refused.
    // Nothing is fed here, since the pair results are set by hand.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(KOLTAV_sync_set_input_size(h, i, 10240), KOLTAV_OK);
    ASSERT_EQ(KOLTAV_sync_init_handle(h), KOLTAV_OK);
    // Pairs 0, 1 and 2 join streams (0,1), (0,2) and (1,2), with delays of 100, 30 and -20 blocks.
    // They disagree, as 30 - (-20) is 50 and not 100, so the result shows which route was taken.
    ASSERT_EQ(koltav_sync_set_pair_result(h, 0, 100 * 256, 2.0f), KOLTAV_OK);
    ASSERT_EQ(koltav_sync_set_pair_result(h, 1, 30 * 256, 3.0f), KOLTAV_OK);
    ASSERT_EQ(koltav_sync_set_pair_result(h, 2, -20 * 256, 4.0f), KOLTAV_OK);
    std::int32_t delays[2] = {};
    double scores[2] = {}, confidences[2] = {};
    ASSERT_EQ(KOLTAV_sync_get_result_multi(h, 2, delays, scores, confidences), KOLTAV_OK);
    // The direct pair scores 2. The route over stream 2 is worth its weaker link, min(3, 4) = 3,
    // and wins, giving 50 blocks or 12800 samples.
    EXPECT_EQ(delays[0], 30 * 256 - (-20 * 256));  // via stream 2
    EXPECT_DOUBLE_EQ(scores[0], 3.0);
    // The route over stream 1 is worth min(2, 4) = 2, so the direct pair with 3 supplies the
    // delay. The expected score is still 2, the lowest of the three pair scores, not the direct
    // pair's own.
    EXPECT_EQ(delays[1], 30 * 256);  // direct
    EXPECT_DOUBLE_EQ(scores[1], 2.0);
    KOLTAV_sync_free_handle(h);
}

// Force keeps every pair open: the status never says done and a decided pair is searched again with every
// feed, so later evidence still counts. Without it a decided pair keeps its answer untouched.
TEST(KoltavSync, ForceKeepsDecidedPairsOpen) {
    EXPECT_EQ(KOLTAV_sync_set_force(nullptr, 1), KOLTAV_ERR_NULL_HANDLE);
    Features a = randomFeatures(12288, 40);  // 98 s: decided after 65 s, 33 s still to come
    // 196608 bytes per stream are exactly 12 feeds of 16384, so no shorter last feed has to be
    // handled. One feed covers 8.192 s, and 8 of them make the 65 s.
    Features b = slice(a, -40, 12288, 41);
    for (int force : {0, 1}) {
        koltav_sync_handle* h = KOLTAV_sync_get_handle();
        ASSERT_EQ(KOLTAV_sync_set_num_stream(h, 2), KOLTAV_OK);
        ASSERT_EQ(KOLTAV_sync_set_sync_mode(h, 0), KOLTAV_OK);
        ASSERT_EQ(KOLTAV_sync_set_input_size(h, 0, static_cast<std::int32_t>(a.size())), KOLTAV_OK);
        ASSERT_EQ(KOLTAV_sync_set_input_size(h, 1, static_cast<std::int32_t>(b.size())), KOLTAV_OK);
        ASSERT_EQ(KOLTAV_sync_init_handle(h), KOLTAV_OK);
        std::int32_t done = 0, delay = 0;
        double score = 0, decidedScore = 0, confidence = 0;
        std::size_t p = 0;
        for (; p < a.size() && !done; p += 16384) {
            ASSERT_EQ(KOLTAV_sync_feed_input_data(h, 0, &a[p], 16384), KOLTAV_OK);
            ASSERT_EQ(KOLTAV_sync_feed_input_data(h, 1, &b[p], 16384), KOLTAV_OK);
            ASSERT_EQ(KOLTAV_sync_partial_processing_pair(h, 0), KOLTAV_OK);
            ASSERT_EQ(KOLTAV_sync_get_processing_status(h, &done), KOLTAV_OK);
        }
        ASSERT_EQ(done, 1);
        // Data must be left over, or the second loop would feed nothing and force could make no
        // difference to the score.
        ASSERT_LT(p, a.size());
        ASSERT_EQ(KOLTAV_sync_get_result_multi(h, 1, &delay, &decidedScore, &confidence), KOLTAV_OK);
        EXPECT_EQ(delay, -2560);
        ASSERT_EQ(KOLTAV_sync_set_force(h, force), KOLTAV_OK);
        ASSERT_EQ(KOLTAV_sync_get_processing_status(h, &done), KOLTAV_OK);
        EXPECT_EQ(done, force ? 0 : 1);
        for (; p < a.size(); p += 16384) {
            ASSERT_EQ(KOLTAV_sync_feed_input_data(h, 0, &a[p], 16384), KOLTAV_OK);
            ASSERT_EQ(KOLTAV_sync_feed_input_data(h, 1, &b[p], 16384), KOLTAV_OK);
            ASSERT_EQ(KOLTAV_sync_partial_processing_pair(h, 0), KOLTAV_OK);
        }
        ASSERT_EQ(KOLTAV_sync_get_result_multi(h, 1, &delay, &score, &confidence), KOLTAV_OK);
        EXPECT_EQ(delay, -2560);
        if (force) {
            EXPECT_NE(score, decidedScore) << "a forced pair is searched again";
        } else {
            EXPECT_EQ(score, decidedScore) << "a decided pair keeps its answer";
        }
        // Clearing the force gives the normal status back.
        ASSERT_EQ(KOLTAV_sync_set_force(h, 0), KOLTAV_OK);
        ASSERT_EQ(KOLTAV_sync_get_processing_status(h, &done), KOLTAV_OK);
        EXPECT_EQ(done, 1);
        KOLTAV_sync_free_handle(h);
    }
}

// The calls build on each other, so their order matters: a refused call leaves the handle usable,
// and later checks rely on what earlier ones set.
TEST(KoltavSync, StatusCodes) {
    EXPECT_EQ(KOLTAV_sync_set_num_stream(nullptr, 2), KOLTAV_ERR_NULL_HANDLE);
    EXPECT_EQ(KOLTAV_sync_free_handle(nullptr), KOLTAV_OK);
    koltav_sync_handle* h = KOLTAV_sync_get_handle();
    EXPECT_EQ(KOLTAV_sync_set_input_size(h, 0, 20000), KOLTAV_ERR_STREAMS_UNSET);
    EXPECT_EQ(KOLTAV_sync_set_num_stream(h, 1), KOLTAV_ERR_NUM_STREAM);
    EXPECT_EQ(KOLTAV_sync_set_num_stream(h, 5), KOLTAV_ERR_NUM_STREAM);
    EXPECT_EQ(KOLTAV_sync_set_num_stream(h, 2), KOLTAV_OK);
    // The mode is checked before the input sizes, which are unset here as well.
    EXPECT_EQ(KOLTAV_sync_init_handle(h), KOLTAV_ERR_SYNC_MODE);
    EXPECT_EQ(KOLTAV_sync_set_sync_mode(h, 2), KOLTAV_ERR_SYNC_MODE);
    EXPECT_EQ(KOLTAV_sync_set_sync_mode(h, 0), KOLTAV_OK);
    EXPECT_EQ(KOLTAV_sync_init_handle(h), KOLTAV_ERR_INPUT_SIZE_UNSET);
    EXPECT_EQ(KOLTAV_sync_set_input_size(h, 2, 20000), KOLTAV_ERR_STREAM_INDEX);
    EXPECT_EQ(KOLTAV_sync_set_input_size(h, 0, -64), KOLTAV_ERR_FEED_LENGTH);
    EXPECT_EQ(KOLTAV_sync_set_input_size(h, 0, 10176), KOLTAV_ERR_TOO_LITTLE_DATA);
    EXPECT_EQ(KOLTAV_sync_set_search_area(h, 0), KOLTAV_ERR_NULL_POINTER);
    Features f = randomFeatures(1280, 30);
    EXPECT_EQ(KOLTAV_sync_feed_input_data(h, 0, f.data(), 4096), KOLTAV_ERR_NULL_HANDLE);  // not initialised
    ASSERT_EQ(KOLTAV_sync_set_input_size(h, 0, 20480), KOLTAV_OK);
    ASSERT_EQ(KOLTAV_sync_set_input_size(h, 1, 20480), KOLTAV_OK);
    ASSERT_EQ(KOLTAV_sync_init_handle(h), KOLTAV_OK);
    std::int32_t value = 0;
    EXPECT_EQ(KOLTAV_sync_get_feed_size(h, &value), KOLTAV_OK);
    EXPECT_EQ(value, 16384);
    EXPECT_EQ(KOLTAV_sync_get_feed_unit_size(h, &value), KOLTAV_OK);
    EXPECT_EQ(value, 64);
    EXPECT_EQ(KOLTAV_sync_get_num_pair(h, &value), KOLTAV_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(KOLTAV_sync_get_processing_status(h, nullptr), KOLTAV_ERR_NULL_POINTER);
    EXPECT_EQ(KOLTAV_sync_partial_processing_pair(h, 1), KOLTAV_ERR_PAIR_INDEX);
    EXPECT_EQ(KOLTAV_sync_partial_processing_pair(h, 0), KOLTAV_ERR_TOO_LITTLE_DATA);
    EXPECT_EQ(KOLTAV_sync_feed_input_data(h, 0, f.data(), 100), KOLTAV_ERR_FEED_LENGTH);
    EXPECT_EQ(KOLTAV_sync_feed_input_data(h, 0, f.data(), 0), KOLTAV_ERR_FEED_LENGTH);
    EXPECT_EQ(KOLTAV_sync_feed_input_data(h, 2, f.data(), 64), KOLTAV_ERR_STREAM_INDEX);
    EXPECT_EQ(KOLTAV_sync_feed_input_data(h, 0, nullptr, 64), KOLTAV_ERR_NULL_POINTER);
    // 2048 bytes are whole blocks and within the declared 20480, yet too few for the first feed of
    // this stream.
    EXPECT_EQ(KOLTAV_sync_feed_input_data(h, 1, f.data(), 2048), KOLTAV_ERR_TOO_LITTLE_DATA);
    EXPECT_EQ(KOLTAV_sync_feed_input_data(h, 0, f.data(), 16384), KOLTAV_OK);
    EXPECT_EQ(KOLTAV_sync_feed_input_data(h, 0, f.data(), 4096), KOLTAV_OK);
    // 16384 + 4096 has used up the declared 20480 bytes, so one more block is too much.
    EXPECT_EQ(KOLTAV_sync_feed_input_data(h, 0, f.data(), 64), KOLTAV_ERR_OVERFED);
    std::int32_t delays[1];
    double confidences[1];
    // Null scores are refused with a count of 21 but accepted with a count of 1, as the last call
    // shows; null delays are refused with 1 too.
    EXPECT_EQ(KOLTAV_sync_get_result_multi(h, 21, delays, nullptr, confidences), KOLTAV_ERR_NULL_POINTER);
    EXPECT_EQ(KOLTAV_sync_get_result_multi(h, 1, nullptr, nullptr, confidences), KOLTAV_ERR_NULL_POINTER);
    EXPECT_EQ(KOLTAV_sync_get_result_multi(h, 1, delays, nullptr, confidences), KOLTAV_OK);
    KOLTAV_sync_free_handle(h);
}

}  // namespace
