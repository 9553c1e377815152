/*
 * Turns the sound of a media file into a 16-bit stereo WAV at a chosen rate, either whole or cut
 * between two times. convertFile picks a free name in a folder and processConvert writes to an
 * exact path; both run convertTo, which can fall back to silence for a movie without sound.
 * startTrimAudio runs trim, which does its own rate conversion. These paths write through
 * WavOutput, so the target name appears only after a complete write. Loops poll cancelled_ between
 * blocks; a cancelled job returns without setting lastError_, which tells it from a failed one.
 */
#include "AudioFileConverter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/CommonUtility.h"
#include "app/audio/WaveHeader.h"
#include "app/files/OutputFile.h"
#include "app/files/WorkFolder.h"
#include "app/platform/MediaAsset.h"
#include "app/platform/MediaAudioReader.h"
#include "app/platform/MediaAudioResampler.h"

namespace fs = std::filesystem;

namespace {

// Holds 32768 / 4 = 8192 stereo frames, about 0.19 s at 44100 Hz, which is also how often the
// whole-file loops look at cancelled_.
constexpr std::size_t kBufferBytes = 32768;
constexpr int kOutputChannels = 2;
constexpr int kOutputBytesPerFrame = 4;  // 16-bit stereo
// The granularity of a cut: trim keeps or drops whole steps of this size, about 2.9 ms at 44100
// Hz.
constexpr std::int64_t kTrimStepFrames = 128;
constexpr double kProgressIntervalSeconds = 0.1;

// A WAV file being written: samples go to a hidden partial in the target's folder (created exclusively),
// and the file gets its final header and name only when complete.
class WavOutput {
  public:
    // Decides what happens when the target name is taken: overwrite it, fail, or move on to
    // another name.
    enum class Commit { Replace, New, Unique };

    // Early returns in the converter rely on this to close the stream and drop the partial. After
    // a successful finish() the file already has its name and only the handle is released.
    ~WavOutput() { discard(); }

    [[nodiscard]] bool create(const std::string& target, int rateHz, std::string* error) {
        rate_ = rateHz;
        out_ = OutputFile::create(target, error, 0644);
        if (!out_) return false;
        // The stream gets its own descriptor, because fclose() closes the one it holds while
        // OutputFile still needs its own for the commit.
        const int copy = ::fcntl(out_->fd(), F_DUPFD_CLOEXEC, 0);
        file_ = copy >= 0 ? fdopen(copy, "wb") : nullptr;
        if (!file_) {
            // Without a stream nothing owns the copy yet, so it has to be closed by hand.
            if (copy >= 0) ::close(copy);
            *error = "cannot write " + target + ": " + std::strerror(errno);
            out_.reset();
            return false;
        }
        // A header with data size 0 reserves the first 44 bytes; samples follow it and finish()
        // overwrites it with the real size.
        WriteWaveHeader(kOutputChannels, rate_, 16, 1, 0, file_);
        return true;
    }

    // Appends sample bytes. The total is checked before anything is written, and 36 is kept free
    // because the RIFF size field holds the data size plus the 36 header bytes that follow it.
    [[nodiscard]] bool write(const void* bytes, std::size_t count, std::string* error) {
        // The data size is a 32-bit field.
        if (dataBytes_ + count > UINT32_MAX - 36) {
            *error = "the sound is too long for a WAV file";
            return false;
        }
        // A count of 0 skips the call, since an empty vector may hand over a null pointer.
        if (count > 0 && std::fwrite(bytes, 1, count, file_) != count) {
            *error = "cannot write " + out_->finalPath() + ": " + std::strerror(errno);
            return false;
        }
        dataBytes_ += count;
        return true;
    }

    // Completes the header and puts the file in place: over an existing target, only at a free target, or at
    // the target's next free name. The path taken in *taken.
    [[nodiscard]] bool finish(Commit commit, std::string* taken, std::string* error) {
        // Seeks back to the start, so no samples may be written after this. The size may turn
        // negative in the cast, but WriteWaveHeader converts it back to the same 32 bits.
        WriteWaveHeader(kOutputChannels, rate_, 16, 1, static_cast<std::int32_t>(dataBytes_), file_);
        // WriteWaveHeader does not check its writes; the flush and the stream's error flag bring
        // such a failure to light before the file gets its name.
        const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
        const int closed = std::fclose(file_);
        // Cleared at once, whatever fclose() returned, so that discard() cannot close the stream a
        // second time.
        file_ = nullptr;
        if (!flushed || closed != 0) {
            *error = "cannot write " + out_->finalPath() + ": " + std::strerror(errno);
            return false;
        }
        bool ok = commit == Commit::Replace  ? out_->commitReplacing(error)
                  : commit == Commit::Unique ? out_->commitUnique(error)
                                             : out_->commitNew(error);
        if (ok && taken) *taken = out_->finalPath();
        return ok;
    }

    // May be called repeatedly and before create(): the stream is closed only if open, and
    // resetting an empty pointer does nothing.
    void discard() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        out_.reset();
    }

  private:
    std::unique_ptr<OutputFile> out_;
    std::FILE* file_ = nullptr;
    int rate_ = 0;
    std::uint64_t dataBytes_ = 0;
};

using Clock = std::chrono::steady_clock;

// Limits progress reports to one per interval. The time moves on only when true is returned, so
// short steps add up until more than 0.1 s has passed.
bool intervalPassed(Clock::time_point& last) {
    auto now = Clock::now();
    if (std::chrono::duration<double>(now - last).count() <= kProgressIntervalSeconds) return false;
    last = now;
    return true;
}

}  // namespace

AudioFileConverter::AudioFileConverter() : alive_(std::make_shared<std::atomic<bool>>(true)) {}

AudioFileConverter::AudioFileConverter(AudioFileConverterDelegate* delegate, std::string source,
                                       std::string destination)
    : delegate_(delegate), source_(std::move(source)), destination_(std::move(destination)), sampleRate_(8000),
      alive_(std::make_shared<std::atomic<bool>>(true)) {}

// A completion call still waiting in the event queue holds its own reference to this flag, so it
// can read it after the converter is gone and then does nothing.
AudioFileConverter::~AudioFileConverter() { *alive_ = false; }

// Returns false so that callers can record the reason and leave in one statement.
bool AudioFileConverter::fail(std::string why) {
    lastError_ = std::move(why);
    return false;
}

std::string AudioFileConverter::extractionDirectory() {
    return CommonUtility::temporarySubdirectory("OstrelExtractAudio");
}

// Converts into outputDirectory_, or the extraction folder when none is set. `destination` is
// output only: it receives the path really used, or the intended one if nothing could be written.
void AudioFileConverter::convertFile(const std::string& source, std::string& destination) {
    lastError_.clear();
    std::string dir = outputDirectory_;
    if (dir.empty()) {
        dir = extractionDirectory();
    } else {
        std::error_code ec;
        // The error code is not examined here; a folder that could not be made is caught by the
        // existence check below.
        fs::create_directories(dir, ec);
    }
    // "clip.mov" becomes "clip.wav". A source without a file name, such as one ending in a slash,
    // yields just ".wav" and gets the fixed name instead.
    std::string name = fs::path(source).filename().replace_extension("wav").string();
    if (name.empty() || name == ".wav") name = "sound.wav";
    if (dir.empty() || !CommonUtility::directoryExistsAtPath(dir)) {
        destination = dir.empty() ? name : (fs::path(dir) / name).string();
        lastError_ = "no folder to write the sound to";  // a void job: lastError() is its report
        return;
    }
    // A relative folder is tied to the current directory now, so the returned path stays valid if
    // that changes later. dir is known to be non-empty here.
    if (dir[0] != '/') dir = fs::absolute(dir).lexically_normal().string();
    // Our own partials left by a run that was killed.
    WorkFolder::removeStalePartials(dir);
    // The name appears only when the sound is complete (the next free one, if another job took it first).
    destination = (fs::path(dir) / name).string();
    std::string taken;
    if (convertTo(source, destination, true, &taken)) {
        destination = taken;
        return;
    }
    // A cancelled job reserves no name.
    if (cancelled_ || !keepsFailedName_) return;
    // A sound that cannot be converted still takes its name, with an empty file: a later extraction into this
    // folder must not hand out the same path for another movie's sound.
    std::string why;
    // lastError_ keeps the conversion's reason; a failure to place the empty file is dropped, and
    // destination then stays the intended path.
    if (auto empty = OutputFile::create(destination, &why, 0644); empty && empty->commitUnique(&why))
        destination = empty->finalPath();
}

// Unlike convertFile, writes to exactly the given path and replaces a file already there.
bool AudioFileConverter::processConvert(const std::string& source, const std::string& destination) {
    return convertTo(source, destination, false, nullptr);
}

// Shared by both whole-file entries. `unique` chooses between the next free name and replacing;
// `taken` may be null. cancelled_ is not cleared here, so a cancel set beforehand ends the job
// before the first read.
bool AudioFileConverter::convertTo(const std::string& source, const std::string& destination, bool unique,
                                   std::string* taken) {
    lastError_.clear();
    // The upper bound also keeps the later casts to int within range.
    if (sampleRate_ <= 0 || sampleRate_ > 1000000) return fail("no sample rate was set");
    std::string error;
    // The reader is asked for the output format directly, so its blocks can be written unchanged.
    AudioClientFormat client{static_cast<int>(sampleRate_), kOutputChannels, SampleFormat::Int16};
    auto reader = MediaAudioReader::open(source, client, &error);
    if (!reader) {
        // Separates "not a silent movie", where the reader's error is reported, from a silence job
        // that ran and whose result stands, even if it failed.
        bool handled = false;
        if (silenceForMissingSound_) {
            const bool ok = writeSilenceForMovie(source, destination, unique, taken, &handled);
            if (handled) return ok;
        }
        return fail(error);
    }
    WavOutput out;
    if (!out.create(destination, static_cast<int>(sampleRate_), &error)) return fail(error);

    const std::int64_t length = reader->lengthFrames();
    std::vector<std::uint8_t> buffer(kBufferBytes);
    const std::int64_t piece = static_cast<std::int64_t>(kBufferBytes) / kOutputBytesPerFrame;
    std::int64_t done = 0;
    auto lastReport = Clock::now();
    if (length > 0) reportProgress(0.0);
    while (!cancelled_) {
        std::int64_t n = reader->read(buffer.data(), piece);
        if (n < 0) return fail("cannot read the sound of " + source);
        if (n == 0) break;
        if (!out.write(buffer.data(), static_cast<std::size_t>(n) * kOutputBytesPerFrame, &error)) return fail(error);
        done += n;
        // The length is the container's estimate: the fraction is held below 1 until the end.
        if (length > 0 && intervalPassed(lastReport)) {
            reportProgress(std::min(0.999, static_cast<double>(done) / static_cast<double>(length)));
        }
    }
    // Checked again after the loop, since a cancel can arrive during the last read; a partial
    // sound must not reach finish().
    if (cancelled_) {
        out.discard();
        return false;
    }
    if (!out.finish(unique ? WavOutput::Commit::Unique : WavOutput::Commit::Replace, taken, &error)) return fail(error);
    // Sent only once the file is in place, so 1.0 means it can be opened.
    reportProgress(1.0);
    reportCompletion();
    return true;
}

// Writes zeros as long as the movie. Applies only to a readable asset with video, no audio track
// and a positive duration; otherwise *handled stays false and nothing is created.
bool AudioFileConverter::writeSilenceForMovie(const std::string& source, const std::string& destination, bool unique,
                                              std::string* taken, bool* handled) {
    *handled = false;
    auto asset = MediaAsset::open(source);
    if (!asset || !asset->isReadable() || !asset->tracksWithType(MediaType::Audio).empty() ||
        asset->tracksWithType(MediaType::Video).empty() || !(asset->durationSeconds() > 0)) {
        return false;
    }
    *handled = true;
    std::string error;
    WavOutput out;
    if (!out.create(destination, static_cast<int>(sampleRate_), &error)) return fail(error);
    // A movie of 2.5 s at 44100 Hz gives 110250 frames, or 441000 bytes.
    const auto frames =
        static_cast<std::int64_t>(std::llround(asset->durationSeconds() * static_cast<double>(sampleRate_)));
    const std::vector<std::uint8_t> zeros(kBufferBytes, 0);
    const std::int64_t piece = static_cast<std::int64_t>(kBufferBytes) / kOutputBytesPerFrame;
    auto lastReport = Clock::now();
    reportProgress(0.0);
    for (std::int64_t done = 0; done < frames && !cancelled_;) {
        // The last piece is cut to fit: 110250 frames are 13 pieces of 8192 and one of 3754.
        const std::int64_t n = std::min(piece, frames - done);
        if (!out.write(zeros.data(), static_cast<std::size_t>(n) * kOutputBytesPerFrame, &error)) return fail(error);
        done += n;
        if (intervalPassed(lastReport))
            reportProgress(std::min(0.999, static_cast<double>(done) / static_cast<double>(frames)));
    }
    if (cancelled_) {
        out.discard();
        return false;
    }
    if (!out.finish(unique ? WavOutput::Commit::Unique : WavOutput::Commit::Replace, taken, &error)) return fail(error);
    reportProgress(1.0);
    reportCompletion();
    return true;
}

void AudioFileConverter::startTrimAudio() {
    cancelled_ = false;
    processing_ = true;
    lastError_.clear();
    // Clears processing_ on every way out of the function, exceptions included.
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done{processing_};
    if (trim()) reportCompletion();
}

// Cuts by reading from the start and dropping steps until startTime_, so no seeking is needed. The
// file is placed only if its name is still free at the end.
bool AudioFileConverter::trim() {
    std::string error;
    if (sampleRate_ <= 0 || sampleRate_ > 1000000) return fail("no sample rate was set");
    // symlink_status does not follow links, so a dangling link counts as existing too. Commit::New
    // covers a file that appears while the job runs.
    if (fs::exists(fs::symlink_status(destination_))) return fail(destination_ + " exists already");
    // Read at the source's own rate, so the steps are 128 source frames; the writer converts the rate.
    auto reader = MediaAudioReader::open(source_, {0, kOutputChannels, SampleFormat::Int16}, &error);
    if (!reader) return fail(error);
    // The request passed rate 0; the rate actually delivered is read back here.
    const int sourceRate = reader->clientFormat().sampleRate;
    std::unique_ptr<MediaAudioResampler> resampler;
    // With equal rates the resampler stays null and blocks are written as read.
    if (sourceRate != sampleRate_) {
        resampler =
            MediaAudioResampler::create(sourceRate, kOutputChannels, static_cast<int>(sampleRate_), kOutputChannels);
        if (!resampler) return fail("cannot convert the sound to " + std::to_string(sampleRate_) + " Hz");
    }
    WavOutput out;
    if (!out.create(destination_, static_cast<int>(sampleRate_), &error)) return fail(error);
    const std::int64_t length = reader->lengthFrames();
    const bool reports = length > 0 && (delegate_ || progressBlock_);
    const int bytesPerFrame = reader->clientFormat().bytesPerFrame();
    // Client bytes per second, truncated as the format's own arithmetic does.
    const auto bytesPerSecond =
        static_cast<std::int64_t>(kOutputChannels * static_cast<double>(sourceRate) * 16 * 0.125);
    std::vector<std::int16_t> buffer(kBufferBytes / sizeof(std::int16_t));
    std::vector<std::int16_t> converted;
    std::int64_t n = 0;
    auto lastReport = Clock::now();
    if (reports) reportProgress(0.0);
    bool ok = true;
    for (;;) {
        if (cancelled_) break;
        std::int64_t got = reader->read(buffer.data(), kTrimStepFrames);
        if (got < 0) {
            ok = fail("cannot read " + source_);
            break;
        }
        if (got == 0) break;
        n += got;
        // The time at the end of the block just read, not its start. At 44100 Hz the rate is
        // 176400 bytes per second, so the first block gives 512 / 176400, about 0.0029 s.
        const double t = static_cast<double>(bytesPerFrame * n) / static_cast<double>(bytesPerSecond);
        // The step that reaches the start is kept whole. With a start of 1 s at 44100 Hz, that is
        // step 345, ending at frame 44160, so the output begins at frame 44032.
        if (t >= startTime_) {
            const std::int16_t* data = buffer.data();
            std::int64_t frames = got;
            if (resampler) {
                // The same vector serves each step; without clearing, samples of earlier steps
                // could be written again.
                converted.clear();
                if (!resampler->convert(buffer.data(), got, converted)) {
                    ok = fail("cannot convert the sound of " + source_);
                    break;
                }
                data = converted.data();
                frames = static_cast<std::int64_t>(converted.size() / kOutputChannels);
            }
            if (!out.write(data, static_cast<std::size_t>(frames) * kOutputBytesPerFrame, &error)) {
                ok = fail(error);
                break;
            }
        }
        // n also counts the dropped steps, so the fraction is the position in the whole source.
        if (reports && intervalPassed(lastReport)) reportProgress(std::min(1.0, static_cast<double>(n) / length));
        // Tested after the write, so the step that reaches the end time is included.
        if (!(t < endTime_)) break;
    }
    if (ok && !cancelled_ && resampler) {
        converted.clear();
        // Null input with 0 frames drains what the resampler still holds back; without it the end
        // of the sound would be missing.
        if (!resampler->convert(nullptr, 0, converted) ||
            !out.write(converted.data(), converted.size() * sizeof(std::int16_t), &error)) {
            // An empty error means the resampler failed, as only the write fills in a reason.
            ok = fail(error.empty() ? "cannot convert the sound of " + source_ : error);
        }
    }
    if (!ok || cancelled_) {
        out.discard();
        return false;
    }
    if (!out.finish(WavOutput::Commit::New, nullptr, &error)) return fail(error);
    return true;
}

// Callbacks run directly on the job's thread. The block gets the address of cancelled_, so it can
// stop the job, which notices at its next check.
void AudioFileConverter::reportProgress(double progress) {
    if (cancelled_) return;
    if (delegate_) delegate_->audioConverterDidMakeProgress(this, progress);
    if (progressBlock_) progressBlock_(static_cast<float>(progress), &cancelled_);
}

// Tells the delegate unless the job was cancelled. A cancel made during the final progress report
// of a conversion suppresses this call, though the file is already in place.
void AudioFileConverter::reportCompletion() {
    if (cancelled_ || !delegate_) return;
    AudioFileConverterDelegate* delegate = delegate_;
    AudioFileConverter* self = this;
    // Copied so the closure shares the flag itself. It guards the converter only; the delegate
    // must still exist when the call runs.
    auto alive = alive_;
    auto call = [delegate, self, alive] {
        if (*alive) delegate->audioConverterDidFinishConversion(self);
    };
    // Posted even from the main thread itself, so the delegate always hears of it after the job has returned.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, call, Qt::QueuedConnection);
    } else {
        // Without an application there is no event queue, so the delegate is called before the job
        // returns, while processing_ is still true for a trim.
        call();
    }
}
