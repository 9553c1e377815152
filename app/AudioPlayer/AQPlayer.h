// The preview's sound: an audio-queue player that reads a movie's soundtrack (an extracted WAV file or
// the movie itself, through the media layer's audio reader), asks its owner how each block read splits
// into pieces of different rates, re-times every piece whose rate is not 1 through the speed-control
// wrapper (pitch kept), and feeds the result through a 5 MiB ring into a queue of three buffers.
//
// Threading. Every fill, seek and owner call runs on one "work" context, one at a time, in the order
// it was asked for, so the ring, the file position and the converter need no lock:
//  - AQDispatch::OwnThread: a thread of the player's own. The owner's calls return at once (their work
//    is queued behind the fills already asked for), except CreateQueueForFile and DisposeQueue, which
//    wait for their work. The rate-time query runs on that thread: the owner's segment list must be
//    safe to read from it.
//  - AQDispatch::Manual: work waits until the owner runs it: every owner call runs what is pending,
//    its own work last; RunPendingWork() runs the fills that the device asked for meanwhile (the
//    work-posted listener says when there are some). Everything then happens on the owner's thread.
// The queries and listeners must not call back into the player. From any thread: PlayedSourceTime,
// the state flags (IsInitialised, IsDone, IsRunning, CurrentPacket), Volume, DeviceLost, DeviceNote and
// DeviceError. FilePath, ClientFormat, BufferBytes, PacketsToRead and RingStoredBytes belong to the
// work context: read them on the owner's thread between its calls (with AQDispatch::OwnThread, only
// once the work asked for has run, as after CreateQueueForFile).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/AudioPlayer/SlowSound/SarnWrapper.h"
#include "app/AudioPlayer/ZAVException.h"
#include "app/platform/AudioOutput.h"

class MediaAudioReader;

// One piece of a buffer's time span, in file time (seconds from the start of the sound file).
struct SlowSegment {
    float start = 0.0f;
    float end = 0.0f;
    float rate = 1.0f;  // 1 = as recorded, 0.5 = half speed (twice as long), 4 = four times
};

// A byte ring that never overwrites: a write stores only what fits. One thread at a time.
class RingBuffer {
  public:
    explicit RingBuffer(std::size_t capacity);
    std::size_t write(const std::uint8_t* bytes, std::size_t count);  // bytes stored
    std::size_t read(std::uint8_t* out, std::size_t count);           // bytes delivered
    void clear();
    std::size_t stored() const { return stored_; }
    std::size_t capacity() const { return bytes_.size(); }

  private:
    std::size_t readIndex_ = 0;
    std::size_t writeIndex_ = 0;
    std::size_t stored_ = 0;
    std::vector<std::uint8_t> bytes_;
};

enum class AQDispatch { OwnThread, Manual };

class AQPlayer {
  public:
    static constexpr int kBufferCount = 3;
    static constexpr std::size_t kRingBytes = 0x500000;
    static constexpr double kBufferSeconds = 0.5;
    static constexpr std::size_t kLargestBufferBytes = 0x16000;
    static constexpr std::size_t kSmallestBufferBytes = 0x4000;

    // Fills `pieces` with the pieces covering [start, end] (file time, seconds), in order.
    using RateTimeCallback =
        std::function<void(double start, double end, std::vector<SlowSegment>& pieces, void* userData)>;
    // Makes the output device for each new queue; null with *error set when there is none.
    using DeviceFactory = std::function<std::unique_ptr<AudioDevice>(std::string* note, std::string* error)>;

    // An empty factory takes the "default" device (PulseAudio when a server answers, else the null
    // device with a note).
    explicit AQPlayer(DeviceFactory deviceFactory = {}, AQDispatch dispatch = AQDispatch::OwnThread);
    ~AQPlayer();
    AQPlayer(const AQPlayer&) = delete;
    AQPlayer& operator=(const AQPlayer&) = delete;

    // Opens the file and builds the queue. Raises ZAVException ("can't open file", "couldn't get file's
    // data format", "couldn't set file's client data format", "AudioQueueNew failed", ...), its detail
    // saying why. An empty path prints "can't parse file path" and leaves the player without a file.
    void CreateQueueForFile(const std::string& path);
    void SetRateTimeCallback(RateTimeCallback callback, void* userData);

    // Fills the free buffers from the current file position (where the last Seek put it) and starts.
    // On a running queue after a Seek it does what ResumeQueue does, so no sound from before the seek
    // is heard after it whichever of the two the owner picks.
    void StartQueue();
    void PauseQueue();
    // Drops the queued sound, refills from the current file position and starts.
    void ResumeQueue();
    // Stops at once, dropping what is queued; the file goes back to its start.
    void StopQueue();
    // Moves the read position to `seconds` of file time; what the ring and the converter hold is dropped.
    // The queued buffers go at the ResumeQueue that follows.
    void Seek(float seconds);
    void SetVolume(float volume);  // 0..1
    void SetMute(bool muted);      // silences without forgetting the volume
    // Stops and closes the queue (and its device: the file device's recording is finished here);
    // with disposeFile, closes the file too. False, with DeviceError() saying why, when the device
    // could not keep what it played.
    [[nodiscard]] bool DisposeQueue(bool disposeFile);

    // Manual dispatch: runs the work asked for since the last run (fills, then whatever else).
    void RunPendingWork();
    // Waits until every piece of work asked for so far has run (Manual: runs it).
    void WaitIdle();
    // Manual dispatch: called (on any thread) whenever work is waiting.
    void SetWorkPostedListener(std::function<void()> listener);
    // Called on the work context when the queue stops running ("playbackQueueStopped").
    void SetStoppedListener(std::function<void()> listener);

    // File time (seconds) of the sound being heard now: the played position of the output mapped back
    // through the pieces' rates. *known is false (and the time is the read position) while nothing has
    // been heard since the last start or resume.
    double PlayedSourceTime(bool* known = nullptr) const;

    // True, with a reason, once the output can no longer play (the sound server went away): the
    // played position then stands still, and the owner should take another clock.
    bool DeviceLost(std::string* why = nullptr) const;

    bool IsInitialised() const { return initialised_.load(); }
    bool IsDone() const { return done_.load(); }
    bool IsRunning() const { return running_.load(); }
    std::int64_t CurrentPacket() const { return currentPacket_.load(); }
    float Volume() const;
    const std::string& FilePath() const { return filePath_; }
    const AudioStreamFormat& ClientFormat() const { return clientFormat_; }
    std::size_t BufferBytes() const { return bufferBytes_; }
    std::uint32_t PacketsToRead() const { return packetsToRead_; }
    std::size_t RingStoredBytes() const;
    std::string DeviceNote() const;
    std::string DeviceError() const;
    // The queue, for the device's own controls (a hand-paced device's advance()); null when none.
    AudioOutputQueue* Queue() { return queue_.get(); }

  private:
    struct Span {
        std::uint64_t frames = 0;
        double start = 0.0, end = 0.0;  // file time, seconds
    };

    void post(std::function<void()> work);
    void runOnWork(std::function<void()> work);  // and wait for it
    void workThread();
    void runPendingLocked(std::unique_lock<std::mutex>& lock);

    void createQueueForFile(const std::string& path);
    void setupNewQueue();
    void disposeQueue(bool disposeFile);
    void onBufferFree(int index);
    void fill(int index);
    void fillFreeBuffers();
    void finishIfDrained();
    void startQueue();
    void resumeQueue();
    void stopQueue();
    void seek(float seconds);
    void clearPlayedLog_locked();
    void writeRing(const std::uint8_t* bytes, std::size_t count, double start, double end);
    std::size_t readRing(std::uint8_t* out, std::size_t count, std::vector<Span>& spans);
    std::int64_t readFrames(std::uint8_t* out, std::int64_t frames);
    void applyVolume();
    [[nodiscard]] bool rebuildConverter();

    // --- work context only ---
    std::unique_ptr<AudioOutputQueue> queue_;
    std::unique_ptr<MediaAudioReader> audioFile_;
    std::string filePath_;
    std::uint32_t packetsToRead_ = 0;
    RateTimeCallback rateTimeCallback_;
    void* userData_ = nullptr;
    SarnWrapper converter_;
    std::unique_ptr<RingBuffer> ring_;
    std::deque<Span> ringSpans_;  // what the ring holds, in ring order (bytes as frames)
    AudioStreamFormat clientFormat_;
    // File frame where the converter's input last ended; -1 while it holds nothing.
    std::int64_t converterNext_ = -1;
    bool readFloat_ = false;  // the reader gives floats, played as 32-bit integers
    std::size_t bufferBytes_ = 0;
    std::vector<std::uint8_t> scratch_;
    std::vector<SlowSegment> pieces_;
    std::function<void()> stoppedListener_;
    double seekTime_ = 0.0;
    bool seekedSinceStart_ = false;

    // --- shared ---
    std::atomic<bool> initialised_{false};
    std::atomic<bool> done_{false};
    std::atomic<bool> running_{false};
    std::atomic<std::int64_t> currentPacket_{0};
    std::atomic<bool> bufferFree_[kBufferCount] = {};

    mutable std::mutex stateMutex_;  // volume, mute, note, error
    float volume_ = 1.0f;
    bool muted_ = false;
    std::string deviceNote_, deviceError_;

    // The buffers handed to the queue since its played count last started from 0, as spans of output
    // frames in play order -- protected by playedMutex_.
    mutable std::mutex playedMutex_;
    std::deque<Span> played_;
    std::uint64_t playedBase_ = 0;  // output frames before played_.front()
    std::uint64_t enqueuedFrames_ = 0;
    double playedStart_ = 0.0;  // the read position when the count last started from 0
    // Set by Seek on the owner's thread until the next start or resume, so the clock never reports
    // the sound from before a seek once the seek was asked for.
    bool clockHeld_ = false;

    // --- the work queue ---
    const AQDispatch dispatch_;
    DeviceFactory deviceFactory_;
    std::mutex workMutex_;
    std::condition_variable workWake_;
    std::deque<std::function<void()>> work_;
    bool workBusy_ = false;
    bool workQuit_ = false;
    std::function<void()> workPosted_;
    std::thread workThread_;
};
