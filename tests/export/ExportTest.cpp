// The export end to end: real movies made by ffmpeg whose frames carry their own number as brightness,
// exported by the real tool, and the result read back with ffprobe and ffmpeg. Failures are driven through
// the controller itself where the command line cannot reach them (a source vanishing, a cancel, a full disk).
#include "GuiApplication.h"
#include "app/export/ZAVEditMovieController.h"
#include "app/export/ZAVExportSoundtrack.h"
#include "tests/fixtures/Fixtures.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
const std::string kTool = OSTREL_BINARY_DIR "/tools/ostrel/ostrel";

// A 3 s, 30 fps movie whose frame n shows n in binary: eight columns, white for a set bit, black for a
// clear one (column 0 the lowest bit), with a 440 Hz tone; copied into `dir`. Bits this coarse survive
// the export's scaling and encoding, where small brightness steps would not.
fs::path numberedMovie(const fs::path& dir, const std::string& name = "numbered.mp4") {
    const fs::path cached = fixtures::cacheDir() / "export-numbered-bits-30.mp4";
    if (!fs::exists(cached)) {
        const fs::path tmp = fixtures::cacheDir() / (".export-numbered-bits-30." + std::to_string(::getpid()) + ".mp4");
        const int status = fixtures::run(
            {"ffmpeg",
             "-v",
             "error",
             "-y",
             "-f",
             "lavfi",
             "-i",
             "nullsrc=s=320x180:r=30:d=3,geq=lum='if(mod(floor(N/pow(2,floor(X/40))),2),235,16)':cb=128:cr=128",
             "-f",
             "lavfi",
             "-i",
             "sine=f=440:d=3:r=48000",
             "-c:v",
             "libx264",
             "-g",
             "15",
             "-crf",
             "10",
             "-pix_fmt",
             "yuv420p",
             "-c:a",
             "aac",
             "-ac",
             "2",
             "-t",
             "3",
             tmp.string()});
        EXPECT_EQ(status, 0);
        fs::rename(tmp, cached);
    }
    fs::copy_file(cached, dir / name, fs::copy_options::overwrite_existing);
    return dir / name;
}

// A 3 s movie of noise, which no encoder can squeeze below the export's bit rate.
fs::path noiseMovie(const fs::path& dir) {
    const fs::path cached = fixtures::cacheDir() / "export-noise-30.mp4";
    if (!fs::exists(cached)) {
        const fs::path tmp = fixtures::cacheDir() / (".export-noise-30." + std::to_string(::getpid()) + ".mp4");
        const int status = fixtures::run(
            {"ffmpeg",    "-v",      "error", "-y",
             "-f",        "lavfi",   "-i",    "nullsrc=s=320x180:r=30:d=3,geq=lum='random(1)*255':cb=128:cr=128",
             "-f",        "lavfi",   "-i",    "sine=f=440:d=3:r=48000",
             "-c:v",      "libx264", "-crf",  "18",
             "-pix_fmt",  "yuv420p", "-c:a",  "aac",
             "-ac",       "2",       "-t",    "3",
             tmp.string()});
        EXPECT_EQ(status, 0);
        fs::rename(tmp, cached);
    }
    fs::copy_file(cached, dir / "noise.mp4", fs::copy_options::overwrite_existing);
    return dir / "noise.mp4";
}

// The source frame each output frame shows, read back from its bit columns (the movie fills the frame);
// a mirrored movie has its lowest bit in the rightmost column.
std::vector<int> sourceFrames(const fs::path& output, bool mirrored = false) {
    const fs::path raw = output.string() + ".gray";
    EXPECT_EQ(0, fixtures::run({"ffmpeg", "-v", "error", "-y", "-i", output.string(), "-vf", "scale=8:1:flags=area",
                                "-pix_fmt", "gray", "-f", "rawvideo", raw.string()}));
    const auto bytes = fixtures::readFile(raw);
    fs::remove(raw);
    std::vector<int> shown;
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        int n = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(mirrored ? 7 - bit : bit)]) > 128)
                n |= 1 << bit;
        shown.push_back(n);
    }
    return shown;
}

std::string probe(const fs::path& movie, const std::string& entries, const std::string& stream = "") {
    std::string out;
    std::vector<std::string> argv{"ffprobe", "-v", "error"};
    if (!stream.empty()) argv.insert(argv.end(), {"-select_streams", stream});
    argv.insert(argv.end(), {"-show_entries", entries, "-of", "default=nw=1:nk=1", movie.string()});
    fixtures::run(argv, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

struct ToolRun {
    int status = -1;
    std::string out;
    fs::path movie;
};

ToolRun exportWith(const std::vector<std::string>& extra) {
    ToolRun r;
    std::vector<std::string> argv{kTool, "export"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    r.status = fixtures::run(argv, &r.out);
    std::string line = r.out;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    r.movie = line;
    return r;
}

std::vector<fs::path> hiddenFiles(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.size() > 1 && name[0] == '.' && name != ".HashTable.xml") found.push_back(e.path());
    }
    return found;
}

TEST(Export, SegmentsShowTheirSourceFramesAsTheirRatesSay) {
    const fs::path dir = fixtures::scratchDir("export-segments");
    const fs::path movie = numberedMovie(dir);
    const ToolRun run = exportWith({"--f", movie.string(), "--setting", "1", "--segment", "slow:0.5-1.0:0.5",
                                    "--segment", "fast:1.2-2.0:4", "--segment", "reverse:2.2-2.6"});
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_TRUE(fs::exists(run.movie));
    EXPECT_EQ(run.movie.filename(), "numbered (1).mp4");  // beside the movie it was made from
    EXPECT_EQ(probe(run.movie, "stream=r_frame_rate", "v:0"), "30/1");
    EXPECT_EQ(probe(run.movie, "stream=width,height", "v:0"), "1920\n1080");

    const std::vector<int> shown = sourceFrames(run.movie);
    // N: 0.5 s slow at 0.5 → 1 s; 0.8 s at 4 → 0.2 s; the reverse figure 0.4 s → 0.4 + 0.8 + 0.8 s.
    ASSERT_EQ(shown.size(), 135u);
    auto framesOf = [&](std::size_t from, std::size_t to) {  // the source frames of output frames [from, to)
        return std::vector<int>(shown.begin() + static_cast<long>(from), shown.begin() + static_cast<long>(to));
    };
    auto run_ = [](int from, int to, int repeat) {  // from..to (either way), each shown `repeat` times
        std::vector<int> v;
        for (int n = from;; n += from <= to ? 1 : -1) {
            v.insert(v.end(), static_cast<std::size_t>(repeat), n);
            if (n == to) break;
        }
        return v;
    };
    // Before the first segment: one source frame per output frame.
    EXPECT_EQ(framesOf(0, 15), run_(0, 14, 1));
    // Slow at 0.5 from 0.5 s: source frames 15..29, each twice.
    EXPECT_EQ(framesOf(15, 45), run_(15, 29, 2));
    // Fast at 4 from 1.2 s: every fourth source frame (the first read for an output frame is the one shown).
    const auto fast = framesOf(52, 58);
    for (std::size_t i = 1; i < fast.size(); ++i) EXPECT_EQ(fast[i] - fast[i - 1], 4) << "fast step " << i;
    // The reverse figure over source frames 66..77: forward at 1, backward at 0.5, forward at 0.5, and
    // nothing from outside it; then on from 78.
    std::vector<int> figure = run_(66, 77, 1);
    for (const auto& pass : {run_(77, 66, 2), run_(66, 77, 2), run_(78, 89, 1)})
        figure.insert(figure.end(), pass.begin(), pass.end());
    EXPECT_EQ(framesOf(63, 135), figure);

    // The sound lasts as long as the picture and is AAC at 48000 Hz stereo.
    const double video = std::stod(probe(run.movie, "stream=duration", "v:0"));
    const double audio = std::stod(probe(run.movie, "stream=duration", "a:0"));
    EXPECT_NEAR(audio, video, 0.05);
    EXPECT_EQ(probe(run.movie, "stream=codec_name,sample_rate,channels", "a:0"), "aac\n48000\n2");
    // No GPS: stamped with the time of the export.
    const std::string created = probe(run.movie, "format_tags=creation_time");
    std::tm tm{};
    std::istringstream(created) >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%S");
    EXPECT_LT(std::fabs(std::difftime(std::time(nullptr), timegm(&tm))), 600.0) << created;
    // Tagged in the host table, and nothing hidden left behind.
    std::ifstream table(dir / ".HashTable.xml");
    std::stringstream text;
    text << table.rdbuf();
    EXPECT_NE(text.str().find("<key>numbered (1).mp4</key>"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("<integer>144</integer>"), std::string::npos);
    EXPECT_TRUE(hiddenFiles(dir).empty());
}

TEST(Export, AMirroredMovieShowsEveryFrameInOrderLeftToRight) {
    const fs::path dir = fixtures::scratchDir("export-mirrored");
    const fs::path movie = numberedMovie(dir);
    const ToolRun run = exportWith({"--f", movie.string(), "--setting", "2", "--mirror", "1"});
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<int> expected(90);
    for (int n = 0; n < 90; ++n) expected[static_cast<std::size_t>(n)] = n;
    EXPECT_EQ(sourceFrames(run.movie, true), expected);
}

TEST(Export, FrameRateAndSizeFollowTheSettingTable) {
    struct Row {
        int setting;
        double f;
        int width;
        long long bitrate;
        float frameRate;
    };
    const Row rows[] = {
        {0, 29.97, 1920, 25000000, 6000}, {0, 25, 1920, 25000000, 5000},    {0, 47.952, 1920, 25000000, 2997},
        {1, 29.97, 1920, 14000000, 2997}, {1, 30, 1920, 14000000, 3000},    {1, 50, 1920, 14000000, 2500},
        {2, 24, 1280, 2250000, 3000},     {2, 23.976, 1280, 2250000, 2997}, {7, 30, 1920, 14700000, 2997},
    };
    for (const Row& row : rows) {
        const auto s = ZAVEditMovieController::exportSettingFor(row.setting, row.f);
        EXPECT_EQ(s.renderSize.width(), row.width) << row.setting << " " << row.f;
        EXPECT_EQ(s.outBitrate, row.bitrate) << row.setting << " " << row.f;
        EXPECT_EQ(s.frameRate, row.frameRate) << row.setting << " " << row.f;
    }
    // A real 29.97 fps source at setting 1 stays at 29.97; setting 2 is 1280 × 720.
    fixtures::MovieSpec spec;
    spec.fps = "30000/1001";
    spec.seconds = 1.0;
    const fs::path dir = fixtures::scratchDir("export-rate");
    fs::copy_file(fixtures::makeMovie(spec), dir / "ntsc.mp4");
    const ToolRun run = exportWith({"--f", (dir / "ntsc.mp4").string(), "--setting", "2"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(probe(run.movie, "stream=r_frame_rate,width,height", "v:0"), "1280\n720\n2997/100");
}

class ControllerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { exporttest::ensureGuiApplication(); }

    // A controller for one movie in `dir`, its sound extracted next to it by ffmpeg.
    static void setUp(ZAVEditMovieController& c, const fs::path& movie) {
        const fs::path wav = movie.string() + ".wav";
        ASSERT_EQ(0, fixtures::run({"ffmpeg", "-v", "error", "-y", "-i", movie.string(), "-ar", "48000", "-ac", "2",
                                    "-c:a", "pcm_s16le", wav.string()}));
        ZAVExportItem item;
        item.path = movie.string();
        item.durationSoundMatching = 3.0;
        item.wavFile = wav.string();
        item.naturalWidth = 320;
        item.naturalHeight = 180;
        c.items = {item};
        c.minDuration = 3.0;
        c.exportSetting = 1;
    }
};

TEST_F(ControllerTest, FailuresGiveTheirCodeAndLeaveNothingBehind) {
    {
        SCOPED_TRACE("a source that vanished");
        const fs::path dir = fixtures::scratchDir("export-vanished");
        ZAVEditMovieController c;
        setUp(c, numberedMovie(dir));
        fs::remove(c.items[0].path);
        EXPECT_EQ(c.exportMovie(), ZAVExportResult::SourceLost);
        EXPECT_TRUE(hiddenFiles(dir).empty());
    }
    {
        SCOPED_TRACE("a destination that cannot be written");
        const fs::path dir = fixtures::scratchDir("export-unwritable");
        ZAVEditMovieController c;
        setUp(c, numberedMovie(dir));
        c.items[0].exportDir = (dir / "missing").string();
        EXPECT_EQ(c.exportMovie(), ZAVExportResult::CannotWrite);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);  // movie and its WAV
    }
    {
        SCOPED_TRACE("a corrupt source");
        const fs::path dir = fixtures::scratchDir("export-corrupt");
        ZAVEditMovieController c;
        setUp(c, numberedMovie(dir));
        auto bytes = fixtures::readFile(c.items[0].path);
        bytes.resize(bytes.size() / 3);  // the sound is read, the picture index is gone
        std::fill(bytes.begin() + 64, bytes.end(), 0x5a);
        fixtures::writeFileAtomically(c.items[0].path, bytes);
        EXPECT_EQ(c.exportMovie(), ZAVExportResult::GeneralError);
        EXPECT_FALSE(c.errorText().empty());
        EXPECT_TRUE(hiddenFiles(dir).empty());
        EXPECT_FALSE(fs::exists(dir / "numbered (1).mp4"));
    }
    {
        SCOPED_TRACE("cancelled midway");
        const fs::path dir = fixtures::scratchDir("export-cancel");
        ZAVEditMovieController c;
        setUp(c, numberedMovie(dir));
        std::atomic<bool> ended{false};
        std::thread cancel([&c, &ended] {
            while (c.framesWritten() < 10 && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            c.stopInOtherThread();
        });
        const ZAVExportResult result = c.exportMovie();
        ended = true;
        cancel.join();
        EXPECT_EQ(result, ZAVExportResult::GeneralError) << c.errorText();
        EXPECT_GE(c.framesWritten(), 10u);
        EXPECT_TRUE(hiddenFiles(dir).empty());
        EXPECT_FALSE(fs::exists(dir / "numbered (1).mp4"));
        EXPECT_EQ(c.outputFilePath(), "");
        EXPECT_FALSE(fs::exists(ZAVExportSoundtrack::exportSoundDirectory()));
    }
}

TEST_F(ControllerTest, ADiskTooSmallAtTheStartOrFullMidwayGivesFour) {
    struct Case {
        const char* name;
        const char* size;
        double minDuration;
    };
    // 3 s ask for 3 × 14700000 ÷ 8 bytes at the start; 6 MiB pass that check but cannot hold 6 s of noise.
    const Case cases[] = {{"too small at the start", "4m", 3.0}, {"full midway", "6m", 3.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const fs::path dir = fixtures::scratchDir(std::string("export-disk-") + k.size);
        const fs::path small = dir / "small";
        fs::create_directories(small);
        if (::mount("tmpfs", small.c_str(), "tmpfs", 0, (std::string("size=") + k.size).c_str()) != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs here";
        ZAVEditMovieController c;
        setUp(c, noiseMovie(dir));
        c.items[0].exportDir = small.string();
        c.minDuration = k.minDuration;
        // Slow the whole movie down so the output outgrows the disk.
        c.listSlowObject = {ZAVSlowObject::initSlowWithTime(0.0, 2.9, 0.5f, "x1/2")};
        const ZAVExportResult result = c.exportMovie();
        std::vector<fs::path> left;
        for (const auto& e : fs::directory_iterator(small)) left.push_back(e.path());
        ::umount(small.c_str());
        EXPECT_EQ(result, ZAVExportResult::DiskFull) << c.errorText();
        EXPECT_TRUE(left.empty()) << left.front();
    }
}

TEST_F(ControllerTest, TheSpaceCheckReckonsWithTheChosenSettingsBitRate) {
    // 10 s at setting 0 (25 Mbit/s) need 31,250,000 bytes; at the default row (14.7 Mbit/s) 18,375,000.
    struct Case {
        int setting;
        std::uint64_t freeBytes;
        bool room;
    };
    const Case cases[] = {{0, 31250000, true}, {0, 31249999, false}, {0, 20000000, false},
                          {3, 18375000, true}, {3, 18374999, false}, {3, 20000000, true}};
    for (const Case& k : cases) {
        const auto row = ZAVEditMovieController::exportSettingFor(k.setting, 30.0);
        EXPECT_EQ(ZAVEditMovieController::roomForMovie(k.freeBytes, 10.0, row.outBitrate), k.room)
            << "setting " << k.setting << ", " << k.freeBytes << " bytes free";
    }
    EXPECT_FALSE(ZAVEditMovieController::roomForMovie(std::nullopt, 10.0, 14700000));

    // 3 s at setting 0 need 9,375,000 bytes: 7,000,000 would have passed the default's 5,512,500.
    const fs::path dir = fixtures::scratchDir("export-room");
    ZAVEditMovieController c;
    setUp(c, numberedMovie(dir));
    c.exportSetting = 0;
    std::vector<std::string> asked;
    c.freeSpaceOf = [&asked](const std::string& folder) -> std::optional<std::uint64_t> {
        asked.push_back(folder);
        return 7000000;
    };
    EXPECT_EQ(c.exportMovie(), ZAVExportResult::DiskFull);
    EXPECT_EQ(asked, std::vector<std::string>{dir.string()});
    EXPECT_EQ(c.errorText(), "not enough free space in " + dir.string());
    EXPECT_EQ(ZAVExportResults::messageFor(c.exportResult()).key, "CONVERT_DISK_FULL_ERR");
    EXPECT_TRUE(hiddenFiles(dir).empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);  // movie and its WAV
}

}  // namespace
