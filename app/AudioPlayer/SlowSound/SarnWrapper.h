// Re-times PCM pieces held in BufferInfo through the speed-control engine, one piece at a time with
// the speed of the segment the piece belongs to. One wrapper serves a whole soundtrack: what a piece
// leaves inside the engine comes out with the following pieces. Above 2x the engine is bypassed and
// whole frames are dropped instead.
//
// Single-threaded: one thread at a time uses a wrapper and its buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "BufferInfo.h"
#include "app/audio/WaveHeader.h"

struct SarnplusHandle;

class SarnWrapper {
  public:
    SarnWrapper();
    virtual ~SarnWrapper();
    SarnWrapper(const SarnWrapper&) = delete;
    SarnWrapper& operator=(const SarnWrapper&) = delete;

    // Reads the format tag, channel count, sample rate and bits per sample. False for sample sizes
    // other than 2, 3, 4 or 8 bytes and when the engine refuses the stream.
    [[nodiscard]] bool InitializeWithWavHeader(const WAV_HEADER& header);

    // Converts input from its cursor to its end at speed (1.0 normal, 0.5 half, 4.0 four times) and
    // hands back a new buffer holding the converted bytes (possibly none: the engine works in frames
    // of 512). flag has no effect. False without input, without a successful initialisation, or on
    // an engine error (reported on standard error); output then holds what was produced before it.
    [[nodiscard]] bool Convert(BufferInfo* input, std::unique_ptr<BufferInfo>& output, bool flag, float speed);

    int frameSize() const { return frameSize_; }
    int outputFrameMax() const { return outputFrameMax_; }
    int bufferSampleSize() const { return bufferSampleSize_; }
    int fileSampleSize() const { return fileSampleSize_; }
    int channels() const { return channels_; }
    int pcmType() const { return pcmType_; }

  private:
    SarnplusHandle* handle_ = nullptr;
    int frameSize_ = 512;
    int outputFrameMax_ = 0;
    int bufferSampleSize_ = 0;
    int channels_ = 0;
    int fileSampleSize_ = 0;
    int pcmType_ = 0;
    // Engine-side blocks, sized once by InitializeWithWavHeader.
    std::vector<std::uint8_t> inputBlock_;
    std::vector<std::uint8_t> outputBlock_;
};
