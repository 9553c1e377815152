// The canonical 44-byte RIFF/WAVE header ("RIFF", "fmt " of 16 bytes, "data"), little-endian, as bytes.
// Beneath every layer (standard C++ only), so the WAV writers of the engines and of the platform's
// recording device share this one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace files {

inline constexpr std::size_t kWavHeaderBytes = 44;

// Fills `header` for `dataBytes` bytes of samples. The fields are 32-bit (16-bit) in the file: values are
// taken modulo 2^32 (2^16), so a huge rate wraps instead of overflowing.
inline void putWavHeader(std::uint8_t (&header)[kWavHeaderBytes], std::uint32_t formatTag, std::uint32_t channels,
                         std::uint32_t sampleRate, std::uint32_t bitsPerSample, std::uint32_t dataBytes) {
    auto put16 = [](std::uint8_t* p, std::uint32_t v) {
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto put32 = [](std::uint8_t* p, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    std::uint8_t* h = header;
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, dataBytes + 36);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    put32(h + 16, 16);
    put16(h + 20, formatTag);
    put16(h + 22, channels);
    put32(h + 24, sampleRate);
    put32(h + 28, sampleRate * bitsPerSample / 8 * channels);
    put16(h + 32, bitsPerSample / 8 * channels);
    put16(h + 34, bitsPerSample);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
}

}  // namespace files
