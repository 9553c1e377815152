// Sound output for the preview: an audio queue in the manner the players expect (a few fixed-size
// buffers, filled by the owner when the queue hands one back, played in order) over a device that
// pulls bytes at its own pace.
//
// Devices: PulseAudio (AudioDevicePulse.h) for real listening; a null device paced by a steady clock
// for headless runs; a file device that records what would have been played as a WAV file. Both
// paced devices can also be advanced by hand, which makes their timing exact in tests.
//
// Threading: the device pulls on its own thread. The buffer callback runs there too (and on the
// caller's thread for the buffers that reset() or stop() drop); it must return quickly and may call
// enqueue(). Every other call may come from any one owner thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Interleaved signed little-endian integer PCM.
struct AudioStreamFormat {
    std::uint32_t sampleRate = 48000;
    std::uint16_t channels = 2;
    std::uint16_t bitsPerSample = 16;  // 16 or 32
    std::uint32_t bytesPerFrame() const { return channels * (bitsPerSample / 8u); }
    bool valid() const;
};

// What a device pulls from. Always fills all `bytes` (a whole number of frames), with silence where
// nothing is queued.
class AudioPullSource {
  public:
    virtual ~AudioPullSource() = default;
    virtual void pull(std::uint8_t* out, std::size_t bytes) = 0;
};

class AudioDevice {
  public:
    virtual ~AudioDevice() = default;
    virtual const char* kind() const = 0;  // "pulse", "null" or "file"
    // Makes the device ready for the format, paused; pulls then go to `source`. False with a reason.
    [[nodiscard]] virtual bool open(const AudioStreamFormat& format, AudioPullSource* source, std::string* error) = 0;
    virtual void setPlaying(bool playing) = 0;
    // Drops what was pulled but not yet heard.
    virtual void flush() = 0;
    // Frames pulled but not yet heard.
    virtual std::uint64_t latencyFrames() = 0;
    // Stops pulling for good (no pull runs after it returns). False with a reason when what the device
    // produced could not be kept (the file device).
    [[nodiscard]] virtual bool close(std::string* error) = 0;
    // True, with a reason, once the device can no longer play (a sound server that went away): its
    // pulls have stopped, so a clock read from it stands still.
    virtual bool lost(std::string* /*why*/) { return false; }
};

enum class AudioPacing {
    SteadyClock,  // a thread plays in real time by the steady clock
    Manual,       // nothing plays until advance() is called
};

// Plays by pulling from its source and throwing the bytes away (the null device), or handing them to
// played() (the file device).
class PacedAudioDevice : public AudioDevice {
  public:
    explicit PacedAudioDevice(AudioPacing pacing);
    ~PacedAudioDevice() override;
    const char* kind() const override { return "null"; }
    [[nodiscard]] bool open(const AudioStreamFormat& format, AudioPullSource* source, std::string* error) override;
    void setPlaying(bool playing) override;
    void flush() override {}
    std::uint64_t latencyFrames() override { return 0; }
    [[nodiscard]] bool close(std::string* error) override;
    // Manual pacing: plays `frames` now on the caller's thread, when playing.
    void advance(std::uint64_t frames);
    std::uint64_t framesPlayed() const;
    AudioPacing pacing() const { return pacing_; }

  protected:
    virtual void played(const std::uint8_t* /*bytes*/, std::size_t /*count*/) {}
    void stopThread();
    AudioStreamFormat format_;

  private:
    void run();
    void play(std::uint64_t frames);

    const AudioPacing pacing_;
    AudioPullSource* source_ = nullptr;
    std::vector<std::uint8_t> scratch_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::mutex playMutex_;  // one play() at a time
    bool playing_ = false;
    bool quit_ = false;
    std::uint64_t played_ = 0;
    std::thread thread_;
};

// Records what it plays (silence of underruns included) into a WAV file, written under a hidden name beside
// the target and renamed into place by close(). Every file device of one path in the process records into the
// same file, as a sound device mixes its streams: in device time, from the first sound played (a stream that
// pauses and plays again goes on where the time line then is; with manual pacing, at the end of what is
// recorded), overlapping sound summed and clipped. The first device opened for a path finishes the file when it
// closes; what others play after that is dropped. The file takes the first device's format; the others must
// share its rate and channels (their sample width is converted).
class FileAudioDevice : public PacedAudioDevice {
  public:
    FileAudioDevice(std::string path, AudioPacing pacing);
    ~FileAudioDevice() override;
    const char* kind() const override { return "file"; }
    [[nodiscard]] bool open(const AudioStreamFormat& format, AudioPullSource* source, std::string* error) override;
    void setPlaying(bool playing) override;
    [[nodiscard]] bool close(std::string* error) override;

    struct Recording;

  protected:
    void played(const std::uint8_t* bytes, std::size_t count) override;

  private:
    std::string path_;
    std::shared_ptr<Recording> recording_;
    bool owner_ = false;
    std::mutex positionMutex_;
    std::uint64_t writeFrame_ = 0;         // where this device's next frame lands on the recording's time line
    std::vector<std::uint8_t> converted_;  // the pulling thread's: samples widened or narrowed to the file's
};

// One fixed-size buffer of the queue.
struct AudioQueueBuffer {
    std::vector<std::uint8_t> data;  // capacity: data.size(), fixed
    std::size_t byteSize = 0;        // bytes filled by the owner (whole frames)
    int index = 0;
    bool queued = false;
};

class AudioOutputQueue : private AudioPullSource {
  public:
    using BufferCallback = std::function<void(AudioQueueBuffer&)>;
    using RunningListener = std::function<void(bool running)>;

    AudioOutputQueue(std::unique_ptr<AudioDevice> device, const AudioStreamFormat& format, std::size_t bufferBytes,
                     int bufferCount, BufferCallback onBufferFree);
    ~AudioOutputQueue() override;
    AudioOutputQueue(const AudioOutputQueue&) = delete;
    AudioOutputQueue& operator=(const AudioOutputQueue&) = delete;

    [[nodiscard]] bool open(std::string* error);
    // Finishes the device (the file device's recording); false with a reason.
    [[nodiscard]] bool close(std::string* error);

    int bufferCount() const { return static_cast<int>(buffers_.size()); }
    AudioQueueBuffer& buffer(int i) { return *buffers_.at(i); }
    // Appends a filled buffer. False when it is queued already or holds more than its capacity or a
    // partial frame.
    [[nodiscard]] bool enqueue(AudioQueueBuffer& buffer);

    void start();  // from stopped: the played count starts at 0
    void pause();  // keeps what is queued
    void reset();  // drops what is queued and what the device holds; played count back to 0
    void stop();   // drops everything and stops; the running listener hears false
    bool isRunning() const;
    void setRunningListener(RunningListener listener);
    void setVolume(float volume);  // 0..1, applied to the samples
    float volume() const;

    // Frames of queued sound heard since the last start from stopped or reset (underrun silence and
    // the device's latency left out): the clock of whatever plays beside the sound.
    std::uint64_t playedFrames();
    std::uint64_t underrunFrames() const;
    const AudioStreamFormat& format() const { return format_; }
    AudioDevice& device() { return *device_; }

  private:
    void pull(std::uint8_t* out, std::size_t bytes) override;
    void applyVolume(std::uint8_t* bytes, std::size_t count) const;
    void returnBuffers(std::vector<AudioQueueBuffer*>& freed);
    std::uint64_t dataWithinLast(std::uint64_t frames) const;

    std::unique_ptr<AudioDevice> device_;
    const AudioStreamFormat format_;
    std::vector<std::unique_ptr<AudioQueueBuffer>> buffers_;
    BufferCallback onBufferFree_;
    RunningListener runningListener_;

    mutable std::mutex mutex_;
    std::deque<AudioQueueBuffer*> queue_;
    std::size_t frontOffset_ = 0;  // bytes of queue_.front() already played
    bool opened_ = false;
    bool running_ = false;
    bool paused_ = false;
    float volume_ = 1.0f;
    std::uint64_t dataFrames_ = 0;      // queued sound pulled since the base
    std::uint64_t underrunFrames_ = 0;  // silence pulled while running, ever
    std::uint64_t lastPlayed_ = 0;
    // The latest pulls as (frames of sound, frames of silence), newest last, to tell how much of what
    // the device still holds is sound.
    std::deque<std::pair<std::uint32_t, std::uint32_t>> history_;
    std::uint64_t historyFrames_ = 0;
};

// The device a name says: "null" (steady clock), "default" (PulseAudio when a server answers, else
// the null device with a note saying so), or a path of a WAV file to record into. Null with a reason
// for anything else.
std::unique_ptr<AudioDevice> makeAudioDevice(const std::string& name, std::string* note, std::string* error);
