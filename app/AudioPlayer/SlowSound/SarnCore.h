// Engine state and processing steps behind the Sarnplus functions. Internal to this folder (and its
// tests): callers use Sarnplus.h.
//
// All samples are floats on a 16-bit scale (full scale +-32768). Every buffer is sized by
// sarn_init_core; nothing here allocates afterwards.
#pragma once

#include <cstdint>
#include <memory>

namespace sarnplus {

struct SarnCore {
    float fs = 0;
    int channels = 0;
    int frameSize = 0;
    int pcmType = 0;
    int maxPeriod = 0;  // samples, 20 ms rounded down to a multiple of d
    int minPeriod = 0;  // samples, 4 ms rounded down to a multiple of d
    int d = 0;          // decimation factor of the pitch analysis
    int taps = 0;       // N
    int delay = 0;      // N / 2, the filter's delay, matched by the ring's write offset
    int ringLength = 0;
    const float* coefficients = nullptr;

    // One block holds every buffer below; the pointers index into it.
    std::unique_ptr<float[]> storage;
    float* input = nullptr;      // channels x frameSize, de-interleaved current input
    float* output = nullptr;     // channels x frameSize, the frame being assembled
    float* rings = nullptr;      // channels x ringLength
    float* mono = nullptr;       // frameSize
    float* weights = nullptr;    // channels
    float* decimated = nullptr;  // ringLength / d + 1
    int decimatedLength = 0;
    float* history = nullptr;   // taps - 1 previous mono inputs
    float* work = nullptr;      // frameSize + taps
    float* scratchA = nullptr;  // maxPeriod, for a period that wraps around the ring's end
    float* scratchB = nullptr;  // maxPeriod

    int base = 0;       // ring index of the read position
    int fill = 0;       // buffered samples ahead of base, the delay not counted
    int L = 0;          // end of the current copy interval, relative to base
    int done = 0;       // copied so far of the interval, relative to base
    int outPos = 0;     // samples already placed in the output frame
    int T = 0;          // last measured pitch period
    int slowPhase = 0;  // 1 between the two halves of a slow-down cycle
    float savedRate = 1.0f;
    // Rounding left over from earlier copy intervals (samples). Intervals are whole multiples of d;
    // carrying the remainder keeps the long-run ratio at the rate instead of drifting by up to
    // d / 2 per cycle (a few percent at 1/8 speed), which would pull sound away from the picture.
    double intervalCarry = 0.0;
    int frameReady = 0;
    int pending = 0;     // a speed change waits for the frame in which its material begins
    int changePos = -1;  // index in the output frame where material of the new rate begins

    float* ring(int ch) { return rings + static_cast<std::ptrdiff_t>(ch) * ringLength; }
    float* inputOf(int ch) { return input + static_cast<std::ptrdiff_t>(ch) * frameSize; }
    float* outputOf(int ch) { return output + static_cast<std::ptrdiff_t>(ch) * frameSize; }
};

}  // namespace sarnplus

// What SarnplusGetHandle returns; defined here so the tests can look at the engine state.
struct SarnplusHandle {
    std::unique_ptr<sarnplus::SarnCore> core;  // null until initialised successfully
    float rate = 0.0f;                         // time-scale rate handed to the engine; 0 until the first conversion
    float lastSpeed = 0.0f;                    // the speed the rate was taken from
};

namespace sarnplus {

// Status codes shared with Sarnplus.h.
constexpr int kSarnOk = 0;
constexpr int kSarnNoHandle = -100;
constexpr int kSarnBadPcmType = -200;
constexpr int kSarnOutOfRange = -300;
constexpr int kSarnBadFrameSize = -500;
constexpr int kSarnRingFull = -10000;
constexpr int kSarnNoMemory = -10100;

// Sets the decimation, filter and sizes from the arguments and allocates every buffer, zeroed.
// Returns 0, or kSarnNoHandle when the buffers cannot be allocated. frameSize must be >= 1.
[[nodiscard]] int sarn_init_core(SarnCore& core, int frameSize, int channels, int pcmType, float fs);

// Appends inputFrames samples per channel (already in core.input) and runs the engine at rate r
// until a frame is ready or more input is needed. Returns 0, or kSarnRingFull (nothing written)
// when the input does not fit.
[[nodiscard]] int speed_control(SarnCore& core, int inputFrames, float r);

// Pitch period in samples of the signal ahead of the read position (multiple of d).
[[nodiscard]] int pitch_extraction(const SarnCore& core);

// Cross-fade of n samples: P fades in, Q fades out; out may be P. A correction term taken from the
// mirrored pair keeps the level of uncorrelated periods; its gain is lowered so that no result leaves
// -32768..32767. Returns the gain used.
float overlap_add(const float* P, const float* Q, float* out, int n);

// Moves the read position by k rounded down to a multiple of d.
void buf_shift(SarnCore& core, int k);

}  // namespace sarnplus
