// Whole-file WAV input and output for the engines and tools that handle sound themselves.
//
// Reading goes through the strict header parser (integer PCM, plain or extensible) and loads every
// sample into memory. Writing puts the samples in a hidden temporary file beside the target, then the
// canonical 44-byte header, and renames it into place, so a reader never sees half a file and a failed
// write leaves any earlier file of that name as it was.
//
// Samples are interleaved by frame and little-endian, as in the file. Threading: plain functions, no
// shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/files/OutputFile.h"

#include "WaveHeader.h"

struct WavAudio {
    WAV_HEADER format;               // formatTag 1: the samples are integer PCM (also for extensible files)
    std::vector<std::uint8_t> data;  // the sample bytes as stored, whole frames only

    std::uint64_t frameCount() const { return format.blockAlign ? data.size() / format.blockAlign : 0; }
    double durationSeconds() const {
        return format.sampleRate ? static_cast<double>(frameCount()) / format.sampleRate : 0.0;
    }
    // Samples as 16-bit integers; 8-, 24- and 32-bit PCM are converted (24/32 keep their top 16 bits).
    std::vector<std::int16_t> samples16() const;
    // Samples scaled to -1..1 (full scale of the stored width).
    std::vector<float> samplesFloat() const;
};

// Reads a whole PCM WAV file. Accepts 8-, 16-, 24- and 32-bit integer samples with a block align that
// matches channels × bits. A "data" size beyond the end of the file (a file whose writer stopped early)
// keeps the frames that are there. False with a one-line reason in *error (the parser's message for a
// rejected header).
[[nodiscard]] bool readWavFile(const std::string& path, WavAudio& out, std::string* error = nullptr);

// The WAV_HEADER of interleaved integer PCM (format tag 1) or float (3) samples.
WAV_HEADER makeWavFormat(std::uint16_t channels, std::uint32_t sampleRateHz, std::uint16_t bitsPerSample,
                         std::uint16_t formatTag = 1);

// Writes `bytes` of interleaved sample data as a WAV file with the canonical 44-byte header, atomically
// (hidden temporary file in the same folder, then rename). False with a reason in *error; nothing is
// left behind then. Data of 4 GiB or more does not fit the format and is refused. With `taken`, an existing
// file is never replaced: the next free name ("out (1).wav", ...) is used and *taken says which.
[[nodiscard]] bool writeWavFile(const std::string& path, const WAV_HEADER& format, const void* bytes,
                                std::size_t byteCount, std::string* error = nullptr, std::string* taken = nullptr);
// 16-bit integer PCM convenience.
[[nodiscard]] bool writeWavFile(const std::string& path, std::uint16_t channels, std::uint32_t sampleRateHz,
                                const std::vector<std::int16_t>& samples, std::string* error = nullptr);

// A PCM WAV file read piece by piece, for sound of any length in flat memory. Same header rules as
// readWavFile; a "data" size beyond the end of the file ends at the last whole frame there.
class WavFileReader {
  public:
    WavFileReader() = default;
    ~WavFileReader();
    WavFileReader(const WavFileReader&) = delete;
    WavFileReader& operator=(const WavFileReader&) = delete;

    [[nodiscard]] bool open(const std::string& path, std::string* error = nullptr);
    const WAV_HEADER& format() const { return format_; }
    // Frames the header announces (the file may hold fewer).
    std::uint64_t frameCount() const { return format_.blockAlign ? dataBytes_ / format_.blockAlign : 0; }
    // Up to maxFrames whole frames into dst; the number read, 0 at the end, -1 on a read error.
    std::int64_t read(void* dst, std::size_t maxFrames);

  private:
    std::FILE* file_ = nullptr;
    WAV_HEADER format_;
    std::uint64_t dataBytes_ = 0;
    std::uint64_t readBytes_ = 0;
};

// A WAV file written piece by piece: samples go to a hidden temporary file beside the target, and finish()
// puts the canonical header in front and renames it into place. Destroyed unfinished, it leaves nothing
// behind (an earlier file of the target's name stays as it was).
class WavFileWriter {
  public:
    WavFileWriter() = default;
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    [[nodiscard]] bool open(const std::string& path, const WAV_HEADER& format, std::string* error = nullptr);
    [[nodiscard]] bool write(const void* bytes, std::size_t byteCount, std::string* error = nullptr);
    // Puts the file at its name, or at the next free one when that is taken (never replacing a file);
    // *taken says which.
    [[nodiscard]] bool finish(std::string* error = nullptr, std::string* taken = nullptr);
    void discard();

  private:
    std::string path_;
    std::unique_ptr<OutputFile> output_;  // the partial until finish()
    std::FILE* file_ = nullptr;
    WAV_HEADER format_;
    std::uint64_t dataBytes_ = 0;
};
