// Composing export frames: two 1080p movies side by side with every overlay at 1920 × 1080, the overlay
// pictures that never change drawn once and the others only when their value changes, as the export does.
// Measured in the same run beside libx264 encoding the very same frames at the export's setting 1
// (14 Mbit/s, 29.97 fps) and preset, through the ffmpeg command-line tool fed raw frames on a pipe.
//   bench_render [FRAMES] [FOLDER] [PRESET] [redraw]
// (defaults: 1000 frames, the system temporary folder, medium; "redraw" instead copies and draws every
// overlay layer at every frame, the way ZAVFrameComposer::overlayImages does, to show what the caching saves)
// Our figure is the CPU time of the composing thread (decoding excluded); the encoder's is the CPU time
// of the ffmpeg process (its BGRA to 4:2:0 conversion included).
#include "app/export/ZAVExportGPSOverlays.h"
#include "app/export/ZAVFrameComposer.h"
#include "app/gps/themes/ZAVGPSOpenGLView.h"
#include "app/gps/themes/ZAVThemeController.h"
#include "app/layout/ZAVLayoutGeometry.h"
#include "app/platform/MediaVideoReader.h"

#include <QGuiApplication>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

// posix_spawnp takes the child's environment as an argument; passing our own lets ffmpeg inherit
// it unchanged.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// CPU time of the calling thread alone. Work done on other threads does not show up here, nor does
// time spent blocked, such as waiting on the pipe.
double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// The monotonic clock is not moved by changes of the system time, so differences between two
// readings hold.
double wallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Ends the process with status 1. Being noreturn, it lets callers go on after the check as if it
// had passed.
[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "bench_render: %s\n", why.c_str());
    std::exit(1);
}

// Starts a program found through PATH, without a shell, so the arguments need no quoting. stdinFd
// becomes the child's standard input. closeFd is for the pipe's write end: if the child kept a
// copy, it would never see the end of its own input. Passing -1 skips either step.
pid_t spawn(const std::vector<std::string>& args, int stdinFd, int closeFd) {
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay alive and unchanged until the
    // spawn call returns.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    if (closeFd >= 0) posix_spawn_file_actions_addclose(&actions, closeFd);
    pid_t pid = -1;
    // Reports failure through its return value, not through errno.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) fail("cannot start " + args[0]);
    return pid;
}

// Waits for the child; its CPU seconds (user + system).
double waitFor(pid_t pid, const std::string& what) {
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, so the CPU time spent making the movies does not
    // leak into the encoder's figure. Death by a signal counts as failure just like a nonzero exit
    // status.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(what + " failed");
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// Blocks until ffmpeg has finished, so the file is complete when its path is returned. An existing
// file of that name is overwritten.
fs::path makeMovie(const fs::path& dir, const std::string& name, const std::string& source, double seconds) {
    const fs::path path = dir / name;
    waitFor(spawn({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                   source + "=s=1920x1080:r=30000/1001:d=" + std::to_string(seconds), "-c:v", "libx264", "-preset",
                   "ultrafast", "-crf", "20", "-g", "30", "-pix_fmt", "yuv420p", path.string()},
                  -1, -1),
            "making " + name);
    return path;
}

// A ride of one fix a second whose speed rises and falls, so the gauge and the distance keep moving.
ZAVGPSPositionList track(int seconds, std::int64_t t0) {
    ZAVGPSPositionList list;
    // Latitude is in minutes of arc: 2887.5 is 48° 07.5'. A knot is one minute of latitude an
    // hour, so adding knots / 3600 for each second keeps the distance in step with the speed; 20
    // knots adds about 0.0056.
    double latitude = 2887.5;
    // Both ends are included, which makes seconds + 1 fixes.
    for (int i = 0; i <= seconds; ++i) {
        ZAVGPSPosition p;
        p.timeInSecond = t0 + i;
        // Swings between 5 and 35 knots, so the ride never stops.
        p.meterKnot = 20 + 15 * std::sin(i * 0.2);
        latitude += p.meterKnot / 3600.0;
        p.latitude = latitude;
        p.longtitude = 691.0 + 0.01 * std::sin(i * 0.1);
        list.push_back(p);
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number becomes 0 and is turned away by the check below.
    const int frames = argc > 1 ? std::atoi(argv[1]) : 1000;
    const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
    const std::string preset = argc > 3 ? argv[3] : "medium";
    const bool redraw = argc > 4 && std::string(argv[4]) == "redraw";
    if (frames <= 0) fail("FRAMES must be a positive number");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const double fps = 29.97;
    // The extra second keeps the readers from running out: 1000 frames need 33.4 s, the movies
    // last 34.4 s and hold about 1030.
    const double seconds = frames / fps + 1.0;
    std::printf("making two 1080p movies of %.1f s ...\n", seconds);
    std::fflush(stdout);
    const fs::path a = makeMovie(dir, "bench-render-a.mp4", "testsrc2", seconds);
    const fs::path b = makeMovie(dir, "bench-render-b.mp4", "smptehdbars", seconds);

    const QSize size(1920, 1080);
    const int layout = 0;
    const auto rects = ZAVLayoutGeometry::exportRects({ZAVLayoutMovie{{1920, 1080}}, ZAVLayoutMovie{{1920, 1080}}},
                                                      layout, size.width(), size.height(), true);
    std::vector<std::unique_ptr<MediaVideoReader>> readers;
    for (std::size_t i = 0; i < 2; ++i) {
        // Each reader is asked for pictures of the size its rectangle has in the layout, so
        // fitting them is part of reading, outside the timed steps.
        VideoOutputOptions options;
        options.width = static_cast<int>(std::lround(rects[i].width));
        options.height = static_cast<int>(std::lround(rects[i].height));
        std::string error;
        readers.push_back(MediaVideoReader::open((i == 0 ? a : b).string(), options, &error));
        if (!readers.back()) fail("cannot read the movie: " + error);
    }

    const std::int64_t t0 = 8 * 3600;
    ZAVExportGPSOverlays::Settings settings;
    // Covers the whole run: for 1000 frames, (int) 34.4 + 1 = 35 gives fixes from t0 to t0 + 35.
    settings.positions = track(static_cast<int>(seconds) + 1, t0);
    settings.dateTakenInSeconds = t0;
    settings.displayDate = QDateTime(QDate(2024, 5, 1), QTime(8, 0, 0), QTimeZone::utc());
    settings.minDuration = seconds;
    settings.mainSoundDuration = seconds;
    settings.title = QStringLiteral("Morning ride along the river");
    ZAVExportGPSOverlays overlays(settings);
    ZAVFrameComposer composer(size, layout, rects);
    // The uncached way: a laid-out theme and map whose layers are copied and drawn at every frame.
    ZAVThemeController theme;
    theme.loadThemeType(0, layout);
    theme.titleLayer->setTitle(settings.title);
    theme.updateThemeLayout(QRectF(0, 0, size.width(), size.height()), true);
    ZAVGPSOpenGLView map(QRectF(0, 0, 500, 400));
    map.setPosList(settings.positions);

    int pipeFds[2];
    if (pipe(pipeFds) != 0) fail("cannot make a pipe");
    const fs::path encoded = dir / "bench-render-x264.mp4";
    const pid_t encoder =
        spawn({"ffmpeg",  "-v",        "error", "-y",         "-f",       "rawvideo", "-pix_fmt",      "bgra",
               "-s",      "1920x1080", "-r",    "30000/1001", "-i",       "pipe:0",   "-c:v",          "libx264",
               "-preset", preset,      "-b:v",  "14000000",   "-pix_fmt", "yuv420p",  encoded.string()},
              pipeFds[0], pipeFds[1]);
    // The encoder has its own copy of the read end. If this one stayed open and the encoder died,
    // write would block for good once the pipe was full.
    close(pipeFds[0]);

    double overlaySeconds = 0, composeSeconds = 0;
    const double wallStart = wallSeconds();
    const double prepareStart = threadSeconds();
    // Done once and timed separately, yet added to our total at the end. In redraw mode nothing is
    // prepared.
    if (!redraw) overlays.prepare(size, layout, 0.0);
    const double prepareSeconds = threadSeconds() - prepareStart;
    VideoFrame frame;
    std::vector<QImage> images(2);
    ZAVOverlayImages pictures;
    for (int n = 0; n < frames; ++n) {
        for (std::size_t i = 0; i < 2; ++i) {
            if (!readers[i]->readFrame(frame)) fail("the movie ended early");
            // The QImage only borrows the frame's pixels, and the same frame is filled again for
            // the next movie. The copy gives each image its own pixels.
            images[i] =
                QImage(frame.pixels.data(), frame.width, frame.height, frame.strideBytes, QImage::Format_ARGB32).copy();
        }
        const double start = threadSeconds();
        if (redraw) {
            // The same curve as in track(), but evaluated at every frame's time, so the needle
            // moves between whole seconds.
            theme.velocimeterLayer->setSpeed(static_cast<float>(20 + 15 * std::sin(n / fps * 0.2)));
            // The map works in whole seconds: frame 45, at 1.5 s, still uses t0 + 1.
            map.currentTime = t0 + static_cast<std::int64_t>(n / fps);
            pictures = ZAVFrameComposer::overlayImages(theme, &map, layout);
        } else {
            // The same pictures object is passed in at every frame and so still holds the previous
            // frame's results.
            overlays.imagesAt(n / fps, pictures);
        }
        const double middle = threadSeconds();
        const QImage composed = composer.compose(images, &pictures);
        const double end = threadSeconds();
        overlaySeconds += middle - start;
        composeSeconds += end - middle;
        const auto* bytes = reinterpret_cast<const char*>(composed.constBits());
        // Raw video has no frame headers; the encoder simply counts off 1920 × 1080 × 4 =
        // 8,294,400 bytes for each picture. One byte too few or too many would shift all later
        // frames.
        std::size_t left = static_cast<std::size_t>(composed.sizeInBytes());
        while (left > 0) {
            // A pipe may accept only part of the data, so the loop goes on from where the last
            // write stopped. A call interrupted by a signal is repeated.
            const ssize_t written = write(pipeFds[1], bytes, left);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) fail("the encoder stopped reading");
            bytes += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    // Closing the write end tells the encoder that its input is over. Waiting for it before this
    // would hang, each side waiting for the other.
    close(pipeFds[1]);
    const double encoderSeconds = waitFor(encoder, "the encoder");
    const double wall = wallSeconds() - wallStart;
    std::error_code ec;
    // With the error code passed in, a file that cannot be removed does not end the run with an
    // exception.
    for (const auto& p : {a, b, encoded}) fs::remove(p, ec);

    const double ours = prepareSeconds + overlaySeconds + composeSeconds;
    std::printf("frames                      %d (1920x1080, layout %d, every overlay%s)\n", frames, layout,
                redraw ? ", every layer drawn at every frame" : "");
    if (!redraw)
        std::printf("overlay pictures drawn      %d (of %d kinds a frame)\n", overlays.renderCount(),
                    static_cast<int>(ZAVOverlayImages::KindCount));
    std::printf("overlays   CPU              %.3f s (%.3f ms a frame, prepare %.1f ms)\n", overlaySeconds,
                1000 * overlaySeconds / frames, 1000 * prepareSeconds);
    std::printf("composing  CPU              %.3f s (%.3f ms a frame)\n", composeSeconds,
                1000 * composeSeconds / frames);
    std::printf("libx264 (%s) CPU        %.3f s (%.3f ms a frame)\n", preset.c_str(), encoderSeconds,
                1000 * encoderSeconds / frames);
    std::printf("ours / libx264              %.4f (goal below 0.1)\n", ours / encoderSeconds);
    std::printf("wall time of the run        %.1f s\n", wall);
    // Status 0 means the goal was met, 2 that it was missed, and 1 comes from fail(). For example,
    // 3 ms against 40 ms a frame is 0.075 and passes.
    return ours / encoderSeconds < 0.1 ? 0 : 2;
}
