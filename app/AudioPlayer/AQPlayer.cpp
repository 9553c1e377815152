#include "AQPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "app/AudioPlayer/SlowSound/BufferInfo.h"
#include "app/audio/WaveHeader.h"
#include "app/platform/MediaAudioReader.h"

namespace {

[[noreturn]] void fail(const char* message, const std::string& detail = {}) {
    std::fprintf(stderr, "%s\n", message);
    throw ZAVException(message, detail);
}

// Bits per sample when `path` is a WAV file of integer PCM, else 0.
int wavBitsPerSample(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    RiffWaveHeader header;
    const int rc = parse_riff_wave_header(f, &header, [](const std::string&) {});
    std::fclose(f);
    return rc == 0 ? header.bitsPerSample : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// RingBuffer

RingBuffer::RingBuffer(std::size_t capacity) : bytes_(capacity, 0) {}

std::size_t RingBuffer::write(const std::uint8_t* bytes, std::size_t count) {
    const std::size_t n = std::min(count, capacity() - stored_);
    const std::size_t first = std::min(n, capacity() - writeIndex_);
    if (first) std::memcpy(bytes_.data() + writeIndex_, bytes, first);
    if (n > first) std::memcpy(bytes_.data(), bytes + first, n - first);
    writeIndex_ = (writeIndex_ + n) % std::max<std::size_t>(capacity(), 1);
    stored_ += n;
    return n;
}

std::size_t RingBuffer::read(std::uint8_t* out, std::size_t count) {
    const std::size_t n = std::min(count, stored_);
    const std::size_t first = std::min(n, capacity() - readIndex_);
    if (first) std::memcpy(out, bytes_.data() + readIndex_, first);
    if (n > first) std::memcpy(out + first, bytes_.data(), n - first);
    readIndex_ = (readIndex_ + n) % std::max<std::size_t>(capacity(), 1);
    stored_ -= n;
    return n;
}

void RingBuffer::clear() { readIndex_ = writeIndex_ = stored_ = 0; }

// ---------------------------------------------------------------------------------------------------
// The work context

AQPlayer::AQPlayer(DeviceFactory deviceFactory, AQDispatch dispatch)
    : dispatch_(dispatch), deviceFactory_(std::move(deviceFactory)) {
    for (auto& f : bufferFree_) f.store(false);
    if (dispatch_ == AQDispatch::OwnThread) workThread_ = std::thread([this] { workThread(); });
}

AQPlayer::~AQPlayer() {
    runOnWork([this] {
        rateTimeCallback_ = nullptr;
        userData_ = nullptr;
        disposeQueue(true);
    });
    if (workThread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(workMutex_);
            workQuit_ = true;
        }
        workWake_.notify_all();
        workThread_.join();
    }
}

void AQPlayer::post(std::function<void()> work) {
    std::function<void()> posted;
    {
        std::lock_guard<std::mutex> lock(workMutex_);
        work_.push_back(std::move(work));
        posted = workPosted_;
    }
    workWake_.notify_all();
    if (dispatch_ == AQDispatch::Manual && posted) posted();
}

void AQPlayer::runPendingLocked(std::unique_lock<std::mutex>& lock) {
    while (!work_.empty()) {
        auto job = std::move(work_.front());
        work_.pop_front();
        workBusy_ = true;
        lock.unlock();
        job();
        lock.lock();
        workBusy_ = false;
    }
    workWake_.notify_all();
}

void AQPlayer::workThread() {
    std::unique_lock<std::mutex> lock(workMutex_);
    for (;;) {
        workWake_.wait(lock, [this] { return workQuit_ || !work_.empty(); });
        if (work_.empty() && workQuit_) return;
        runPendingLocked(lock);
    }
}

void AQPlayer::RunPendingWork() {
    if (dispatch_ != AQDispatch::Manual) return;
    std::unique_lock<std::mutex> lock(workMutex_);
    runPendingLocked(lock);
}

void AQPlayer::WaitIdle() {
    std::unique_lock<std::mutex> lock(workMutex_);
    if (dispatch_ == AQDispatch::Manual) {
        runPendingLocked(lock);
        return;
    }
    workWake_.wait(lock, [this] { return work_.empty() && !workBusy_; });
}

void AQPlayer::runOnWork(std::function<void()> work) {
    if (dispatch_ == AQDispatch::Manual) {
        post(std::move(work));
        RunPendingWork();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    std::exception_ptr raised;
    post([&] {
        try {
            work();
        } catch (...) {
            raised = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(m);
        finished = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return finished; });
    if (raised) std::rethrow_exception(raised);
}

void AQPlayer::SetWorkPostedListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> lock(workMutex_);
    workPosted_ = std::move(listener);
}

// ---------------------------------------------------------------------------------------------------
// Owner calls

void AQPlayer::CreateQueueForFile(const std::string& path) {
    runOnWork([this, path] { createQueueForFile(path); });
}

void AQPlayer::SetRateTimeCallback(RateTimeCallback callback, void* userData) {
    runOnWork([this, callback = std::move(callback), userData]() mutable {
        rateTimeCallback_ = std::move(callback);
        userData_ = userData;
    });
}

void AQPlayer::StartQueue() {
    if (dispatch_ == AQDispatch::Manual)
        runOnWork([this] { startQueue(); });
    else
        post([this] { startQueue(); });
}

void AQPlayer::PauseQueue() {
    auto work = [this] {
        if (queue_) queue_->pause();
    };
    if (dispatch_ == AQDispatch::Manual)
        runOnWork(work);
    else
        post(work);
}

void AQPlayer::ResumeQueue() {
    if (dispatch_ == AQDispatch::Manual)
        runOnWork([this] { resumeQueue(); });
    else
        post([this] { resumeQueue(); });
}

void AQPlayer::StopQueue() {
    if (dispatch_ == AQDispatch::Manual)
        runOnWork([this] { stopQueue(); });
    else
        post([this] { stopQueue(); });
}

void AQPlayer::Seek(float seconds) {
    {
        std::lock_guard<std::mutex> lock(playedMutex_);
        clockHeld_ = true;
        playedStart_ = std::isfinite(seconds) ? std::max(0.0, static_cast<double>(seconds)) : 0.0;
    }
    if (dispatch_ == AQDispatch::Manual)
        runOnWork([this, seconds] { seek(seconds); });
    else
        post([this, seconds] { seek(seconds); });
}

void AQPlayer::SetVolume(float volume) {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        volume_ = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f;
    }
    if (dispatch_ == AQDispatch::Manual)
        runOnWork([this] { applyVolume(); });
    else
        post([this] { applyVolume(); });
}

void AQPlayer::SetMute(bool muted) {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        muted_ = muted;
    }
    if (dispatch_ == AQDispatch::Manual)
        runOnWork([this] { applyVolume(); });
    else
        post([this] { applyVolume(); });
}

float AQPlayer::Volume() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return volume_;
}

bool AQPlayer::DisposeQueue(bool disposeFile) {
    runOnWork([this, disposeFile] { disposeQueue(disposeFile); });
    std::lock_guard<std::mutex> lock(stateMutex_);
    return deviceError_.empty();
}

void AQPlayer::SetStoppedListener(std::function<void()> listener) {
    runOnWork([this, listener = std::move(listener)]() mutable { stoppedListener_ = std::move(listener); });
}

std::size_t AQPlayer::RingStoredBytes() const {
    // Read between pieces of work only: the ring belongs to the work context.
    return ring_ ? ring_->stored() : 0;
}

std::string AQPlayer::DeviceNote() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return deviceNote_;
}

std::string AQPlayer::DeviceError() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return deviceError_;
}

// ---------------------------------------------------------------------------------------------------
// Set-up and disposal (work context)

void AQPlayer::createQueueForFile(const std::string& path) {
    disposeQueue(true);
    ring_ = std::make_unique<RingBuffer>(kRingBytes);
    ringSpans_.clear();
    currentPacket_ = 0;
    seekTime_ = 0.0;
    done_ = false;
    if (path.empty() || path.find('\0') != std::string::npos) {
        std::fprintf(stderr, "%s\n", "can't parse file path");
        std::fflush(stdout);
        return;
    }

    // The client format: the file's own 16-bit PCM as it is; anything else (deeper PCM, compressed
    // sound) as 32-bit integers, decoded to floats by the reader and converted here.
    const int bits = wavBitsPerSample(path);
    AudioClientFormat client;
    client.format = bits == 16 ? SampleFormat::Int16 : SampleFormat::Float32;
    std::string why;
    auto reader = MediaAudioReader::open(path, client, &why);
    if (!reader) fail("can't open file", why);
    if (reader->sourceSampleRate() <= 0 || reader->sourceChannels() <= 0) fail("couldn't get file's data format", path);
    AudioStreamFormat format;
    format.sampleRate = static_cast<std::uint32_t>(reader->clientFormat().sampleRate);
    format.channels = static_cast<std::uint16_t>(std::min(reader->clientFormat().channels, 0xffff));
    format.bitsPerSample = bits == 16 ? 16 : 32;
    if (!format.valid() || reader->clientFormat().channels > 8)
        fail("couldn't set file's client data format", std::to_string(reader->clientFormat().channels) +
                                                           " channels at " +
                                                           std::to_string(reader->clientFormat().sampleRate) + " Hz");
    audioFile_ = std::move(reader);
    readFloat_ = bits != 16;
    clientFormat_ = format;
    if (!rebuildConverter())
        fail("couldn't set file's client data format",
             "no pitch-keeping converter for " + std::to_string(format.bitsPerSample) + "-bit sound");
    filePath_ = path;
    setupNewQueue();
}

bool AQPlayer::rebuildConverter() {
    WAV_HEADER header;
    header.formatTag = 1;
    header.channels = clientFormat_.channels;
    header.sampleRate = clientFormat_.sampleRate;
    header.bitsPerSample = clientFormat_.bitsPerSample;
    header.blockAlign = static_cast<std::uint16_t>(clientFormat_.bytesPerFrame());
    header.byteRate = header.blockAlign * header.sampleRate;
    converterNext_ = -1;
    return converter_.InitializeWithWavHeader(header);
}

void AQPlayer::setupNewQueue() {
    const std::size_t packetBytes = clientFormat_.bytesPerFrame();  // PCM: one frame per packet
    if (packetBytes == 0) fail("couldn't get file's max packet size");
    std::size_t size =
        static_cast<std::size_t>(clientFormat_.sampleRate / 1.0 * kBufferSeconds * static_cast<double>(packetBytes));
    std::uint32_t packets = 0;
    if (size > kLargestBufferBytes && size > packetBytes) {
        size = kLargestBufferBytes;
        packets = static_cast<std::uint32_t>(kLargestBufferBytes / packetBytes);
    } else {
        size = std::max(size, kSmallestBufferBytes);
        packets = static_cast<std::uint32_t>(size / packetBytes);
    }
    if (packets == 0) fail("couldn't get file's max packet size");

    std::string note, error;
    std::unique_ptr<AudioDevice> device =
        deviceFactory_ ? deviceFactory_(&note, &error) : makeAudioDevice("default", &note, &error);
    if (!device) fail("AudioQueueNew failed", error);
    auto queue = std::make_unique<AudioOutputQueue>(std::move(device), clientFormat_, size, kBufferCount,
                                                    [this](AudioQueueBuffer& b) { onBufferFree(b.index); });
    if (!queue->open(&error)) fail("AudioQueueNew failed", error);
    queue->setRunningListener([this](bool running) {
        running_ = running;
        if (!running && stoppedListener_) stoppedListener_();
    });
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        deviceNote_ = note;
        deviceError_.clear();
    }
    bufferBytes_ = size;
    packetsToRead_ = packets;
    scratch_.assign(static_cast<std::size_t>(packets) * packetBytes, 0);
    for (auto& f : bufferFree_) f = true;
    {
        std::lock_guard<std::mutex> lock(playedMutex_);
        queue_ = std::move(queue);
        clearPlayedLog_locked();
    }
    applyVolume();
    initialised_ = true;
}

void AQPlayer::disposeQueue(bool disposeFile) {
    if (queue_) {
        queue_->setRunningListener(nullptr);
        queue_->stop();
        std::string error;
        const bool kept = queue_->close(&error);
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            deviceError_ = kept ? std::string() : error;
        }
        std::lock_guard<std::mutex> lock(playedMutex_);
        queue_.reset();
        clearPlayedLog_locked();
    }
    running_ = false;
    for (auto& f : bufferFree_) f = false;
    if (disposeFile) {
        audioFile_.reset();
        filePath_.clear();
    }
    ring_.reset();
    ringSpans_.clear();
    initialised_ = false;
}

void AQPlayer::applyVolume() {
    float v = 0.0f;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        v = muted_ ? 0.0f : volume_;
    }
    if (queue_) queue_->setVolume(v);
}

// ---------------------------------------------------------------------------------------------------
// Transport (work context)

void AQPlayer::clearPlayedLog_locked() {
    played_.clear();
    playedBase_ = 0;
    enqueuedFrames_ = 0;
    playedStart_ = seekTime_;
    clockHeld_ = false;
}

void AQPlayer::startQueue() {
    if (!queue_) return;
    if (seekedSinceStart_ && queue_->isRunning()) {
        resumeQueue();
        return;
    }
    seekedSinceStart_ = false;
    done_ = false;
    // The read position stays where the last seek put it (the file's start when there was none, or
    // after the end was reached), so the sound starts where the picture does.
    if (!queue_->isRunning()) {
        std::lock_guard<std::mutex> lock(playedMutex_);
        clearPlayedLog_locked();
    }
    fillFreeBuffers();
    queue_->start();
    running_ = queue_->isRunning();
}

void AQPlayer::resumeQueue() {
    if (!queue_) return;
    seekedSinceStart_ = false;
    // A restart plays again: after the end was reached too, so the fills must not stay idle.
    done_ = false;
    {
        std::lock_guard<std::mutex> lock(playedMutex_);
        queue_->reset();
        clearPlayedLog_locked();
    }
    fillFreeBuffers();
    queue_->start();
    running_ = queue_->isRunning();
}

void AQPlayer::stopQueue() {
    done_ = true;
    currentPacket_ = 0;
    seekTime_ = 0.0;
    // The file follows the packet position, so a later start reads from where the position says.
    // A refused rewind leaves the reader where it is, and the packet count follows it.
    if (audioFile_ && !audioFile_->seekToFrame(0)) currentPacket_ = audioFile_->positionFrames();
    if (!queue_) return;
    queue_->stop();
    running_ = false;
}

void AQPlayer::seek(float seconds) {
    if (!audioFile_) return;
    if (ring_) ring_->clear();
    ringSpans_.clear();
    // What the converter still holds belongs before the seek. Its format was accepted when the queue was made.
    (void)rebuildConverter();
    const double t = std::isfinite(seconds) ? std::max(0.0, static_cast<double>(seconds)) : 0.0;
    const auto frame = static_cast<std::int64_t>(t * clientFormat_.sampleRate);
    // A refused seek leaves the reader where it was: the packet count follows the reader, so the
    // pieces asked for still name the sound that is read.
    const bool moved = audioFile_->seekToFrame(frame);
    currentPacket_ = moved ? frame : audioFile_->positionFrames();
    seekTime_ = static_cast<double>(currentPacket_.load()) / clientFormat_.sampleRate;
    seekedSinceStart_ = true;
}

// ---------------------------------------------------------------------------------------------------
// Buffer fills (work context)

void AQPlayer::onBufferFree(int index) {
    // The device's thread (or the work context, for buffers that a reset or stop drops).
    if (index < 0 || index >= kBufferCount) return;
    bufferFree_[index] = true;
    post([this, index] { fill(index); });
}

void AQPlayer::fillFreeBuffers() {
    for (int i = 0; i < kBufferCount; ++i) fill(i);
}

void AQPlayer::finishIfDrained() {
    // After the end of the file the queued sound is still played out; the queue stops once every
    // buffer has come back.
    if (!queue_ || !done_ || !queue_->isRunning()) return;
    for (const auto& f : bufferFree_)
        if (!f) return;
    queue_->stop();
    running_ = false;
}

std::int64_t AQPlayer::readFrames(std::uint8_t* out, std::int64_t frames) {
    const std::size_t frameBytes = clientFormat_.bytesPerFrame();
    std::int64_t got = 0;
    while (got < frames) {
        const std::int64_t n = audioFile_->read(out + got * frameBytes, frames - got);
        if (n < 0) {
            std::fprintf(stderr, "AudioFileReadPackets failed: %d\n", static_cast<int>(n));
            break;
        }
        if (n == 0) break;
        got += n;
    }
    if (readFloat_) {
        // Floats to 32-bit integers, in place (same width).
        const std::size_t samples = static_cast<std::size_t>(got) * clientFormat_.channels;
        for (std::size_t i = 0; i < samples; ++i) {
            float f;
            std::memcpy(&f, out + i * 4, 4);
            const double scaled = std::clamp(static_cast<double>(f), -1.0, 1.0) * 2147483647.0;
            const auto s = static_cast<std::int32_t>(std::lrint(scaled));
            std::memcpy(out + i * 4, &s, 4);
        }
    }
    return got;
}

void AQPlayer::writeRing(const std::uint8_t* bytes, std::size_t count, double start, double end) {
    const std::size_t frameBytes = clientFormat_.bytesPerFrame();
    count -= count % frameBytes;
    const std::size_t stored = ring_->write(bytes, count);
    if (stored == 0) return;
    // A full ring keeps what fits; its span ends where the kept sound does.
    const double kept = count ? static_cast<double>(stored) / static_cast<double>(count) : 1.0;
    ringSpans_.push_back(Span{stored / frameBytes, start, start + (end - start) * kept});
}

std::size_t AQPlayer::readRing(std::uint8_t* out, std::size_t count, std::vector<Span>& spans) {
    const std::size_t frameBytes = clientFormat_.bytesPerFrame();
    count -= count % frameBytes;
    const std::size_t n = ring_->read(out, count);
    std::uint64_t frames = n / frameBytes;
    while (frames > 0 && !ringSpans_.empty()) {
        Span& front = ringSpans_.front();
        if (front.frames <= frames) {
            spans.push_back(front);
            frames -= front.frames;
            ringSpans_.pop_front();
        } else {
            const double cut = front.start + (front.end - front.start) * static_cast<double>(frames) /
                                                 static_cast<double>(front.frames);
            spans.push_back(Span{frames, front.start, cut});
            front.frames -= frames;
            front.start = cut;
            frames = 0;
        }
    }
    return n;
}

void AQPlayer::fill(int index) {
    if (!queue_ || !ring_ || !audioFile_ || index < 0 || index >= kBufferCount) return;
    if (done_) {
        finishIfDrained();
        return;
    }
    if (!bufferFree_[index]) return;  // filled already by an earlier piece of work
    AudioQueueBuffer& buffer = queue_->buffer(index);
    if (buffer.data.empty()) return;
    const std::size_t frameBytes = clientFormat_.bytesPerFrame();
    const std::size_t capacity = std::min<std::size_t>(buffer.data.size(), std::size_t{packetsToRead_} * frameBytes);
    std::vector<Span> spans;

    auto enqueue = [&](std::size_t bytes) {
        buffer.byteSize = bytes;
        std::lock_guard<std::mutex> lock(playedMutex_);
        bufferFree_[index] = false;
        if (!queue_->enqueue(buffer)) {
            bufferFree_[index] = true;
            return;
        }
        for (const Span& s : spans) {
            if (s.frames == 0) continue;
            played_.push_back(s);
            enqueuedFrames_ += s.frames;
        }
        // Spans heard already go, the latest one kept for the clock.
        const std::uint64_t heard = queue_->playedFrames();
        while (played_.size() > 1 && playedBase_ + played_.front().frames <= heard) {
            playedBase_ += played_.front().frames;
            played_.pop_front();
        }
    };

    // What slow pieces left in the ring is played before the file is read again.
    std::size_t n = readRing(buffer.data.data(), capacity, spans);
    if (n > 0) {
        enqueue(n);
        return;
    }

    // The next block of the file; nothing left: the end.
    const std::int64_t cur = currentPacket_.load();
    const std::int64_t f = readFrames(scratch_.data(), packetsToRead_);
    if (f <= 0) {
        done_ = true;
        currentPacket_ = 0;
        seekTime_ = 0.0;
        if (!audioFile_->seekToFrame(0)) currentPacket_ = audioFile_->positionFrames();
        finishIfDrained();
        return;
    }

    // The block's span in file time, split by the owner into pieces of one rate each.
    const double rate = clientFormat_.sampleRate;
    const double t0 = static_cast<double>(cur) / rate;
    const double t1 = static_cast<double>(cur + f) / rate;
    pieces_.clear();
    if (rateTimeCallback_)
        rateTimeCallback_(t0, t1, pieces_, userData_);
    else
        pieces_.push_back(SlowSegment{static_cast<float>(t0), static_cast<float>(t1), 1.0f});

    // Piece by piece into the ring. The pieces tile the block exactly: float seconds cannot name
    // every frame of a long file, so each piece starts where the one before ended and the last one
    // ends with the block -- no frame is lost or played twice, and none is read outside the block.
    std::int64_t next = cur;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        const SlowSegment& piece = pieces_[i];
        const std::int64_t first = next;
        std::int64_t last =
            i + 1 == pieces_.size() ? cur + f : static_cast<std::int64_t>(static_cast<double>(piece.end) * rate);
        last = std::clamp(last, first, cur + f);
        next = last;
        if (last == first) continue;
        const std::size_t bytes = static_cast<std::size_t>(last - first) * frameBytes;
        const std::uint8_t* at = scratch_.data() + static_cast<std::size_t>(first - cur) * frameBytes;
        const double ps = static_cast<double>(first) / rate;
        const double pe = static_cast<double>(last) / rate;
        if (piece.rate == 1.0f) {
            writeRing(at, bytes, ps, pe);
            continue;
        }
        // The converter carries what it holds into the next piece: right when that piece goes on
        // where the last one ended (a segment across buffers), stale sound from elsewhere when the
        // file moved on without it (plain pieces in between, a seek).
        if (converterNext_ >= 0 && converterNext_ != first) (void)rebuildConverter();  // a format it took at the open
        converterNext_ = last;
        BufferInfo input(static_cast<std::int64_t>(bytes));
        input.InitializeWithBuffer(at, static_cast<std::int64_t>(bytes));
        std::unique_ptr<BufferInfo> output;
        const bool converted =
            std::isfinite(piece.rate) && piece.rate > 0.0f && converter_.Convert(&input, output, false, piece.rate);
        if (converted && output && output->size() > 0)
            writeRing(output->data(), static_cast<std::size_t>(output->size()), ps, pe);
    }

    // 6.-7.
    currentPacket_ = cur + f;
    n = readRing(buffer.data.data(), std::min(capacity, static_cast<std::size_t>(f) * frameBytes), spans);
    enqueue(n);
}

// ---------------------------------------------------------------------------------------------------
// The clock

double AQPlayer::PlayedSourceTime(bool* known) const {
    std::lock_guard<std::mutex> lock(playedMutex_);
    if (known) *known = false;
    if (!queue_ || clockHeld_) return playedStart_;
    std::uint64_t heard = queue_->playedFrames();
    if (heard == 0 || played_.empty()) return played_.empty() ? playedStart_ : played_.front().start;
    if (known) *known = true;
    // The log holds the spans not yet heard (and the latest heard one): a few buffers' pieces.
    std::uint64_t at = playedBase_;
    for (const Span& s : played_) {
        if (heard < at + s.frames) {
            const double into = static_cast<double>(heard - at) / static_cast<double>(s.frames);
            return s.start + (s.end - s.start) * into;
        }
        at += s.frames;
    }
    return played_.back().end;
}

bool AQPlayer::DeviceLost(std::string* why) const {
    std::lock_guard<std::mutex> lock(playedMutex_);
    return queue_ && queue_->device().lost(why);
}
