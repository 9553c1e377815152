// The sound output queue over its three devices: the null device (by hand and by the steady clock),
// the WAV-recording file device, and PulseAudio against a private server whose null sink's monitor is
// recorded and compared with what was queued.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numbers>
#include <thread>

#include "AudioDevicePulse.h"
#include "AudioOutput.h"
#include "PulseServer.h"
#include "app/audio/WavFile.h"
#include "tests/fixtures/Fixtures.h"

namespace {

// Interleaved 16-bit stereo: `seconds` of a sine of `hz` at half scale, left and right alike.
std::vector<std::int16_t> sine(double hz, double seconds, int rate = 48000, int phaseFrame = 0) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<std::int16_t> out(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto s = static_cast<std::int16_t>(
            std::lrint(16000.0 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i + phaseFrame) / rate)));
        out[2 * i] = out[2 * i + 1] = s;
    }
    return out;
}

// Feeds `samples` through the queue's buffers as they come back, in order; counts what it handed out.
struct Feeder {
    std::vector<std::int16_t> samples;
    std::size_t next = 0;  // samples handed out
    std::mutex mutex;
    std::condition_variable cv;
    int returned = 0;
    AudioOutputQueue* queue = nullptr;

    void fill(AudioQueueBuffer& b) {
        std::lock_guard<std::mutex> lock(mutex);
        ++returned;
        cv.notify_all();
        if (!queue || next >= samples.size()) return;
        const std::size_t n = std::min(b.data.size() / 2, samples.size() - next);
        std::memcpy(b.data.data(), samples.data() + next, n * 2);
        b.byteSize = n * 2;
        next += n;
        EXPECT_TRUE(queue->enqueue(b));
    }
    void prime() {
        for (int i = 0; i < queue->bufferCount(); ++i) {
            AudioQueueBuffer& b = queue->buffer(i);
            const std::size_t n = std::min(b.data.size() / 2, samples.size() - next);
            std::memcpy(b.data.data(), samples.data() + next, n * 2);
            b.byteSize = n * 2;
            next += n;
            ASSERT_TRUE(queue->enqueue(b));
        }
    }
};

std::vector<std::int16_t> recorded(const std::filesystem::path& path) {
    WavAudio wav;
    std::string error;
    EXPECT_TRUE(readWavFile(path.string(), wav, &error)) << error;
    return wav.samples16();
}

AudioStreamFormat stereo16() { return AudioStreamFormat{48000, 2, 16}; }

}  // namespace

TEST(AudioOutput, FileDeviceRecordsQueuedSoundInOrderThenUnderrunSilence) {
    const auto dir = fixtures::scratchDir("audio-file-order");
    const auto target = dir / "out.wav";
    auto device = std::make_unique<FileAudioDevice>(target.string(), AudioPacing::Manual);
    FileAudioDevice* file = device.get();
    Feeder feed;
    feed.samples = sine(1000.0, 0.25);
    AudioOutputQueue queue(std::move(device), stereo16(), 9600, 3, [&](AudioQueueBuffer& b) { feed.fill(b); });
    std::string error;
    ASSERT_TRUE(queue.open(&error)) << error;
    feed.queue = &queue;
    feed.prime();

    file->advance(1000);  // paused until start: plays nothing
    EXPECT_EQ(file->framesPlayed(), 0u);
    queue.start();
    const std::uint64_t total = feed.samples.size() / 2;
    file->advance(total / 2);
    EXPECT_EQ(queue.playedFrames(), total / 2);
    queue.pause();
    file->advance(5000);  // paused: nothing pulled, nothing recorded
    queue.start();
    file->advance(total - total / 2 + 480);  // the rest, then 10 ms of underrun
    EXPECT_EQ(queue.playedFrames(), total);
    EXPECT_EQ(queue.underrunFrames(), 480u);
    EXPECT_FALSE(std::filesystem::exists(target));  // recorded under a hidden name until closed
    ASSERT_TRUE(queue.close(&error)) << error;

    const auto got = recorded(target);
    ASSERT_EQ(got.size(), feed.samples.size() + 480 * 2);
    EXPECT_TRUE(std::equal(feed.samples.begin(), feed.samples.end(), got.begin()));
    EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(feed.samples.size()), got.end(),
                            [](std::int16_t s) { return s == 0; }));
    // Nothing but the recording is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST(AudioOutput, VolumeScalesSamplesAndResetDropsQueuedSound) {
    const auto dir = fixtures::scratchDir("audio-file-volume");
    const auto target = dir / "out.wav";
    auto device = std::make_unique<FileAudioDevice>(target.string(), AudioPacing::Manual);
    FileAudioDevice* file = device.get();
    std::vector<int> freed;
    AudioOutputQueue queue(std::move(device), stereo16(), 400, 2,
                           [&](AudioQueueBuffer& b) { freed.push_back(b.index); });
    std::string error;
    ASSERT_TRUE(queue.open(&error)) << error;
    for (int i = 0; i < 2; ++i) {
        auto& b = queue.buffer(i);
        const std::int16_t v = 10000;
        for (std::size_t k = 0; k < 100; ++k)
            std::memcpy(b.data.data() + 4 * k, &v, 2), std::memcpy(b.data.data() + 4 * k + 2, &v, 2);
        b.byteSize = 400;
        ASSERT_TRUE(queue.enqueue(b));
    }
    EXPECT_FALSE(queue.enqueue(queue.buffer(0)));  // queued already
    queue.setVolume(0.25f);
    queue.start();
    file->advance(50);
    queue.reset();  // drops the rest of buffer 0 and all of buffer 1
    EXPECT_EQ(freed, (std::vector<int>{0, 1}));
    EXPECT_EQ(queue.playedFrames(), 0u);
    file->advance(10);
    ASSERT_TRUE(queue.close(&error)) << error;
    const auto got = recorded(target);
    ASSERT_EQ(got.size(), 120u);
    for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(got[i], 2500) << i;
    for (std::size_t i = 100; i < 120; ++i) ASSERT_EQ(got[i], 0) << i;
}

TEST(AudioOutput, FileDeviceFailuresLeaveNothingBehind) {
    const auto dir = fixtures::scratchDir("audio-file-fail");
    std::string error;
    // A folder that is not there.
    FileAudioDevice missing((dir / "no" / "out.wav").string(), AudioPacing::Manual);
    struct Silence : AudioPullSource {
        void pull(std::uint8_t* out, std::size_t n) override { std::memset(out, 0, n); }
    } silence;
    EXPECT_FALSE(missing.open(stereo16(), &silence, &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    // An unsupported format.
    error.clear();
    FileAudioDevice odd((dir / "odd.wav").string(), AudioPacing::Manual);
    EXPECT_FALSE(odd.open(AudioStreamFormat{48000, 2, 24}, &silence, &error));
    EXPECT_EQ(error, "unsupported sound format");
    // A recording dropped without close() keeps no hidden file.
    {
        FileAudioDevice dropped((dir / "dropped.wav").string(), AudioPacing::Manual);
        ASSERT_TRUE(dropped.open(stereo16(), &silence, &error)) << error;
        dropped.setPlaying(true);
        dropped.advance(100);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 0);
}

TEST(AudioOutput, NullDeviceOnTheSteadyClockPlaysTheQueueThrough) {
    Feeder feed;
    feed.samples = sine(440.0, 0.3);
    AudioOutputQueue queue(std::make_unique<PacedAudioDevice>(AudioPacing::SteadyClock), stereo16(), 9600, 3,
                           [&](AudioQueueBuffer& b) { feed.fill(b); });
    std::string error;
    ASSERT_TRUE(queue.open(&error)) << error;
    feed.queue = &queue;
    feed.prime();
    std::vector<bool> running;
    queue.setRunningListener([&](bool r) { running.push_back(r); });
    queue.start();
    const std::uint64_t total = feed.samples.size() / 2;
    {
        // Bounded by a generous failsafe only; it takes 0.3 s.
        std::unique_lock<std::mutex> lock(feed.mutex);
        feed.cv.wait_for(lock, std::chrono::seconds(20),
                         [&] { return feed.next >= feed.samples.size() && feed.returned >= 4; });
    }
    for (int i = 0; i < 2000 && queue.playedFrames() < total; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(queue.playedFrames(), total);
    queue.stop();
    EXPECT_EQ(running, (std::vector<bool>{true, false}));
    EXPECT_TRUE(queue.close(&error));
}

TEST(AudioOutput, DeviceNames) {
    const auto dir = fixtures::scratchDir("audio-device-names");
    struct Row {
        std::string spec;
        const char* kind;  // null: refused
    };
    const Row rows[] = {
        {"null", "null"},      {(dir / "rec.wav").string(), "file"},  {(dir / "REC.WAV").string(), "file"},
        {"speakers", nullptr}, {(dir / "rec.mp3").string(), nullptr},
    };
    for (const Row& r : rows) {
        std::string note, error;
        auto d = makeAudioDevice(r.spec, &note, &error);
        if (!r.kind) {
            EXPECT_EQ(d, nullptr) << r.spec;
            EXPECT_NE(error.find("unknown sound device"), std::string::npos) << r.spec;
        } else {
            ASSERT_NE(d, nullptr) << r.spec << ": " << error;
            EXPECT_STREQ(d->kind(), r.kind) << r.spec;
        }
    }
}

TEST(AudioOutput, DefaultFallsBackToSilenceWithANoteWhenNoServerAnswers) {
    const auto dir = fixtures::scratchDir("audio-no-server");
    const char* old = std::getenv("PULSE_SERVER");
    const std::string saved = old ? old : "";
    setenv("PULSE_SERVER", ("unix:" + (dir / "nobody-here").string()).c_str(), 1);
    std::string note, error;
    auto d = makeAudioDevice("default", &note, &error);
    if (old)
        setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
    ASSERT_NE(d, nullptr) << error;
    EXPECT_STREQ(d->kind(), "null");
    EXPECT_NE(note.find("no sound server"), std::string::npos) << note;
}

// ---------------------------------------------------------------------------------------------------
// PulseAudio

class PulseOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!pulsetest::haveProgram("pulseaudio") || !pulsetest::haveProgram("parec"))
            GTEST_SKIP() << "pulseaudio or parec is not installed (scripts/setup-deps.sh installs them)";
        server_ = std::make_unique<pulsetest::Server>();
        ASSERT_TRUE(server_->ready()) << "the private sound server did not start:\n" << server_->log();
    }
    std::unique_ptr<pulsetest::Server> server_;
};

TEST_F(PulseOutput, DefaultPicksTheServerWhenOneAnswers) {
    const char* old = std::getenv("PULSE_SERVER");
    const std::string saved = old ? old : "";
    setenv("PULSE_SERVER", server_->address().c_str(), 1);
    std::string note, error;
    auto d = makeAudioDevice("default", &note, &error);
    if (old)
        setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
    ASSERT_NE(d, nullptr) << error;
    EXPECT_STREQ(d->kind(), "pulse");
    EXPECT_TRUE(note.empty()) << note;
}

TEST_F(PulseOutput, TheSinkHearsWhatWasQueuedSampleForSample) {
    const auto dir = fixtures::scratchDir("audio-pulse-play");
    // Two tones one after the other, so the order of the buffers shows too.
    Feeder feed;
    feed.samples = sine(500.0, 0.5);
    const auto second = sine(1500.0, 0.5);
    feed.samples.insert(feed.samples.end(), second.begin(), second.end());
    const std::uint64_t total = feed.samples.size() / 2;

    pulsetest::MonitorRecorder rec(*server_, (dir / "monitor.raw").string());
    // Three buffers that hold the whole sound, so no refill has to keep up with the server: however
    // loaded the machine, nothing but the sound itself can reach the sink.
    AudioOutputQueue queue(std::make_unique<PulseAudioDevice>(server_->address(), pulsetest::Server::kSink), stereo16(),
                           (total + 2) / 3 * 4, 3, [&](AudioQueueBuffer& b) { feed.fill(b); });
    std::string error;
    ASSERT_TRUE(queue.open(&error)) << error;
    EXPECT_STREQ(queue.device().kind(), "pulse");
    feed.queue = &queue;
    feed.prime();
    // The recorder is connected once it has written something (the monitor's silence).
    for (int i = 0; i < 400 && rec.bytes() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    queue.start();
    // Until the played count, which leaves the server's latency out, reaches the end: about 1 s.
    for (int i = 0; i < 1000 && queue.playedFrames() < total; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(queue.playedFrames(), total);
    // Some silence after it, so the recording holds the whole sound.
    const std::uint64_t wanted = rec.bytes() + 48000 / 5 * 4;
    for (int i = 0; i < 400 && rec.bytes() < wanted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    queue.stop();
    ASSERT_TRUE(queue.close(&error)) << error;
    rec.stop();

    // A loaded machine may answer the server's requests late; the sink then plays silence in between.
    // So the comparison drops silent frames on both sides: what remains must match sample for sample,
    // in order, with nothing lost, added or altered.
    auto sounding = [](const std::vector<std::int16_t>& s) {
        std::vector<std::int16_t> out;
        for (std::size_t i = 0; i + 1 < s.size(); i += 2)
            if (s[i] != 0 || s[i + 1] != 0) out.insert(out.end(), {s[i], s[i + 1]});
        return out;
    };
    const auto got = sounding(rec.samples());
    const auto sent = sounding(feed.samples);
    ASSERT_FALSE(got.empty()) << "the monitor recorded only silence";
    ASSERT_EQ(got.size(), sent.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) differing += got[i] != sent[i];
    // At unit volume a lone stream on a sink of its own format goes through unchanged.
    EXPECT_EQ(differing, 0u);
}

TEST_F(PulseOutput, AnUnknownSinkIsRefusedWithTheServersReason) {
    AudioOutputQueue queue(std::make_unique<PulseAudioDevice>(server_->address(), "no_such_sink"), stereo16(), 9600, 3,
                           [](AudioQueueBuffer&) {});
    std::string error;
    EXPECT_FALSE(queue.open(&error));
    EXPECT_NE(error.find("cannot open a sound stream"), std::string::npos) << error;
}

TEST_F(PulseOutput, AServerThatGoesAwayMidPlayHangsNothingAndIsReported) {
    Feeder feed;
    feed.samples = sine(440.0, 2.0);
    AudioOutputQueue queue(std::make_unique<PulseAudioDevice>(server_->address(), pulsetest::Server::kSink), stereo16(),
                           9600, 3, [&](AudioQueueBuffer& b) { feed.fill(b); });
    std::string error;
    ASSERT_TRUE(queue.open(&error)) << error;
    feed.queue = &queue;
    feed.prime();
    queue.start();
    for (int i = 0; i < 500 && queue.playedFrames() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server_->kill();
    std::string why;
    for (int i = 0; i < 500 && !queue.device().lost(&why); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(queue.device().lost(&why));
    EXPECT_FALSE(why.empty());
    // Every call still returns.
    queue.pause();
    queue.start();
    queue.reset();
    (void)queue.playedFrames();
    queue.stop();
    EXPECT_TRUE(queue.close(&error)) << error;
}
