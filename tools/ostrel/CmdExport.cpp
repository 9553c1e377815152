#include "Commands.h"
#include "FullSupport.h"
#include "ExportGPS.h"

#include "app/ZAVUtility.h"
#include "app/audio/converter/AudioFileConverter.h"
#include "app/export/ZAVEditMovieController.h"
#include "app/export/ZAVExportSoundtrack.h"
#include "app/files/WorkFolder.h"
#include "app/gps/themes/ZAVThemeLayers.h"
#include "app/layout/ZAVLayoutGeometry.h"
#include "app/soundmatching/SoundMatchingGenerator.h"
#include "app/soundmatching/extraction/SoundMatchingExtraction.h"
#include "app/platform/MediaAsset.h"
#include "app/timeline/ZAVSegmentSpec.h"
#include "app/timeline/ZAVVideoMeterModel.h"

#include <QGuiApplication>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace ostrel {

namespace {

int movieNumber(Args& args, const std::string& name, int count, int fallback) {
    const auto value = args.number(name);
    if (!value) return fallback;
    const int n = static_cast<int>(*value);
    if (n != *value || n < 1 || n > count) throw UsageError("--" + name + " must be a movie number from 1 to " + std::to_string(count));
    return n - 1;
}

const char* messageKey(int result) {
    switch (result) {
    case 3: return "CONVERT_CANNOT_WRITE_ERR";
    case 4: return "CONVERT_DISK_FULL_ERR";
    case 5: return "SOME_MODULE_LOST_MSG";
    default: return "CONVERT_GENERAL_ERR";
    }
}

class ProgressDelegate : public ZAVEditMovieDelegate {
public:
    explicit ProgressDelegate(Progress& p) : progress_(p) {}
    void exportProgress(int percent) override { progress_.report(0.05 + 0.95 * percent / 100.0); }

private:
    Progress& progress_;
};

// Start points from the sound matching at 8000 Hz: the movie whose sound comes last starts at 0, every other
// one is moved on by how much earlier its sound begins.
std::vector<double> matchStartPoints(const std::vector<std::string>& movies, double widthSeconds, Progress& progress) {
    std::vector<double> starts(movies.size(), 0.0);
    if (movies.size() < 2) return starts;
    std::string error;
    auto wavs = SoundMatchingExtraction::wavStreamExtraction()(
        movies, 8000, [&](bool*, float value) { progress.report(0.02 * value); }, &error);
    if (!wavs) throw JobError("cannot read the sound for matching: " + error);
    struct Remove {
        std::vector<std::string>& paths;
        ~Remove() {
            for (const auto& p : paths) ::unlink(p.c_str());
        }
    } remove{*wavs};
    if (widthSeconds <= 0) {
        for (const auto& path : movies) widthSeconds = std::max(widthSeconds, MediaAsset::open(path)->durationSeconds());
    }
    std::vector<std::string> lines;
    SoundMatchingGenerator generator(
        [&lines](SoundMatchingGenerator::Stream, const std::string& line) { lines.push_back(line); });
    if (generator.koltavSyncFile(*wavs, static_cast<float>(widthSeconds)))
        throw JobError("sound matching failed: " + (lines.empty() ? std::string("no reason given") : lines.back()));
    if (!generator.startTimeInSeconds()) throw JobError("the movies' sounds could not be matched");
    const auto& offsets = *generator.startTimeInSeconds();
    double largest = 0;
    for (float o : offsets) largest = std::max(largest, static_cast<double>(o));
    for (std::size_t i = 0; i < movies.size(); ++i) {
        const double own = i == 0 ? 0.0 : (i - 1 < offsets.size() ? offsets[i - 1] : 0.0);
        starts[i] = largest - own;
    }
    return starts;
}

}  // namespace

int cmdExport(Args& args) {
    const std::vector<std::string> movies = args.options("f");
    const auto layoutOption = args.number("layout");
    const auto theme = args.number("theme");
    const auto title = args.option("title");
    const auto setting = args.number("setting");
    const auto sync = args.option("sync").value_or("none");
    const auto units = args.option("units");
    const auto out = args.option("out");
    const std::vector<std::string> mirrors = args.options("mirror");
    const std::vector<std::string> specs = args.options("segment");
    const bool noGPS = args.flag("no-gps");
    const bool machineProgress = args.flag("progress");
    if (movies.empty() || movies.size() > 4) throw UsageError("give one to four movies with --f");
    const int count = static_cast<int>(movies.size());
    const int soundIndex = movieNumber(args, "sound", count, 0);
    const int gpsMovie = movieNumber(args, "gps-movie", count, -1);
    if (!args.positionals().empty()) throw UsageError("unexpected argument");
    int layout = layoutOption ? static_cast<int>(*layoutOption) : ZAVLayoutGeometry::defaultDirectionForMovieCount(count);
    if (layoutOption && (*layoutOption != layout || layout < 0 || layout > 6)) throw UsageError("--layout must be 0 to 6");
    const int type = theme ? static_cast<int>(*theme) : 0;
    if (theme && (*theme != type || type < 0 || type > 2)) throw UsageError("--theme must be 0, 1 or 2");
    const int exportSetting = setting ? static_cast<int>(*setting) : ZAVUtility::getExportSetting();
    if (setting && (*setting != exportSetting || exportSetting < 0 || exportSetting > 2))
        throw UsageError("--setting must be 0, 1 or 2");
    if (units && *units != "km" && *units != "mi") throw UsageError("--units must be km or mi");
    if (sync != "none" && sync != "60" && sync != "300" && sync != "all")
        throw UsageError("--sync must be none, 60, 300 or all");
    if (out && out->empty()) throw UsageError("--out needs a folder");

    const auto app = makeGuiApplication();
    requireTitleFits(title);
    const QString titleText = title ? QString::fromStdString(*title) : QString();

    ZAVEditMovieController controller;
    for (const auto& path : movies) {
        if (!fs::exists(path)) throw JobError(path + " does not exist");
        const auto asset = MediaAsset::open(path);
        if (!asset->isReadable()) throw JobError("cannot open " + path + ": " + asset->errorText());
        const MediaTrack* video = asset->firstVideoTrack();
        if (!video) throw JobError(path + " has no picture");
        ZAVExportItem item;
        item.path = path;
        item.naturalWidth = video->naturalWidth;
        item.naturalHeight = video->naturalHeight;
        item.isPortrait = video->preferredTransform.isQuarterTurn();
        if (item.isPortrait) std::swap(item.naturalWidth, item.naturalHeight);
        item.durationSoundMatching = asset->durationSeconds();
        if (out) item.exportDir = *out;
        controller.items.push_back(item);
    }
    for (const auto& m : mirrors) {
        const double n = parseNumber(m, "--mirror");
        if (n != static_cast<int>(n) || n < 1 || n > count) throw UsageError("--mirror must be a movie number from 1 to " + std::to_string(count));
        controller.items[static_cast<std::size_t>(n - 1)].isReverse = true;
    }

    Progress progress(machineProgress);
    // Start points: every movie from its beginning, or where the sound matching puts it.
    std::vector<double> offsets(controller.items.size(), 0.0);
    if (sync != "none") offsets = matchStartPoints(movies, sync == "all" ? 0.0 : std::stod(sync), progress);
    double common = 1e300;
    for (std::size_t i = 0; i < controller.items.size(); ++i) {
        auto& item = controller.items[i];
        item.startTime = offsets[i];
        common = std::min(common, item.durationSoundMatching - item.startTime);
    }
    if (!(common > 0)) throw JobError("the movies do not overlap once lined up by their sound");
    for (auto& item : controller.items) item.durationSoundMatching = common;
    controller.minDuration = common;
    controller.mainSoundContentIndex = soundIndex;
    controller.layout = count == 1 ? 2 : layout;
    controller.exportSetting = exportSetting;

    ZAVVideoMeterModel timeline(ZAVRateList::forThisPlatform());
    timeline.initWithMovieDuration(common);
    buildSegments(timeline, specs);
    controller.listSlowObject = timeline.slowRegions();

    // The main sound movie's sound, extracted at the export's rate, into a private folder of this run;
    // nothing is written anywhere when the temporary folder is refused.
    const std::string soundFolder = ZAVExportSoundtrack::exportSoundDirectory();
    std::string folderError;
    if (soundFolder.empty() || WorkFolder::ensurePrivate(soundFolder + "-source", &folderError, true).empty())
        throw JobError("cannot use the temporary folder" + (folderError.empty() ? std::string() : ": " + folderError));
    AudioFileConverter converter;
    converter.setSampleRate(48000);
    converter.setOutputDirectory(soundFolder + "-source");
    converter.setProgressBlock([&progress](float p, std::atomic<bool>*) { progress.report(0.05 * p); });
    std::string wav;
    converter.convertFile(movies[static_cast<std::size_t>(soundIndex)], wav);
    auto dropSource = [&] {
        std::error_code ec;
        fs::remove_all(soundFolder + "-source", ec);
        fs::remove(fs::path(soundFolder).parent_path(), ec);
    };
    if (!converter.lastError().empty()) {
        dropSource();
        throw JobError("cannot read the sound of " + movies[static_cast<std::size_t>(soundIndex)] + ": " + converter.lastError());
    }
    controller.items[static_cast<std::size_t>(soundIndex)].wavFile = wav;

    // The GPS movie's log drives the overlays; the title belongs to them.
    const ExportGPS gps = ExportGPS::find(movies, offsets, common, gpsMovie);
    for (std::size_t i = 0; i < controller.items.size(); ++i) {
        auto& item = controller.items[i];
        item.dateTaken = gps.movies[i].dateTaken;
        item.timeZone = gps.movies[i].timeZone;
        item.hasGPS = gps.movies[i].hasGPS;
    }
    controller.mainGPSContentIndex = gps.gpsIndex;
    const bool kilometres = units ? *units == "km" : ZAVUtility::getcurrentSpeedSetting();
    std::unique_ptr<ZAVExportGPSOverlays> overlays;
    if (!noGPS)
        overlays = gps.overlays(common, controller.items[static_cast<std::size_t>(soundIndex)].durationSoundMatching,
                                kilometres, type, titleText);
    controller.overlays = overlays.get();
    const bool titleLeftOut = title && !title->empty() && !overlays;

    ProgressDelegate delegate(progress);
    controller.delegate = &delegate;
    // Ctrl-C, SIGTERM or a hang-up cancel the export; it removes what it had begun.
    CancelOnSignals cancel;
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            if (CancelOnSignals::requested()) controller.stopInOtherThread();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const int result = controller.exportMovie();
    done = true;
    watcher.join();
    progress.finish();
    dropSource();
    for (const std::string& note : controller.notes()) std::fprintf(stderr, "ostrel: note: %s\n", note.c_str());
    // Said once the progress bar is done with the line.
    if (titleLeftOut)
        std::fprintf(stderr, "ostrel: note: the title is shown only with the GPS overlays, and %s\n",
                     noGPS             ? "--no-gps switched them off"
                     : gpsMovie >= 0 ? "the movie given by --gps-movie has no GPS log"
                                     : "no movie has a GPS log");

    if (result != 0) {
        if (CancelOnSignals::requested()) throw CancelledError();
        const std::string why = controller.errorText();
        throw JobError("export failed (" + std::to_string(result) + " " + messageKey(result) + ")" +
                       (why.empty() ? std::string() : ": " + why));
    }
    std::printf("%s\n", controller.outputFilePath().c_str());
    return 0;
}

}  // namespace ostrel
