#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "app/files/WorkFolder.h"
#include "app/AudioPlayer/SlowSound/BufferInfo.h"
#include "app/AudioPlayer/SlowSound/SarnWrapper.h"
#include "app/audio/WavFile.h"

namespace ostrel {

int cmdStretch(Args& args) {
    const auto speed = args.number("speed");
    if (!speed) throw UsageError("--speed is required");
    // Below the engine's slowest rate there is nothing sensible to do; above 2x frames are dropped.
    if (*speed < 0.125) throw UsageError("--speed must be 0.125 or more");
    int piece = 128;
    if (auto p = args.number("piece")) {
        if (*p < 1 || *p > (1 << 24) || *p != std::floor(*p)) throw UsageError("--piece must be a whole number from 1 to 16777216");
        piece = static_cast<int>(*p);
    }
    const auto files = args.positionals();
    if (files.size() != 2) throw UsageError("expected IN.wav and OUT.wav");

    WavAudio in;
    std::string error;
    if (!readWavFile(files[0], in, &error)) throw JobError("cannot read " + files[0] + ": " + error);
    SarnWrapper wrapper;
    if (!wrapper.InitializeWithWavHeader(in.format))
        throw JobError("cannot stretch " + files[0] + ": " + std::to_string(in.format.bitsPerSample) + "-bit, " +
                       std::to_string(in.format.channels) + "-channel, " + std::to_string(in.format.sampleRate) +
                       " Hz sound is not supported");

    const std::int64_t frameBytes = in.format.blockAlign;
    const auto total = static_cast<std::int64_t>(in.frameCount()) * frameBytes;
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<size_t>(static_cast<double>(total) / *speed) + 4096);
    BufferInfo input(static_cast<std::int64_t>(piece) * frameBytes);
    for (std::int64_t at = 0; at < total; at += static_cast<std::int64_t>(piece) * frameBytes) {
        const std::int64_t bytes = std::min<std::int64_t>(static_cast<std::int64_t>(piece) * frameBytes, total - at);
        input.setSize(bytes);
        input.InitializeWithBuffer(in.data.data() + at, bytes);
        input.setPosition(0);
        std::unique_ptr<BufferInfo> result;
        if (!wrapper.Convert(&input, result, false, static_cast<float>(*speed)))
            throw JobError("the speed-control engine failed on " + files[0]);
        out.insert(out.end(), result->data(), result->data() + result->size());
    }
    std::error_code ec;
    WorkFolder::removeStalePartials(std::filesystem::absolute(files[1], ec).parent_path().string());  // a killed run's
    std::string taken;
    if (!writeWavFile(files[1], in.format, out.data(), out.size(), &error, &taken))
        throw JobError("cannot write " + files[1] + ": " + error);
    noteWhereItWent(files[1], taken);
    return 0;
}

}  // namespace ostrel
