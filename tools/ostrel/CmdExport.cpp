/*
 * Runs the export command from its arguments to a finished movie file. Arguments are checked
 * first; then the movies are optionally lined up by sound and opened in a session, which receives
 * mirroring, the GPS choice and segments. The session prepares the export twice: once to learn of
 * a refusal before sound is extracted, and again after the extracted sound is attached, giving the
 * job that runs. Ctrl-C is polled between and during the long steps and ends in CancelledError.
 * The result path goes to stdout, notes to stderr.
 */
#include "Commands.h"
#include "ExportOptions.h"
#include "FullSupport.h"

#include "app/ZAVUtility.h"
#include "app/audio/converter/AudioFileConverter.h"
#include "app/content/ZAVContents.h"
#include "app/export/ZAVEditMovieController.h"
#include "app/export/ZAVExportSoundtrack.h"
#include "app/files/WorkFolder.h"
#include "app/gps/themes/ZAVThemeLayers.h"
#include "app/layout/ZAVLayoutGeometry.h"
#include "app/platform/MediaAsset.h"
#include "app/session/ZAVController.h"
#include "app/soundmatching/SoundMatchingGenerator.h"
#include "app/soundmatching/extraction/SoundMatchingExtraction.h"

#include <QGuiApplication>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace ostrel {

namespace {

// The sound matching at 8000 Hz: the offsets of movies 2... against movie 1, as the launch's matching pass
// gives them to the content model (which turns them into start points).
std::vector<float> matchOffsets(const std::vector<std::string>& movies, double widthSeconds, Progress& progress) {
    // One movie has nothing to be matched against, so the answer is an empty list rather than an
    // error.
    if (movies.size() < 2) return {};
    std::string error;
    auto wavs = SoundMatchingExtraction::wavStreamExtraction()(
        movies, 8000,
        [&](bool* stop, float value) {
            if (stop && CancelOnSignals::requested()) *stop = true;
            progress.report(0.02 * value);
        },
        &error);
    // A stopped extraction also returns no list, so the signal is tested first; otherwise a Ctrl-C
    // would be reported as unreadable sound.
    if (!wavs && CancelOnSignals::requested()) throw CancelledError();
    if (!wavs) throw JobError("cannot read the sound for matching: " + error);
    // Deletes the extracted sound files on every way out from here, the throws below included. It
    // holds a reference to the list, so it must be declared after wavs, to be destroyed before it.
    struct Remove {
        std::vector<std::string>& paths;
        ~Remove() {
            for (const auto& p : paths) ::unlink(p.c_str());
        }
    } remove{*wavs};
    // Catches a signal that came too late to stop the extraction, before the matching starts.
    if (CancelOnSignals::requested()) throw CancelledError();
    // A width of 0 (from --sync all) means the whole sound: the longest movie's duration is taken,
    // so movies of 40 and 65 seconds give 65.
    if (widthSeconds <= 0) {
        for (const auto& path : movies)
            widthSeconds = std::max(widthSeconds, MediaAsset::open(path)->durationSeconds());
    }
    std::vector<std::string> lines;
    SoundMatchingGenerator generator(
        [&lines](SoundMatchingGenerator::Stream, const std::string& line) { lines.push_back(line); });
    // A true return means failure here. The generator's output lines are kept only so that the
    // last one can serve as the reason.
    if (generator.koltavSyncFile(*wavs, static_cast<float>(widthSeconds)))
        throw JobError("sound matching failed: " + (lines.empty() ? std::string("no reason given") : lines.back()));
    if (!generator.startTimeInSeconds()) throw JobError("the movies' sounds could not be matched");
    return *generator.startTimeInSeconds();
}

}  // namespace

int cmdExport(Args& args) {
    const ExportOptions shared = ExportOptions::read(args);
    const std::vector<std::string>& movies = shared.movies;
    const auto setting = args.number("setting");
    const auto sync = args.option("sync").value_or("none");
    const auto units = args.option("units");
    const auto out = args.pathOption("out");
    const std::vector<std::string> mirrors = args.options("mirror");
    const std::vector<std::string> segmentTexts = args.options("segment");
    const bool machineProgress = args.flag("progress");
    const int count = static_cast<int>(movies.size());
    // Both numbers are used below as indexes from 0. Without the options the sound comes from the
    // first movie, and -1 leaves the session's own GPS choice alone.
    const int soundIndex = movieNumber(args, "sound", count, 0);
    const int gpsMovie = movieNumber(args, "gps-movie", count, -1);
    if (!args.positionals().empty()) throw UsageError("unexpected argument");
    const int exportSetting = setting ? static_cast<int>(*setting) : ZAVUtility::getExportSetting();
    // Comparing with the truncated value refuses fractions: 1.5 becomes 1, which differs. The
    // range is tested only for a setting given on the command line, not for the stored one.
    if (setting && (*setting != exportSetting || exportSetting < 0 || exportSetting > 2))
        throw UsageError("--setting must be 0, 1 or 2");
    if (units && *units != "km" && *units != "mi") throw UsageError("--units must be km or mi");
    if (sync != "none" && sync != "60" && sync != "300" && sync != "all")
        throw UsageError("--sync must be none, 60, 300 or all");
    if (out && out->empty()) throw UsageError("--out needs a folder");
    std::vector<bool> mirrored(movies.size(), false);
    for (const auto& m : mirrors) {
        // Movie numbers count from 1 and must be whole: 2 marks mirrored[1], while 2.5 or 0 is
        // refused.
        const double n = parseNumber(m, "--mirror");
        if (n != static_cast<int>(n) || n < 1 || n > count)
            throw UsageError("--mirror must be a movie number from 1 to " + std::to_string(count));
        mirrored[static_cast<std::size_t>(n - 1)] = true;
    }

    const auto app = makeGuiApplication();
    requireTitleFits(shared.title);
    for (const auto& path : movies) {
        if (!fs::exists(path)) throw JobError(path + " does not exist");
    }

    Progress progress(machineProgress);
    // From here a Ctrl-C or SIGTERM stops the job, which removes what it had begun.
    CancelOnSignals cancel;
    // Start points: every movie from its beginning, or where the sound matching puts it.
    std::optional<std::vector<float>> offsets;
    // std::stod sees only "60" or "300" here, as the check above let nothing else through; "all"
    // is passed as 0, which matchOffsets widens to the longest movie.
    if (sync != "none") offsets = matchOffsets(movies, sync == "all" ? 0.0 : std::stod(sync), progress);
    ZAVController session;
    openMovies(session, movies, offsets, soundIndex);
    ZAVContents& contents = session.contents();
    // The items exist only once openMovies has run, and they are in the order of the movies given.
    for (std::size_t i = 0; i < movies.size(); ++i) contents.itemList()[i]->setIsReverse(mirrored[i]);
    if (gpsMovie >= 0) session.setMainGPSContentIndex(gpsMovie);
    const double common = contents.minDuration();
    // Written as a negation so that a NaN duration is refused as well as zero or a negative one.
    if (!(common > 0)) throw JobError("the movies do not overlap once lined up by their sound");
    buildSegments(session.timeline(), segmentTexts);

    ZAVExportChoices choices = shared.choices();
    choices.exportSetting = exportSetting;
    if (units) choices.kilometres = *units == "km";
    if (out) choices.outputFolder = *out;
    std::string refusal;
    // Everything that can be refused is, before the sound is extracted.
    if (!session.prepareExport(choices, &refusal)) throw JobError(refusal);

    // The main sound movie's sound, extracted at the export's rate, into a private folder of this run;
    // nothing is written anywhere when the temporary folder is refused.
    const std::string soundFolder = ZAVExportSoundtrack::exportSoundDirectory();
    std::string folderError;
    // An empty folder name skips ensurePrivate, so folderError stays empty and the message then
    // carries no reason.
    if (soundFolder.empty() || WorkFolder::ensurePrivate(soundFolder + "-source", &folderError, true).empty())
        throw JobError("cannot use the temporary folder" + (folderError.empty() ? std::string() : ": " + folderError));
    AudioFileConverter converter;
    converter.setSampleRate(48000);
    converter.setSilenceForMissingSound(true);  // a movie without sound exports with silence
    converter.setOutputDirectory(soundFolder + "-source");
    converter.setProgressBlock([&progress](float p, std::atomic<bool>* stop) {
        if (stop && CancelOnSignals::requested()) *stop = true;
        // The sound extraction reports up to 5 percent of the bar; the export itself fills the
        // rest.
        progress.report(0.05 * p);
    });
    std::string wav;
    converter.convertFile(movies[static_cast<std::size_t>(soundIndex)], wav);
    // Cleans up the extracted sound; the failures below call it before they throw. Errors are
    // ignored, and since fs::remove deletes a folder only when it is empty, a parent that still
    // holds something stays.
    auto dropSource = [&] {
        std::error_code ec;
        fs::remove_all(soundFolder + "-source", ec);
        fs::remove(fs::path(soundFolder).parent_path(), ec);
    };
    // The signal is looked at before lastError, so an interrupted conversion counts as cancelled
    // and not as failed.
    if (CancelOnSignals::requested()) {
        dropSource();
        throw CancelledError();
    }
    if (!converter.lastError().empty()) {
        dropSource();
        throw JobError("cannot read the sound of " + movies[static_cast<std::size_t>(soundIndex)] + ": " +
                       converter.lastError());
    }
    contents.itemList()[static_cast<std::size_t>(soundIndex)]->setWavFile(wav);
    // Prepared again because the wav was attached only now; the job made by the first call was
    // just a test and was dropped. This call can still refuse, so it is checked too.
    const auto job = session.prepareExport(choices, &refusal);
    if (!job) {
        dropSource();
        throw JobError(refusal);
    }
    const bool titleLeftOut = shared.title && !shared.title->empty() && !job->overlaysShown();

    std::optional<ZAVExportOutcome> outcome;
    {
        std::atomic<bool> done{false};
        // run() blocks this thread until the export ends, so a second thread looks for the signal
        // every 20 ms and passes it on. It may call cancel() repeatedly until done is set.
        std::thread watcher([&] {
            while (!done) {
                if (CancelOnSignals::requested()) job->cancel();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        // Maps the job's percent onto the remaining 95 percent of the bar: 50 gives 0.05 + 0.475 =
        // 0.525.
        outcome = job->run([&progress](int percent) { progress.report(0.05 + 0.95 * percent / 100.0); });
        // Must come before join(), or the watcher would loop forever and the join would never
        // return.
        done = true;
        watcher.join();
    }
    progress.finish();
    // Only now may the wav go: the item it was attached to belongs to the session that has just
    // been exported.
    dropSource();
    for (const std::string& note : outcome->notes) std::fprintf(stderr, "ostrel: note: %s\n", note.c_str());
    // Said once the progress bar is done with the line.
    if (titleLeftOut)
        std::fprintf(stderr, "ostrel: note: the title is shown only with the GPS overlays, and %s\n",
                     shared.noGPS    ? "--no-gps switched them off"
                     : gpsMovie >= 0 ? "the movie given by --gps-movie has no GPS log"
                                     : "no movie has a GPS log");

    // Checked before the result, so that a cancelled run is not reported as a failed export.
    if (outcome->cancelled) throw CancelledError();
    if (outcome->result != ZAVExportResult::Success) {
        const std::string& why = outcome->errorText;
        throw JobError("export failed (" + std::to_string(static_cast<int>(outcome->result)) + " " +
                       outcome->message.key + ")" + (why.empty() ? std::string() : ": " + why));
    }
    std::printf("%s\n", outcome->outputFilePath.c_str());
    return 0;
}

}  // namespace ostrel
