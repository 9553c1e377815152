#include "SarnWrapper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Sarnplus.h"

namespace {

// Frees a handle of this wrapper's. The engine refuses only a null handle, which holds nothing to free, so
// there is no failure left to report.
void release(SarnplusHandle* handle) {
    if (handle) (void)SarnplusFinalize(handle);
}

}  // namespace

SarnWrapper::SarnWrapper() = default;

SarnWrapper::~SarnWrapper() { release(handle_); }

bool SarnWrapper::InitializeWithWavHeader(const WAV_HEADER& header) {
    if (handle_) {
        release(handle_);
        handle_ = nullptr;
    }
    channels_ = header.channels;
    fileSampleSize_ = header.bitsPerSample / 8;
    switch (fileSampleSize_) {
    case 2: pcmType_ = SARNPLUS_PCM_INT16, bufferSampleSize_ = 2; break;
    case 3: pcmType_ = SARNPLUS_PCM_INT24, bufferSampleSize_ = 4; break;
    case 4:
        pcmType_ = header.formatTag == 3 ? SARNPLUS_PCM_FLOAT32 : SARNPLUS_PCM_INT32;
        bufferSampleSize_ = 4;
        break;
    case 8: pcmType_ = SARNPLUS_PCM_FLOAT64, bufferSampleSize_ = 8; break;
    default: pcmType_ = 0, bufferSampleSize_ = 0; return false;
    }
    SarnplusHandle* handle = SarnplusGetHandle();
    if (!handle) return false;
    if (SarnplusInitialize(handle, frameSize_, channels_, pcmType_, static_cast<float>(header.sampleRate)) != 0) {
        release(handle);
        return false;
    }
    outputFrameMax_ = SarnplusGetOutputFrameSample(handle);
    if (outputFrameMax_ <= 0) {
        release(handle);
        return false;
    }
    const size_t frameBytes = static_cast<size_t>(channels_) * static_cast<size_t>(bufferSampleSize_);
    inputBlock_.assign(static_cast<size_t>(frameSize_) * frameBytes, 0);
    outputBlock_.assign(static_cast<size_t>(outputFrameMax_) * frameBytes, 0);
    handle_ = handle;
    return true;
}

bool SarnWrapper::Convert(BufferInfo* input, std::unique_ptr<BufferInfo>& output, bool /*flag*/, float speed) {
    if (handle_) {
        const int fresh = SarnplusGetOutputFrameSample(handle_);
        if (fresh > 0) outputFrameMax_ = std::min(fresh, outputFrameMax_);
    }
    if (!input || !handle_) return false;
    // Room for one engine output block, or for what this piece is expected to give if that is more, so
    // that a long piece is not grown (and copied) step by step while it is written.
    const std::int64_t blockBytes = static_cast<std::int64_t>(outputFrameMax_) * channels_ * bufferSampleSize_;
    const std::int64_t frameBytesIn = static_cast<std::int64_t>(channels_) * fileSampleSize_;
    const double pieceFrames =
        static_cast<double>(std::max<std::int64_t>(input->size() - input->position(), 0) / frameBytesIn);
    const double expectedFrames =
        (speed > 2.0f ? pieceFrames / std::floor(speed) : pieceFrames / std::max(speed, 0.125f)) + outputFrameMax_;
    const double expectedBytes = expectedFrames * static_cast<double>(frameBytesIn);
    // A NaN speed (refused by the engine below) fails both comparisons and gets one block.
    const std::int64_t room = expectedBytes > static_cast<double>(blockBytes) && expectedBytes < 1.0e12
                                  ? static_cast<std::int64_t>(expectedBytes)
                                  : blockBytes;
    output = std::make_unique<BufferInfo>(room);
    std::int64_t produced = 0;

    if (speed > 2.0f) {
        // Faster than the engine goes: keep the first frame of every group of floor(speed) frames.
        const std::int64_t stride = static_cast<std::int64_t>(std::min(std::floor(speed), 1.0e9f));
        const int frameBytes = channels_ * fileSampleSize_;
        for (;;) {
            const std::int64_t kept = input->Read(inputBlock_.data(), frameBytes, frameSize_, stride);
            if (kept <= 0) break;
            produced += output->Write(inputBlock_.data(), frameBytes, kept) * frameBytes;
        }
        output->setSize(produced);
        return true;
    }

    auto append = [&](int frames) {
        produced +=
            output->MultiBitWrite(outputBlock_.data(), fileSampleSize_, static_cast<std::int64_t>(frames) * channels_) *
            fileSampleSize_;
    };
    auto fail = [&](int rc) {
        std::fprintf(stderr, "Error at SarnplusConvert.(%d).\n", rc);
        output->setSize(produced);
        return false;
    };

    std::int32_t frames = 0;
    std::int32_t outFrames = 0;
    for (;;) {
        frames = 0;
        const bool wanted = SarnplusGetInputBufferStatus(handle_) == 0;
        if (wanted) {
            const std::int64_t samples = input->MultiBitRead(inputBlock_.data(), fileSampleSize_,
                                                             static_cast<std::int64_t>(frameSize_) * channels_, 0);
            frames = samples > 0 ? static_cast<std::int32_t>(samples / channels_) : 0;
            if (frames < frameSize_) break;
        }
        const int rc = SarnplusConvert(handle_, inputBlock_.data(), frames, outputBlock_.data(), &outFrames, speed);
        if (rc < 0) return fail(rc);
        if (outFrames > 0) append(outFrames);
    }
    // The short remainder, then whatever the engine can still make without more input.
    int rc = SarnplusConvert(handle_, inputBlock_.data(), frames, outputBlock_.data(), &outFrames, speed);
    if (rc < 0) return fail(rc);
    while (outFrames > 0) {
        append(outFrames);
        rc = SarnplusConvert(handle_, nullptr, 0, outputBlock_.data(), &outFrames, speed);
        if (rc < 0) return fail(rc);
    }
    output->setSize(produced);
    return true;
}
