// Runs one export: the settings, the re-timed soundtrack, then a reader thread that takes the movies'
// frames in step with the speed segments (each movie decoding on a thread of its own), composes each
// output frame and burns in the overlays, and a writer thread that encodes it; at the end the movie is stamped with its
// date taken, given a unique name beside its first movie and tagged in the host table. The progress window is an
// interface, so the same steps run headless under `ostrel export`.
#pragma once

#include "app/export/ZAVExportResult.h"
#include "app/export/ZAVFrameComposer.h"
#include "app/timeline/ZAVSlowObject.h"

#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QTimeZone>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What the export needs of one opened movie.
struct ZAVExportItem {
    std::string path;
    double startTime = 0;              // where the movie's stretch begins, seconds of its own time
    double durationSoundMatching = 0;  // how long the stretch is
    std::string wavFile;               // its extracted 48000 Hz 16-bit stereo sound
    std::string exportDir;             // empty: the movie's folder
    bool isReverse = false;            // shown mirrored
    bool isPortrait = false;
    double naturalWidth = 0, naturalHeight = 0;  // as shown: exchanged for a quarter-turned track
    std::optional<QDateTime> dateTaken;
    QTimeZone timeZone = QTimeZone::utc();
    bool hasGPS = false;
};

// The overlays of one frame at timeline second t; prepared once for the render size and layout.
class ZAVExportOverlaySource {
  public:
    virtual ~ZAVExportOverlaySource() = default;
    virtual void prepare(QSize renderSize, int layout, double gpsOffset) = 0;
    virtual void imagesAt(double t, ZAVOverlayImages& out) = 0;
};

// The progress window's part: progress in percent, on the writer's thread.
class ZAVEditMovieDelegate {
  public:
    virtual ~ZAVEditMovieDelegate() = default;
    virtual void exportProgress(int /*percent*/) {}
};

// The threads the export gives the decoders (each movie's) and the encoder; 0 leaves it to FFmpeg.
struct ZAVThreadPlan {
    int decoderThreads = 0;
    int encoderThreads = 0;
};

// One output frame's source images, a slot per movie.
class ZAVBuffer {
  public:
    // Stores the image only in an empty slot; answers whether it did.
    [[nodiscard]] bool addReference(const QImage& image, int slot);
    const QImage& getReference(int slot) const { return slots_[static_cast<std::size_t>(slot)]; }

  private:
    std::array<QImage, 4> slots_;
};

class ZAVEditMovieController {
  public:
    struct ExportSetting {
        QSize renderSize;
        std::int64_t outBitrate = 0;
        float frameRate = 0;  // hundredths of a frame per second
    };
    // The row of the settings table for `setting`, given the first movie's nominal frame rate f.
    static ExportSetting exportSettingFor(int setting, double f);

    // The free bytes of a folder's file system; none when it cannot be asked.
    static std::optional<std::uint64_t> folderFreeBytes(const std::string& folder);
    // Whether freeBytes hold a movie of `seconds` at `bitRate` bits per second (unknown space: no).
    [[nodiscard]] static bool roomForMovie(std::optional<std::uint64_t> freeBytes, double seconds,
                                           std::int64_t bitRate);

    // Output frames of a timeline of minDuration seconds at fps with these segments, truncated.
    static std::uint64_t totalOutputFrames(const ZAVSlowObjectList& segments, double minDuration, double fps);

    ZAVEditMovieController();
    ~ZAVEditMovieController();
    ZAVEditMovieController(const ZAVEditMovieController&) = delete;
    ZAVEditMovieController& operator=(const ZAVEditMovieController&) = delete;

    // The cores this process may run on (its affinity), and the threads chosen for them.
    [[nodiscard]] static int usableCores();
    static ZAVThreadPlan threadPlan(int cores, int movies);

    // How frames are composed: in the encoder's 4:2:0, or in BGRA and converted (the former way, kept as the
    // reference the 4:2:0 frames are checked against).
    enum class Composition { Yuv420, Bgra };
    Composition composition = Composition::Yuv420;
    // Called on the writer's thread with each frame before it is encoded (checks of the pictures).
    std::function<void(const VideoFrame&)> frameTap;

    // Inputs, set by the caller before exportMovie().
    std::vector<ZAVExportItem> items;
    int mainSoundContentIndex = 0;
    int mainGPSContentIndex = -1;  // -1: no GPS item
    double minDuration = 0;
    ZAVSlowObjectList listSlowObject;
    int layout = 2;
    ZAVExportOverlaySource* overlays = nullptr;  // null: no overlays (no GPS, or not shown)
    ZAVEditMovieDelegate* delegate = nullptr;
    std::string x264Preset = "medium";
    // Export setting row applied by getCurrentExportSetting(); -1 reads the user default.
    int exportSetting = -1;

    // Where the space checks before and during the run take the free bytes from (a test sets its own).
    std::function<std::optional<std::uint64_t>(const std::string& folder)> freeSpaceOf = folderFreeBytes;

    QSize renderSize{1920, 1080};
    std::int64_t outBitrate = 14700000;
    float frameRate = 2997;

    // Applies the settings table to renderSize, outBitrate and frameRate.
    void getCurrentExportSetting();
    // Runs the whole export and returns when it has ended; how it ended.
    [[nodiscard]] ZAVExportResult exportMovie();
    // Cancel, from any thread: both workers stop at their next check, the result stays GeneralError.
    void stopInOtherThread();

    ZAVExportResult exportResult() const { return exportResult_.load(); }
    const std::string& outputFilePath() const { return outputFilePath_; }
    const std::string& finalSoundWavPath() const { return finalSoundWavPath_; }
    // One line saying why the export failed; empty on success.
    std::string errorText() const;
    // Lines about what the export had to mend in a movie that succeeded (sound filled with silence).
    std::vector<std::string> notes() const;
    // Frames written, and the total expected (N).
    std::uint64_t framesWritten() const { return framesWritten_.load(); }
    std::uint64_t expectedFrames() const { return expectedFrames_; }

  private:
    void startReading();
    void startWriting();
    void failWith(ZAVExportResult result, std::string why);
    [[nodiscard]] bool convertWavFiles();

    // Sets one of the two flags below under queueLock_ and wakes every waiter of queueChanged_.
    void raiseUnderQueueLock(std::atomic<bool>& flag);

    // Written by exportMovie before the threads start and read after they end:
    std::string finalSoundWavPath_;  //   (the soundtrack, main thread)
    std::string outputFilePath_;     //   (set by the writer thread before it ends)
    std::string hiddenPath_;         //   (writer thread)
    std::uint64_t expectedFrames_ = 0;
    // Guarded by queueLock_; changes are announced on queueChanged_:
    std::deque<VideoFrame> frameQueue_;    // composed frames, at most three ahead of the writer
    std::vector<VideoFrame> spareFrames_;  // frames the writer is done with, for the reader to paint again
    std::mutex queueLock_;
    std::condition_variable queueChanged_;
    // Set only through raiseUnderQueueLock (so no wake is lost); read by any thread:
    std::atomic<bool> readingComplete_{false};  // the reader has no more frames
    std::atomic<bool> forceClose_{false};       // cancel or failure: both threads stop
    // Guarded by errorLock_: the first failure's reason and the notes.
    mutable std::mutex errorLock_;
    std::string error_;
    std::vector<std::string> notes_;  // what the user should know of a finished export (silence added, …)
    // Written by whichever thread fails or finishes; read by any thread:
    std::atomic<ZAVExportResult> exportResult_{ZAVExportResult::GeneralError};
    std::atomic<std::uint64_t> framesWritten_{0};  // written by the writer thread
};
