// RIFF/WAVE headers: the canonical 44-byte PCM header writer, the strict header parser, and the
// stream description handed to the speed-control wrapper. All fields little-endian in the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// The fields of a "fmt " chunk, in file order. Callers fill it from whatever stream description
// they hold; the speed-control wrapper reads formatTag, channels, sampleRate and bitsPerSample.
struct WAV_HEADER {
    std::uint32_t fmtSize = 16;
    std::uint16_t formatTag = 1;  // 1 = integer PCM, 3 = IEEE float
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t byteRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
};

// What parse_riff_wave_header found, in this order.
struct RiffWaveHeader {
    std::uint32_t riffSize = 0;
    std::uint32_t fmtSize = 0;
    std::uint16_t formatTag = 0;  // 1 or 65534 (extensible)
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t byteRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t validBits = 0;    // extensible only
    std::uint32_t channelMask = 0;  // extensible only
    std::uint32_t dataSize = 0;
};

// Seeks to 0, writes the 44-byte canonical header, leaves the stream at offset 44. Writes are not checked.
void WriteWaveHeader(std::int32_t channels, std::int32_t sampleRate, std::int32_t bitsPerSample, std::int32_t formatTag,
                     std::int32_t dataSize, FILE* file);

// Strict parser. The stream is at offset 0. Returns 0 and leaves the stream at the first sample byte,
// or -1 after printing one of the fixed diagnostic lines to standard error.
[[nodiscard]] int parse_riff_wave_header(FILE* file, RiffWaveHeader* header);

// Receives each diagnostic line of the parser, without its line break: the failure message, or an
// "unknown chunk (....) ... skipped" note.
using WaveDiagnostic = std::function<void(const std::string& line)>;

// The same parser, handing its lines to `diagnostic` instead of printing them.
[[nodiscard]] int parse_riff_wave_header(FILE* file, RiffWaveHeader* header, const WaveDiagnostic& diagnostic);
