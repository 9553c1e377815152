// The matching half of KOLTAV: bit correlation of feature blocks over all lags, pair by pair,
// computed incrementally as the features arrive.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>

#include "KoltavInternal.h"

namespace {

constexpr int kFrameBytes = 16;
// Four frames of 64 samples form a block of 256 samples, or 32 ms. A block is as wide as one
// frame, 16 bytes, because the four are ORed together.
constexpr int kFramesPerBlock = 4;
// A is processed in groups of 16 blocks, about half a second. Four groups make up one comparison
// window of 64 blocks, about two seconds.
constexpr int kGroupBlocks = 16;
constexpr int kWindowBlocks = 64;
// 16384 bytes are 256 blocks, or 8.192 seconds of sound.
constexpr std::int32_t kFeedSize = 16384;
constexpr std::int32_t kFeedUnit = 64;
// 10240 bytes are 160 blocks, well above the 64 that one window needs.
constexpr std::int32_t kSmallestInput = 10240;
constexpr int kMaxStreams = 4;
constexpr int kMaxPairs = 6;
constexpr int kResultSlots = 20;
constexpr int kSampleRate = 8000;

// ga_stream_id[mode][streams - 2][pair] = (side A, side B).
constexpr std::int32_t ga_stream_id[2][3][kMaxPairs][2] = {
    {
        {{0, 1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}},
        {{0, 1}, {0, 2}, {1, 2}, {-1, -1}, {-1, -1}, {-1, -1}},
        {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}},
    },
    {
        {{0, 1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}},
        {{0, 1}, {0, 2}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}},
        {{0, 1}, {0, 2}, {0, 3}, {-1, -1}, {-1, -1}, {-1, -1}},
    },
};

std::atomic<int> g_forcedAndsumPath{-1};

// One pair of streams. Side 0 = A (the pair's first stream), side 1 = B.
struct Comparer {
    // frames holds the features as they were fed, and blocks holds them ORed together by fours.
    // Only the blocks are compared.
    std::uint8_t* frames[2] = {nullptr, nullptr};
    std::uint8_t* blocks[2] = {nullptr, nullptr};
    std::int32_t frameCount[2] = {0, 0};
    std::int32_t blockCount[2] = {0, 0};
    // For each lag, the sum of the window similarities and how many were added. Both grow with
    // every comparison step, so earlier features need not be compared again.
    float* similaritySums = nullptr;
    std::int32_t* similarityCounts = nullptr;
    std::int32_t similarityLength = 0;
    float samplesPerFrame = 64.0f;
    std::int32_t framesPerBlock = kFramesPerBlock;
    std::int32_t searchWidth = 0;  // samples, 0 = unlimited
    // Row g % 4 holds the and-sums of group g, so the ring keeps just the four groups of the
    // current window.
    std::int32_t* ring = nullptr;  // 4 rows of ringStride
    std::int32_t ringStride = 0;
    // For each window start, one over the square root of the window's bit count.
    float* norm[2] = {nullptr, nullptr};
    std::int32_t blocksCompared[2] = {0, 0};
    std::int32_t comparedEnd[2] = {0, 0};
    // Number of windows whose norm is ready; a comparison must not reach beyond them.
    std::int32_t normCount[2] = {0, 0};
    std::int32_t fedFrames[2] = {0, 0};
    std::uint32_t processorFeatures = 0;
    bool started = false;
    bool vectorAndsum = false;
};

// Also releases a half-built comparer: its pointers start as null, and freeing null does nothing.
void freeComparer(Comparer* c) {
    if (!c) return;
    for (int s = 0; s < 2; ++s) {
        KOLTAV_free(c->frames[s]);
        KOLTAV_free(c->blocks[s]);
        KOLTAV_free(c->norm[s]);
    }
    KOLTAV_free(c->similaritySums);
    KOLTAV_free(c->similarityCounts);
    KOLTAV_free(c->ring);
    c->~Comparer();
    KOLTAV_free(c);
}

[[nodiscard]] KOLTAV_STATUS createComparer(std::int32_t bytesA, std::int32_t bytesB, Comparer** out) {
    *out = nullptr;
    void* memory = KOLTAV_calloc(1, sizeof(Comparer));
    if (!memory) return KOLTAV_ERR_MEMORY;
    auto* c = new (memory) Comparer;
    const std::int32_t bytes[2] = {bytesA, bytesB};
    for (int s = 0; s < 2; ++s) {
        c->frameCount[s] = bytes[s] / kFrameBytes;
        c->blockCount[s] = c->frameCount[s] / kFramesPerBlock;
    }
    // Both sides need at least one full window of 64 blocks, which is 4096 bytes of features.
    if (c->blockCount[0] - (kWindowBlocks - 1) <= 0 || c->blockCount[1] - (kWindowBlocks - 1) <= 0) {
        freeComparer(c);
        return KOLTAV_ERR_FEED_LENGTH;
    }
    bool ok = true;
    for (int s = 0; s < 2; ++s) {
        c->frames[s] =
            static_cast<std::uint8_t*>(KOLTAV_calloc(static_cast<std::size_t>(c->frameCount[s]), kFrameBytes));
        c->blocks[s] =
            static_cast<std::uint8_t*>(KOLTAV_calloc(static_cast<std::size_t>(c->blockCount[s]), kFrameBytes));
        c->norm[s] = static_cast<float*>(
            KOLTAV_calloc(static_cast<std::size_t>(c->blockCount[s] - (kWindowBlocks - 1)), sizeof(float)));
        ok = ok && c->frames[s] && c->blocks[s] && c->norm[s];
    }
    // One slot for each possible shift of one block sequence against the other.
    c->similarityLength = c->blockCount[0] + c->blockCount[1] - 1;
    c->similaritySums =
        static_cast<float*>(KOLTAV_calloc(static_cast<std::size_t>(c->similarityLength), sizeof(float)));
    c->similarityCounts =
        static_cast<std::int32_t*>(KOLTAV_calloc(static_cast<std::size_t>(c->similarityLength), sizeof(std::int32_t)));
    // The kernel writes up to 15 cells beyond the last B block, hence the longer rows.
    c->ringStride = c->blockCount[1] + 15;
    c->ring =
        static_cast<std::int32_t*>(KOLTAV_calloc(4 * static_cast<std::size_t>(c->ringStride), sizeof(std::int32_t)));
    if (!ok || !c->similaritySums || !c->similarityCounts || !c->ring) {
        freeComparer(c);
        return KOLTAV_ERR_MEMORY;
    }
    c->processorFeatures = get_feature_flags_koltav();
    int forced = g_forcedAndsumPath.load();
    bool hasVector = (c->processorFeatures & KOLTAV_CPU_SSE42) && (c->processorFeatures & KOLTAV_CPU_POPCNT);
    // Forcing the vector path still requires a processor that has it; otherwise the table is used.
    c->vectorAndsum = forced < 0 ? hasVector : (forced == 1 && hasVector);
    *out = c;
    return KOLTAV_OK;
}

std::int32_t blockPopcount(const std::uint8_t* block) {
    std::int32_t bits = 0;
    for (int i = 0; i < kFrameBytes; ++i) bits += g_a_popcnt[block[i]];
    return bits;
}

// One norm coefficient per 64-block window, each once the window's last block is there.
void generate_norm_coef_partial(Comparer* c, int side, std::int32_t windows) {
    const std::uint8_t* blocks = c->blocks[side];
    std::int32_t first = c->normCount[side];
    std::int32_t limit = c->blockCount[side] - (kWindowBlocks - 1);
    // Windows beyond the declared input size are left out, which keeps the writes inside the norm
    // array.
    for (std::int32_t i = 0; i < windows && first + i < limit; ++i) {
        std::int32_t start = first + i;
        std::int32_t bits = 0;
        for (int b = 0; b < kWindowBlocks; ++b) bits += blockPopcount(blocks + kFrameBytes * (start + b));
        // A window with 400 bits gets 0.05. The product of two norms turns a common bit count into
        // a cosine similarity, which is 1 for identical windows. An empty window gets 0, which
        // avoids a division by zero and makes its similarity 0.
        c->norm[side][start] = bits == 0 ? 0.0f : static_cast<float>(1.0 / std::sqrt(static_cast<double>(bits)));
    }
    c->normCount[side] = first + windows < limit ? first + windows : limit;
}

[[nodiscard]] KOLTAV_STATUS audio_sync_compare_feed(Comparer* c, int side, const std::uint8_t* data, std::int32_t bytes,
                                                    std::int32_t fedBefore) {
    std::int32_t newFrames = bytes / kFrameBytes;
    std::memcpy(c->frames[side] + static_cast<std::size_t>(fedBefore) * kFrameBytes, data,
                static_cast<std::size_t>(bytes));
    c->fedFrames[side] = fedBefore + newFrames;

    // audio_sync_shrink_feature: OR four frames into one block.
    std::int32_t firstBlock = fedBefore / kFramesPerBlock;
    for (std::int32_t r = 0; r < newFrames / kFramesPerBlock; ++r) {
        std::uint8_t* block = c->blocks[side] + static_cast<std::size_t>(firstBlock + r) * kFrameBytes;
        const std::uint8_t* frame = c->frames[side] + static_cast<std::size_t>(fedBefore + 4 * r) * kFrameBytes;
        for (int i = 0; i < kFrameBytes; ++i) {
            // A lag is marked in the block if one of its four frames had a peak there, which makes
            // the match tolerant of small shifts in time.
            block[i] = frame[i] | frame[i + 16] | frame[i + 32] | frame[i + 48];
        }
    }
    // Until 64 blocks are there no window is complete, so a first feed has to bring at least 4096
    // bytes.
    if (firstBlock + bytes / kFeedUnit < kWindowBlocks) return KOLTAV_ERR_TOO_LITTLE_DATA;
    // Later feeds also complete windows that began in earlier data. A first feed of 256 blocks
    // completes 256 - 63 = 193 windows, and another 256 blocks complete 256 more.
    std::int32_t n = bytes / kFeedUnit + (fedBefore == 0 ? 0 : kWindowBlocks - 1);
    generate_norm_coef_partial(c, side, n - (kWindowBlocks - 1));
    return KOLTAV_OK;
}

// Converts the search width from samples to whole blocks, rounding down: 80000 samples are 312
// blocks. The result 0 means no limit to the callers.
std::int32_t widthInBlocks(const Comparer* c) {
    if (c->searchWidth <= 0) return 0;
    return static_cast<std::int32_t>(std::floor(c->searchWidth / (c->framesPerBlock * c->samplesPerFrame)));
}

// And-sum of group g over B blocks [j0, j1) into ring row g mod 4.
void andsumGroup(Comparer* c, std::int32_t g, std::int32_t j0, std::int32_t j1, std::int32_t w) {
    std::int32_t* row = c->ring + static_cast<std::size_t>(g % 4) * c->ringStride;
    // Clear what this group writes and what the similarity reads back from it.
    std::int32_t clearFrom = j0, clearTo = j1 + 15;
    if (w > 0) {
        // Rows are reused every fourth group and the kernel only adds, so old counts must go
        // first. The cleared band covers lags -w to +w around the group's last block, 16 * g + 15.
        // The kernel stops at w - 1, but the similarity also reads lag +w and must find 0 there.
        clearFrom = std::max(clearFrom, 16 * g + 15 - w);
        clearTo = std::min(clearTo, 16 * g + 16 + w);
    }
    clearFrom = std::max(clearFrom, 0);
    clearTo = std::min(clearTo, c->ringStride);
    if (clearTo > clearFrom) {
        std::memset(row + clearFrom, 0, sizeof(std::int32_t) * static_cast<std::size_t>(clearTo - clearFrom));
    }
    if (c->vectorAndsum) {
        calc_andsum_partial_sse(c->blocks[0], kGroupBlocks * g, c->blocks[1], j0, j1, w, row);
    } else {
        calc_andsum_partial(c->blocks[0], kGroupBlocks * g, c->blocks[1], j0, j1, w, row);
    }
}

// Similarity of the A window ending with group g against every B window ending at m in [m0, m1).
void calc_similarity_partial(Comparer* c, std::int32_t g, std::int32_t m0, std::int32_t m1, std::int32_t w) {
    std::int32_t last = kGroupBlocks * g + 15;
    std::int32_t m = m0;
    if (w > 0 && last - w > m) m = last - w;
    // The window starts three groups back: group 3 ends at block 63 and its window starts at block
    // 0. Callers must therefore pass g of at least 3.
    const float normA = c->norm[0][kGroupBlocks * (g - 3)];
    for (; m < m1; ++m) {
        std::int32_t lag = m - last;
        // The lag grows with m, so nothing after the first one beyond the limit can qualify.
        if (w > 0 && lag > w) break;
        std::int32_t sum = 0;
        for (int t = 0; t < 4; ++t) {
            // Going back one group in A means going back 16 blocks in B as well, so the four cells
            // share one lag. Their sum is the number of common bits over all 64 block pairs.
            std::int32_t index = m - 16 * t;
            if (index < 0) continue;
            sum += c->ring[static_cast<std::size_t>((g - t) & 3) * c->ringStride + index];
        }
        float similarity = sum == 0 ? 0.0f : static_cast<float>(sum) * normA * c->norm[1][m - (kWindowBlocks - 1)];
        // Moves the lag to a non-negative index: with 1000 blocks in A, lag 0 is at k = 936 and
        // lag -936, the smallest possible, at k = 0. pick_up_result_partial reverses this to get
        // the delay.
        std::int32_t k = lag - kWindowBlocks + c->blockCount[0];
        c->similaritySums[k] += similarity;
        c->similarityCounts[k] += 1;
    }
}

// Compares A blocks up to a1 with B blocks up to b1, leaving out windows handled before. One call
// can extend A or B but not both: either a0 or b0 must be 0. The similarities are added to running
// sums, so passing the same range twice would count it twice.
[[nodiscard]] KOLTAV_STATUS audio_sync_compare_features_partial(Comparer* c, std::int32_t a0, std::int32_t a1,
                                                                std::int32_t b0, std::int32_t b1) {
    if (a1 < kWindowBlocks || b1 < kWindowBlocks || c->normCount[0] < a1 - (kWindowBlocks - 1) ||
        c->normCount[1] < b1 - (kWindowBlocks - 1)) {
        return KOLTAV_ERR_BOUNDS;
    }
    const std::int32_t w = widthInBlocks(c);
    const std::int32_t groups = a1 / kGroupBlocks;
    if (a0 == 0 && b0 == 0) {
        for (std::int32_t g = 0; g < groups; ++g) {
            andsumGroup(c, g, 0, b1, w);
            // Groups 0 to 2 only fill the ring; the first complete window of A ends with group 3.
            if (g >= 3) calc_similarity_partial(c, g, kWindowBlocks - 1, b1, w);
        }
    } else if (a0 == 0 && b0 > 0) {
        if (b0 < kWindowBlocks - 1) return KOLTAV_ERR_BOUNDS;
        for (std::int32_t g = 0; g < groups; ++g) {
            // New windows reach back 63 blocks into B data seen before, so the and-sums start
            // there. The check above keeps this start from becoming negative.
            andsumGroup(c, g, b0 - (kWindowBlocks - 1), b1, w);
            if (g >= 3) calc_similarity_partial(c, g, b0, b1, w);
        }
    } else if (a0 > 0 && b0 == 0) {
        if (a0 % kGroupBlocks != 0 || a0 < 48) return KOLTAV_ERR_BOUNDS;
        // The ring may hold rows of other groups or of a shorter B range by now, so the three
        // groups before the new ones are summed again. With a0 = 256 the loop starts at group 13,
        // and similarities are added from group 16 on.
        for (std::int32_t g = a0 / kGroupBlocks - 3; g < groups; ++g) {
            andsumGroup(c, g, 0, b1, w);
            if (g >= a0 / kGroupBlocks) calc_similarity_partial(c, g, kWindowBlocks - 1, b1, w);
        }
    } else {
        return KOLTAV_ERR_BOUNDS;
    }
    return KOLTAV_OK;
}

struct PairResult {
    std::int32_t delay = 0;
    float score = 0.0f;
};

PairResult pick_up_result_partial(const Comparer* c) {
    PairResult result;
    // The number of lags at which at least one full window of A can meet one of B.
    const std::int32_t lags = c->blockCount[0] + c->blockCount[1] - 127;
    if (lags < 1) {
        result.delay = 256 * (c->blockCount[0] - kWindowBlocks);
        return result;
    }
    const float* sums = c->similaritySums;
    const std::int32_t* counts = c->similarityCounts;
    auto mean = [&](std::int32_t k) { return counts[k] == 0 ? 0.0f : sums[k] / static_cast<float>(counts[k]); };

    std::int32_t most = 0;
    for (std::int32_t k = 0; k < lags; ++k) most = std::max(most, counts[k]);
    // A lag compared n times spans n + 3 groups of A, hence the added 3. If the most compared lag
    // has 97 entries, the threshold is 40, and a lag needs at least 37 entries. This keeps lags
    // with little overlap from winning by chance.
    const double threshold = (most + 3) * 0.4;
    // 60 seconds are 1875 blocks or, rounded down, 117 groups. A lag therefore needs at least 114
    // entries for the long-overlap passes.
    const std::int32_t longOverlap =
        static_cast<std::int32_t>(std::floor((60.0f / (256.0f / static_cast<float>(kSampleRate))) * 0.0625f));

    // Pass 1: the best lag among those compared (nearly) as often as the most compared one.
    std::int32_t best1 = 0, hits = 0;
    float s1 = 0.0f;
    for (std::int32_t k = 0; k < lags; ++k) {
        float v = (counts[k] + 3 >= threshold && counts[k] != 0) ? mean(k) : 0.0f;
        // The strict comparison keeps the lowest index when means are equal.
        if (v > s1) {
            s1 = v;
            best1 = k;
        }
        // Counts the lags with a noticeable similarity; with fewer than 121 of them the result is
        // given the score 0.
        if (static_cast<double>(v) > 0.01) ++hits;
    }
    // Pass 2: the runner-up at least six lags away.
    float r1 = 0.0f;
    for (std::int32_t k = 0; k < lags; ++k) {
        if (counts[k] >= 4 && (k < best1 - 5 || k > best1 + 5) && counts[k] + 3 >= threshold) {
            r1 = std::max(r1, mean(k));
        }
    }
    // Passes 3 and 4: the same over lags with at least 60 s of overlap.
    std::int32_t best3 = 0;
    float s3 = 0.0f;
    for (std::int32_t k = 0; k < lags; ++k) {
        float u = (counts[k] + 3 >= longOverlap && counts[k] != 0) ? mean(k) : 0.0f;
        if (u > s3) {
            s3 = u;
            best3 = k;
        }
    }
    float r3 = 0.0f;
    std::int32_t position = 0;
    for (std::int32_t k = 0; k < lags; ++k) {
        if (counts[k] >= 4 && counts[k] + 3 >= longOverlap && (k < position - 5 || k > position + 5) && mean(k) > r3) {
            r3 = mean(k);
            position = k;
        }
    }

    std::int32_t best = best1;
    float peak = s1, runnerUp = r1;
    // The long-overlap answer wins only if its peak stands out clearly more. With ratios of 1.2
    // and 2.0, 1.2 is below 2.0 * 0.8 = 1.6, so it takes over, and its score is reported as 1.6.
    // The tests against zero protect the divisions.
    if (r1 != 0.0f && r3 != 0.0f &&
        static_cast<double>(s1) / static_cast<double>(r1) < (static_cast<double>(s3) / static_cast<double>(r3)) * 0.8) {
        best = best3;
        peak = s3 * 0.8f;
        runnerUp = r3;
    }
    // The score says how far the peak rises above its runner-up: 1.1 means ten percent higher.
    // Without a runner-up there is nothing to measure against, and the score is 0.
    result.score = (hits < 121 || runnerUp == 0.0f) ? 0.0f : peak / runnerUp;
    // The delay is the negated lag in samples. With 1000 blocks in A, k = 946 is lag +10 and gives
    // 256 * (936 - 946) = -2560.
    result.delay = 256 * (c->blockCount[0] - kWindowBlocks - best);
    return result;
}

// Compares only what was fed since the last call, then evaluates the sums of everything so far.
// Each pair of windows must be counted exactly once, which the progress marks in the comparer
// ensure.
[[nodiscard]] KOLTAV_STATUS audio_sync_find_best_path_partial(Comparer* c, PairResult* result) {
    const std::int32_t fedA = c->fedFrames[0], fedB = c->fedFrames[1];
    if (fedA < 256 || fedB < 256) return KOLTAV_ERR_TOO_LITTLE_DATA;
    // A is compared in whole groups only; a final partial group of A is never compared.
    const std::int32_t boundA = fedA / 64 * kGroupBlocks;
    // B has no group restriction: 1000 fed frames give 250 usable blocks in B but only 240 in A.
    const std::int32_t blocksB = fedB / kFramesPerBlock;
    KOLTAV_STATUS status = KOLTAV_OK;
    if (!c->started) {
        status = audio_sync_compare_features_partial(c, 0, boundA, 0, blocksB);
        if (status != KOLTAV_OK) return status;
        c->started = true;
        c->comparedEnd[0] = boundA;
        c->comparedEnd[1] = blocksB;
        c->blocksCompared[0] = boundA;
        c->blocksCompared[1] = blocksB;
    } else {
        if (c->blocksCompared[1] < blocksB) {
            // New B is compared with the old part of A first, and the new part of A then meets the
            // whole of B. If both grow from 256 to 512 blocks, this step covers A 0..255 with the
            // new B, and the next covers A 256..511 with B 0..511, without overlap.
            status = audio_sync_compare_features_partial(c, 0, c->comparedEnd[0], c->blocksCompared[1], blocksB);
            if (status != KOLTAV_OK) return status;
            // Recorded at once, so that a failure in the A step below does not make a later call
            // repeat this one.
            c->blocksCompared[1] = blocksB;
            c->comparedEnd[1] = blocksB;
        }
        // A progress counts whole groups, so feeds that end inside a group are picked up once the
        // group is complete instead of leaving a comparison bound that is not a group boundary.
        if (c->blocksCompared[0] < boundA) {
            status = audio_sync_compare_features_partial(c, c->blocksCompared[0], boundA, 0, blocksB);
            if (status != KOLTAV_OK) return status;
            c->comparedEnd[0] = boundA;
            c->blocksCompared[0] = boundA;
        }
    }
    *result = pick_up_result_partial(c);
    return KOLTAV_OK;
}

}  // namespace

// State of one matching run. The stream count must be set before the input sizes, and count, mode
// and sizes before KOLTAV_sync_init_handle, which builds one comparer per pair. After that, feeds
// and KOLTAV_sync_partial_processing_pair alternate until the status reports done, and the results
// are read last.
struct koltav_sync_handle {
    Comparer* comparers[kMaxPairs] = {};
    // The search writes its single answer to slot 0, and the combination reads only that slot.
    std::int32_t delays[kMaxPairs][kResultSlots] = {};
    std::int32_t searchArea = 0;
    float scores[kMaxPairs][kResultSlots] = {};
    std::int32_t done[kMaxPairs] = {};
    std::int32_t resultCounts[kMaxPairs] = {};
    std::int32_t streams = 0;
    std::int32_t pairs = 0;
    std::int32_t inputSizes[kMaxStreams] = {};
    // Counted per stream, since one stream can belong to several pairs.
    std::int32_t fedFrames[kMaxStreams] = {};
    // -1 means not chosen yet, and init refuses it.
    std::int32_t mode = -1;
    std::int32_t force = 0;
};

void koltav_sync_force_andsum_path(int path) { g_forcedAndsumPath.store(path); }

koltav_sync_handle* KOLTAV_sync_get_handle() {
    void* memory = KOLTAV_calloc(1, sizeof(koltav_sync_handle));
    if (!memory) return nullptr;
    return new (memory) koltav_sync_handle;
}

KOLTAV_STATUS KOLTAV_sync_set_num_stream(koltav_sync_handle* h, std::int32_t streams) {
    if (!h) return KOLTAV_ERR_NULL_HANDLE;
    if (streams < 2 || streams > kMaxStreams) return KOLTAV_ERR_NUM_STREAM;
    h->streams = streams;
    return KOLTAV_OK;
}

KOLTAV_STATUS KOLTAV_sync_set_sync_mode(koltav_sync_handle* h, std::int32_t mode) {
    if (!h) return KOLTAV_ERR_NULL_HANDLE;
    if (mode != 0 && mode != 1) return KOLTAV_ERR_SYNC_MODE;
    h->mode = mode;
    return KOLTAV_OK;
}

KOLTAV_STATUS KOLTAV_sync_set_input_size(koltav_sync_handle* h, std::int32_t stream, std::int32_t bytes) {
    if (!h) return KOLTAV_ERR_NULL_HANDLE;
    if (h->streams < 2) return KOLTAV_ERR_STREAMS_UNSET;
    if (stream < 0 || stream >= h->streams) return KOLTAV_ERR_STREAM_INDEX;
    if (bytes < 0) return KOLTAV_ERR_FEED_LENGTH;
    if (bytes < kSmallestInput) return KOLTAV_ERR_TOO_LITTLE_DATA;
    h->inputSizes[stream] = bytes;
    return KOLTAV_OK;
}

KOLTAV_STATUS KOLTAV_sync_set_search_area(koltav_sync_handle* h, std::int64_t samples) {
    if (!h) return KOLTAV_ERR_NULL_HANDLE;
    if (samples < 1) return KOLTAV_ERR_NULL_POINTER;
    // Wider than any stream can be is the same as unlimited; keep it representable.
    constexpr std::int64_t widest = std::numeric_limits<std::int32_t>::max();
    h->searchArea = static_cast<std::int32_t>(samples > widest ? widest : samples);
    return KOLTAV_OK;
}

KOLTAV_STATUS KOLTAV_sync_init_handle(koltav_sync_handle* h) {
    if (!h) return KOLTAV_ERR_NULL_HANDLE;
    if (h->streams < 2 || h->streams > kMaxStreams) return KOLTAV_ERR_NUM_STREAM;
    if (h->mode != 0 && h->mode != 1) return KOLTAV_ERR_SYNC_MODE;
    for (int s = 0; s < h->streams; ++s) {
        if (h->inputSizes[s] == 0) return KOLTAV_ERR_INPUT_SIZE_UNSET;
    }
    // A repeated init starts over: the old comparers and the sums in them are dropped. If creating
    // one fails further down, those already made stay in the handle until the next init or the
    // free function releases them.
    for (Comparer*& c : h->comparers) {
        freeComparer(c);
        c = nullptr;
    }
    // Four streams give 6 pairs in mode 0 and 3 pairs in mode 1.
    h->pairs = h->mode == 0 ? h->streams * (h->streams - 1) / 2 : h->streams - 1;
    for (int p = 0; p < h->pairs; ++p) {
        const std::int32_t* ids = ga_stream_id[h->mode][h->streams - 2][p];
        if (ids[0] < 0 || ids[1] < 0) return KOLTAV_ERR_STREAM_INDEX;
        KOLTAV_STATUS status = createComparer(h->inputSizes[ids[0]], h->inputSizes[ids[1]], &h->comparers[p]);
        if (status != KOLTAV_OK) return status;
        h->comparers[p]->searchWidth = h->searchArea;
        h->done[p] = 0;
        h->resultCounts[p] = 0;
    }
    for (std::int32_t& fed : h->fedFrames) fed = 0;
    return KOLTAV_OK;
}

KOLTAV_STATUS KOLTAV_sync_get_feed_size(koltav_sync_handle* h, std::int32_t* bytes) {
    if (!h) return KOLTAV_ERR_NULL_HANDLE;
    if (!bytes) return KOLTAV_ERR_NULL_POINTER;
    *bytes = kFeedSize;
    return KOLTAV_OK;
}

KOLTAV_STATUS KOLTAV_sync_get_feed_unit_size(koltav_sync_handle* h, std::int32_t* bytes) {
    if (!h) return KOLTAV_ERR_NULL_HANDLE;
    if (!bytes) return KOLTAV_ERR_NULL_POINTER;
    *bytes = kFeedUnit;
    return KOLTAV_OK;
}

KOLTAV_STATUS KOLTAV_sync_get_num_pair(koltav_sync_handle* h, std::int32_t* pairs) {
    if (!h) return KOLTAV_ERR_NULL_HANDLE;
    if (!pairs) return KOLTAV_ERR_NULL_POINTER;
    *pairs = h->pairs;
    return KOLTAV_OK;
}

KOLTAV_STATUS KOLTAV_sync_feed_input_data(koltav_sync_handle* h, std::int32_t stream, const std::uint8_t* data,
                                          std::int32_t bytes) {
    if (!h) return KOLTAV_ERR_NULL_HANDLE;
    if (stream < 0 || stream >= h->streams) return KOLTAV_ERR_STREAM_INDEX;
    if (!data) return KOLTAV_ERR_NULL_POINTER;
    if (bytes <= 0 || bytes % kFeedUnit != 0) return KOLTAV_ERR_FEED_LENGTH;
    // Feeding before a successful init ends here, because there are no comparers to take the data.
    if (h->pairs <= 0 || !h->comparers[0]) return KOLTAV_ERR_NULL_HANDLE;
    const std::int32_t fedBefore = h->fedFrames[stream];
    h->fedFrames[stream] = fedBefore + bytes / kFrameBytes;
    // Checked before anything is copied, because the comparers' buffers are sized by the declared
    // input size.
    if (h->fedFrames[stream] > h->inputSizes[stream] / kFrameBytes) return KOLTAV_ERR_OVERFED;
    // Each pair keeps its own copy of the features. With four streams in mode 0, stream 0 goes to
    // pairs 0, 1 and 2, all at the same offset fedBefore.
    for (int p = 0; p < h->pairs; ++p) {
        const std::int32_t* ids = ga_stream_id[h->mode][h->streams - 2][p];
        for (int side = 0; side < 2; ++side) {
            if (ids[side] != stream) continue;
            if (!h->comparers[p]) return KOLTAV_ERR_NULL_HANDLE;
            KOLTAV_STATUS status = audio_sync_compare_feed(h->comparers[p], side, data, bytes, fedBefore);
            if (status != KOLTAV_OK) return status;
        }
    }
    return KOLTAV_OK;
}

KOLTAV_STATUS KOLTAV_sync_partial_processing_pair(koltav_sync_handle* h, std::int32_t pair) {
    if (!h) return KOLTAV_ERR_NULL_HANDLE;
    if (pair < 0 || pair >= h->pairs) return KOLTAV_ERR_PAIR_INDEX;
    Comparer* c = h->comparers[pair];
    if (!c) return KOLTAV_ERR_NULL_HANDLE;
    // A finished pair keeps its result, and the call still succeeds, so callers can go on looping
    // over every pair.
    if (h->done[pair] && !h->force) return KOLTAV_OK;
    // Taken over again on each call, so a search area changed after init applies to the
    // comparisons still to come.
    c->searchWidth = h->searchArea;
    PairResult result;
    KOLTAV_STATUS status = audio_sync_find_best_path_partial(c, &result);
    if (status != KOLTAV_OK) return status;
    h->delays[pair][0] = result.delay;
    h->scores[pair][0] = result.score;
    h->resultCounts[pair] = 1;
    bool sufficient[2];
    for (int side = 0; side < 2; ++side) {
        float seconds = static_cast<float>(c->fedFrames[side]) * c->samplesPerFrame / static_cast<float>(kSampleRate);
        // A side has enough data when fewer than 64 frames, one group, are still to come, or when
        // more than 60 seconds were fed. 7500 frames are exactly 60 seconds and do not suffice
        // yet.
        sufficient[side] = c->frameCount[side] - c->fedFrames[side] < 64 || seconds > 60.0f;
    }
    // Both sides must have enough data and the peak must clearly beat its runner-up; otherwise the
    // pair stays open for further feeds.
    if (sufficient[0] && sufficient[1] && static_cast<double>(result.score) > 1.1) h->done[pair] = 1;
    return KOLTAV_OK;
}

KOLTAV_STATUS KOLTAV_sync_set_force(koltav_sync_handle* h, std::int32_t force) {
    if (!h) return KOLTAV_ERR_NULL_HANDLE;
    h->force = force != 0 ? 1 : 0;
    return KOLTAV_OK;
}

KOLTAV_STATUS KOLTAV_sync_get_processing_status(koltav_sync_handle* h, std::int32_t* done) {
    if (!h) return KOLTAV_ERR_NULL_HANDLE;
    if (!done) return KOLTAV_ERR_NULL_POINTER;
    // With force set the status never becomes done, so the caller has to stop when its data ends.
    std::int32_t all = h->force ? 0 : 1;
    for (int p = 0; p < h->pairs; ++p) {
        if (!h->done[p]) all = 0;
    }
    *done = h->pairs > 0 ? all : 0;
    return KOLTAV_OK;
}

KOLTAV_STATUS KOLTAV_sync_get_result_multi(koltav_sync_handle* h, std::int32_t count, std::int32_t* delays,
                                           double* scores, double* confidences) {
    if (!h) return KOLTAV_ERR_NULL_HANDLE;
    if (!delays || !confidences || count > kResultSlots) return KOLTAV_ERR_NULL_POINTER;
    if (h->streams < 2 || h->streams > kMaxStreams) return KOLTAV_ERR_SYNC_MODE;
    auto d = [&](int p) { return h->delays[p][0]; };
    auto s = [&](int p) { return static_cast<double>(h->scores[p][0]); };
    auto put = [&](int t, std::int32_t delay, double score) {
        delays[t - 1] = delay;
        if (scores) scores[t - 1] = score;
        confidences[t - 1] = -1.0;
    };
    if (h->streams == 2) {
        put(1, d(0), s(0));
        return KOLTAV_OK;
    }
    if (h->mode == 1) {
        // In mode 1 pair t - 1 is stream 0 against stream t, so its result is already the answer.
        for (int t = 1; t < h->streams; ++t) put(t, d(t - 1), s(t - 1));
        return KOLTAV_OK;
    }
    if (h->mode != 0) return h->streams == 3 ? KOLTAV_ERR_BOUNDS : KOLTAV_ERR_NUM_STREAM;

    // Delays add along chains of pairs; a chain is as sure as its least sure pair. The running
    // minima are shared by all streams of the call.
    double m[4] = {100.0, 100.0, 100.0, 100.0};
    struct Best {
        std::int32_t delay = 0;
        double score = 0.0;
        // A candidate must beat the current score, so on a tie the one offered first stays, and a
        // score of 0 never replaces the initial delay of 0.
        void offer(std::int32_t candidateDelay, double candidateScore) {
            if (candidateScore > score) {
                delay = candidateDelay;
                score = candidateScore;
            }
        }
    };
    // Lowers the running minimum i by the given scores and returns it, so what a candidate is
    // offered at also depends on earlier calls with the same i.
    auto lower = [&](int i, std::initializer_list<double> values) {
        for (double v : values) m[i] = std::min(m[i], v);
        return m[i];
    };
    if (h->streams == 3) {
        Best one, two;
        if (s(0) > 0) one.offer(d(0), lower(0, {s(0)}));
        // Pairs 0, 1 and 2 are streams (0,1), (0,2) and (1,2). Stream 1 is also reached through
        // stream 2: delays of 5120 for (0,2) and 2048 for (1,2) give 3072.
        if (s(1) > 0 && s(2) != 0) one.offer(d(1) - d(2), lower(1, {s(1), s(2)}));
        // m[0] may already hold the score of pair 0: with s(0) = 1.5 and s(1) = 2.0 the direct
        // delay is offered at 1.5.
        if (s(1) > 0) two.offer(d(1), lower(0, {s(1)}));
        if (s(0) > 0 && s(2) != 0) two.offer(d(0) + d(2), lower(1, {s(0), s(2)}));
        put(1, one.delay, one.score);
        put(2, two.delay, two.score);
        return KOLTAV_OK;
    }
    Best one, two, three;
    // With four streams, pairs 0 to 5 are (0,1), (0,2), (0,3), (1,2), (1,3) and (2,3). A direct
    // pair is offered at its own score, without the running minima.
    if (s(0) > 0) one.offer(d(0), s(0));
    if (s(1) > 0 && s(3) > 0) one.offer(d(1) - d(3), lower(1, {s(1), s(3)}));
    if (s(2) > 0 && s(4) > 0) one.offer(d(2) - d(4), lower(2, {s(2), s(4)}));
    // A chain of three pairs, 0 to 2 to 3 to 1. The last step runs against the direction of pair
    // (1,3), so its delay is subtracted.
    if (s(1) > 0 && s(5) > 0 && s(4) > 0) one.offer(d(1) + d(5) - d(4), lower(3, {s(1), s(5), s(4)}));
    if (s(1) > 0) two.offer(d(1), s(1));
    if (s(0) > 0 && s(3) > 0) two.offer(d(0) + d(3), lower(1, {s(0), s(3)}));
    if (s(2) > 0 && s(5) > 0) two.offer(d(2) - d(5), lower(2, {s(2), s(5)}));
    if (s(0) > 0 && s(4) > 0 && s(5) > 0) two.offer(d(0) + d(4) - d(5), lower(3, {s(0), s(4), s(5)}));
    if (s(2) > 0) three.offer(d(2), s(2));
    if (s(0) > 0 && s(4) > 0) three.offer(d(0) + d(4), lower(1, {s(0), s(4)}));
    if (s(1) > 0 && s(5) > 0) three.offer(d(1) + d(5), lower(2, {s(1), s(5)}));
    // All three pairs, (0,1), (1,2) and (2,3), are walked forwards, so their delays simply add up.
    if (s(0) > 0 && s(3) > 0 && s(5) > 0) three.offer(d(0) + d(3) + d(5), lower(3, {s(0), s(3), s(5)}));
    // A stream that no chain reached gets delay 0 with score 0, so the score has to be looked at
    // before the delay is used.
    put(1, one.delay, one.score);
    put(2, two.delay, two.score);
    put(3, three.delay, three.score);
    return KOLTAV_OK;
}

KOLTAV_STATUS KOLTAV_sync_free_handle(koltav_sync_handle* h) {
    if (!h) return KOLTAV_OK;
    for (Comparer* c : h->comparers) freeComparer(c);
    h->~koltav_sync_handle();
    KOLTAV_free(h);
    return KOLTAV_OK;
}

// Needs an initialised handle, because the pair index is checked against the pairs set up there.
// It does not mark the pair as done.
KOLTAV_STATUS koltav_sync_set_pair_result(koltav_sync_handle* h, std::int32_t pair, std::int32_t delay, float score) {
    if (!h) return KOLTAV_ERR_NULL_HANDLE;
    if (pair < 0 || pair >= h->pairs) return KOLTAV_ERR_PAIR_INDEX;
    h->delays[pair][0] = delay;
    h->scores[pair][0] = score;
    h->resultCounts[pair] = 1;
    return KOLTAV_OK;
}
