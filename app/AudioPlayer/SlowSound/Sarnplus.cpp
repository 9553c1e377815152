/*
 * Checks the arguments of each call, keeps the speed state of a handle and converts between the
 * caller's interleaved samples and the core's per-channel floats on the 16-bit scale. A conversion
 * call passes its input through toFloat into the core, runs speed_control, and passes a finished
 * frame back through fromFloat. The handle has a core only after a successful SarnplusInitialize;
 * until then status queries and conversions report SARNPLUS_ERROR_HANDLE. A speed change stays
 * pending in the core until a frame has been output after its start position became known, and
 * that holds back the next change.
 */
#include "Sarnplus.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "SarnCore.h"

using sarnplus::SarnCore;

namespace {

// Copying the bytes avoids reading through a cast pointer, so the caller's buffer needs no
// particular alignment.
template <typename T> T loadSample(const void* buffer, size_t index) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(buffer) + index * sizeof(T), sizeof(T));
    return value;
}

template <typename T> void storeSample(void* buffer, size_t index, T value) {
    std::memcpy(static_cast<unsigned char*>(buffer) + index * sizeof(T), &value, sizeof(T));
}

// Interleaved samples of type T to per-channel floats on the 16-bit scale; one loop per type so
// that the conversion is not decided again for every sample.
template <typename T, typename Scale> void deinterleave(SarnCore& c, const void* input, int frames, Scale scale) {
    const int channels = c.channels;
    // Walks one channel at a time through interleaved data: in stereo, frame 3 of channel 1 is
    // sample 3 * 2 + 1 = 7.
    for (int ch = 0; ch < channels; ++ch) {
        float* out = c.inputOf(ch);
        for (int i = 0; i < frames; ++i) out[i] = scale(loadSample<T>(input, static_cast<size_t>(i) * channels + ch));
    }
}

void toFloat(SarnCore& c, const void* input, int frames) {
    switch (c.pcmType) {
    case SARNPLUS_PCM_INT16:
        deinterleave<std::int16_t>(c, input, frames, [](std::int16_t v) { return static_cast<float>(v); });
        break;
    case SARNPLUS_PCM_INT24:
        // Dividing by 256 brings 24-bit full scale to the 16-bit one: 8388608 / 256 = 32768. The
        // fraction keeps the lower eight bits.
        deinterleave<std::int32_t>(c, input, frames,
                                   [](std::int32_t v) { return static_cast<float>(v) * (1.0f / 256.0f); });
        break;
    case SARNPLUS_PCM_FLOAT32: deinterleave<float>(c, input, frames, [](float v) { return v * 32768.0f; }); break;
    case SARNPLUS_PCM_INT32:
        deinterleave<std::int32_t>(c, input, frames,
                                   [](std::int32_t v) { return static_cast<float>(v) * (1.0f / 65536.0f); });
        break;
    case SARNPLUS_PCM_FLOAT64:
        deinterleave<double>(c, input, frames, [](double v) { return static_cast<float>(v * 32768.0); });
        break;
    default: break;
    }
}

// floor(x * scale + 0.5) clipped to low..high (low < 0 < high), computed on the shifted, non-negative
// value so that truncation is the floor: exact in double and free of library calls. A NaN (never
// produced from integer input) gives low instead of an undefined conversion.
template <std::int64_t Low, std::int64_t High> inline std::int64_t roundClip(double scaled) {
    // For int16 the span is 65535. A value of -1.5 shifts to 32767.0 and comes back as -1; 40000
    // shifts to 72768.5, is cut to 65535 and comes back as 32767.
    constexpr double span = static_cast<double>(High - Low);
    const double shifted = std::min(span, std::max(0.0, scaled - static_cast<double>(Low) + 0.5));
    return static_cast<std::int64_t>(shifted) + Low;
}

// The finished output frame, per-channel floats, to interleaved samples of type T.
template <typename T, typename Convert> void interleave(SarnCore& c, void* output, Convert convert) {
    const int channels = c.channels;
    for (int ch = 0; ch < channels; ++ch) {
        const float* in = c.outputOf(ch);
        for (int i = 0; i < c.frameSize; ++i)
            storeSample<T>(output, static_cast<size_t>(i) * channels + ch, convert(in[i]));
    }
}

void fromFloat(SarnCore& c, void* output) {
    switch (c.pcmType) {
    case SARNPLUS_PCM_INT16:
        interleave<std::int16_t>(c, output, [](float x) {
            return static_cast<std::int16_t>(roundClip<-32768, 32767>(static_cast<double>(x)));
        });
        break;
    case SARNPLUS_PCM_INT24:
        interleave<std::int32_t>(c, output, [](float x) {
            return static_cast<std::int32_t>(roundClip<-8388608, 8388607>(static_cast<double>(x) * 256.0));
        });
        break;
    case SARNPLUS_PCM_FLOAT32: interleave<float>(c, output, [](float x) { return x * (1.0f / 32768.0f); }); break;
    case SARNPLUS_PCM_INT32:
        // Only the int32 limits: a float sample at +32768 would not convert otherwise.
        interleave<std::int32_t>(c, output, [](float x) {
            // The scaling is done in double because a float has too few mantissa bits to hold
            // 2147483647 exactly.
            return static_cast<std::int32_t>(roundClip<-2147483648LL, 2147483647LL>(static_cast<double>(x) * 65536.0));
        });
        break;
    case SARNPLUS_PCM_FLOAT64:
        interleave<double>(c, output, [](float x) { return static_cast<double>(x) * (1.0 / 32768.0); });
        break;
    default: break;
    }
}

}  // namespace

SarnplusHandle* SarnplusGetHandle() { return new (std::nothrow) SarnplusHandle(); }

int SarnplusInitialize(SarnplusHandle* handle, std::int32_t frameSize, std::int32_t channels, std::int32_t pcmType,
                       float sampleRate) {
    if (!handle) return SARNPLUS_ERROR_HANDLE;
    // The rate test is written as a negated range so that a NaN, which fails both comparisons, is
    // refused too.
    if (channels > 8 || channels < 1 || !(sampleRate >= 8000.0f && sampleRate <= 192000.0f))
        return SARNPLUS_ERROR_RANGE;
    if (pcmType < 1 || pcmType > 5) return SARNPLUS_ERROR_PCM_TYPE;
    // The old engine goes first, so a failure further down leaves the handle empty rather than
    // running with earlier settings.
    handle->core.reset();
    handle->rate = 0.0f;
    handle->lastSpeed = 0.0f;
    std::unique_ptr<SarnCore> core(new (std::nothrow) SarnCore());
    if (!core) return SARNPLUS_ERROR_MEMORY;
    // A frame size below 1 leaves the handle without an engine: every conversion then reports -100.
    if (frameSize < 1) return SARNPLUS_ERROR_FRAME_SIZE;
    // The handle receives the core only once it is fully set up; on an error the local unique_ptr
    // frees it.
    const int rc = sarnplus::sarn_init_core(*core, frameSize, channels, pcmType, sampleRate);
    if (rc != SARNPLUS_OK) return rc;
    handle->core = std::move(core);
    return SARNPLUS_OK;
}

int SarnplusGetOutputFrameSample(const SarnplusHandle* handle) {
    if (!handle || !handle->core) return SARNPLUS_ERROR_HANDLE;
    // For 512 frames per block this gives 1026, although one conversion reports at most frameSize
    // frames.
    return 2 * handle->core->frameSize + 2;
}

int SarnplusGetInputBufferStatus(const SarnplusHandle* handle) {
    if (!handle || !handle->core) return SARNPLUS_ERROR_HANDLE;
    const SarnCore& c = *handle->core;
    // Input is wanted while the core holds no more than two of the longest pitch periods.
    return c.fill > 2 * c.maxPeriod ? 1 : 0;
}

int SarnplusConvert(SarnplusHandle* handle, const void* input, std::int32_t inputFrames, void* output,
                    std::int32_t* outputFrames, float speed) {
    if (!handle || !handle->core) return SARNPLUS_ERROR_HANDLE;
    // Cleared before the remaining checks, so a refused call with a valid handle also leaves a
    // count of 0.
    if (outputFrames) *outputFrames = 0;
    if (!(speed >= 0.125f && speed <= 2.0f)) return SARNPLUS_ERROR_RANGE;
    if (!outputFrames || !output) return SARNPLUS_ERROR_HANDLE;
    SarnCore& c = *handle->core;
    if (inputFrames < 0 || inputFrames > c.frameSize) return SARNPLUS_ERROR_RANGE;
    if (inputFrames > 0 && !input) return SARNPLUS_ERROR_HANDLE;
    // Refused before any state changes, so the caller may retry the same block later.
    if (inputFrames > 0 && c.fill + inputFrames + c.delay > c.ringLength) return SARNPLUS_ERROR_BUFFER_FULL;

    // A rate of 0 means that no speed has been taken yet. The first one has no earlier material to
    // change from, so it is not marked pending.
    if (handle->rate == 0.0f) {
        handle->rate = speed;
        handle->lastSpeed = speed;
        c.pending = 0;
    } else if (!c.pending && speed != handle->lastSpeed) {
        // Reached only when no change is pending. The value -1 marks the start of the new speed as
        // not yet known, and pending cannot be cleared while it stays so.
        handle->rate = speed;
        handle->lastSpeed = speed;
        c.pending = 1;
        c.changePos = -1;
    }

    if (inputFrames > 0) toFloat(c, input, inputFrames);
    // Runs with zero input frames as well, which lets a caller draw further output from what the
    // core already holds.
    const int rc = sarnplus::speed_control(c, inputFrames, handle->rate);
    if (rc != SARNPLUS_OK) return rc;
    // The flag is cleared once the frame is written, so the next call does not hand out the same
    // frame again.
    if (c.frameReady) {
        fromFloat(c, output);
        c.frameReady = 0;
        if (c.pending && c.changePos != -1) c.pending = 0;
        *outputFrames = c.frameSize;
    }
    return SARNPLUS_OK;
}

int SarnplusFinalize(SarnplusHandle* handle) {
    if (!handle) return SARNPLUS_ERROR_HANDLE;
    delete handle;
    return SARNPLUS_OK;
}
