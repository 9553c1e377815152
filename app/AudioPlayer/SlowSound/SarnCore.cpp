/*
 * Changes the speed of multichannel audio while keeping its pitch, by dropping or repeating whole
 * pitch periods. speed_control stores each channel in a ring, derives a filtered, decimated mono
 * signal for the pitch search, and then lets proc or equalStep work until a frame is full or input
 * runs short. Starting a cycle cross-fades periods inside the ring and sets an interval from done
 * to L; the copy steps move that interval into the output frame, and buf_shift releases what was
 * consumed. sarn_init_core must succeed first, and the caller has to clear frameReady before
 * another frame is built.
 */
#include "SarnCore.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "SarnplusLowpass.h"

namespace sarnplus {

namespace {

// Largest frame size accepted; keeps every size computation far inside int.
constexpr int kMaxFrameSize = 1 << 22;

// Ring index of the position `offset` samples ahead of base.
inline int ringIndex(const SarnCore& c, int offset) {
    int index = c.base + offset;
    index %= c.ringLength;
    if (index < 0) index += c.ringLength;
    return index;
}

// Copies count samples of every channel from ring positions base + from ... into the output frame at outPos.
void copyToOutput(SarnCore& c, int from, int count) {
    if (count <= 0) return;
    const int start = ringIndex(c, from);
    const int first = std::min(count, c.ringLength - start);
    for (int ch = 0; ch < c.channels; ++ch) {
        const float* ring = c.ring(ch);
        float* out = c.outputOf(ch) + c.outPos;
        std::memcpy(out, ring + start, sizeof(float) * static_cast<size_t>(first));
        if (first < count) std::memcpy(out + first, ring, sizeof(float) * static_cast<size_t>(count - first));
    }
}

void gather(SarnCore& c, int ch, int from, int count, float* dst) {
    const float* ring = c.ring(ch);
    const int start = ringIndex(c, from);
    const int first = std::min(count, c.ringLength - start);
    std::memcpy(dst, ring + start, sizeof(float) * static_cast<size_t>(first));
    if (first < count) std::memcpy(dst + first, ring, sizeof(float) * static_cast<size_t>(count - first));
}

// Cross-faded periods go back into the ring, so the copy steps emit them like ordinary input. The
// decimated signal is not touched, so later pitch searches still see the original sound.
void scatter(SarnCore& c, int ch, int from, int count, const float* src) {
    float* ring = c.ring(ch);
    const int start = ringIndex(c, from);
    const int first = std::min(count, c.ringLength - start);
    std::memcpy(ring + start, src, sizeof(float) * static_cast<size_t>(first));
    if (first < count) std::memcpy(ring, src + first, sizeof(float) * static_cast<size_t>(count - first));
}

// The copy steps. Between the two halves of a slow-down cycle the read position stays put, because
// the period just emitted is emitted once more (cross-faded) in the second half.
void copyStepC(SarnCore& c) {
    const int count = c.L - c.done;
    copyToOutput(c, c.done, count);
    c.outPos += count;
    c.done = c.L;
    if (c.slowPhase == 0) buf_shift(c, c.L);
}

void copyStepB(SarnCore& c) {
    // The input ends inside the interval. Everything buffered is emitted and done stays at fill,
    // so the next block continues at exactly that sample.
    const int count = c.fill - c.done;
    copyToOutput(c, c.done, count);
    c.outPos += count;
    c.done = c.fill;
    c.frameReady = 0;
    if (c.slowPhase == 0) buf_shift(c, std::min(c.fill, std::max(c.L, 0)));
}

void copyStepA(SarnCore& c) {
    const int room = c.frameSize - c.outPos;
    copyToOutput(c, c.done, room);
    c.done += room;
    c.outPos = 0;
    c.frameReady = 1;
    // Only emitted samples may be released. The shift is a multiple of d, so a remainder stays in
    // done: with d = 4 and done = 1027, 1024 samples go and done becomes 3.
    if (c.slowPhase == 0) buf_shift(c, std::min(std::max(c.L, 0), c.done));
}

int roundedInterval(SarnCore& c, double samples) {
    const double wanted = samples + c.intervalCarry;
    // Rounds to the nearest multiple of d and keeps the error for the next interval. With d = 4, a
    // wish of 13 gives 12 and carries 1; the next 13 counts as 14, gives 16 and carries -2.
    const int interval = c.d * static_cast<int>(std::floor(wanted / c.d + 0.5));
    c.intervalCarry = wanted - interval;
    return interval;
}

// Speeding up: drop one pitch period by cross-fading it into the next, then copy unchanged input
// so that each cycle consumes L and emits L - T.
int procSubFast(SarnCore& c, float r) {
    // The pitch search and the cross-fade read up to two of the longest periods. Returning here is
    // harmless: done equals L, so the next call copies nothing and tries again.
    if (c.fill < 2 * c.maxPeriod) {
        c.frameReady = 0;
        return 0;
    }
    c.T = pitch_extraction(c);
    // At r = 2 this gives L = 2T: two periods are consumed and one is emitted. At r = 1.5 it gives
    // 3T consumed and 2T emitted.
    c.L = roundedInterval(c, c.T * (static_cast<double>(r) / (r - 1.0)));
    c.done = c.T;
    for (int ch = 0; ch < c.channels; ++ch) {
        gather(c, ch, 0, c.T, c.scratchA);
        gather(c, ch, c.T, c.T, c.scratchB);
        // The first period fades out while the second fades in. The result begins like the sound
        // that followed the previous output and ends like the second period, so both joins are
        // smooth.
        overlap_add(c.scratchB, c.scratchA, c.scratchB, c.T);
        scatter(c, ch, c.T, c.T, c.scratchB);
    }
    return 1;
}

// Slowing down, in two halves: first emit one period as it is, then replace it by a cross-fade of the
// following period into it and emit from there, so that each cycle consumes L and emits T + L.
int procSubSlow(SarnCore& c, float r) {
    if (c.fill < 2 * c.maxPeriod) {
        c.frameReady = 0;
        return 0;
    }
    if (c.slowPhase == 0) {
        // The second half must use the rate this cycle began with, even if the caller changes r in
        // between; otherwise its interval would not match the period already emitted.
        c.savedRate = r;
        c.T = pitch_extraction(c);
        c.done = 0;
        c.L = c.T;
        c.slowPhase = 1;
        return 1;
    }
    const double rate = c.savedRate;
    for (int ch = 0; ch < c.channels; ++ch) {
        gather(c, ch, 0, c.T, c.scratchA);
        gather(c, ch, c.T, c.T, c.scratchB);
        // Here the roles are reversed: the following period fades out and the first fades in. The
        // result starts where the period just emitted left off and ends leading into sample T once
        // more.
        overlap_add(c.scratchA, c.scratchB, c.scratchA, c.T);
        scatter(c, ch, 0, c.T, c.scratchA);
    }
    c.done = 0;
    // At rate 0.5 this gives L = T, so the cycle emits 2T for T consumed. At 0.25 it gives T / 3,
    // so 4T / 3 are emitted for T / 3.
    c.L = roundedInterval(c, c.T * (rate / (1.0 - rate)));
    c.slowPhase = 0;
    return 1;
}

int proc(SarnCore& c, float r) {
    // Chooses the copy step by what ends first: the interval, the buffered input or the output
    // frame. Only a finished interval that leaves room in the frame starts new work and can return
    // 1; the other cases return 0.
    const int room = c.frameSize - c.outPos;
    if (c.fill >= c.L) {
        if (c.L - c.done < room) {
            copyStepC(c);
            // With slowPhase 0 the old cycle is complete, so whatever is placed from outPos on
            // belongs to the new rate. The second half of a slow cycle still counts as old
            // material.
            if (c.pending && c.changePos == -1 && c.slowPhase == 0) c.changePos = c.outPos;
            if (r > 1.0f && c.slowPhase == 0) return procSubFast(c, r);
            return procSubSlow(c, r);
        }
        copyStepA(c);
        return 0;
    }
    if (c.fill - c.done < room) {
        copyStepB(c);
        return 0;
    }
    copyStepA(c);
    return 0;
}

void equalStep(SarnCore& c) {
    if (c.pending && c.changePos == -1) c.changePos = c.outPos;
    // At rate 1 all buffered input becomes one interval, replacing what was left of the last
    // cycle's. done is kept, so copying goes on without a gap or a repeat.
    c.L = c.fill;
    const int room = c.frameSize - c.outPos;
    if (room > c.fill - c.done) {
        copyStepB(c);
    } else {
        copyStepA(c);
    }
}

// Limit of the correction gain for one result: value0 at gain 0, changing by slope per unit of gain.
float allowedGain(float value0, float slope) {
    const float value1 = value0 + slope;
    float allowed;
    if (value1 > 32767.0f) {
        if (slope == 0.0f) return 1.0f;
        // For value0 = 30000 and slope = 5534 the full correction would reach 35534, so the gain
        // is limited to 2767 / 5534 = 0.5.
        allowed = (32767.0f - value0) / std::fabs(slope);
    } else if (value1 < -32768.0f) {
        if (slope == 0.0f) return 1.0f;
        allowed = (value0 + 32768.0f) / std::fabs(slope);
    } else {
        return 1.0f;
    }
    return std::clamp(allowed, 0.0f, 1.0f);
}

}  // namespace

int sarn_init_core(SarnCore& c, int frameSize, int channels, int pcmType, float fs) {
    if (frameSize < 1 || frameSize > kMaxFrameSize) return kSarnNoHandle;
    c.fs = fs;
    c.channels = channels;
    c.frameSize = frameSize;
    c.pcmType = pcmType;
    if (fs < 30000.0f) {
        c.d = 2, c.taps = 27, c.coefficients = lpf_coef_deci2;
    } else if (fs < 50000.0f) {
        c.d = 4, c.taps = 35, c.coefficients = lpf_coef_deci4;
    } else if (fs < 98000.0f) {
        c.d = 8, c.taps = 43, c.coefficients = lpf_coef_deci8;
    } else {
        c.d = 16, c.taps = 87, c.coefficients = lpf_coef_deci16;
    }
    // At 44100 Hz, d is 4 and the periods run from 176 to 880 samples. Multiples of d let a period
    // be counted in whole decimated entries.
    c.maxPeriod = static_cast<int>(std::floor(fs / 50.0f / static_cast<float>(c.d))) * c.d;
    c.minPeriod = static_cast<int>(std::floor(fs / 250.0f / static_cast<float>(c.d))) * c.d;
    c.delay = c.taps / 2;
    // Leaves room for a full input frame on top of the two longest periods that a cycle needs
    // before it can start. With 44100 Hz and a frame of 1024 this is 17 + 1024 + 1760 = 2801.
    c.ringLength = c.delay + frameSize + 2 * c.maxPeriod;
    c.decimatedLength = c.ringLength / c.d + 1;

    const size_t perChannel = 2 * static_cast<size_t>(frameSize) + static_cast<size_t>(c.ringLength);
    // This sum must match the take calls below; a new buffer has to be added in both places.
    const size_t total = perChannel * static_cast<size_t>(channels) + static_cast<size_t>(frameSize) +
                         static_cast<size_t>(channels) + static_cast<size_t>(c.decimatedLength) +
                         static_cast<size_t>(c.taps - 1) + static_cast<size_t>(frameSize + c.taps) +
                         2 * static_cast<size_t>(c.maxPeriod);
    c.storage.reset(new (std::nothrow) float[total]());
    if (!c.storage) return kSarnNoHandle;
    float* p = c.storage.get();
    auto take = [&p](size_t n) {
        float* q = p;
        p += n;
        return q;
    };
    c.input = take(static_cast<size_t>(channels) * frameSize);
    c.output = take(static_cast<size_t>(channels) * frameSize);
    c.rings = take(static_cast<size_t>(channels) * c.ringLength);
    c.mono = take(frameSize);
    c.weights = take(channels);
    c.decimated = take(c.decimatedLength);
    c.history = take(c.taps - 1);
    c.work = take(frameSize + c.taps);
    c.scratchA = take(c.maxPeriod);
    c.scratchB = take(c.maxPeriod);
    for (int ch = 0; ch < channels; ++ch) c.weights[ch] = 1.0f / static_cast<float>(channels);

    c.base = c.fill = c.L = c.done = c.outPos = c.T = 0;
    c.slowPhase = 0;
    c.savedRate = 1.0f;
    c.intervalCarry = 0.0;
    c.frameReady = 0;
    c.pending = 0;
    c.changePos = -1;
    return kSarnOk;
}

int speed_control(SarnCore& c, int n, float r) {
    if (n > 0) {
        // Checked before anything is written, so refused input cannot overwrite unread samples.
        if (c.fill + n + c.delay > c.ringLength) return kSarnRingFull;
        for (int i = 0; i < n; ++i) {
            float sum = 0.0f;
            for (int ch = 0; ch < c.channels; ++ch) sum += c.weights[ch] * c.inputOf(ch)[i];
            c.mono[i] = sum;
        }
        // Input is stored delay samples further on than fill says. The filter output for a
        // position is centred delay samples back, so decimated[p / d] describes the ring sample at
        // base + p. The zeroed ring makes the very first output begin with delay samples of
        // silence.
        const int start = ringIndex(c, c.fill + c.delay);
        const int first = std::min(n, c.ringLength - start);
        for (int ch = 0; ch < c.channels; ++ch) {
            float* ring = c.ring(ch);
            const float* in = c.inputOf(ch);
            std::memcpy(ring + start, in, sizeof(float) * static_cast<size_t>(first));
            if (first < n) std::memcpy(ring, in + first, sizeof(float) * static_cast<size_t>(n - first));
        }
        // FIR over history + block; only the outputs that land on a decimated position are needed.
        const int hist = c.taps - 1;
        std::memcpy(c.work, c.history, sizeof(float) * static_cast<size_t>(hist));
        std::memcpy(c.work + hist, c.mono, sizeof(float) * static_cast<size_t>(n));
        const float* h = c.coefficients;
        for (int i = 0; i < n; ++i) {
            const int position = c.fill + i;
            if (position % c.d != 0) continue;
            const float* x = c.work + hist + i;  // x[-t] is the input t samples earlier
            float y = 0.0f;
            for (int t = 0; t < c.taps; ++t) y += h[t] * x[-t];
            c.decimated[position / c.d] = y;
        }
        // Keeps the last taps - 1 mono samples, also when the block is shorter than that: with 26
        // kept and n = 10, 16 old ones remain ahead of the 10 new ones.
        std::memmove(c.history, c.work + n, sizeof(float) * static_cast<size_t>(hist));
        c.fill += n;
    }
    // copyStepA has already set outPos back to 0, so going on now would overwrite a frame not yet
    // taken. The input above is stored all the same.
    if (c.frameReady) return kSarnOk;
    for (;;) {
        // A slow cycle that is half done goes through proc even at rate 1, so that its second half
        // is finished first.
        if (r == 1.0f && c.slowPhase == 0) {
            equalStep(c);
            break;
        }
        if (proc(c, r) != 1) break;
    }
    return kSarnOk;
}

namespace {

// Sums in double over float data, in eight independent partial sums: the loop then pipelines and
// vectorises instead of waiting on one accumulator, which is most of the engine's time.
double dotProduct(const float* a, const float* b, int n) {
    double lane[8] = {};
    int k = 0;
    for (; k + 8 <= n; k += 8)
        for (int j = 0; j < 8; ++j) lane[j] += static_cast<double>(a[k + j]) * static_cast<double>(b[k + j]);
    double sum = ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
    for (; k < n; ++k) sum += static_cast<double>(a[k]) * static_cast<double>(b[k]);
    return sum;
}

double squaredDistance(const float* a, const float* b, int n) {
    double lane[8] = {};
    int k = 0;
    for (; k + 8 <= n; k += 8)
        for (int j = 0; j < 8; ++j) {
            const double diff = static_cast<double>(a[k + j]) - static_cast<double>(b[k + j]);
            lane[j] += diff * diff;
        }
    double sum = ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
    for (; k < n; ++k) {
        const double diff = static_cast<double>(a[k]) - static_cast<double>(b[k]);
        sum += diff * diff;
    }
    return sum;
}

}  // namespace

int pitch_extraction(const SarnCore& c) {
    const float* x = c.decimated;
    const int pmin = c.minPeriod / c.d;
    const int pmax = c.maxPeriod / c.d;
    double e1 = 0.0, e2 = 0.0;
    // Prepares running energies one entry short of the first candidate. On each turn e1 then
    // covers x[0..p) and e2 covers x[p..2p), without summing them again.
    for (int k = 0; k <= pmin - 2; ++k) {
        e1 += static_cast<double>(x[k]) * x[k];
        e2 += static_cast<double>(x[pmin - 1 + k]) * x[pmin - 1 + k];
    }
    int best = pmin;
    double bestScore = FLT_MAX;
    bool found = false;
    for (int p = pmin; p <= pmax; ++p) {
        const double a = x[p - 1], b = x[2 * p - 2], e = x[2 * p - 1];
        e1 += a * a;
        e2 += b * b + e * e - a * a;
        const double cross = dotProduct(x, x + p, p);
        if (cross < 0.0) continue;
        const int m = (p + pmax) / 2;
        // Measures how badly the signal matches itself p entries later, over m entries: the
        // energies and cross give the first p, squaredDistance the rest. The highest entry read is
        // below 2 * pmax. Dividing by m makes candidates of different length comparable.
        const double distance = e1 + e2 - 2.0 * cross + squaredDistance(x + 2 * p, x + p, m - p);
        const double score = distance / m;
        // Silence scores 0 for each candidate and is passed over, so it ends with the shortest
        // period.
        if (score > 0.0 && score < bestScore) {
            best = p;
            bestScore = score;
            found = true;
        }
    }
    return found ? c.d * best : c.minPeriod;
}

float overlap_add(const float* P, const float* Q, float* out, int n) {
    if (n <= 0) return 1.0f;
    const int half = n / 2;
    const float denominator = n > 1 ? static_cast<float>(n - 1) : 1.0f;
    float g = 1.0f;
    // The gain must be known for the whole fade before anything is written, since out may be P and
    // one gain applies to all pairs. For n = 8 the ends are exactly Q[0] and P[7], and the middle
    // pair has w = 3/7.
    for (int i = 0; i < half; ++i) {
        const int j = n - 1 - i;
        const float w = static_cast<float>(i) / denominator;
        const float value0i = Q[i] * (1.0f - w) + w * P[i];
        const float value0j = P[j] * (1.0f - w) + w * Q[j];
        g = std::min(g, allowedGain(value0i, w * (P[j] - Q[j])));
        g = std::min(g, allowedGain(value0j, w * (P[i] - Q[i])));
    }
    for (int i = 0; i < half; ++i) {
        const int j = n - 1 - i;
        const float w = static_cast<float>(i) / denominator;
        // Both mirrored samples are read before either is stored, because each result needs all
        // four values.
        const float pi = P[i], pj = P[j], qi = Q[i], qj = Q[j];
        out[i] = qi * (1.0f - w) + w * (pi + g * (pj - qj));
        out[j] = pj * (1.0f - w) + w * (qj + g * (pi - qi));
    }
    if (n % 2 == 1) out[half] = P[half];
    return g;
}

void buf_shift(SarnCore& c, int k) {
    if (k <= 0) return;
    // Rounding down keeps base on a decimated position, so decimated[0] always belongs to the
    // sample at base. L and done shrink by the same amount and still point at the same samples.
    const int shift = k - k % c.d;
    c.base = (c.base + shift) % c.ringLength;
    c.fill -= shift;
    c.L -= shift;
    c.done -= shift;
    const int entries = shift / c.d;
    const int kept = c.ringLength / c.d - entries;
    if (entries > 0 && kept > 0)
        std::memmove(c.decimated, c.decimated + entries, sizeof(float) * static_cast<size_t>(kept));
}

}  // namespace sarnplus
