// Camera logs of 1 h and 4 h at 10 fixes a second: time the reading, the position list and one
// setCurrentTime for every second of the track, and check the values against the plain scan.
//   bench_gps [FOLDER]   (writes its logs there; default: the system temporary folder)
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <QDateTime>
#include <QTimeZone>

#include "app/gps/ZAVGPSContentParser.h"
#include "app/gps/ZAVGPSLog.h"
#include "app/gps/ZAVGPSTrackStatistics.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A track wandering round Munich, starting at 08:00:00 UTC, ten fixes a second.
void writeLog(const fs::path& path, int hours) {
    std::ofstream out(path, std::ios::binary);
    out << "@Veskgps/1/BENCH/20240501080000/\n";
    const int fixes = hours * 3600 * 10;
    char line[128];
    for (int i = 0; i < fixes; ++i) {
        const int second = 8 * 3600 + i / 10;
        const double lat = 4807.5 + 0.3 * std::sin(i * 1e-4);
        const double lon = 1131.0 + 0.4 * std::cos(i * 7e-5);
        std::snprintf(line, sizeof line, "$GPRMC,%02d%02d%02d.%d0,A,%.4f,N,%05.4f,E,%.2f,0.0,010524,,,A*00\n",
                      second / 3600, second / 60 % 60, second % 60, i % 10, lat, lon, 10 + 8 * std::sin(i * 3e-4));
        out << line;
    }
}

struct Figures {
    double readSeconds, listSeconds, perCallNanoseconds;
    std::size_t positions;
    double worstRelative;
};

Figures run(const fs::path& path, int hours) {
    Figures f{};
    auto start = Clock::now();
    const auto log = ZAVGPSLog::logWithGPSLogFile(path.string());
    f.readSeconds = secondsSince(start);
    if (!log || log->gpsDataList.size() != 1) {
        std::fprintf(stderr, "bench_gps: the log was not read\n");
        std::exit(1);
    }

    const std::int64_t t0 = 8 * 3600;
    QDateTime display(QDate(2024, 5, 1), QTime(8, 0), QTimeZone::utc());
    start = Clock::now();
    const auto list = ZAVGPSContentParser::getGPSContentParser().gpsPositionListFromContentLog(
        log->gpsDataList.begin()->second, 0.f, static_cast<float>(hours * 3600), t0, display);
    f.listSeconds = secondsSince(start);
    f.positions = list ? list->size() : 0;

    ZAVGPSTrackStatistics stats;
    stats.setPosList(list, t0);
    const std::int64_t seconds = hours * 3600;
    double sink = 0;
    // One round: every second forward, backward, forward... five times. A round of the short track
    // lasts well under a millisecond, so the best of many rounds is taken to keep other load out.
    const double callsPerRound = 5.0 * static_cast<double>(seconds + 1);
    f.perCallNanoseconds = 1e300;
    const auto benchStart = Clock::now();
    for (int round = 0; round < 20 || secondsSince(benchStart) < 0.5; ++round) {
        start = Clock::now();
        for (int pass = 0; pass < 5; ++pass) {
            for (std::int64_t t = 0; t <= seconds; ++t) {
                stats.setCurrentTime(pass % 2 ? seconds - t : t);
                sink += stats.currentTotalKms();
            }
        }
        f.perCallNanoseconds = std::min(f.perCallNanoseconds, secondsSince(start) * 1e9 / callsPerRound);
    }
    if (sink < 0) std::printf("%f\n", sink);

    // The plain scan is quadratic over the track: check one second in every 97.
    for (std::int64_t t = 0; t <= seconds + 1; t += 97) {
        stats.setCurrentTime(t);
        const auto plain = ZAVGPSTrackStatistics::scanValuesAt(*list, t0 + t);
        auto relative = [](double a, double b) { return b == 0 ? std::fabs(a) : std::fabs(a - b) / std::fabs(b); };
        f.worstRelative = std::max({f.worstRelative, relative(stats.currentTotalKms(), plain.totalKms),
                                    relative(stats.currentTotalMiles(), plain.totalMiles),
                                    relative(stats.currentSpeedKMH(), plain.speedKMH)});
    }
    return f;
}
}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "ostrel-bench-gps";
    fs::create_directories(dir);
    double perCall[2] = {};
    int k = 0;
    bool ok = true;
    for (int hours : {1, 4}) {
        const fs::path path = dir / ("track" + std::to_string(hours) + "h.LOG");
        if (!fs::exists(path)) writeLog(path, hours);
        const Figures f = run(path, hours);
        perCall[k++] = f.perCallNanoseconds;
        std::printf("%d h: %zu positions, read %.3f s, list %.3f s, setCurrentTime %.1f ns/call, "
                    "worst relative difference to the plain scan %.3g\n",
                    hours, f.positions, f.readSeconds, f.listSeconds, f.perCallNanoseconds, f.worstRelative);
        ok = ok && f.positions == static_cast<std::size_t>(hours) * 36000 && f.worstRelative <= 1e-9;
    }
    const double ratio = perCall[1] / perCall[0];
    std::printf("per-call time 4 h / 1 h: %.2f (goal: at most 1.5)\n", ratio);
    return ok && ratio <= 1.5 ? 0 : 1;
}
