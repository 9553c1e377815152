#include <unistd.h>

#include <cmath>
#include <cstdio>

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
    auto out = args.option("out");
    auto positionals = args.positionals();
    if (positionals.size() != 1) throw UsageError("one MOVIE is needed");
    const std::string& movie = positionals[0];

    AudioFileConverter converter;
    converter.setSampleRate(rateHz);
    converter.setKeepsFailedName(false);  // a failed command leaves nothing behind
    if (out) {
        if (out->empty()) throw UsageError("--out needs a folder");
        converter.setOutputDirectory(*out);
    }
    Progress progress(machineProgress);
    converter.setProgressBlock([&progress](float p, std::atomic<bool>*) { progress.report(p); });
    std::string wav;
    converter.convertFile(movie, wav);
    progress.finish();
    if (!converter.lastError().empty()) throw JobError(converter.lastError());
    std::printf("%s\n", wav.c_str());
    return 0;
}

}  // namespace ostrel
