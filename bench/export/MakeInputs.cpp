// bench_export_inputs FOLDER: the export benchmark's inputs, made once: two 60 s 1920 × 1080 movies at
// 30 fps with sound (different pictures), a GPS log for the first from a real receiver capture (the
// GPSD project's Skytraq log, BSD-2-Clause, licence copied beside it) with its host table entry, and
// the 500 × 400 PNG that the ffmpeg filtergraph overlays in place of our overlays.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/VAQ/VAQHashGenerator.h"
#include "tests/fixtures/Fixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kReady = ".inputs-ready";

void must(const std::vector<std::string>& argv) {
    if (fixtures::run(argv, nullptr, false) != 0) throw std::runtime_error(argv.front() + " failed");
}

void movie(const std::string& picture, const std::string& creationTime, double toneHz, const fs::path& out) {
    const fs::path tmp = out.parent_path() / ("." + out.filename().string() + "." + std::to_string(getpid()));
    must({"ffmpeg",
          "-nostdin",
          "-y",
          "-loglevel",
          "error",
          "-f",
          "lavfi",
          "-i",
          picture + "=size=1920x1080:rate=30:duration=60",
          "-f",
          "lavfi",
          "-i",
          "sine=frequency=" + std::to_string(toneHz) + ":sample_rate=48000:duration=60",
          "-c:v",
          "libx264",
          "-preset",
          "veryfast",
          "-crf",
          "18",
          "-g",
          "30",
          "-pix_fmt",
          "yuv420p",
          "-c:a",
          "aac",
          "-b:a",
          "128k",
          "-ac",
          "2",
          "-metadata",
          "creation_time=" + creationTime,
          "-f",
          "mp4",
          tmp.string()});
    fs::rename(tmp, out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_export_inputs FOLDER\n");
        return 2;
    }
    const fs::path dir = argv[1];
    try {
        if (fs::exists(dir / kReady)) return 0;
        fs::create_directories(dir);
        // The log's first fix is at 21:31:21 UTC on 7 April 2016: the first camera began then.
        movie("testsrc2", "2016-04-07T21:31:21Z", 440, dir / "CLIP_A.MP4");
        movie("testsrc", "2016-04-07T21:31:21Z", 660, dir / "CLIP_B.MP4");
        const fs::path data = fs::path(OSTREL_SOURCE_DIR) / "tests/gps/data";
        {
            std::ifstream in(data / "skytraq-dgps.log", std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            std::ofstream(dir / "CLIP_A.LOG", std::ios::binary) << "@Veskgps/1/CAM/20160407213121/\n" << text.str();
        }
        fs::copy_file(data / "COPYING", dir / "COPYING.CLIP_A.LOG", fs::copy_options::overwrite_existing);
        std::string error;
        if (!VAQHashGenerator::getGenerator().addTag(0x800, (dir / "CLIP_A.MP4").string(), &error))
            throw std::runtime_error("cannot tag CLIP_A.MP4: " + error);
        // A half-transparent panel with text, about what one overlay picture holds.
        must({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
              "color=c=black@0.5:size=500x400,format=rgba,drawtext=fontfile=/usr/share/fonts/truetype/dejavu/"
              "DejaVuSans-Bold.ttf:fontsize=64:fontcolor=white:x=40:y=160:text='42.0 km/h'",
              "-frames:v", "1", (dir / "overlay.png").string()});
        std::ofstream(dir / kReady) << "1\n";
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_export_inputs: %s\n", e.what());
        return 1;
    }
    return 0;
}
