#include "AudioOutput.h"

#include "app/files/OutputFile.h"

#include <fcntl.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "AudioDevicePulse.h"
#include "app/audio/WaveHeader.h"

bool AudioStreamFormat::valid() const {
    return sampleRate > 0 && sampleRate <= 384000 && channels > 0 && channels <= 8 &&
           (bitsPerSample == 16 || bitsPerSample == 32);
}

// ---------------------------------------------------------------------------------------------------
// Paced devices

PacedAudioDevice::PacedAudioDevice(AudioPacing pacing) : pacing_(pacing) {}

PacedAudioDevice::~PacedAudioDevice() { stopThread(); }

bool PacedAudioDevice::open(const AudioStreamFormat& format, AudioPullSource* source, std::string* error) {
    if (!format.valid() || !source) {
        if (error) *error = "unsupported sound format";
        return false;
    }
    format_ = format;
    source_ = source;
    if (pacing_ == AudioPacing::SteadyClock && !thread_.joinable()) thread_ = std::thread([this] { run(); });
    return true;
}

void PacedAudioDevice::setPlaying(bool playing) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        playing_ = playing;
    }
    wake_.notify_all();
}

void PacedAudioDevice::stopThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool PacedAudioDevice::close(std::string* /*error*/) {
    stopThread();
    return true;
}

void PacedAudioDevice::advance(std::uint64_t frames) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!playing_ || quit_ || !source_) return;
    }
    play(frames);
}

std::uint64_t PacedAudioDevice::framesPlayed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return played_;
}

void PacedAudioDevice::play(std::uint64_t frames) {
    std::lock_guard<std::mutex> one(playMutex_);
    const std::size_t frameBytes = format_.bytesPerFrame();
    // In pieces of at most 0.1 s, so a long advance needs no long scratch buffer.
    const std::uint64_t piece = std::max<std::uint64_t>(1, format_.sampleRate / 10);
    while (frames > 0) {
        const std::uint64_t n = std::min(frames, piece);
        scratch_.resize(n * frameBytes);
        source_->pull(scratch_.data(), scratch_.size());
        played(scratch_.data(), scratch_.size());
        {
            std::lock_guard<std::mutex> lock(mutex_);
            played_ += n;
        }
        frames -= n;
    }
}

void PacedAudioDevice::run() {
    using clock = std::chrono::steady_clock;
    const auto tick = std::chrono::milliseconds(10);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
        if (!playing_) {
            wake_.wait(lock, [this] { return quit_ || playing_; });
            continue;
        }
        // Frames are due by elapsed time since playing began, so rounding never drifts the pace.
        const auto since = clock::now();
        std::uint64_t done = 0;
        auto next = since + tick;
        while (!quit_ && playing_) {
            wake_.wait_until(lock, next, [this] { return quit_ || !playing_; });
            if (quit_ || !playing_) break;
            const double elapsed = std::chrono::duration<double>(clock::now() - since).count();
            const auto due = static_cast<std::uint64_t>(elapsed * format_.sampleRate);
            if (due > done) {
                lock.unlock();
                play(due - done);
                lock.lock();
                done = due;
            }
            next += tick;
        }
    }
}

FileAudioDevice::FileAudioDevice(std::string path, AudioPacing pacing)
    : PacedAudioDevice(pacing), path_(std::move(path)) {}

FileAudioDevice::~FileAudioDevice() {
    stopThread();
    discard();
}

void FileAudioDevice::discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    output_.reset();  // removes the partial
}

bool FileAudioDevice::open(const AudioStreamFormat& format, AudioPullSource* source, std::string* error) {
    if (!format.valid()) {
        if (error) *error = "unsupported sound format";
        return false;
    }
    if (!file_) {
        // A hidden partial of our own beside the recording, created exclusively, renamed into place at the end.
        std::error_code ec;
        const std::string absolute = std::filesystem::absolute(path_, ec).lexically_normal().string();
        std::string why;
        output_ = OutputFile::create(ec ? path_ : absolute, &why);
        const int copy = output_ ? ::fcntl(output_->fd(), F_DUPFD_CLOEXEC, 0) : -1;
        file_ = copy >= 0 ? fdopen(copy, "wb") : nullptr;
        if (!file_) {
            if (copy >= 0) ::close(copy);
            output_.reset();
            if (error) *error = "cannot write " + path_ + ": " + (why.empty() ? std::strerror(errno) : why);
            return false;
        }
        format_ = format;
        // The sizes are written again when the recording ends.
        WriteWaveHeader(format.channels, static_cast<std::int32_t>(format.sampleRate), format.bitsPerSample, 1, 0, file_);
        bytes_ = 0;
        writeFailed_ = std::ferror(file_) != 0;
    }
    return PacedAudioDevice::open(format, source, error);
}

void FileAudioDevice::played(const std::uint8_t* bytes, std::size_t count) {
    if (!file_ || writeFailed_) return;
    if (std::fwrite(bytes, 1, count, file_) != count) writeFailed_ = true;
    bytes_ += count;
}

bool FileAudioDevice::close(std::string* error) {
    stopThread();
    if (!file_) return true;
    // The data size field is 32 bits: a recording that outgrows it is refused rather than mislabelled.
    const std::uint64_t limit = std::numeric_limits<std::uint32_t>::max() - 36u;
    bool ok = !writeFailed_ && bytes_ <= limit;
    std::string why = bytes_ > limit ? "the recording is too long for a WAV file" : std::strerror(errno);
    if (ok) {
        std::rewind(file_);
        WriteWaveHeader(format_.channels, static_cast<std::int32_t>(format_.sampleRate), format_.bitsPerSample, 1,
                        static_cast<std::int32_t>(bytes_), file_);
        ok = std::fflush(file_) == 0 && !std::ferror(file_);
        if (!ok) why = std::strerror(errno);
    }
    if (std::fclose(file_) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
    }
    file_ = nullptr;
    // Over a file of its name: a player that opens a new file records afresh into the same path.
    if (ok && !output_->commitReplacing(&why)) ok = false;
    if (!ok && error) *error = "cannot write " + path_ + ": " + why;
    output_.reset();
    return ok;
}

// ---------------------------------------------------------------------------------------------------
// The queue

AudioOutputQueue::AudioOutputQueue(std::unique_ptr<AudioDevice> device, const AudioStreamFormat& format,
                                   std::size_t bufferBytes, int bufferCount, BufferCallback onBufferFree)
    : device_(std::move(device)), format_(format), onBufferFree_(std::move(onBufferFree)) {
    for (int i = 0; i < bufferCount; ++i) {
        auto b = std::make_unique<AudioQueueBuffer>();
        b->data.assign(bufferBytes, 0);
        b->index = i;
        buffers_.push_back(std::move(b));
    }
}

AudioOutputQueue::~AudioOutputQueue() {
    if (opened_) close(nullptr);
}

bool AudioOutputQueue::open(std::string* error) {
    if (!format_.valid()) {
        if (error) *error = "unsupported sound format";
        return false;
    }
    if (!device_->open(format_, this, error)) return false;
    opened_ = true;
    return true;
}

bool AudioOutputQueue::close(std::string* error) {
    if (!opened_) return true;
    device_->setPlaying(false);
    const bool ok = device_->close(error);
    opened_ = false;
    return ok;
}

bool AudioOutputQueue::enqueue(AudioQueueBuffer& buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (buffer.queued || buffer.byteSize > buffer.data.size() || buffer.byteSize % format_.bytesPerFrame() != 0)
        return false;
    buffer.queued = true;
    queue_.push_back(&buffer);
    return true;
}

void AudioOutputQueue::start() {
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) {
            running_ = true;
            started = true;
            dataFrames_ = 0;
            lastPlayed_ = 0;
            history_.clear();
            historyFrames_ = 0;
        }
        paused_ = false;
    }
    if (opened_) device_->setPlaying(true);
    if (started && runningListener_) runningListener_(true);
}

void AudioOutputQueue::pause() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_ = true;
    }
    if (opened_) device_->setPlaying(false);
}

void AudioOutputQueue::reset() {
    std::vector<AudioQueueBuffer*> freed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        freed.assign(queue_.begin(), queue_.end());
        queue_.clear();
        frontOffset_ = 0;
        dataFrames_ = 0;
        lastPlayed_ = 0;
        history_.clear();
        historyFrames_ = 0;
    }
    if (opened_) device_->flush();
    returnBuffers(freed);
}

void AudioOutputQueue::stop() {
    std::vector<AudioQueueBuffer*> freed;
    bool stopped = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        freed.assign(queue_.begin(), queue_.end());
        queue_.clear();
        frontOffset_ = 0;
        stopped = running_;
        running_ = false;
        paused_ = false;
    }
    if (opened_) {
        device_->setPlaying(false);
        device_->flush();
    }
    returnBuffers(freed);
    if (stopped && runningListener_) runningListener_(false);
}

bool AudioOutputQueue::isRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

void AudioOutputQueue::setRunningListener(RunningListener listener) { runningListener_ = std::move(listener); }

void AudioOutputQueue::setVolume(float volume) {
    std::lock_guard<std::mutex> lock(mutex_);
    volume_ = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f;
}

float AudioOutputQueue::volume() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return volume_;
}

std::uint64_t AudioOutputQueue::underrunFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return underrunFrames_;
}

std::uint64_t AudioOutputQueue::dataWithinLast(std::uint64_t frames) const {
    std::uint64_t data = 0;
    for (auto it = history_.rbegin(); it != history_.rend() && frames > 0; ++it) {
        // Within one pull the sound came first and the silence after it.
        const std::uint64_t silence = std::min<std::uint64_t>(it->second, frames);
        frames -= silence;
        const std::uint64_t sound = std::min<std::uint64_t>(it->first, frames);
        frames -= sound;
        data += sound;
    }
    return data;
}

std::uint64_t AudioOutputQueue::playedFrames() {
    // The device's lock is taken before ours (its pull thread holds it while calling pull), so its
    // latency is asked for first, outside our lock.
    const std::uint64_t latency = opened_ ? device_->latencyFrames() : 0;
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t unheard = std::min(dataWithinLast(latency), dataFrames_);
    lastPlayed_ = std::max(lastPlayed_, dataFrames_ - unheard);
    return lastPlayed_;
}

void AudioOutputQueue::applyVolume(std::uint8_t* bytes, std::size_t count) const {
    if (volume_ >= 1.0f) return;
    if (format_.bitsPerSample == 16) {
        for (std::size_t i = 0; i + 1 < count; i += 2) {
            std::int16_t s;
            std::memcpy(&s, bytes + i, 2);
            s = static_cast<std::int16_t>(std::lrint(s * volume_));
            std::memcpy(bytes + i, &s, 2);
        }
    } else {
        for (std::size_t i = 0; i + 3 < count; i += 4) {
            std::int32_t s;
            std::memcpy(&s, bytes + i, 4);
            s = static_cast<std::int32_t>(std::llrint(static_cast<double>(s) * volume_));
            std::memcpy(bytes + i, &s, 4);
        }
    }
}

void AudioOutputQueue::pull(std::uint8_t* out, std::size_t bytes) {
    const std::size_t frameBytes = format_.bytesPerFrame();
    std::vector<AudioQueueBuffer*> freed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t filled = 0;
        if (running_ && !paused_) {
            while (filled < bytes && !queue_.empty()) {
                AudioQueueBuffer* front = queue_.front();
                const std::size_t n = std::min(bytes - filled, front->byteSize - frontOffset_);
                std::memcpy(out + filled, front->data.data() + frontOffset_, n);
                filled += n;
                frontOffset_ += n;
                if (frontOffset_ >= front->byteSize) {
                    queue_.pop_front();
                    frontOffset_ = 0;
                    front->queued = false;
                    freed.push_back(front);
                }
            }
            applyVolume(out, filled);
        }
        std::memset(out + filled, 0, bytes - filled);
        if (running_ && !paused_) {
            const auto sound = static_cast<std::uint32_t>(filled / frameBytes);
            const auto silence = static_cast<std::uint32_t>((bytes - filled) / frameBytes);
            dataFrames_ += sound;
            underrunFrames_ += silence;
            history_.emplace_back(sound, silence);
            historyFrames_ += sound + silence;
            // Two seconds is far more than any device holds back.
            while (!history_.empty() && historyFrames_ - history_.front().first - history_.front().second >=
                                            2ull * format_.sampleRate) {
                historyFrames_ -= history_.front().first + history_.front().second;
                history_.pop_front();
            }
        }
    }
    returnBuffers(freed);
}

void AudioOutputQueue::returnBuffers(std::vector<AudioQueueBuffer*>& freed) {
    for (AudioQueueBuffer* b : freed) {
        b->queued = false;
        b->byteSize = 0;
        if (onBufferFree_) onBufferFree_(*b);
    }
}

// ---------------------------------------------------------------------------------------------------

std::unique_ptr<AudioDevice> makeAudioDevice(const std::string& spec, std::string* note, std::string* error) {
    if (spec == "null") return std::make_unique<PacedAudioDevice>(AudioPacing::SteadyClock);
    if (spec == "default") {
        std::string why;
        if (pulseServerAnswers(&why)) return std::make_unique<PulseAudioDevice>();
        if (note) *note = "no sound server (" + why + "): the sound plays silently";
        return std::make_unique<PacedAudioDevice>(AudioPacing::SteadyClock);
    }
    const std::filesystem::path path(spec);
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".wav" && !path.filename().empty())
        return std::make_unique<FileAudioDevice>(spec, AudioPacing::SteadyClock);
    if (error) *error = "unknown sound device " + spec + " (null, default or a .wav file)";
    return nullptr;
}
