/*
 * Finds how far several recordings of the same sound are shifted against each other, using the
 * KOLTAV library on a worker thread. A run extracts the inputs to WAV files, turns each file into
 * feature data frame by frame, and feeds that to one matcher in rounds until the scores are clear
 * or the sound ends. The result is a list of offsets in seconds handed to the completion, or an
 * empty optional when no usable answer came out. One run exists at a time: a new one first waits
 * for the last, because both write the same offsets, delays, scores and cancel flag.
 */
#include "SoundMatchingGenerator.h"

#include <algorithm>
#include <cstdio>

#include "app/ZAVProcessWide.h"
#include "app/audio/WaveHeader.h"

namespace {

// Upper limit for one run; koltavSyncFile refuses a longer list before it opens a file.
constexpr int kMaxFiles = 4;
// The score above which the matcher considers a pair decided.
constexpr double kDecidedScore = 1.1;
// Below this a decided answer is still weak: repetitive music (a bar or a loop a few seconds long) can lift a
// wrong lag just past the decision threshold within the first minute. Such a run reads on.
constexpr double kConfidentScore = 1.5;

// With these deleters in unique_ptr, every early return in the matching code releases its handles
// and files.
struct SyncDeleter {
    void operator()(koltav_sync_handle* handle) const { KOLTAV_sync_free_handle(handle); }
};
struct AnaDeleter {
    void operator()(koltav_ana_handle* handle) const { KOLTAV_ana_free_handle(handle); }
};
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// The cast makes a negative status print as its unsigned bit pattern, so -1 becomes ffffffff.
std::string hex(KOLTAV_STATUS status) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(status));
    return text;
}

// One input of a matching run.
struct SyncInput {
    std::unique_ptr<koltav_ana_handle, AnaDeleter> analyser;
    std::unique_ptr<FILE, FileCloser> file;
    // 1 or 2 once the header has been accepted.
    int channels = 0;
    std::int32_t featureBytes = 0;  // whole frames only
    // Raw bytes of a single frame, sized for stereo so that either channel count fits.
    std::vector<std::uint8_t> audio;
    // Features of one feeding round, overwritten in the next.
    std::vector<std::uint8_t> features;
};

}  // namespace

SoundMatchingGenerator& SoundMatchingGenerator::generator() {
    return ZAVReleasableInstance<SoundMatchingGenerator>::instance();
}

// The version line is printed during construction, so only a diagnostic passed in here receives
// it; one set later misses it.
SoundMatchingGenerator::SoundMatchingGenerator(Diagnostic diagnostic) : diagnostic_(std::move(diagnostic)) {
    getKoltavVersion();
}

// The worker uses this object throughout its run, and destroying a std::thread that is still
// joinable ends the program.
SoundMatchingGenerator::~SoundMatchingGenerator() { waitUntilIdle(); }

void SoundMatchingGenerator::setExtraction(Extraction extraction) { extraction_ = std::move(extraction); }

void SoundMatchingGenerator::setDiagnostic(Diagnostic diagnostic) { diagnostic_ = std::move(diagnostic); }

// An installed diagnostic replaces the console entirely and gets the line without a newline.
// Otherwise the line is flushed, so it shows at once even when the output is buffered.
void SoundMatchingGenerator::say(Stream stream, const std::string& line) const {
    if (diagnostic_) {
        diagnostic_(stream, line);
        return;
    }
    std::FILE* out = stream == Stream::Error ? stderr : stdout;
    std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
}

void SoundMatchingGenerator::printVersion() const {
    char line[96];
    // A zero branch is left out: 1.2.0 prints as 1.2.
    if (_koltavVersion.branch != 0) {
        std::snprintf(line, sizeof line, " -- KOLTAV (library version %d.%d.%d) --", _koltavVersion.major,
                      _koltavVersion.minor, _koltavVersion.branch);
    } else {
        std::snprintf(line, sizeof line, " -- KOLTAV (library version %d.%d) --", _koltavVersion.major,
                      _koltavVersion.minor);
    }
    say(Stream::Error, line);
}

// Unpacks one byte per part from the low 24 bits: 0x010203 gives major 1, minor 2, branch 3.
void SoundMatchingGenerator::getKoltavVersion() {
    std::uint32_t version = KOLTAV_get_version();
    _koltavVersion.major = static_cast<std::int32_t>((version >> 16) & 0xFF);
    _koltavVersion.minor = static_cast<std::int32_t>((version >> 8) & 0xFF);
    _koltavVersion.branch = static_cast<std::int32_t>(version & 0xFF);
    printVersion();
}

// Returns true on success, the reverse of koltavSyncFile. Everything is gathered in locals and
// stored only after the last call succeeded, so a failure leaves the earlier handle and sizes
// untouched.
bool SoundMatchingGenerator::initializeKoltavAnalizer() {
    std::unique_ptr<koltav_ana_handle, SoundMatchingGenerator::AnaDeleter> handle(KOLTAV_ana_get_handle());
    if (!handle) {
        say(Stream::Error, "KOLTAV_ana_get_handle() error");
        return false;
    }
    std::int32_t frameSize = 0, featureSize = 0, rate = 0;
    if (KOLTAV_ana_get_frame_size(handle.get(), &frameSize) != KOLTAV_OK) {
        say(Stream::Output, "pitch_detection_get_frame_samples error");
        return false;
    }
    if (KOLTAV_ana_get_frame_feature_size(handle.get(), &featureSize) != KOLTAV_OK) {
        say(Stream::Output, "KOLTAV_ana_get_frame_feature_size error");
        return false;
    }
    if (KOLTAV_ana_get_sampling_rate(handle.get(), &rate) != KOLTAV_OK) {
        say(Stream::Output, "KOLTAV_ana_get_sampling_rate error");
        return false;
    }
    if (KOLTAV_ana_init_handle(handle.get()) != KOLTAV_OK) {
        say(Stream::Output, "KOLTAV_ana_init_handle error");
        return false;
    }
    _frameSize = frameSize;
    _frameFeatureSize = featureSize;
    _koltavAnaSamplingFreq = rate;
    _hAnaHandle = std::move(handle);
    return true;
}

// Also waits for the completion of the current run, since that is called on the worker.
void SoundMatchingGenerator::waitUntilIdle() {
    std::lock_guard lock(workerLock_);
    joinWorker_locked();
}

// The caller must hold workerLock_. The id check keeps the worker from joining itself, which could
// never finish.
void SoundMatchingGenerator::joinWorker_locked() {
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

// Returns once the new worker is started, though it blocks while an earlier run is still going.
// Progress and completion may be empty; completion is called on the worker thread, and not at all
// for a cancelled run.
void SoundMatchingGenerator::synchronizeTimeInList(const std::vector<std::string>& files, float widthSeconds,
                                                   ProgressHandler progress, Completion completion) {
    // The shared generator is started from the open flow's extraction thread and from the window's thread:
    // the run in progress is waited for and the next one started under one lock.
    std::lock_guard lock(workerLock_);
    // The join has to come before the resets below, because the previous worker may still be
    // writing these members.
    joinWorker_locked();
    _startTimeInSeconds.reset();
    _cancelled = false;
    lastDelays_.clear();
    lastScores_.clear();
    // A width of zero or less means no matching: the empty list skips extraction, and the
    // completion gets an empty optional.
    std::vector<std::string> toExtract = widthSeconds > 0 ? files : std::vector<std::string>{};
    worker_ = std::thread(
        [this, toExtract, widthSeconds, progress = std::move(progress), completion = std::move(completion)] {
            ProgressHandler scaled = [this, &progress](bool* stop, float value) {
                // Extraction fills the scale only up to 0.99, as matching still follows; the end
                // is told by the completion.
                if (progress) progress(stop, value * 0.99f);
                // Each file has its own converter and stop flag: a stop asked for during one file stays asked
                // for, or the run would go on to match an incomplete set and answer a caller that gave up.
                _cancelled = _cancelled || (stop && *stop);
            };
            std::string error;
            std::optional<std::vector<std::string>> wavs;
            if (toExtract.empty()) {
                wavs = std::vector<std::string>{};
            } else if (extraction_) {
                wavs = extraction_(toExtract, 8000, scaled, &error);
            } else {
                // Without an extraction the paths are used as they are, so they must already be
                // WAV files that pass the header check in koltavSyncFile.
                wavs = toExtract;
            }
            if (wavs && wavs->size() >= 2 && initializeKoltavAnalizer()) {
                // A failed run leaves the offsets empty, which the completion reports as not lined up.
                (void)koltavSyncFile(*wavs, widthSeconds);
                if (_cancelled) return;
                if (completion) completion(_startTimeInSeconds);
                return;
            }
            // An extraction stopped by the caller ends the run without an answer: the caller gave up, and a
            // completion here would reset the start points it meant to keep.
            if (_cancelled) return;
            if (completion) completion(std::nullopt);
        });
}

// Returns true when a step failed and false when the run was cancelled or reached its end. False
// therefore does not promise an answer: only a filled _startTimeInSeconds does. It needs at least
// two files, as the results are sized n - 1.
bool SoundMatchingGenerator::koltavSyncFile(const std::vector<std::string>& wavFiles, float widthSeconds) {
    _startTimeInSeconds.reset();
    lastDelays_.clear();
    lastScores_.clear();
    printVersion();

    std::unique_ptr<koltav_sync_handle, SyncDeleter> sync(KOLTAV_sync_get_handle());
    if (!sync) {
        say(Stream::Error, "KOLTAV_sync_get_handle() error");
        return true;
    }
    const int n = static_cast<int>(wavFiles.size());
    std::vector<SyncInput> inputs(wavFiles.size());
    for (SyncInput& input : inputs) {
        input.analyser.reset(KOLTAV_ana_get_handle());
        if (!input.analyser) {
            say(Stream::Error, "KOLTAV_ana_get_handle() error");
            return true;
        }
        if (KOLTAV_ana_init_handle(input.analyser.get()) != KOLTAV_OK) {
            say(Stream::Output, "KOLTAV_ana_init_handle error");
            return true;
        }
    }
    std::int32_t frameSize = 0, featureSize = 0, rate = 0;
    // The sizes and the rate are asked of the first analyser and then applied to all inputs.
    koltav_ana_handle* first = inputs.empty() ? nullptr : inputs[0].analyser.get();
    if (KOLTAV_ana_get_frame_size(first, &frameSize) != KOLTAV_OK) {
        say(Stream::Output, "KOLTAV_ana_get_frame_size error");
        return true;
    }
    if (KOLTAV_ana_get_frame_feature_size(first, &featureSize) != KOLTAV_OK) {
        say(Stream::Output, "KOLTAV_ana_get_frame_feature_size error");
        return true;
    }
    if (KOLTAV_ana_get_sampling_rate(first, &rate) != KOLTAV_OK) {
        say(Stream::Output, "KOLTAV_ana_get_sampling_rate error");
        return true;
    }
    if (n > kMaxFiles) {
        say(Stream::Output, "KOLTAV_sync_set_num_stream error");
        return true;
    }

    for (int i = 0; i < n; ++i) {
        inputs[i].file.reset(std::fopen(wavFiles[i].c_str(), "rb"));
        if (!inputs[i].file) {
            say(Stream::Error, "can't open file");
            return true;
        }
    }
    for (SyncInput& input : inputs) {
        RiffWaveHeader header;
        // The frame reads further down carry on from where the parser leaves the file, so it has
        // to stop at the first sample byte.
        if (parse_riff_wave_header(input.file.get(), &header,
                                   [this](const std::string& line) { say(Stream::Error, line); }) != 0) {
            say(Stream::Output, "parse_riff_wave_header Error");
            return true;
        }
        // Accepts 16-bit mono or stereo at the analyser's rate. The channel test stands before the
        // division, so a header with zero channels is refused without dividing by it.
        if (header.sampleRate != static_cast<std::uint32_t>(rate) || (header.channels != 1 && header.channels != 2) ||
            header.blockAlign / header.channels != 2) {
            say(Stream::Output, "Input file format error");
            return true;
        }
        input.channels = header.channels;
        input.audio.resize(static_cast<std::size_t>(frameSize) * 4);
        // Integer division drops an incomplete last frame: 1000 samples per channel with a
        // frameSize of 160 count as 6 frames, and the last 40 samples are ignored.
        input.featureBytes =
            static_cast<std::int32_t>(header.dataSize / header.blockAlign / static_cast<std::uint32_t>(frameSize) *
                                      static_cast<std::uint32_t>(featureSize));
    }

    // Stream count, mode, input sizes and search area are all set before the handle is
    // initialised; feed sizes and pair count are asked for only afterwards.
    if (KOLTAV_sync_set_num_stream(sync.get(), n) != KOLTAV_OK) {
        say(Stream::Output, "KOLTAV_sync_set_num_stream error");
        return true;
    }
    if (KOLTAV_sync_set_sync_mode(sync.get(), 0) != KOLTAV_OK) {
        say(Stream::Output, "KOLTAV_sync_set_sync_mode error");
        return true;
    }
    for (int i = 0; i < n; ++i) {
        if (KOLTAV_sync_set_input_size(sync.get(), i, inputs[i].featureBytes) != KOLTAV_OK) {
            say(Stream::Output, "KOLTAV_sync_set_input_size error");
            return true;
        }
    }
    if (widthSeconds != 0.0f) {
        // The width is converted to samples: 30 seconds at a rate of 8000 gives 240000.
        auto area = static_cast<std::int64_t>(static_cast<float>(rate) * widthSeconds);
        if (KOLTAV_sync_set_search_area(sync.get(), area) != KOLTAV_OK) {
            say(Stream::Output, "KOLTAV_sync_set_search_area error");
            return true;
        }
    }
    std::int32_t feedSize = 0, feedUnit = 0, pairs = 0;
    if (KOLTAV_sync_init_handle(sync.get()) != KOLTAV_OK ||
        KOLTAV_sync_get_feed_size(sync.get(), &feedSize) != KOLTAV_OK ||
        KOLTAV_sync_get_feed_unit_size(sync.get(), &feedUnit) != KOLTAV_OK) {
        say(Stream::Output, "KOLTAV_sync_init_handle error");
        return true;
    }
    if (KOLTAV_sync_get_num_pair(sync.get(), &pairs) != KOLTAV_OK) {
        say(Stream::Output, "KOLTAV_sync_get_num_pair error");
        return true;
    }

    std::int32_t longest = 0;
    for (SyncInput& input : inputs) {
        input.features.assign(static_cast<std::size_t>(feedSize), 0);
        longest = std::max(longest, input.featureBytes);
    }

    bool forced = false;
    // Position counts feature bytes, not audio bytes, and is shared by all inputs. The loop
    // follows the longest one, so shorter files drop out while the rest go on.
    for (std::int32_t position = 0; position < longest; position += feedSize) {
        if (_cancelled) return false;
        for (int i = 0; i < n; ++i) {
            // Checking again between files and between frames lets a stop take effect without
            // finishing the round.
            if (i > 0 && _cancelled) return false;
            SyncInput& input = inputs[i];
            // Less than one feed unit is left, so this input has nothing more to give.
            if (position + feedUnit > input.featureBytes) continue;
            std::int32_t chunk = feedSize;
            if (input.featureBytes - position <= feedSize) {
                // The last chunk is cut to whole feed units: with 100 bytes left and a unit of 40,
                // 80 are fed.
                chunk = (input.featureBytes - position) / feedUnit * feedUnit;
            }
            const std::size_t readBytes = static_cast<std::size_t>(frameSize) * input.channels * 2;
            for (std::int32_t frame = 0; frame < chunk / featureSize; ++frame) {
                if (frame > 0 && _cancelled) return false;
                std::uint8_t* audio = input.audio.data();
                if (std::fread(audio, 1, readBytes, input.file.get()) != readBytes) {
                    say(Stream::Output, "fread error");
                    return true;
                }
                // Samples are little-endian in the file; a mono frame becomes identical pairs.
                std::int16_t samples[256];
                for (int s = 0; s < frameSize * input.channels; ++s) {
                    // The low byte comes first: 0x34 0x12 becomes 0x1234, and the cast turns 0xFF
                    // 0xFF into -1.
                    samples[s] = static_cast<std::int16_t>(audio[2 * s] | (audio[2 * s + 1] << 8));
                }
                if (input.channels == 1) {
                    // Runs from the end because it widens in place. Going upwards, the first step
                    // would overwrite samples[1] before it was read.
                    for (int s = frameSize - 1; s >= 0; --s) samples[2 * s] = samples[2 * s + 1] = samples[s];
                }
                if (KOLTAV_ana_processing(input.analyser.get(), samples,
                                          input.features.data() + static_cast<std::size_t>(frame) * featureSize) !=
                    KOLTAV_OK) {
                    say(Stream::Output, "KOLTAV_ana_processing error");
                    return true;
                }
            }
            KOLTAV_STATUS status = KOLTAV_sync_feed_input_data(sync.get(), i, input.features.data(), chunk);
            if (status != KOLTAV_OK) {
                say(Stream::Output, "KOLTAV_feed_input_data error " + hex(status));
                return true;
            }
        }
        std::int32_t done = 0;
        for (std::int32_t pair = 0; pair < pairs; ++pair) {
            KOLTAV_STATUS status = KOLTAV_sync_partial_processing_pair(sync.get(), pair);
            if (status != KOLTAV_OK) {
                say(Stream::Output, "KOLTAV_sync_partial_processing_pair error " + hex(status));
                return true;
            }
            // Asked of the whole matcher rather than of one pair; the value left after the last
            // pair decides below.
            status = KOLTAV_sync_get_processing_status(sync.get(), &done);
            if (status != KOLTAV_OK) {
                say(Stream::Output, "KOLTAV_sync_get_processing_status error " + hex(status));
                return true;
            }
        }
        if (done || forced) {
            std::vector<std::int32_t> delays(static_cast<std::size_t>(n - 1));
            std::vector<double> scores(static_cast<std::size_t>(n - 1)), confidences(static_cast<std::size_t>(n - 1));
            // A failed result call counts as not confident, so reading goes on. Scores of 1.2 and
            // 1.6 also keep the run going, while 1.7 and 1.6 end it.
            bool confident = KOLTAV_sync_get_result_multi(sync.get(), n - 1, delays.data(), scores.data(),
                                                          confidences.data()) == KOLTAV_OK &&
                             std::all_of(scores.begin(), scores.end(), [](double s) { return s >= kConfidentScore; });
            if (confident) break;
            // Every pair decided, but not every answer clearly: keep every pair open and read on until the
            // answers are clear or the sound ends.
            if (!forced) {
                const KOLTAV_STATUS status = KOLTAV_sync_set_force(sync.get(), 1);
                if (status != KOLTAV_OK) {
                    say(Stream::Output, "KOLTAV_sync_set_force error " + hex(status));
                    return true;
                }
                forced = true;
            }
        }
    }

    // Read afresh, since the loop may also end because the sound ran out. Weak answers then get
    // their chance too: 1.2 is not confident, but it passes the lower threshold below.
    std::vector<std::int32_t> delays(static_cast<std::size_t>(n - 1));
    std::vector<double> scores(static_cast<std::size_t>(n - 1)), confidences(static_cast<std::size_t>(n - 1));
    if (KOLTAV_sync_get_result_multi(sync.get(), n - 1, delays.data(), scores.data(), confidences.data()) !=
        KOLTAV_OK) {
        say(Stream::Output, "KOLTAV_sync_get_result error");
        return true;
    }
    const std::string rule(55, '-');
    say(Stream::Output, rule);
    say(Stream::Output, "delay(sec)\tscore\tconfidence");
    say(Stream::Output, rule);

    // Stored before the scores are judged, so delays and scores can be looked at even when no
    // offsets result.
    lastDelays_ = delays;
    lastScores_ = scores;
    // A recording without a usable answer makes the whole list unusable: offsets only make sense together.
    // A score that never cleared the matcher's own decision threshold is a guess among equals (unrelated
    // or silent sound scores about 1.0), so it counts as no answer rather than as a wrong offset.
    std::vector<float> offsets;
    bool usable = true;
    for (int i = 0; i < n - 1; ++i) {
        // Written as a negated comparison so that a NaN score is rejected too; a score of exactly
        // 1.1 also fails.
        if (!(scores[static_cast<std::size_t>(i)] > kDecidedScore)) {
            usable = false;
            break;
        }
        // Delays are in samples: 12000 at a rate of 8000 becomes 1.5 seconds.
        offsets.push_back(static_cast<float>(delays[static_cast<std::size_t>(i)]) / static_cast<float>(rate));
    }
    if (usable) _startTimeInSeconds = std::move(offsets);
    return false;
}
