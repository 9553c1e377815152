/*
 * Feeds queued sound buffers to a device that asks for samples at its own pace, and counts what
 * has been heard. The queue is the device's pull source: it copies buffers out, pads with silence,
 * and hands emptied buffers back through a callback. Paced devices pull by the clock from their
 * own thread, or when advance() is called; the file device adds a recording, shared by path, which
 * its first opener turns into a WAV file on close. Device calls are made outside the queue's lock,
 * because a pull arrives with device locks held and then takes that lock.
 */
#include "AudioOutput.h"

#include "app/files/WavHeaderBytes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>

// Formats beyond these limits are refused at every open. The ceiling of 8 channels also lets the
// count fit an 8-bit field.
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
    // The thread starts idle and sleeps until setPlaying(true). With any other pacing there is no
    // thread, and advance() moves the device.
    if (pacing_ == AudioPacing::SteadyClock && !thread_.joinable()) thread_ = std::thread([this] { run(); });
    return true;
}

// The flag changes under the lock, so the thread cannot miss it between testing and sleeping.
// Pausing does not wait for a pull already under way, which may still finish afterwards.
void PacedAudioDevice::setPlaying(bool playing) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        playing_ = playing;
    }
    wake_.notify_all();
}

// Harmless when repeated, as a joined thread is no longer joinable. It must not be reached from
// inside a pull, since the thread would then join itself.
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

// Frames asked for while paused, stopped or not yet open are dropped, not saved up. The lock is
// released before play(), which takes the same mutex to count.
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
    // Held for the whole call, so the clock thread and an advance() cannot use scratch_ at the
    // same time. The other mutex stays free during the pull, so framesPlayed() and setPlaying() do
    // not wait for it.
    std::lock_guard<std::mutex> one(playMutex_);
    const std::size_t frameBytes = format_.bytesPerFrame();
    // In pieces of at most 0.1 s, so a long advance needs no long scratch buffer.
    const std::uint64_t piece = std::max<std::uint64_t>(1, format_.sampleRate / 10);
    while (frames > 0) {
        // At 48000 Hz a piece is 4800 frames, so 10000 frames go out as 4800, 4800 and 400. The
        // lower bound of 1 keeps the loop moving at rates under 10 Hz.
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
            // The pause itself is not counted: the inner loop is entered again with a new start
            // time and nothing done.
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
            // At 44100 Hz, 441 frames are due after 10 ms and 1102 after 25 ms, so the second
            // round plays 661. A late wake-up is made good by a larger piece.
            const auto due = static_cast<std::uint64_t>(elapsed * format_.sampleRate);
            if (due > done) {
                // play() locks mutex_ itself and the source may take a while, so the lock is let
                // go around it. Both flags are tested again afterwards.
                lock.unlock();
                play(due - done);
                lock.lock();
                done = due;
            }
            // The deadline moves on from the previous one, not from now, so delays do not add up.
            next += tick;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// The file device: every device of one path records into one mix, in device time

namespace {

// Adds in 64 bits and then clips: 30000 + 10000 in 16 bits becomes 32767 instead of wrapping
// round. memcpy is used because the byte buffers need not be aligned for T.
template <typename T> void mixInto(std::uint8_t* into, const std::uint8_t* add, std::size_t bytes) {
    const std::size_t n = bytes / sizeof(T);
    for (std::size_t i = 0; i < n; ++i) {
        T a, b;
        std::memcpy(&a, into + i * sizeof(T), sizeof(T));
        std::memcpy(&b, add + i * sizeof(T), sizeof(T));
        const std::int64_t sum = std::int64_t{a} + std::int64_t{b};
        const T mixed =
            static_cast<T>(std::clamp<std::int64_t>(sum, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
        std::memcpy(into + i * sizeof(T), &mixed, sizeof(T));
    }
}

}  // namespace

// One recording: a hidden file beside the target, the sample data after a 44-byte header. Each device writes
// at its own place on the recording's time line and what overlaps is mixed (summed, clipped).
struct FileAudioDevice::Recording {
    std::mutex mutex;  // every field below
    std::string path;
    std::string tmp;
    int fd = -1;
    AudioStreamFormat format;
    std::uint64_t endBytes = 0;  // sample bytes recorded so far (the furthest any device wrote)
    bool started = false;        // the device time line's origin is set
    std::chrono::steady_clock::time_point origin;
    bool finished = false;  // renamed into place (or failed): later writes are dropped
    bool writeFailed = false;
    int writeErrno = 0;
    std::vector<std::uint8_t> scratch;

    ~Recording() {
        // A recording dropped before its owner closed it leaves no temporary file behind.
        if (fd >= 0) ::close(fd);
        if (!finished && !tmp.empty()) ::unlink(tmp.c_str());
    }

    // Mixes `count` bytes in at byte `at` of the sample data.
    void write(std::uint64_t at, const std::uint8_t* bytes, std::size_t count) {
        if (finished || writeFailed || fd < 0 || count == 0) return;
        // With 1000 bytes recorded, 400 bytes written at 800 overlap by 200: those are mixed and
        // the other 200 extend the end to 1200. A write starting past the end leaves a gap, which
        // the file system reads back as zeros, that is silence.
        const std::size_t overlap =
            at < endBytes ? static_cast<std::size_t>(std::min<std::uint64_t>(count, endBytes - at)) : 0;
        const std::uint8_t* out = bytes;
        if (overlap > 0) {
            // The caller's bytes are const, so the mixing is done in a copy.
            scratch.assign(bytes, bytes + count);
            std::vector<std::uint8_t> old(overlap);
            const ssize_t got = ::pread(fd, old.data(), overlap, static_cast<off_t>(files::kWavHeaderBytes + at));
            if (got > 0) {
                // What was there plus what comes now.
                if (format.bitsPerSample == 16) {
                    mixInto<std::int16_t>(scratch.data(), old.data(), static_cast<std::size_t>(got));
                } else {
                    mixInto<std::int32_t>(scratch.data(), old.data(), static_cast<std::size_t>(got));
                }
            }
            out = scratch.data();
        }
        std::size_t done = 0;
        // pwrite may take only part of the data, so it goes on from where it stopped.
        while (done < count) {
            const ssize_t n =
                ::pwrite(fd, out + done, count - done, static_cast<off_t>(files::kWavHeaderBytes + at + done));
            if (n <= 0) {
                writeFailed = true;
                writeErrno = errno;
                return;
            }
            done += static_cast<std::size_t>(n);
        }
        endBytes = std::max<std::uint64_t>(endBytes, at + count);
    }
};

namespace {
// The recordings being made, by path, so that the main sound and a backward pass's own sound of one play
// land in one file.
std::mutex recordingsMutex;
// Weak pointers, so the map does not keep a recording alive; the devices holding it do. Access
// needs recordingsMutex.
std::map<std::string, std::weak_ptr<FileAudioDevice::Recording>>& recordings() {
    static std::map<std::string, std::weak_ptr<FileAudioDevice::Recording>> map;
    return map;
}
}  // namespace

FileAudioDevice::FileAudioDevice(std::string path, AudioPacing pacing)
    : PacedAudioDevice(pacing), path_(std::move(path)) {}

FileAudioDevice::~FileAudioDevice() {
    // The thread has to end before this class's members go, because its pulls finish in played(),
    // which uses them.
    stopThread();
    recording_.reset();
}

bool FileAudioDevice::open(const AudioStreamFormat& format, AudioPullSource* source, std::string* error) {
    if (!format.valid()) {
        if (error) *error = "unsupported sound format";
        return false;
    }
    if (!recording_) {
        // Held through both the lookup and the creation, so two devices opening one path at once
        // cannot start two recordings.
        std::lock_guard<std::mutex> lock(recordingsMutex);
        auto& slot = recordings()[path_];
        std::shared_ptr<Recording> shared = slot.lock();
        if (shared) {
            std::lock_guard<std::mutex> recordingLock(shared->mutex);
            // A finished recording takes no more sound, so the path gets a new one, which replaces
            // the old file when it is closed.
            if (shared->finished) shared.reset();
        }
        if (!shared) {
            const std::filesystem::path target(path_);
            const auto tmp =
                target.parent_path() / ("." + target.filename().string() + "." + std::to_string(getpid()) + ".XXXXXX");
            // For out/a.wav and process 42 the pattern is out/.a.wav.42.XXXXXX. mkstemp replaces
            // the X's in place, hence the writable, null-terminated copy. Staying in the target's
            // directory keeps the later rename within one file system.
            std::string pattern = tmp.string();
            std::vector<char> name(pattern.begin(), pattern.end());
            name.push_back('\0');
            const int fd = ::mkstemp(name.data());
            if (fd < 0) {
                if (error) *error = "cannot write " + path_ + ": " + std::strerror(errno);
                return false;
            }
            ::fchmod(fd, 0644);
            shared = std::make_shared<Recording>();
            shared->path = path_;
            shared->tmp = name.data();
            shared->fd = fd;
            shared->format = format;
            slot = shared;
            owner_ = true;  // this device's close() puts the recording in place
        } else {
            std::lock_guard<std::mutex> recordingLock(shared->mutex);
            const AudioStreamFormat& f = shared->format;
            // Sample widths are converted; rates and channel counts must agree.
            if (f.sampleRate != format.sampleRate || f.channels != format.channels) {
                if (error)
                    *error = "cannot record into " + path_ + ": another stream records it in another sound format";
                return false;
            }
        }
        recording_ = std::move(shared);
        format_ = format;
    }
    // Comes last, because it may start the thread, which needs the recording and the format in
    // place.
    return PacedAudioDevice::open(format, source, error);
}

void FileAudioDevice::setPlaying(bool playing) {
    if (playing && recording_) {
        std::lock_guard<std::mutex> lock(recording_->mutex);
        const std::uint64_t frameBytes = recording_->format.bytesPerFrame();
        // The default place is the end of what is recorded. It stands for devices without clock
        // pacing, which have no real time to follow.
        std::uint64_t now = recording_->endBytes / frameBytes;
        if (!recording_->started) {
            // The first sound played is the start of the device's time line.
            recording_->started = true;
            recording_->origin = std::chrono::steady_clock::now();
            now = 0;
        } else if (pacing() == AudioPacing::SteadyClock) {
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - recording_->origin).count();
            // Resuming 1.5 s after the origin at 48000 Hz gives frame 72000. A second device
            // joining the recording is placed by the same origin, so the two stay aligned.
            now = static_cast<std::uint64_t>(std::max(0.0, seconds) * format_.sampleRate);
        }
        // Paused, the device played silence: the sound goes on where the device's time line now is.
        std::lock_guard<std::mutex> positionLock(positionMutex_);
        // Never moves back, so a device does not mix over its own earlier sound.
        writeFrame_ = std::max(writeFrame_, now);
    }
    // Only after the position is set, since the thread may pull at once.
    PacedAudioDevice::setPlaying(playing);
}

void FileAudioDevice::played(const std::uint8_t* bytes, std::size_t count) {
    if (!recording_) return;
    const std::uint64_t frames = count / format_.bytesPerFrame();
    std::uint64_t at;
    {
        std::lock_guard<std::mutex> positionLock(positionMutex_);
        // The place is claimed first and written afterwards. The position lock is released before
        // the recording's lock is taken, as setPlaying() takes these two in the opposite order.
        at = writeFrame_;
        writeFrame_ += frames;
    }
    std::lock_guard<std::mutex> lock(recording_->mutex);
    const AudioStreamFormat& into = recording_->format;
    if (into.bitsPerSample == format_.bitsPerSample) {
        // Positions are kept in frames and become bytes by the recording's frame size, which can
        // differ from this device's.
        recording_->write(at * into.bytesPerFrame(), bytes, count);
        return;
    }
    // Another stream's width: the same values, left-aligned as integer PCM is.
    const std::size_t samples = static_cast<std::size_t>(frames) * format_.channels;
    converted_.resize(samples * (into.bitsPerSample / 8u));
    for (std::size_t i = 0; i < samples; ++i) {
        if (format_.bitsPerSample == 16) {
            std::int16_t v;
            std::memcpy(&v, bytes + 2 * i, 2);
            // 0x1234 becomes 0x12340000. The shift is done unsigned, so negative samples keep
            // their bit pattern.
            const auto wide =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(v)) << 16);
            std::memcpy(converted_.data() + 4 * i, &wide, 4);
        } else {
            std::int32_t v;
            std::memcpy(&v, bytes + 4 * i, 4);
            // Keeps the upper 16 bits and drops the rest without rounding: 0x12345678 becomes
            // 0x1234.
            const auto narrow = static_cast<std::int16_t>(v >> 16);
            std::memcpy(converted_.data() + 2 * i, &narrow, 2);
        }
    }
    recording_->write(at * into.bytesPerFrame(), converted_.data(), converted_.size());
}

bool FileAudioDevice::close(std::string* error) {
    // No played() call may be running once recording_ is moved away below.
    stopThread();
    if (!recording_) return true;
    std::shared_ptr<Recording> rec = std::move(recording_);
    // Other devices just let go of their share. Sound they write after the owner has closed is
    // dropped.
    if (!owner_) return true;  // the device that began the recording finishes it
    std::lock_guard<std::mutex> lock(rec->mutex);
    if (rec->finished) return true;
    rec->finished = true;
    // The data size field is 32 bits: a recording that outgrows it is refused rather than mislabelled.
    const std::uint64_t limit = std::numeric_limits<std::uint32_t>::max() - 36u;
    bool ok = !rec->writeFailed && rec->endBytes <= limit;
    std::string why =
        rec->endBytes > limit ? "the recording is too long for a WAV file" : std::strerror(rec->writeErrno);
    if (ok) {
        std::uint8_t header[files::kWavHeaderBytes];
        files::putWavHeader(header, 1, rec->format.channels, rec->format.sampleRate, rec->format.bitsPerSample,
                            static_cast<std::uint32_t>(rec->endBytes));  // integer PCM
        // The header is written only now, when the length is known. The sync comes before the
        // rename, so the final name is not given to data still waiting to be written out.
        ok = ::pwrite(rec->fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
             ::ftruncate(rec->fd, static_cast<off_t>(files::kWavHeaderBytes + rec->endBytes)) == 0 &&
             ::fsync(rec->fd) == 0;
        if (!ok) why = std::strerror(errno);
    }
    if (::close(rec->fd) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
    }
    rec->fd = -1;
    // The rename swaps the finished file in whole, replacing any earlier one; until then the
    // target is untouched.
    if (ok && std::rename(rec->tmp.c_str(), rec->path.c_str()) != 0) {
        ok = false;
        why = std::strerror(errno);
    }
    if (!ok) {
        ::unlink(rec->tmp.c_str());
        if (error) *error = "cannot write " + rec->path + ": " + why;
    }
    // The temporary name is gone by now, either renamed or unlinked.
    rec->tmp.clear();
    return ok;
}

// ---------------------------------------------------------------------------------------------------
// The queue

AudioOutputQueue::AudioOutputQueue(std::unique_ptr<AudioDevice> device, const AudioStreamFormat& format,
                                   std::size_t bufferBytes, int bufferCount, BufferCallback onBufferFree)
    : device_(std::move(device)), format_(format), onBufferFree_(std::move(onBufferFree)) {
    for (int i = 0; i < bufferCount; ++i) {
        // Each buffer has its own allocation, so the raw pointers held in queue_ stay valid while
        // the vector grows.
        auto b = std::make_unique<AudioQueueBuffer>();
        b->data.assign(bufferBytes, 0);
        b->index = i;
        buffers_.push_back(std::move(b));
    }
}

AudioOutputQueue::~AudioOutputQueue() {
    // Closing here ends the device's pulls before the buffers they read are destroyed.
    if (opened_) (void)close(nullptr);  // nobody is left to tell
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
    // A second close does nothing and returns true. A failed one still counts as closed, so its
    // error is reported once.
    device_->setPlaying(false);
    const bool ok = device_->close(error);
    opened_ = false;
    return ok;
}

bool AudioOutputQueue::enqueue(AudioQueueBuffer& buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Refuses a buffer still in the queue, a size beyond its storage, and a partial frame. A size
    // of 0 is accepted, and the next pull that reaches it hands it straight back. The queue keeps
    // a pointer, so the data must stay unchanged until the buffer is returned.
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
        // Only a start from stopped resets the played count and tells the listener; resuming from
        // a pause keeps counting.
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
    // Outside the lock: the device may be in a pull that is waiting for mutex_.
    if (opened_) device_->setPlaying(true);
    if (started && runningListener_) runningListener_(true);
}

void AudioOutputQueue::pause() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Buffers, offset and counters all stay, so start() goes on from the same sample.
        paused_ = true;
    }
    if (opened_) device_->setPlaying(false);
}

void AudioOutputQueue::reset() {
    std::vector<AudioQueueBuffer*> freed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The buffers are collected under the lock but returned after it, since the callback may
        // well call enqueue(), which locks again. The running and paused flags are left alone.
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
        // Also drops what the device still holds, so the stop is heard at once and not after the
        // buffered sound has run out.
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
    // NaN and infinities become full volume; other values are limited to 0 through 1.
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

// Of the latest frames handed to the device, counts those that were real sound, walking back from
// the newest pull. With pulls of (480 sound, 0 silence) and then (300, 180), the last 600 frames
// are 180 silence, 300 sound and 120 sound, giving 420. The caller holds mutex_.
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
    // Sound still held by the device is not yet heard: 780 frames handed over with 420 pending
    // gives 360. The cap stops the unsigned subtraction from going below zero.
    const std::uint64_t unheard = std::min(dataWithinLast(latency), dataFrames_);
    // Latency estimates jitter, so the largest answer so far is kept and the position does not run
    // backwards until a reset or a new start.
    lastPlayed_ = std::max(lastPlayed_, dataFrames_ - unheard);
    return lastPlayed_;
}

void AudioOutputQueue::applyVolume(std::uint8_t* bytes, std::size_t count) const {
    // Full volume leaves the samples untouched, bit for bit. The caller holds mutex_.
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
            // Scaled in double, because a float cannot hold every 32-bit sample exactly.
            s = static_cast<std::int32_t>(std::llrint(static_cast<double>(s) * volume_));
            std::memcpy(bytes + i, &s, 4);
        }
    }
}

// Fills all the requested bytes, so the device has no short reads to handle. Paused or stopped, it
// gives pure silence and counts nothing, neither as sound nor as underrun.
void AudioOutputQueue::pull(std::uint8_t* out, std::size_t bytes) {
    const std::size_t frameBytes = format_.bytesPerFrame();
    std::vector<AudioQueueBuffer*> freed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t filled = 0;
        if (running_ && !paused_) {
            while (filled < bytes && !queue_.empty()) {
                AudioQueueBuffer* front = queue_.front();
                // One pull may span several buffers and one buffer several pulls; frontOffset_
                // remembers how far into the front one the last pull got.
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
            // A request for 480 frames with 300 queued counts 300 as sound and 180 as underrun.
            const auto sound = static_cast<std::uint32_t>(filled / frameBytes);
            const auto silence = static_cast<std::uint32_t>((bytes - filled) / frameBytes);
            dataFrames_ += sound;
            underrunFrames_ += silence;
            history_.emplace_back(sound, silence);
            historyFrames_ += sound + silence;
            // Two seconds is far more than any device holds back.
            while (!history_.empty() &&
                   historyFrames_ - history_.front().first - history_.front().second >= 2ull * format_.sampleRate) {
                // The oldest pull goes only if the rest still covers two seconds, which is 96000
                // frames at 48000 Hz.
                historyFrames_ -= history_.front().first + history_.front().second;
                history_.pop_front();
            }
        }
    }
    // After the lock is released, so the callback can refill the buffer and enqueue it again from
    // the pulling thread.
    returnBuffers(freed);
}

void AudioOutputQueue::returnBuffers(std::vector<AudioQueueBuffer*>& freed) {
    for (AudioQueueBuffer* b : freed) {
        b->queued = false;
        // The size is cleared, so whoever refills the buffer has to set it again before
        // enqueueing, or the buffer carries no sound.
        b->byteSize = 0;
        if (onBufferFree_) onBufferFree_(*b);
    }
}
