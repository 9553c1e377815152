/*
 * Runs interleaved 16-bit sound through one libswresample context that create() builds and the
 * object keeps for its whole life. The filter holds back some input between calls, so successive
 * convert() calls form one continuous stream, and a call's output count need not match its input.
 */
#include "MediaAudioResampler.h"

#include "FFmpegCompat.h"
#include "MediaLayer.h"

struct MediaAudioResampler::State {
    ffcompat::SwrPtr swr;
};

std::unique_ptr<MediaAudioResampler> MediaAudioResampler::create(int inRateHz, int inChannels, int outRateHz,
                                                                 int outChannels) {
    MediaLayer::initialise();
    if (inRateHz <= 0 || inChannels <= 0 || outRateHz <= 0 || outChannels <= 0) return nullptr;
    // makeResampler takes its input layout from a frame; a bare one with the channel count is enough.
    ffcompat::FramePtr layout(av_frame_alloc());
    if (!layout) return nullptr;
    av_channel_layout_default(&layout->ch_layout, inChannels);
    std::unique_ptr<MediaAudioResampler> r(new MediaAudioResampler());
    r->s_ = std::make_unique<State>();
    r->s_->swr.reset(
        ffcompat::makeResampler(layout.get(), AV_SAMPLE_FMT_S16, inRateHz, outChannels, AV_SAMPLE_FMT_S16, outRateHz));
    if (!r->s_->swr) return nullptr;
    r->outChannels_ = outChannels;
    return r;
}

MediaAudioResampler::~MediaAudioResampler() = default;

bool MediaAudioResampler::convert(const std::int16_t* in, std::int64_t frames, std::vector<std::int16_t>& out) {
    if (frames < 0 || frames > INT32_MAX) return false;
    const int n = static_cast<int>(frames);
    // An upper bound on the output, counting what the filter still holds; the real count is known
    // only after the conversion.
    const int room = swr_get_out_samples(s_->swr.get(), n);
    if (room <= 0) return true;
    const std::size_t old = out.size();
    out.resize(old + static_cast<std::size_t>(room) * static_cast<std::size_t>(outChannels_));
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data() + old);
    const auto* src = reinterpret_cast<const std::uint8_t*>(in);
    // A null input with a count of 0 is libswresample's request to flush.
    const int got = swr_convert(s_->swr.get(), &dst, room, n > 0 ? &src : nullptr, n);
    if (got < 0) {
        out.resize(old);
        return false;
    }
    // Cuts the guess to size: stereo with room 500 and got 441 grows by 1000 values, then keeps
    // 882.
    out.resize(old + static_cast<std::size_t>(got) * static_cast<std::size_t>(outChannels_));
    return true;
}
