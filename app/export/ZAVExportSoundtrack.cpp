/*
 * Prepares the sound of an export in a folder of its own and re-times it to the speed segments.
 * convertWavFiles() empties the folder, makes the sound again from the movie if there is none,
 * cuts out the exported stretch, sorts the segments and hands both to exportWaveFile(). That pass
 * reads short chunks, picks a rate for each from the segment at its first frame, and writes the
 * chunk as it is or through the speed engine. The sorting must come first, because the pass walks
 * the segments with one index that never goes back.
 */
#include "ZAVExportSoundtrack.h"

#include "app/AudioPlayer/SlowSound/BufferInfo.h"
#include "app/AudioPlayer/SlowSound/SarnWrapper.h"
#include "app/CommonUtility.h"
#include "app/ZAVUtility.h"
#include "app/audio/WaveHeader.h"
#include "app/audio/converter/AudioFileConverter.h"
#include "app/files/WorkFolder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Lets a caller give its reason and return false in one statement; with a null error the reason is
// dropped.
bool fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

// A null flag means that the caller cannot cancel, so it reads as not cancelled.
bool cancelled(const std::atomic<bool>* forceClose) { return forceClose && forceClose->load(); }

// Passes count from 0: forward, backward, forward again. If the list is too short or holds a null
// entry, the segment's own rate is used.
float passRate(const ZAVSlowObject& segment, std::size_t pass) {
    const auto& passes = segment.slowAndReverseList();
    if (pass < passes.size() && passes[pass]) return passes[pass]->rate();
    return segment.rate();
}

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

}  // namespace

std::string ZAVExportSoundtrack::exportSoundDirectory() {
    const std::string sounds = CommonUtility::temporarySubdirectory("OstrelExportSound");
    if (sounds.empty()) return {};
    // One folder per process inside it, so two exports at once (the tool beside the application) do not
    // remove each other's sound.
    return (fs::path(sounds) / ("run-" + std::to_string(::getpid()))).string();
}

bool ZAVExportSoundtrack::removeExportSoundDirectory() {
    const std::string dir = exportSoundDirectory();
    if (dir.empty()) return false;
    std::error_code ec;
    fs::remove_all(dir, ec);
    // Checked before the parent is touched, so the answer concerns this run's folder alone;
    // failing to remove the parent does not count.
    const bool gone = !fs::exists(dir, ec);
    fs::remove(fs::path(dir).parent_path(), ec);  // only when no other export uses it
    return gone;
}

// With 3 frames the output holds frames 2, 1, 0. Whole frames move, so left and right samples keep
// their places. The two buffers must not overlap, since the input is still being read while the
// output is written.
void ZAVExportSoundtrack::reverseData(const void* data, std::int64_t numFrames, void* reverseBuffer, int bytePerFrame) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    auto* out = static_cast<std::uint8_t*>(reverseBuffer);
    for (std::int64_t i = 0; i < numFrames; ++i)
        std::copy_n(in + (numFrames - 1 - i) * bytePerFrame, bytePerFrame, out + i * bytePerFrame);
}

bool ZAVExportSoundtrack::convertWavFiles(const ZAVExportSoundSource& source, ZAVSlowObjectList& segments,
                                          const std::atomic<bool>* forceClose, std::string* finalSoundWavPath,
                                          std::string* error) {
    const std::string dir = exportSoundDirectory();
    if (dir.empty()) return fail(error, "the temporary folder cannot be used");
    // Work that killed exports left behind.
    WorkFolder::removeStaleRunFolders(fs::path(dir).parent_path().string());
    std::error_code ec;
    // An earlier export of the same process used this same folder, so its files must go before new
    // ones are made.
    fs::remove_all(dir, ec);
    std::string why;
    if (WorkFolder::ensurePrivate(dir, &why, true).empty()) return fail(error, why);

    std::string sound = source.wavFile;
    // For a missing file file_size() returns a huge number and sets ec, so the last test is what
    // catches that case.
    if (sound.empty() || fs::file_size(sound, ec) == 0 || ec) {
        // The launch keeps an empty file for a movie without sound (or one whose extraction failed): the
        // movie's sound is read again, and a movie without any is exported with silence as long as it.
        AudioFileConverter again;
        again.setSampleRate(48000);
        again.setSilenceForMissingSound(true);
        // The conversion runs on this thread until it ends, so this callback is the only place
        // where a cancel can reach it.
        again.setProgressBlock([forceClose](float, std::atomic<bool>* stop) {
            if (stop && cancelled(forceClose)) *stop = true;
        });
        sound = ZAVUtility::generateUniqueNameWithSuggestedName("movie-sound.wav", dir);
        if (!again.processConvert(source.moviePath, sound)) {
            if (cancelled(forceClose)) return fail(error, "cancelled");
            return fail(error, "cannot read the sound of " + source.moviePath +
                                   (again.lastError().empty() ? std::string() : ": " + again.lastError()));
        }
    }

    std::string trimName = fs::path(source.moviePath).stem().string() + ".wav";
    // A movie called sound.mp4 suggests sound.wav here, the same name as the soundtrack below,
    // hence the request for a unique name.
    const std::string trimmed = ZAVUtility::generateUniqueNameWithSuggestedName(trimName, dir);
    AudioFileConverter trim(nullptr, sound, trimmed);
    trim.setSampleRate(48000);
    trim.setStartTime(static_cast<float>(source.startTime));
    // The end is a position in the whole movie, not a length: a start of 12.5 s and a duration of
    // 10 s give 22.5 s.
    trim.setEndTime(static_cast<float>(source.startTime + source.durationSoundMatching));
    trim.startTrimAudio();
    // Whether the cut worked is judged by its file, so the test must stay directly after the trim.
    if (!fs::exists(trimmed))
        return fail(error, "cannot cut the sound of " + source.moviePath +
                               (trim.lastError().empty() ? std::string() : ": " + trim.lastError()));

    // Equal starts keep their order; only the starts decide.
    std::stable_sort(segments.begin(), segments.end(), [](const ZAVSlowObjectPtr& a, const ZAVSlowObjectPtr& b) {
        return a->startSlowTime() < b->startSlowTime();
    });

    const std::string soundtrack = ZAVUtility::generateUniqueNameWithSuggestedName("sound.wav", dir);
    if (!exportWaveFile(trimmed, soundtrack, segments, forceClose, error)) return false;
    if (finalSoundWavPath) *finalSoundWavPath = soundtrack;
    return true;
}

bool ZAVExportSoundtrack::exportWaveFile(const std::string& trimmedPath, const std::string& outputFilePath,
                                         const ZAVSlowObjectList& segments, const std::atomic<bool>* forceClose,
                                         std::string* error) {
    File in(std::fopen(trimmedPath.c_str(), "rb"));
    if (!in) return fail(error, "cannot open " + trimmedPath);
    RiffWaveHeader format;
    std::string why;
    if (parse_riff_wave_header(in.get(), &format, [&](const std::string& line) { why = line; }) != 0)
        return fail(error, trimmedPath + ": " + why);
    // The trimmed sound is our own integer PCM; anything else was not made by the trim.
    if (format.bitsPerSample != 16 || format.channels == 0 || format.sampleRate == 0)
        return fail(error, trimmedPath + ": not 16-bit PCM");
    // Parsing has left the stream at the first sample; each later seek is counted from here, so
    // nothing may read from the file in between.
    const long dataStart = std::ftell(in.get());
    // For 16-bit stereo at 48000 Hz this is 4 bytes per frame, and bytesPerSecond is 192000. The
    // format check above keeps both from being zero, as they are divided by later.
    const int bytesPerFrame = format.channels * format.bitsPerSample / 8;
    const std::int64_t dataFrames = format.dataSize / bytesPerFrame;
    const std::int64_t bytesPerSecond =
        static_cast<std::int64_t>(format.channels) * format.sampleRate * format.bitsPerSample / 8;

    WAV_HEADER header;
    header.formatTag = 1;
    header.channels = format.channels;
    header.sampleRate = format.sampleRate;
    header.bitsPerSample = format.bitsPerSample;
    header.blockAlign = static_cast<std::uint16_t>(bytesPerFrame);
    header.byteRate = static_cast<std::uint32_t>(bytesPerSecond);
    SarnWrapper wrapper;
    if (!wrapper.InitializeWithWavHeader(header)) return fail(error, "the speed control refused the sound format");

    File out(std::fopen(outputFilePath.c_str(), "wb"));
    if (!out) return fail(error, "cannot create " + outputFilePath);
    // The way out for failures once the output file exists: it closes the file, deletes it and
    // reports the reason, so no half-written soundtrack stays behind.
    auto abandon = [&](std::string reason) {
        out.reset();
        std::error_code ec;
        fs::remove(outputFilePath, ec);
        return fail(error, std::move(reason));
    };
    // Leaves 44 bytes free for the header, whose sizes are known only after the last chunk.
    if (std::fseek(out.get(), 44, SEEK_SET) != 0) return abandon("cannot write " + outputFilePath);

    // Stereo gives min(128, 32768 / 4 = 8192) = 128 frames; the byte limit takes over only when a
    // frame is larger than 256 bytes.
    const int chunkFrames = std::min(kChunkFrames, kChunkBytes / bytesPerFrame);
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(chunkFrames) * bytesPerFrame);
    std::vector<std::uint8_t> reversed(chunk.size());
    std::int64_t framePos = 0;  // next chunk's first frame
    std::int64_t filePos = 0;   // where the file stands, in frames
    std::size_t segIndex = 0;
    // 0 is outside a reverse figure, 1 its first forward pass, 2 the backward pass and 3 the
    // second forward pass. Only a segment with isPlayBack() leaves 0.
    int state = 0;
    std::uint64_t total = 0;
    // Once the engine has stretched a chunk it holds sound that is still due; copying past it would put the
    // rest of the soundtrack that much ahead of the picture, so later chunks go through it at speed 1
    // (which the engine passes on unchanged, only delayed) and the held sound comes out in place.
    bool engineHolds = false;
    double dueFrames = 0;  // what the chunks so far should come to at their rates

    while (!cancelled(forceClose)) {
        // The backward pass reads each chunk forward from its own start, so the file position must
        // be set back to framePos every time.
        if (state == 2) {
            if (framePos < 0) {
                // Back past the first frame: the backward pass is over and the read goes on where it stands.
                framePos = 0;
                state = 3;
            } else {
                filePos = framePos;
            }
        }
        // The last chunk may be shorter: with 1000 frames the one at 896 gets 104. At or past the
        // end this is 0, and nothing is read.
        const std::int64_t wanted = std::clamp<std::int64_t>(dataFrames - filePos, 0, chunkFrames);
        std::int64_t frames = 0;
        if (wanted > 0) {
            if (std::fseek(in.get(), dataStart + static_cast<long>(filePos * bytesPerFrame), SEEK_SET) != 0)
                return abandon("cannot read " + trimmedPath);
            frames = static_cast<std::int64_t>(std::fread(chunk.data(), bytesPerFrame, wanted, in.get()));
            if (frames < wanted && std::ferror(in.get())) return abandon("cannot read " + trimmedPath);
        }
        // If the sound ends during the first forward pass, no chunk will come that lies past the
        // segment's end, so the turn is made here: with 1280 frames framePos goes from 1280 back
        // to 1152. In the other states the end of the sound ends the loop.
        if (frames == 0) {
            if (state == 1) {
                framePos -= chunkFrames;
                state = 2;
                continue;
            }
            break;
        }
        filePos += frames;

        // The time of the chunk's first frame in the trimmed sound: frame 48000 gives 192000 /
        // 192000 = 1 s. The whole chunk follows this one time, so at 48000 Hz a segment's border
        // takes effect up to 2.67 ms late.
        const double t = static_cast<double>(framePos * bytesPerFrame) / static_cast<double>(bytesPerSecond);
        const std::uint8_t* bytes = chunk.data();
        if (state == 2) {
            reverseData(chunk.data(), frames, reversed.data(), bytesPerFrame);
            bytes = reversed.data();
        }

        float rate = 1;
        bool convert = false;
        if (segIndex < segments.size()) {
            const ZAVSlowObject& g = *segments[segIndex];
            // Both borders belong to the segment. Entering a reverse figure switches to state 1
            // here, and the chain below then gives this same chunk the rate of the first pass.
            if (g.startSlowTime() <= t && t <= g.endSlowTime()) {
                rate = g.rate();
                convert = true;
                if (state == 0 && g.isPlayBack()) state = 1;
            } else {
                // During a reverse figure, chunks beyond the borders still go through the engine;
                // in state 0 they are plain copies.
                convert = state != 0;
            }
            // This chain changes the state as well as the rate, and its order matters: leaving a
            // segment is tested before the passes. In state 1 a chunk past the end starts the
            // backward pass, and in state 2 a chunk before the start begins the second forward
            // pass.
            if (t > g.endSlowTime() && (state == 0 || state == 3)) {
                ++segIndex;
                state = 0;
            } else if (t > g.endSlowTime() && state == 1) {
                rate = passRate(g, 1);
                state = 2;
            } else if (state == 1) {
                rate = passRate(g, 0);
            } else if (state == 2 && t >= g.startSlowTime()) {
                rate = passRate(g, 1);
            } else if (state == 2 || state == 3) {
                rate = passRate(g, 2);
                state = 3;
            }
        }

        if (engineHolds && !convert) {
            convert = true;
            rate = 1;
        }
        if (convert) engineHolds = true;
        // At rate 0.25 a chunk of 128 frames is due to become 512. A rate of 0 adds nothing, which
        // also avoids dividing by it.
        if (!convert || rate > 0) dueFrames += convert ? frames / static_cast<double>(rate) : frames;
        const std::uint8_t* written = bytes;
        std::int64_t writtenBytes = frames * bytesPerFrame;
        std::unique_ptr<BufferInfo> converted;
        if (convert) {
            if (rate > 0) {
                BufferInfo piece(writtenBytes);
                piece.InitializeWithBuffer(bytes, writtenBytes);
                // No output is not a failure by itself, as the engine may be holding the sound
                // back; only a false answer without any output ends the export.
                if (!wrapper.Convert(&piece, converted, false, rate) && !converted)
                    return abandon("the speed control failed");
                written = converted ? converted->data() : nullptr;
                writtenBytes = converted ? converted->size() : 0;
            } else {
                writtenBytes = 0;  // a standing still segment has no sound of its own
            }
        }
        if (writtenBytes > 0) {
            if (std::fwrite(written, 1, static_cast<std::size_t>(writtenBytes), out.get()) !=
                static_cast<std::size_t>(writtenBytes))
                return abandon("cannot write " + outputFilePath + " (the disk may be full)");
            total += static_cast<std::uint64_t>(writtenBytes);
        }
        // WAV sizes are 32-bit, so samples and header together must stay within 4294967295 bytes,
        // about 6.2 hours of 48000 Hz 16-bit stereo.
        if (total > 0xFFFFFFFFull - 44) return abandon("the soundtrack is longer than a WAV file can hold");

        // Uses the state as this chunk has just left it: the chunk that starts the backward pass
        // already steps back, and the one that ends it steps forward.
        if (state == 2)
            framePos -= frames;
        else
            framePos += frames;
    }
    in.reset();

    // What the engine still holds belongs to the end of the soundtrack: silence pushes it out, so the sound
    // lasts exactly as long as the picture instead of falling short by the engine's backlog.
    if (engineHolds && !cancelled(forceClose)) {
        const auto due = static_cast<std::uint64_t>(dueFrames) * bytesPerFrame;
        std::fill(chunk.begin(), chunk.end(), 0);
        // Stops at the due length or after 4096 rounds, about 10.9 s of silence at 48000 Hz, so an
        // engine that returns nothing cannot keep the loop running.
        for (int rounds = 0; total < due && rounds < 4096; ++rounds) {
            BufferInfo piece(static_cast<std::int64_t>(chunk.size()));
            piece.InitializeWithBuffer(chunk.data(), static_cast<std::int64_t>(chunk.size()));
            std::unique_ptr<BufferInfo> converted;
            if (!wrapper.Convert(&piece, converted, false, 1.0f) && !converted) break;
            if (!converted || converted->size() <= 0) continue;
            // Cuts the last piece to what is missing: if 200 bytes are due and 512 come out, 200
            // are written.
            const auto n = std::min<std::uint64_t>(due - total, static_cast<std::uint64_t>(converted->size()));
            if (std::fwrite(converted->data(), 1, n, out.get()) != n)
                return abandon("cannot write " + outputFilePath + " (the disk may be full)");
            total += n;
        }
    }

    // The chunk loop ends in the same way for a cancel and for the end of the sound, so the flag
    // decides here whether the file is kept.
    if (cancelled(forceClose)) return abandon("cancelled");
    WriteWaveHeader(format.channels, static_cast<std::int32_t>(format.sampleRate), 16, 1,
                    static_cast<std::int32_t>(static_cast<std::uint32_t>(total)), out.get());
    // Buffered bytes may fail to reach the disk only now. release() gives up ownership so that the
    // file is not closed twice, and fclose() stands first in the condition so that it runs even
    // after a failed flush.
    const bool flushed = std::fflush(out.get()) == 0 && !std::ferror(out.get());
    if (std::fclose(out.release()) != 0 || !flushed)
        return abandon("cannot write " + outputFilePath + " (the disk may be full)");
    return true;
}
