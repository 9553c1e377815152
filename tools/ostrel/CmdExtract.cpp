#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Commands.h"
#include "app/audio/converter/AudioFileConverter.h"

namespace ostrel {

int cmdExtract(Args& args) {
    const bool machineProgress = args.flag("progress");
    std::int64_t rateHz = 48000;
    if (auto rate = args.number("rate")) {
        // Rates a WAV reader and the resampler both take.
        if (*rate != std::floor(*rate) || *rate < 1000 || *rate > 768000) {
            throw UsageError("--rate must be a whole number of Hz from 1000 to 768000");
        }
        rateHz = static_cast<std::int64_t>(*rate);
    }
    auto out = args.pathOption("out");
    auto positionals = args.pathPositionals();
    if (positionals.size() != 1) throw UsageError("one MOVIE is needed");
    const std::string& movie = positionals[0];

    AudioFileConverter converter;
    converter.setSampleRate(rateHz);
    converter.setKeepsFailedName(false);  // a failed command leaves nothing behind
    if (out) {
        if (out->empty()) throw UsageError("--out needs a folder");
        std::error_code ec;
        if (!std::filesystem::is_directory(*out, ec)) throw JobError("no folder at " + *out);
        converter.setOutputDirectory(*out);
    }
    Progress progress(machineProgress);
    // Ctrl-C, SIGTERM or a hang-up stop the conversion at its next buffer; its partial is removed.
    CancelOnSignals cancel;
    converter.setProgressBlock([&progress](float p, std::atomic<bool>* cancelled) {
        if (CancelOnSignals::requested()) *cancelled = true;
        progress.report(p);
    });
    std::string wav;
    converter.convertFile(movie, wav);
    progress.finish();
    if (converter.cancelled() || CancelOnSignals::requested()) {
        // A signal that came after the last buffer's check still cancels: the finished file goes too.
        std::error_code ec;
        if (!converter.cancelled() && converter.lastError().empty() && !wav.empty()) std::filesystem::remove(wav, ec);
        throw CancelledError();
    }
    if (!converter.lastError().empty()) throw JobError(converter.lastError());
    std::printf("%s\n", wav.c_str());
    return 0;
}

}  // namespace ostrel
