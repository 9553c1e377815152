/*
 * Plays a stretch of a movie's sound backward at a given rate. The stretch is decoded whole into
 * memory as 16-bit stereo, resampled in reverse order into samples_, and handed piecemeal to an
 * audio output queue. The same fill routine primes the buffers before the start and then serves as
 * the queue's callback, with position_ marking how far it has got. Each new pass first stops the
 * previous one, so samples_ is not rewritten while a queue still draws on it.
 */
#include "PlayerPieceSound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "MediaAudioReader.h"

namespace {
constexpr int kRateHz = 48000;
constexpr int kChannels = 2;
constexpr std::size_t kBufferBytes = 0x4000;  // about 85 ms: the pass can stop soon after it is asked to
constexpr int kBufferCount = 3;
}  // namespace

PlayerPieceSound::PlayerPieceSound(std::string path, DeviceFactory deviceFactory)
    : path_(std::move(path)), deviceFactory_(std::move(deviceFactory)) {}

// The queue's callback captures this, so the queue must be gone before the members it reads are
// destroyed.
PlayerPieceSound::~PlayerPieceSound() { stop(); }

// Decoding and resampling finish before this returns, so a long piece costs time and memory up
// front. True can also mean silence; false means that reading or the device failed.
bool PlayerPieceSound::playBackward(double startSeconds, double endSeconds, float rate, float volume,
                                    std::string* error) {
    stop();
    // Written as negations so that a NaN also ends here.
    if (!(rate > 0) || !(endSeconds > startSeconds)) return true;  // nothing to hear
    AudioClientFormat client;
    client.sampleRate = kRateHz;
    client.channels = kChannels;
    client.format = SampleFormat::Int16;
    auto reader = MediaAudioReader::open(path_, client, error);
    if (!reader) return false;
    const auto first = static_cast<std::int64_t>(std::floor(startSeconds * kRateHz));
    const auto count = static_cast<std::int64_t>(std::ceil((endSeconds - startSeconds) * kRateHz));
    if (first > 0 && !reader->seekToFrame(first)) {
        if (error) *error = "cannot seek in the sound of " + path_;
        return false;
    }
    std::vector<std::int16_t> piece(static_cast<std::size_t>(count) * kChannels);
    std::int64_t got = 0;
    // A read may deliver less than asked for, so it repeats until the piece is full or nothing
    // more comes.
    while (got < count) {
        const std::int64_t n = reader->read(piece.data() + got * kChannels, count - got);
        if (n <= 0) break;
        got += n;
    }
    if (got < 2) return true;  // the movie has no sound there
    // Output frame k sounds source frame (got - 1) - k * rate, interpolated between its neighbours.
    const auto outFrames = static_cast<std::size_t>(std::floor((got - 1) / rate)) + 1;
    // With got = 5 and rate 1.5 there are floor(4 / 1.5) + 1 = 3 output frames, taken from source
    // positions 4, 2.5 and 1.
    samples_.assign(outFrames * kChannels, 0);
    for (std::size_t k = 0; k < outFrames; ++k) {
        const double src = static_cast<double>(got - 1) - static_cast<double>(k) * rate;
        const auto i = static_cast<std::int64_t>(std::floor(src));
        const double frac = src - static_cast<double>(i);
        // The first output frame sits on the last source frame, which has no right neighbour.
        const std::int64_t j = std::min<std::int64_t>(i + 1, got - 1);
        for (int c = 0; c < kChannels; ++c) {
            const double a = piece[static_cast<std::size_t>(i) * kChannels + c];
            const double b = piece[static_cast<std::size_t>(j) * kChannels + c];
            samples_[k * kChannels + c] = static_cast<std::int16_t>(std::lround(a + (b - a) * frac));
        }
    }
    position_ = 0;
    stopping_ = false;

    auto device = deviceFactory_ ? deviceFactory_() : nullptr;
    if (!device) {
        if (error) *error = "no sound device for the movie's own sound";
        return false;
    }
    AudioStreamFormat format;
    format.sampleRate = kRateHz;
    format.channels = kChannels;
    format.bitsPerSample = 16;
    queue_ = std::make_unique<AudioOutputQueue>(std::move(device), format, kBufferBytes, kBufferCount,
                                                [this](AudioQueueBuffer& b) { fill(b); });
    if (!queue_->open(error)) {
        // Dropped so that a later stop() does not try to close a queue that never opened.
        queue_.reset();
        return false;
    }
    queue_->setVolume(volume);
    for (int i = 0; i < queue_->bufferCount(); ++i) fill(queue_->buffer(i));
    queue_->start();
    return true;
}

void PlayerPieceSound::fill(AudioQueueBuffer& buffer) {
    if (stopping_) return;
    const std::size_t frameBytes = kChannels * sizeof(std::int16_t);
    const std::size_t total = samples_.size() / kChannels;
    const std::size_t at = position_.load();
    if (at >= total) return;  // played out: the queue runs dry into silence
    // The last buffer may be partly filled: 10000 frames go out as 4096, 4096 and 1808.
    const std::size_t frames = std::min(buffer.data.size() / frameBytes, total - at);
    std::memcpy(buffer.data.data(), samples_.data() + at * kChannels, frames * frameBytes);
    buffer.byteSize = frames * frameBytes;
    position_ = at + frames;
    sent_ += frames;
    (void)queue_->enqueue(buffer);  // sized from the free buffer itself: never refused
}

void PlayerPieceSound::stop() {
    if (!queue_) return;
    // Set before the queue stops, so a callback arriving meanwhile does not enqueue its buffer
    // again.
    stopping_ = true;
    queue_->stop();
    std::string error;
    if (!queue_->close(&error)) deviceError_ = error;
    queue_.reset();
}
