/*
 * Changes the speed of a WAV file's sound by running it through SarnWrapper one piece at a time.
 * The command line is checked first, then the input's header sets up both the engine and the
 * output file, so the two files share one format. Each piece is read, converted and written before
 * the next is read. Bad arguments throw UsageError and failed work throws JobError, which
 * runCommand() in main.cpp turns into exit statuses 2 and 1.
 */
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "app/AudioPlayer/SlowSound/BufferInfo.h"
#include "app/AudioPlayer/SlowSound/SarnWrapper.h"
#include "app/audio/WavFile.h"

namespace ostrel {

int cmdStretch(Args& args) {
    const auto speed = args.number("speed");
    if (!speed) throw UsageError("--speed is required");
    // Below the engine's slowest rate there is nothing sensible to do; above 2x frames are dropped.
    if (*speed < 0.125) throw UsageError("--speed must be 0.125 or more");
    int pieceFrames = 128;
    if (auto p = args.number("piece")) {
        // Comparing with floor() refuses fractions such as 128.5, and the upper limit keeps the
        // cast to int below in range.
        if (*p < 1 || *p > (1 << 24) || *p != std::floor(*p))
            throw UsageError("--piece must be a whole number from 1 to 16777216");
        pieceFrames = static_cast<int>(*p);
    }
    const auto files = args.pathPositionals();
    if (files.size() != 2) throw UsageError("expected IN.wav and OUT.wav");

    // Streamed: one piece in, what the engine gives back out, so memory stays flat whatever the length.
    WavFileReader in;
    std::string error;
    if (!in.open(files[0], &error)) throw JobError("cannot read " + files[0] + ": " + error);
    const WAV_HEADER format = in.format();
    SarnWrapper wrapper;
    if (!wrapper.InitializeWithWavHeader(format))
        throw JobError("cannot stretch " + files[0] + ": " + std::to_string(format.bitsPerSample) + "-bit, " +
                       std::to_string(format.channels) + "-channel, " + std::to_string(format.sampleRate) +
                       " Hz sound is not supported");

    WavFileWriter out;
    if (!out.open(files[1], format, &error)) throw JobError("cannot write " + files[1] + ": " + error);
    const std::int64_t frameBytes = format.blockAlign;
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(pieceFrames) * static_cast<std::size_t>(frameBytes));
    BufferInfo input(static_cast<std::int64_t>(pieceFrames) * frameBytes);
    for (;;) {
        const std::int64_t frames = in.read(piece.data(), static_cast<std::size_t>(pieceFrames));
        // A negative count is a failed read and zero is the end of the sound; only the end leads
        // on to finish().
        if (frames < 0) throw JobError("cannot read " + files[0]);
        if (frames == 0) break;
        const std::int64_t bytes = frames * frameBytes;
        // The same BufferInfo serves each round, so size, contents and position are all set again.
        // The last piece may be short: 100 frames of 4 bytes give 400 bytes, although the buffer
        // holds 512 for 128 frames.
        input.setSize(bytes);
        input.InitializeWithBuffer(piece.data(), bytes);
        input.setPosition(0);
        std::unique_ptr<BufferInfo> result;
        if (!wrapper.Convert(&input, result, false, static_cast<float>(*speed)))
            throw JobError("the speed-control engine failed on " + files[0]);
        if (!out.write(result->data(), static_cast<std::size_t>(result->size()), &error))
            throw JobError("cannot write " + files[1] + ": " + error);
    }
    std::string taken;
    if (!out.finish(&error, &taken)) throw JobError("cannot write " + files[1] + ": " + error);
    noteWhereItWent(files[1], taken);
    return 0;
}

}  // namespace ostrel
