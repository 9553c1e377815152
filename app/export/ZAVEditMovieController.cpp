#include "ZAVEditMovieController.h"
#include "app/timeline/ZAVTimeMapping.h"

#include "app/QORLog.h"
#include "app/VAQ/VAQHashGenerator.h"
#include "app/ZAVUtility.h"
#include "app/audio/WaveHeader.h"
#include "app/export/ZAVExportSoundtrack.h"
#include "app/files/OutputFile.h"
#include "app/files/WorkFolder.h"
#include "app/layout/ZAVLayoutGeometry.h"
#include "app/media/MP4DateTimeExtractor.h"
#include "app/platform/MediaAsset.h"
#include "app/platform/MediaMovieWriter.h"
#include "app/platform/MediaVideoReader.h"

#include <sched.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMinimumFreeBytes = 61250;

// The reader's walk through the timeline is the time mapping's own, so the progress total counts the same frames.
using PassStepper = ZAVOutputStepper;

// The folder the movie goes to: the export folder when one is set, else the first movie's; always absolute.
std::string exportFolder(const ZAVExportItem& first) {
    const fs::path folder = first.exportDir.empty() ? fs::path(first.path).parent_path() : fs::path(first.exportDir);
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder.empty() ? fs::path(".") : folder, ec);
    return (ec ? folder : absolute).lexically_normal().string();
}

bool folderWritable(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

using Picture = std::shared_ptr<const VideoFrame>;

// A BGRA picture as an image over its own pixels, without a copy: the image holds the picture while it lives.
QImage toImage(const Picture& picture) {
    if (!picture || picture->isEmpty()) return {};
    auto* held = new Picture(picture);
    return QImage(
        picture->pixels.data(), picture->width, picture->height, picture->strideBytes, QImage::Format_RGB32,
        [](void* owned) { delete static_cast<Picture*>(owned); }, held);
}

// One movie's pictures for the export, at the size it is drawn, turned and mirrored as shown: the stretch in
// order from its start point, and the exact picture at any time for the passes of a reverse figure. Both come
// from the movie's one decoder on a thread of its own, which decodes the sequence a few pictures ahead so the
// movies decode side by side; an exact picture is asked of that thread, which keeps the pictures of the key
// frame's group it decoded to reach it, so a backward pass decodes each group once rather than once a picture,
// and afterwards picks the sequence up again where it left it.
class MovieSource {
  public:
    MovieSource() = default;
    MovieSource(const MovieSource&) = delete;
    MovieSource& operator=(const MovieSource&) = delete;
    ~MovieSource() { stop(); }

    // `options` gives the decoder threads and the pixel layout; the size follows `drawSize`.
    [[nodiscard]] bool open(const ZAVExportItem& item, QSize drawSize, VideoOutputOptions options,
                            std::size_t keptPictures, std::string* error) {
        item_ = item;
        auto asset = MediaAsset::open(item.path);
        if (!asset->isReadable()) return fail(error, "cannot open " + item.path + ": " + asset->errorText());
        const MediaTrack* video = asset->firstVideoTrack();
        if (!video) return fail(error, item.path + " has no picture");
        fi_ = video->nominalFrameRate;
        if (fi_ <= 0) return fail(error, item.path + " has no frame rate");
        transform_ = video->preferredTransform;
        turns_ = MediaImageGenerator::turns(transform_);
        const bool quarter = transform_.isQuarterTurn();
        options.width = std::max(2, quarter ? drawSize.height() : drawSize.width());
        options.height = std::max(2, quarter ? drawSize.width() : drawSize.height());
        reader_ = MediaVideoReader::open(item.path, options, error);
        if (!reader_) return false;
        if (item.startTime > 0 && !reader_->seekToTime(item.startTime))
            return fail(error, "cannot seek in " + item.path);
        end_ = item.startTime + item.durationSoundMatching;
        // Where the picture must reach: the stretch's end, or the track's own end when it is shorter.
        const double trackEnd = video->durationSeconds > 0 ? video->startSeconds + video->durationSeconds : end_;
        expectedEnd_ = item.durationSoundMatching > 0 ? std::min(end_, trackEnd) : trackEnd;
        kept_ = std::max<std::size_t>(4, keptPictures);
        thread_ = std::thread([this] { decodeLoop(); });
        return true;
    }

    double frameRate() const { return fi_; }

    // The next picture of the stretch; false at its end.
    [[nodiscard]] bool next(Picture& out) {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [this] { return !decoded_.empty() || ended_; });
        if (decoded_.empty()) return false;
        out = std::move(decoded_.front());
        decoded_.pop_front();
        changed_.notify_all();
        ++read_;
        return true;
    }
    std::uint64_t framesRead() const { return read_; }
    // Set once the pictures ended before the stretch did: the file was cut short or cannot be read.
    std::string readError() {
        std::lock_guard lock(lock_);
        return readError_;
    }

    // The picture shown at `seconds` of the movie's own time; null when none can be decoded.
    Picture exactPicture(double seconds) {
        std::unique_lock lock(lock_);
        request_ = seconds;
        answered_ = false;
        changed_.notify_all();
        changed_.wait(lock, [this] { return answered_; });
        return std::move(answer_);
    }

  private:
    static constexpr std::size_t kAhead = 3;

    [[nodiscard]] static bool fail(std::string* error, std::string why) {
        if (error) *error = std::move(why);
        return false;
    }

    void decodeLoop() {
        for (;;) {
            std::unique_lock lock(lock_);
            changed_.wait(lock, [this] { return stopping_ || request_ || (!ended_ && decoded_.size() < kAhead); });
            if (stopping_) return;
            if (request_) {
                const double t = *request_;
                lock.unlock();
                Picture p = serveExact(t);
                lock.lock();
                answer_ = std::move(p);
                request_.reset();
                answered_ = true;
                changed_.notify_all();
                continue;
            }
            lock.unlock();
            Picture p;
            const bool more = readSequential(p);
            lock.lock();
            if (!more)
                ended_ = true;
            else
                decoded_.push_back(std::move(p));
            changed_.notify_all();
        }
    }

    // The next picture of the stretch, back in sequence first when exact pictures moved the decoder.
    [[nodiscard]] bool readSequential(Picture& out) {
        if (moved_) {
            moved_ = false;
            groupKept_.clear();
            exactValid_ = false;
            // Past the last picture handed on: it ends at last + its duration, the one after it ends later.
            const double resume = haveSequential_ ? lastTime_ + 1.5 * lastDuration_ : item_.startTime;
            if (!reader_->seekToTime(resume)) return false;
        }
        VideoFrame frame;
        if (!reader_->readFrame(frame)) {
            // Ending more than a few pictures early is a read failure, never the end of the movie.
            const double reached = haveSequential_ ? lastTime_ + lastDuration_ : 0.0;
            if (reached < expectedEnd_ - std::max(0.25, 3.0 / fi_)) {
                char text[160];
                std::snprintf(text, sizeof text, "cannot read the picture of %s past %.2f s of %.2f s",
                              item_.path.c_str(), reached, expectedEnd_);
                std::lock_guard lock(lock_);
                readError_ = text;
            }
            return false;
        }
        if (item_.durationSoundMatching > 0 && frame.timeSeconds >= end_ - 1e-6) return false;
        haveSequential_ = true;
        lastTime_ = frame.timeSeconds;
        lastDuration_ = frame.durationSeconds > 0 ? frame.durationSeconds : 1.0 / fi_;
        out = finish(std::move(frame));
        return true;
    }

    // Whether the picture is the one shown at `seconds`; at a boundary the later one is.
    static bool covers(const VideoFrame& f, double seconds) {
        return f.timeSeconds <= seconds + 1e-6 && !endsBy(f, seconds);
    }
    static bool endsBy(const VideoFrame& f, double seconds) {
        return f.timeSeconds + std::max(f.durationSeconds, 1e-3) <= seconds + 1e-6;
    }

    Picture serveExact(double seconds) {
        for (const Picture& p : groupKept_)
            if (covers(*p, seconds)) return p;
        moved_ = true;
        // Forward within a short reach reads on; anything else decodes from the key frame before it.
        const bool readOn = exactValid_ && seconds > exactTime_ && seconds - exactTime_ < 0.5;
        if (!readOn) {
            groupKept_.clear();
            exactValid_ = reader_->seekToKeyFrameBefore(seconds);
            if (!exactValid_) return nullptr;
        }
        Picture last;
        for (;;) {
            VideoFrame frame;
            if (!reader_->readFrame(frame)) {
                exactValid_ = false;
                return last;  // past the end: the last picture stays
            }
            exactTime_ = frame.timeSeconds;
            const bool found = !endsBy(frame, seconds);
            last = finish(std::move(frame));
            // The pictures before the one asked for are the next ones a backward pass asks for.
            groupKept_.push_back(last);
            if (groupKept_.size() > kept_) groupKept_.pop_front();
            if (found) return last;
        }
    }

    // The picture as drawn: turned as the track says, then mirrored when asked.
    Picture finish(VideoFrame&& frame) const {
        if (turns_) frame = MediaImageGenerator::applyTransform(frame, transform_);
        if (item_.isReverse) MediaImageGenerator::mirrorHorizontally(frame);
        return std::make_shared<const VideoFrame>(std::move(frame));
    }

    void stop() {
        {
            std::lock_guard lock(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    ZAVExportItem item_;
    std::unique_ptr<MediaVideoReader> reader_;  // the decoding thread's alone once it runs
    AffineTransform transform_;
    bool turns_ = false;
    double fi_ = 0;
    double end_ = 0;
    std::uint64_t read_ = 0;
    std::size_t kept_ = 4;

    // The decoding thread's own state.
    bool moved_ = false;  // exact pictures were read since the last picture of the sequence
    bool haveSequential_ = false;
    double lastTime_ = 0, lastDuration_ = 0;
    bool exactValid_ = false;
    double exactTime_ = 0;
    std::deque<Picture> groupKept_;

    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Picture> decoded_;
    bool ended_ = false;
    bool stopping_ = false;
    std::string readError_;   // under lock_
    double expectedEnd_ = 0;  // seconds of the movie's own time its pictures must reach
    std::optional<double> request_;
    bool answered_ = false;
    Picture answer_;
};

// The soundtrack's samples, handed to the writer in step with the pictures.
class SoundtrackReader {
  public:
    [[nodiscard]] bool open(const std::string& path, std::string* error) {
        file_ = std::fopen(path.c_str(), "rb");
        if (!file_) return fail(error, "cannot open the soundtrack " + path);
        RiffWaveHeader header;
        if (parse_riff_wave_header(file_, &header, [](const std::string&) {}) != 0 || header.bitsPerSample != 16 ||
            header.channels != 2 || header.sampleRate != 48000)
            return fail(error, "the soundtrack " + path + " is not 48000 Hz 16-bit stereo");
        remaining_ = header.dataSize / 4;
        return true;
    }
    ~SoundtrackReader() {
        if (file_) std::fclose(file_);
    }

    // Appends sound up to `seconds` of output time (everything left with a negative value).
    bool appendUpTo(MediaMovieWriter& writer, double seconds, std::string* error) {
        while (remaining_ > 0) {
            std::uint64_t frames = remaining_;
            if (seconds >= 0) {
                const auto due =
                    static_cast<std::int64_t>(std::llround(seconds * 48000)) - static_cast<std::int64_t>(written_);
                if (due <= 0) return true;
                frames = std::min<std::uint64_t>(frames, static_cast<std::uint64_t>(due));
            }
            frames = std::min<std::uint64_t>(frames, buffer_.size() / 2);
            const std::size_t got = std::fread(buffer_.data(), 4, frames, file_);
            if (got == 0) {
                remaining_ = 0;
                break;
            }
            if (!writer.appendAudioSamples(buffer_.data(), got, error)) return false;
            written_ += got;
            remaining_ -= got;
        }
        return true;
    }

  private:
    [[nodiscard]] static bool fail(std::string* error, std::string why) {
        if (error) *error = std::move(why);
        return false;
    }
    FILE* file_ = nullptr;
    std::uint64_t remaining_ = 0;
    std::uint64_t written_ = 0;
    std::vector<std::int16_t> buffer_ = std::vector<std::int16_t>(2 * 4096);
};

// The wall-clock time of `date` in `zone`, read as UTC: what the stamp writes.
double wallClockAsUtc(const QDateTime& date, const QTimeZone& zone) {
    const QDateTime local = date.toTimeZone(zone);
    return static_cast<double>(QDateTime(local.date(), local.time(), QTimeZone::utc()).toSecsSinceEpoch());
}

}  // namespace

bool ZAVBuffer::addReference(const QImage& image, int slot) {
    auto& target = slots_.at(static_cast<std::size_t>(slot));
    if (!target.isNull()) return false;
    target = image;
    return true;
}

ZAVEditMovieController::ExportSetting ZAVEditMovieController::exportSettingFor(int setting, double f) {
    auto in = [](double v, std::initializer_list<double> list) {
        return std::find(list.begin(), list.end(), v) != list.end();
    };
    auto exactRate = [&](double rate) -> float {
        if (in(rate, {200, 100, 50, 25})) return 2500;
        if (in(rate, {240, 120, 60, 30, 24})) return 3000;
        return 2997;
    };
    switch (setting) {
    case 0: {
        const double c = std::ceil(f);
        const float rate = in(c, {200, 100, 50, 25}) ? 5000.f : in(c, {240, 120, 60, 30, 24}) ? 6000.f : 2997.f;
        return {QSize(1920, 1080), 25000000, rate};
    }
    case 1: return {QSize(1920, 1080), 14000000, exactRate(f)};
    case 2: return {QSize(1280, 720), 2250000, exactRate(f)};
    default: return {QSize(1920, 1080), 14700000, 2997};
    }
}

std::optional<std::uint64_t> ZAVEditMovieController::folderFreeBytes(const std::string& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

bool ZAVEditMovieController::roomForMovie(std::optional<std::uint64_t> freeBytes, double seconds,
                                          std::int64_t bitRate) {
    return freeBytes && static_cast<double>(*freeBytes) >= seconds * static_cast<double>(bitRate) / 8.0;
}

std::uint64_t ZAVEditMovieController::totalOutputFrames(const ZAVSlowObjectList& segments, double minDuration,
                                                        double fps) {
    return outputFrameCount(segments, minDuration, fps);
}

int ZAVEditMovieController::usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

ZAVThreadPlan ZAVEditMovieController::threadPlan(int cores, int movies) {
    ZAVThreadPlan plan;
    movies = std::max(1, movies);
    // Measured with bench/export.sh: on a few cores every decoder's thread pool takes time from the encoder,
    // while one thread per movie decodes faster than the encoder takes pictures.
    plan.decoderThreads = cores <= 4 ? 1 : std::clamp(cores / (2 * movies), 1, 4);
    plan.encoderThreads = 0;  // the encoder's own choice follows the cores it may use
    if (const char* d = std::getenv("OSTREL_EXPORT_DECODER_THREADS")) plan.decoderThreads = std::max(0, std::atoi(d));
    if (const char* e = std::getenv("OSTREL_EXPORT_ENCODER_THREADS")) plan.encoderThreads = std::max(0, std::atoi(e));
    return plan;
}

ZAVEditMovieController::ZAVEditMovieController() = default;
ZAVEditMovieController::~ZAVEditMovieController() = default;

void ZAVEditMovieController::getCurrentExportSetting() {
    double f = 0;
    if (!items.empty()) {
        const auto asset = MediaAsset::open(items.front().path);
        if (const MediaTrack* video = asset->firstVideoTrack()) f = video->nominalFrameRate;
    }
    const int setting = exportSetting >= 0 ? exportSetting : ZAVUtility::getExportSetting();
    const ExportSetting row = exportSettingFor(setting, f);
    renderSize = row.renderSize;
    outBitrate = row.outBitrate;
    frameRate = row.frameRate;
}

void ZAVEditMovieController::stopInOtherThread() { raiseUnderQueueLock(forceClose_); }

void ZAVEditMovieController::raiseUnderQueueLock(std::atomic<bool>& flag) {
    {
        // The waiters test the flags under this lock: set outside it, a flag could change just after a
        // waiter looked and before it slept, and the wake would be lost.
        std::lock_guard lock(queueLock_);
        flag = true;
    }
    queueChanged_.notify_all();
}

std::string ZAVEditMovieController::errorText() const {
    std::lock_guard lock(errorLock_);
    return error_;
}

std::vector<std::string> ZAVEditMovieController::notes() const {
    std::lock_guard lock(errorLock_);
    return notes_;
}

void ZAVEditMovieController::failWith(ZAVExportResult result, std::string why) {
    {
        std::lock_guard lock(errorLock_);
        if (error_.empty()) error_ = std::move(why);
    }
    exportResult_ = result;
    raiseUnderQueueLock(forceClose_);
}

bool ZAVEditMovieController::convertWavFiles() {
    const auto index =
        static_cast<std::size_t>(std::clamp(mainSoundContentIndex, 0, static_cast<int>(items.size()) - 1));
    const ZAVExportItem& item = items[index];
    ZAVExportSoundSource source{item.path, item.wavFile, item.startTime, item.durationSoundMatching};
    std::string why;
    if (!ZAVExportSoundtrack::convertWavFiles(source, listSlowObject, &forceClose_, &finalSoundWavPath_, &why)) {
        failWith(ZAVExportResult::GeneralError, why);
        return false;
    }
    return true;
}

ZAVExportResult ZAVEditMovieController::exportMovie() {
    outputFilePath_.clear();
    exportResult_ = ZAVExportResult::GeneralError;
    readingComplete_ = false;
    {
        std::lock_guard lock(errorLock_);
        error_.clear();
        notes_.clear();
    }
    frameQueue_.clear();
    spareFrames_.clear();
    if (items.empty()) {
        failWith(ZAVExportResult::GeneralError, "no movie to export");
        return ZAVExportResult::GeneralError;
    }
    // The folder the movie goes to: the export folder when one is set, else the first movie's.
    const std::string folder = exportFolder(items.front());
    if (!folderWritable(folder)) {
        failWith(ZAVExportResult::CannotWrite, "cannot write in " + folder);
        return ZAVExportResult::CannotWrite;
    }
    // What an export killed earlier left in this folder.
    WorkFolder::removeStalePartials(folder);
    for (const auto& item : items) {
        if (!fs::exists(item.path)) {
            failWith(ZAVExportResult::SourceLost, item.path + " no longer exists");
            return ZAVExportResult::SourceLost;
        }
    }
    forceClose_ = false;
    exportResult_ = ZAVExportResult::GeneralError;
    getCurrentExportSetting();
    if (!convertWavFiles() || !fs::exists(finalSoundWavPath_)) {
        (void)ZAVExportSoundtrack::removeExportSoundDirectory();  // best-effort: the failure is the news
        if (errorText().empty()) failWith(ZAVExportResult::GeneralError, "the soundtrack could not be made");
        return exportResult_;
    }
    std::thread reader([this] { startReading(); });
    std::thread writer([this] { startWriting(); });
    writer.join();
    raiseUnderQueueLock(forceClose_);  // the reader stops at its next check once the writer has ended
    reader.join();
    // Best-effort: the movie is written (or its failure reported) whether the temporary sound goes or not.
    (void)ZAVExportSoundtrack::removeExportSoundDirectory();
    return exportResult_;
}

void ZAVEditMovieController::startReading() {
    const double fps = frameRate / 100.0;
    // The layout decides each movie's rectangle; this reader thread composes into them.
    std::vector<ZAVLayoutMovie> layoutMovies;
    for (const auto& item : items) layoutMovies.push_back(ZAVLayoutMovie{{item.naturalWidth, item.naturalHeight}});
    const int L = ZAVLayoutGeometry::effectiveLayout(layout, static_cast<int>(items.size()));
    const auto rects =
        ZAVLayoutGeometry::exportRects(layoutMovies, L, renderSize.width(), renderSize.height(), overlays != nullptr);
    if (rects.size() != items.size()) {
        failWith(ZAVExportResult::GeneralError,
                 "layout " + std::to_string(L) + " does not fit " + std::to_string(items.size()) + " movies");
        return;
    }
    // The overlays are drawn here, beside the composition, so the writer's thread only encodes.
    double g = 0;
    if (overlays && mainGPSContentIndex >= 0 && mainGPSContentIndex < static_cast<int>(items.size()))
        g = items[static_cast<std::size_t>(mainGPSContentIndex)].startTime;
    if (overlays) overlays->prepare(renderSize, L, g);
    ZAVFrameComposer composer(renderSize, L, rects);
    ZAVOverlayImages overlayImages;
    std::vector<QImage> images(items.size());  // the reference composition's
    QImage bgra;

    const ZAVThreadPlan plan = ZAVEditMovieController::threadPlan(usableCores(), static_cast<int>(items.size()));
    const bool reference = composition == Composition::Bgra;
    // The pictures a movie keeps of a key frame's group for a backward pass: about 160 MB over all movies.
    std::size_t kept = 0;
    std::vector<std::unique_ptr<MovieSource>> sources;
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string why;
        const QSize drawSize(static_cast<int>(std::lround(rects[i].width)),
                             static_cast<int>(std::lround(rects[i].height)));
        VideoOutputOptions options;
        options.threads = plan.decoderThreads;
        options.layout = reference ? PixelLayout::BGRA : PixelLayout::YUV420P;
        options.bt709 = !reference;
        const double pictureBytes =
            std::max(1.0, static_cast<double>(drawSize.width()) * drawSize.height() * (reference ? 4 : 1.5));
        kept =
            static_cast<std::size_t>(std::clamp(160e6 / static_cast<double>(items.size()) / pictureBytes, 8.0, 240.0));
        sources.push_back(std::make_unique<MovieSource>());
        if (!sources[i]->open(items[i], drawSize, options, kept, &why)) {
            failWith(ZAVExportResult::GeneralError, why);
            return;
        }
    }
    std::vector<Picture> pictures(items.size());
    PassStepper step{listSlowObject, fps};
    while (!forceClose_) {
        step.choose();
        if (step.r == 0) {  // a pass that stands still shows nothing
            step.advance();
            continue;
        }
        const double t = step.t();
        std::fill(pictures.begin(), pictures.end(), nullptr);
        for (std::size_t i = 0; i < sources.size() && !readingComplete_; ++i) {
            MovieSource& source = *sources[i];
            if (step.s == 0 || step.s == 1) {
                // The first picture read for an output frame is the one shown.
                while (static_cast<double>(source.framesRead()) / source.frameRate() <= t + 1e-9) {
                    Picture picture;
                    if (!source.next(picture)) {
                        if (const std::string why = source.readError(); !why.empty()) {
                            failWith(ZAVExportResult::GeneralError, why);
                            return;
                        }
                        raiseUnderQueueLock(readingComplete_);
                        break;
                    }
                    if (!pictures[i]) pictures[i] = std::move(picture);
                }
            } else {
                pictures[i] = source.exactPicture(items[i].startTime + t);
                if (!pictures[i]) {
                    failWith(ZAVExportResult::GeneralError, "cannot decode a picture of " + items[i].path);
                    return;
                }
            }
        }
        if (readingComplete_) break;
        if (overlays) overlays->imagesAt(t, overlayImages);
        // A frame the writer has given back, taken under the queue's lock: the writer's reads of it are
        // then over before it is painted again.
        VideoFrame frame;
        {
            std::lock_guard lock(queueLock_);
            if (!spareFrames_.empty()) {
                frame = std::move(spareFrames_.back());
                spareFrames_.pop_back();
            }
        }
        if (reference) {
            for (std::size_t i = 0; i < items.size(); ++i) images[i] = toImage(pictures[i]);
            composer.composeInto(bgra, images, overlays ? &overlayImages : nullptr);
            const int W = renderSize.width(), H = renderSize.height();
            frame.width = W;
            frame.height = H;
            frame.strideBytes = W;
            frame.layout = PixelLayout::YUV420P;
            frame.pixels.resize(static_cast<std::size_t>(W) * H * 3 / 2);
            std::uint8_t* y = frame.pixels.data();
            std::uint8_t* u = y + static_cast<std::size_t>(W) * H;
            std::uint8_t* v = u + static_cast<std::size_t>(W / 2) * (H / 2);
            convertBgraToYuv420(bgra.constBits(), static_cast<int>(bgra.bytesPerLine()), W, 0, H, y, W, u, W / 2, v,
                                W / 2);
        } else {
            composer.composeYuv(frame, pictures, overlays ? &overlayImages : nullptr);
        }
        {
            std::unique_lock lock(queueLock_);
            // A cancel or a failure wakes this wait as a taken frame does.
            queueChanged_.wait(lock, [this] { return forceClose_ || frameQueue_.size() < 3; });
            if (forceClose_) break;
            frameQueue_.push_back(std::move(frame));
        }
        queueChanged_.notify_all();
        step.advance();
    }
}

void ZAVEditMovieController::startWriting() {
    bool failed = true;
    std::unique_ptr<OutputFile> output;
    std::unique_ptr<MediaMovieWriter> writer;
    try {
        QOR_LOG("%s - Ostrel Utility - start exporting!",
                QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8().constData());
        const ZAVExportItem& first = items.front();
        const std::string folder = exportFolder(first);
        if (!folderWritable(folder)) {
            failWith(ZAVExportResult::CannotWrite, "cannot write in " + folder);
            throw std::runtime_error("");
        }
        const std::string fileName = fs::path(first.path).filename().string();
        const double fps = frameRate / 100.0;
        expectedFrames_ = totalOutputFrames(listSlowObject, minDuration, fps);
        // The room the chosen setting's bit rate needs (25 Mbit/s for setting 0, not the default's 14.7).
        if (!roomForMovie(freeSpaceOf(folder), minDuration, outBitrate)) {
            failWith(ZAVExportResult::DiskFull, "not enough free space in " + folder);
            throw std::runtime_error("");
        }

        MovieWriterSettings settings;
        settings.width = renderSize.width();
        settings.height = renderSize.height();
        settings.videoBitRate = outBitrate;
        settings.frameRateNumerator = static_cast<int>(std::lround(frameRate));
        settings.frameRateDenominator = 100;
        settings.x264Preset = x264Preset;
        settings.threads = threadPlan(usableCores(), static_cast<int>(items.size())).encoderThreads;
        std::string why;
        // A hidden partial of our own beside the final name: two exports into one folder never share one.
        output = OutputFile::create(folder + "/" + fileName, &why);
        if (!output) {
            failWith(ZAVExportResult::GeneralError, why);
            throw std::runtime_error("");
        }
        hiddenPath_ = output->partialPath();
        writer = MediaMovieWriter::createOnDescriptor(output->fd(), hiddenPath_, settings, &why);
        if (!writer) {
            failWith(ZAVExportResult::GeneralError, "cannot create the movie: " + why);
            throw std::runtime_error("");
        }
        SoundtrackReader sound;
        if (!sound.open(finalSoundWavPath_, &why)) {
            failWith(ZAVExportResult::GeneralError, why);
            throw std::runtime_error("");
        }

        std::uint64_t n = 0;
        int shown = -1;
        bool complete = false;
        while (true) {
            VideoFrame frame;
            {
                std::unique_lock lock(queueLock_);
                // The reader's end is read before the queue: a frame pushed before it ended is never missed.
                for (;;) {
                    const bool ended = readingComplete_;
                    if (!frameQueue_.empty()) {
                        frame = std::move(frameQueue_.front());
                        frameQueue_.pop_front();
                        break;
                    }
                    if (forceClose_) break;
                    if (ended) {
                        complete = true;
                        break;
                    }
                    queueChanged_.wait(lock);
                }
            }
            if (frame.isEmpty()) break;
            queueChanged_.notify_all();
            if (frameTap) frameTap(frame);
            const std::size_t ySize = static_cast<std::size_t>(frame.width) * frame.height;
            const std::uint8_t* planes[3] = {frame.pixels.data(), frame.pixels.data() + ySize,
                                             frame.pixels.data() + ySize + ySize / 4};
            const int strides[3] = {frame.width, frame.width / 2, frame.width / 2};
            if (!writer->appendVideoPlanes(planes, strides, static_cast<std::int64_t>(n), &why)) {
                const auto left = freeSpaceOf(folder);
                failWith(left && *left < kMinimumFreeBytes * 4 ? ZAVExportResult::DiskFull
                                                               : ZAVExportResult::GeneralError,
                         "cannot encode the movie: " + why);
                throw std::runtime_error("");
            }
            {
                std::lock_guard lock(queueLock_);
                spareFrames_.push_back(std::move(frame));
            }
            ++n;
            framesWritten_ = n;
            // The sound goes in beside the pictures it belongs to.
            if (!sound.appendUpTo(*writer, static_cast<double>(n) * 100.0 / frameRate, &why)) {
                failWith(ZAVExportResult::GeneralError, "cannot encode the sound: " + why);
                throw std::runtime_error("");
            }
            const int percent =
                expectedFrames_ ? static_cast<int>(std::min<double>(100, 100.0 * n / expectedFrames_)) : 100;
            if (percent != shown) {
                shown = percent;
                if (delegate) delegate->exportProgress(percent);
            }
            const auto left = freeSpaceOf(folder);
            if (!left || *left < kMinimumFreeBytes) {
                failWith(ZAVExportResult::DiskFull, "the disk is full");
                throw std::runtime_error("");
            }
        }
        if (!complete || forceClose_) throw std::runtime_error("");
        // A damaged movie's sound may end before its picture: the rest is filled with silence (and said),
        // so that picture and sound of the exported movie agree.
        const double pictureSeconds = static_cast<double>(n) * 100.0 / frameRate;
        bool soundOk = sound.appendUpTo(*writer, -1, &why);
        const double soundSeconds = writer->audioSecondsWritten();
        if (soundOk && soundSeconds < pictureSeconds - 0.05) {
            std::vector<std::int16_t> silence(2 * 4800, 0);
            auto missing = static_cast<std::int64_t>(std::llround((pictureSeconds - soundSeconds) * 48000));
            while (soundOk && missing > 0) {
                const auto frames = static_cast<std::size_t>(std::min<std::int64_t>(missing, 4800));
                soundOk = writer->appendAudioSamples(silence.data(), frames, &why);
                missing -= static_cast<std::int64_t>(frames);
            }
            std::lock_guard lock(errorLock_);
            char text[200];
            std::snprintf(text, sizeof text,
                          "the sound ends at %.2f s, before the picture (%.2f s): the rest is silent", soundSeconds,
                          pictureSeconds);
            notes_.push_back(text);
        }
        if (!soundOk || !writer->finish(&why)) {
            const auto left = freeSpaceOf(folder);
            failWith(left && *left < kMinimumFreeBytes ? ZAVExportResult::DiskFull : ZAVExportResult::GeneralError,
                     "cannot finish the movie: " + why);
            throw std::runtime_error("");
        }
        writer.reset();

        // The date taken: the GPS item's, else now, as wall-clock time read as UTC.
        double stamp = 0;
        const ZAVExportItem* gpsItem =
            (overlays && mainGPSContentIndex >= 0 && mainGPSContentIndex < static_cast<int>(items.size()))
                ? &items[static_cast<std::size_t>(mainGPSContentIndex)]
                : nullptr;
        if (gpsItem && gpsItem->hasGPS && gpsItem->dateTaken)
            stamp = wallClockAsUtc(*gpsItem->dateTaken, gpsItem->timeZone);
        else
            stamp = wallClockAsUtc(QDateTime::currentDateTime(), QTimeZone::systemTimeZone());
        // A movie that does not carry its date would be reported as a success it is not.
        if (!MP4DateTimeExtractor().setDateTaken(stamp, hiddenPath_, &why)) {
            failWith(ZAVExportResult::GeneralError, "cannot stamp the date taken: " + why);
            throw std::runtime_error("");
        }

        {
            // The name is taken only now, and never from another file: the next free one when it is taken.
            if (!output->commitUnique(&why)) {
                const auto left = freeSpaceOf(folder);
                failWith(left && *left < kMinimumFreeBytes ? ZAVExportResult::DiskFull : ZAVExportResult::GeneralError,
                         "cannot name the movie: " + why);
                throw std::runtime_error("");
            }
            const std::string finalPath = output->finalPath();
            outputFilePath_ = finalPath;
            std::string tagError;
            if (!VAQHashGenerator::getGenerator().addTag(0x90, finalPath, &tagError))
                QOR_LOG("cannot tag %s: %s", finalPath.c_str(), tagError.c_str());
            exportResult_ = ZAVExportResult::Success;
            failed = false;
        }
    } catch (const std::exception& e) {
        if (exportResult_ == ZAVExportResult::Success || errorText().empty())
            failWith(exportResult_ == ZAVExportResult::Success ? ZAVExportResult::GeneralError : exportResult_.load(),
                     *e.what() ? e.what() : "the export was cancelled");
    } catch (...) {
        failWith(ZAVExportResult::GeneralError, "the export failed");
    }
    if (failed) {
        writer.reset();
        output.reset();  // removes the partial
        raiseUnderQueueLock(forceClose_);
    }
    QOR_LOG("%s - Ostrel Utility - finish exporting!",
            QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8().constData());
}
