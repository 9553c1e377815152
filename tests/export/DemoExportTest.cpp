// The demo footage and the main job on it: two cameras whose sound matches 2.5 s apart, exported with
// sound-matched start points by the real tool. Each camera's picture of the exported first frame is
// compared with that camera's own pictures, to see which moment of it the export starts at.
#include "tests/fixtures/Fixtures.h"
#include "tests/fixtures/demo/DemoFootage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
const std::string kTool = OSTREL_BINARY_DIR "/tools/ostrel/ostrel";

// One picture at `seconds` (the frame shown then), scaled to 160 × 90, as 8-bit grey.
std::string greyPicture(const fs::path& movie, double seconds, const std::string& crop = "") {
    std::string out;
    const std::string filters = (crop.empty() ? "" : crop + ",") + "scale=160:90";
    EXPECT_EQ(0, fixtures::run({"ffmpeg", "-v", "error", "-ss", std::to_string(seconds), "-i", movie.string(),
                                "-frames:v", "1", "-vf", filters, "-pix_fmt", "gray", "-f", "rawvideo", "-"},
                               &out));
    EXPECT_EQ(out.size(), 160u * 90u);
    return out;
}

double meanDifference(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(static_cast<int>(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i]));
    return sum / static_cast<double>(a.size());
}

// The moment among `candidates` (seconds of the camera's own time) whose picture is nearest to `shown`.
double nearestMoment(const std::string& shown, const fs::path& camera, const std::vector<double>& candidates) {
    double best = -1, bestDifference = 1e18;
    for (double t : candidates) {
        const double d = meanDifference(shown, greyPicture(camera, t));
        if (d < bestDifference) bestDifference = d, best = t;
    }
    return best;
}

std::string ffprobe(const fs::path& movie, const std::string& entries) {
    std::string out;
    EXPECT_EQ(
        0, fixtures::run({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "csv=p=0", movie.string()}, &out));
    return out;
}

}  // namespace

TEST(DemoFootage, TwoCamerasWithTheSameSoundAtTheLeadAndAGPSLogForTheFirst) {
    const demo::Footage f = demo::footage();
    EXPECT_EQ(ffprobe(f.cameraA, "stream=codec_name,width,height,r_frame_rate"), "h264,1280,720,30000/1001\naac,0/0\n");
    EXPECT_EQ(ffprobe(f.cameraB, "stream=codec_name,width,height,r_frame_rate"), "h264,1280,720,30000/1001\naac,0/0\n");
    EXPECT_NEAR(std::stod(ffprobe(f.cameraA, "format=duration")), demo::kSceneSeconds, 0.1);
    EXPECT_NEAR(std::stod(ffprobe(f.cameraB, "format=duration")), demo::kSceneSeconds - demo::kLeadSeconds, 0.1);

    // The sound matching finds camera B's sound 2.5 s earlier in its file than in camera A's.
    std::string out;
    ASSERT_EQ(0, fixtures::run({kTool, "match", f.cameraA.string(), f.cameraB.string()}, &out)) << out;
    const auto at = out.find("\"offsets\": [");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_NEAR(std::stod(out.substr(at + 12)), demo::kLeadSeconds, 0.04) << out;

    // The host table marks camera A, whose log then gives one fix a second over its whole length.
    ASSERT_EQ(0, fixtures::run({kTool, "gps", f.cameraA.string()}, &out)) << out;
    EXPECT_NE(out.find("\"hasGPS\": true"), std::string::npos) << out;
    EXPECT_NE(out.find("\"displayDate\": \"2005-07-27T04:58:49Z\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"time\": 17929,"), std::string::npos) << out;  // 04:58:49, the first fix
    ASSERT_EQ(0, fixtures::run({kTool, "gps", f.cameraB.string()}, &out)) << out;
    EXPECT_NE(out.find("\"hasGPS\": false"), std::string::npos) << out;
}

TEST(DemoExport, SoundMatchedStartPointsSkipTheLeadOfTheEarlierCamera) {
    const demo::Footage f = demo::footage();
    const fs::path out = fixtures::scratchDir("demo-export");
    std::string printed;
    ASSERT_EQ(0, fixtures::run({kTool, "export", "--f", f.cameraA.string(), "--f", f.cameraB.string(), "--sync", "all",
                                "--setting", "2", "--layout", "0", "--no-gps", "--out", out.string()},
                               &printed))
        << printed;
    const fs::path movie = out / "SCENE_A.MP4";
    ASSERT_TRUE(fs::exists(movie)) << printed;
    // Both cameras lined up: the common stretch is camera B's whole length.
    EXPECT_NEAR(std::stod(ffprobe(movie, "format=duration")), demo::kSceneSeconds - demo::kLeadSeconds, 0.1);

    // Layout 0 at 1280 × 720: camera A left, camera B right, each 640 × 360 from y = 180 (top-left origin).
    const std::vector<double> moments = {0.0, 1.25, demo::kLeadSeconds, 3.75, 5.0};
    for (double t : {0.0, 10.0}) {
        SCOPED_TRACE(t);
        const std::string left = greyPicture(movie, t, "crop=640:360:0:180");
        const std::string right = greyPicture(movie, t, "crop=640:360:640:180");
        std::vector<double> aroundA, aroundB;
        for (double m : moments) aroundA.push_back(t + m), aroundB.push_back(t + m);
        EXPECT_DOUBLE_EQ(nearestMoment(left, f.cameraA, aroundA), t + demo::kLeadSeconds);
        EXPECT_DOUBLE_EQ(nearestMoment(right, f.cameraB, aroundB), t);
    }
}
