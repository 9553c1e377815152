/*
 * Writes the canonical PCM header and parses existing ones field by field from little-endian
 * bytes. The parser walks strictly forward: RIFF and WAVE tags, then a "fmt " chunk that must come
 * first, then other chunks skipped until "data". It leaves the stream at the first sample, so
 * callers can read sound straight away. Failures and skipped chunks go to a diagnostic callback;
 * the shorter overload supplies one that prints to standard error.
 */
#include "WaveHeader.h"

#include "app/files/WavHeaderBytes.h"

#include <cstring>

namespace {

// Assembled from single bytes, so the result does not depend on the host's byte order: 0x44, 0xAC
// gives 0xAC44 = 44100.
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t get32(const std::uint8_t* p) {
    // Widened before shifting: a top byte of 0x80 or more shifted by 24 would not fit a signed
    // int.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 65534;
// Integer-PCM sub-format GUID, bytes 8-15 (the first 8 are checked as numbers).
constexpr std::uint8_t kPcmGuidTail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

void WriteWaveHeader(std::int32_t channels, std::int32_t sampleRate, std::int32_t bitsPerSample, std::int32_t formatTag,
                     std::int32_t dataSize, FILE* file) {
    std::uint8_t h[files::kWavHeaderBytes];
    // The casts restore sizes above 2 GiB: 3,000,000,000 arrives as a negative int32 and becomes
    // the same number again.
    files::putWavHeader(h, static_cast<std::uint32_t>(formatTag), static_cast<std::uint32_t>(channels),
                        static_cast<std::uint32_t>(sampleRate), static_cast<std::uint32_t>(bitsPerSample),
                        static_cast<std::uint32_t>(dataSize));
    std::fseek(file, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, file);
}

int parse_riff_wave_header(FILE* file, RiffWaveHeader* header, const WaveDiagnostic& diagnostic) {
    auto fail = [&](const std::string& message) {
        diagnostic(message);
        return -1;
    };
    if (!file || !header) return fail("fread error");
    *header = RiffWaveHeader{};

    // 12 bytes of RIFF/WAVE tags, 8 of chunk head and the 16 basic format fields.
    std::uint8_t b[36];
    if (std::fread(b, 1, sizeof b, file) != sizeof b) return fail("fread error");
    if (std::memcmp(b, "RIFF", 4) != 0) return fail("this is not RIFF header");
    header->riffSize = get32(b + 4);
    if (std::memcmp(b + 8, "WAVE", 4) != 0) return fail("this is not WAVE header");
    if (std::memcmp(b + 12, "fmt ", 4) != 0) return fail("this is not format chunk");
    header->fmtSize = get32(b + 16);
    header->formatTag = get16(b + 20);
    if (header->formatTag != kFormatPcm && header->formatTag != kFormatExtensible) {
        return fail("unknown format id " + std::to_string(header->formatTag));
    }
    header->channels = get16(b + 22);
    header->sampleRate = get32(b + 24);
    header->byteRate = get32(b + 28);
    header->blockAlign = get16(b + 32);
    header->bitsPerSample = get16(b + 34);

    // Counts the bytes of the format chunk read so far, so the loop below knows what remains.
    std::uint32_t consumed = 16;
    if (header->formatTag == kFormatExtensible) {
        std::uint8_t e[24];
        if (std::fread(e, 1, sizeof e, file) != sizeof e) return fail("fread error");
        if (get16(e) != 22) return fail("unsupported EXTENSIBLE format");
        header->validBits = get16(e + 2);
        header->channelMask = get32(e + 4);
        if (get32(e + 8) != 1 || get16(e + 12) != 0 || get16(e + 14) != 16 ||
            std::memcmp(e + 16, kPcmGuidTail, sizeof kPcmGuidTail) != 0) {
            return fail("unsupported GUID");
        }
        consumed = 40;
    }
    // A chunk of 18 bytes leaves two to pass over. They are read, not seeked, so a truncated file
    // fails here.
    for (std::uint32_t i = consumed; i < header->fmtSize; ++i) {
        if (std::fgetc(file) == EOF) return fail("fread error");
    }

    std::uint8_t chunk[8];
    if (std::fread(chunk, 1, sizeof chunk, file) != sizeof chunk) return fail("fread error");
    // Seeking beyond the end of a file can succeed; the read of the next chunk head is what then
    // ends the loop.
    while (std::memcmp(chunk, "data", 4) != 0) {
        // Exactly the stated size: odd-sized chunks get no pad byte here.
        if (std::fseek(file, static_cast<long>(get32(chunk + 4)), SEEK_CUR) != 0) return fail("fread error");
        std::string skipped = "unknown chunk (";
        skipped.append(reinterpret_cast<const char*>(chunk), 4);
        diagnostic(skipped + ") ... skipped");
        if (std::fread(chunk, 1, sizeof chunk, file) != sizeof chunk) return fail("fread error");
    }
    header->dataSize = get32(chunk + 4);
    return 0;
}

int parse_riff_wave_header(FILE* file, RiffWaveHeader* header) {
    return parse_riff_wave_header(file, header,
                                  [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
}
