// Sarnplus: changes the speed of interleaved PCM between 0.125x and 2x while keeping its pitch.
//
// The engine measures the pitch period ahead of its read position and drops (faster) or repeats
// (slower) one period at a time by cross-fading neighbouring periods, copying unchanged input in
// between so that the average ratio of input to output is the speed.
//
// Usage: get a handle, initialise it, then repeat: when SarnplusGetInputBufferStatus is 0 and input
// remains, convert the next block of up to frameSize frames; otherwise convert with no input. Each
// call yields no frame or exactly frameSize frames. At the end keep converting without input while
// frames come out, then finalise; what the engine still holds is dropped. Output begins with
// N / 2 zero frames (the pitch filter's delay, 17 at 44100 and 48000 Hz).
//
// Status: 0 (or a positive value) on success, a negative code on failure (SARNPLUS_* below).
// Memory: everything is allocated by SarnplusInitialize; SarnplusConvert allocates nothing.
// Thread safety: a handle is used by one thread at a time; separate handles are independent.
#pragma once

#include <cstdint>

struct SarnplusHandle;

enum : int {
    SARNPLUS_OK = 0,
    SARNPLUS_ERROR_HANDLE = -100,         // no handle, an absent buffer, or no memory for the buffers
    SARNPLUS_ERROR_PCM_TYPE = -200,       // pcm type outside 1..5
    SARNPLUS_ERROR_RANGE = -300,          // channels, sample rate, speed or frame count out of range
    SARNPLUS_ERROR_FRAME_SIZE = -500,     // frame size below 1
    SARNPLUS_ERROR_BUFFER_FULL = -10000,  // input given while the engine did not want any
    SARNPLUS_ERROR_MEMORY = -10100,       // no memory for the engine state
};

// Sample types of SarnplusInitialize. Buffers hold one sample per channel per frame, interleaved.
enum : std::int32_t {
    SARNPLUS_PCM_INT16 = 1,    // int16_t
    SARNPLUS_PCM_INT24 = 2,    // 24-bit value sign-extended in an int32_t
    SARNPLUS_PCM_FLOAT32 = 3,  // float, full scale +-1.0
    SARNPLUS_PCM_INT32 = 4,    // int32_t
    SARNPLUS_PCM_FLOAT64 = 5,  // double, full scale +-1.0
};

// A new, empty handle; null when memory is short.
SarnplusHandle* SarnplusGetHandle();

// Sets the engine up for frameSize frames per block and per output frame, 1..8 channels, a pcm type
// and a sample rate of 8000..192000 Hz. May be called again to start over.
[[nodiscard]] int SarnplusInitialize(SarnplusHandle* handle, std::int32_t frameSize, std::int32_t channels,
                                     std::int32_t pcmType, float sampleRate);

// Room in frames a caller provides for one call's output: 2 x frameSize + 2.
int SarnplusGetOutputFrameSample(const SarnplusHandle* handle);

// 1 when the engine holds enough input to go on without more, 0 when it needs input.
[[nodiscard]] int SarnplusGetInputBufferStatus(const SarnplusHandle* handle);

// Converts inputFrames (0..frameSize, 0 = none) frames of input and writes 0 or frameSize frames to
// output; *outputFrames receives the count. speed: 0.125..2.0, 1.0 = unchanged. A new speed is taken
// at once; further changes are ignored until the frame in which material of that speed begins has
// been output.
[[nodiscard]] int SarnplusConvert(SarnplusHandle* handle, const void* input, std::int32_t inputFrames, void* output,
                                  std::int32_t* outputFrames, float speed);

// Frees the handle and everything it holds; null is accepted.
[[nodiscard]] int SarnplusFinalize(SarnplusHandle* handle);
