// Test signals and measurements for the speed-control tests: tones, an FFT peak finder, and a
// driver that runs a whole signal through the engine in the documented calling order.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "Sarnplus.h"

namespace signals {

// Interleaved 16-bit frames: the sum of the given tones (Hz, amplitude) on every channel.
inline std::vector<std::int16_t> tones(const std::vector<std::pair<double, double>>& parts, double seconds, int rate,
                                       int channels) {
    const auto frames = static_cast<size_t>(seconds * rate);
    std::vector<std::int16_t> out(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        double v = 0.0;
        for (auto [hz, amplitude] : parts) v += amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate);
        const auto s = static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
        for (int ch = 0; ch < channels; ++ch) out[i * channels + ch] = s;
    }
    return out;
}

inline void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

// Frequencies (Hz) of the `count` strongest spectral peaks of one channel, strongest first, measured
// over the largest power-of-two window centred in the signal (Hann window, parabolic interpolation).
inline std::vector<double> strongestPeaks(const std::vector<std::int16_t>& interleaved, int channels, int channel,
                                          int rate, int count) {
    const size_t frames = interleaved.size() / channels;
    size_t n = 1;
    while (n * 2 <= frames && n < (1u << 17)) n *= 2;
    const size_t start = (frames - n) / 2;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1));
        a[i] = hann * interleaved[(start + i) * channels + channel];
    }
    fft(a);
    std::vector<double> mag(n / 2);
    for (size_t i = 0; i < n / 2; ++i) mag[i] = std::abs(a[i]);
    std::vector<std::pair<double, double>> peaks;  // magnitude, frequency
    for (size_t i = 2; i + 1 < n / 2; ++i) {
        if (mag[i] > mag[i - 1] && mag[i] >= mag[i + 1]) {
            const double l = std::log(mag[i - 1] + 1e-9), c = std::log(mag[i] + 1e-9), r = std::log(mag[i + 1] + 1e-9);
            const double offset = 0.5 * (l - r) / (l - 2 * c + r);
            peaks.push_back({mag[i], (static_cast<double>(i) + offset) * rate / static_cast<double>(n)});
        }
    }
    std::sort(peaks.begin(), peaks.end(), [](auto& x, auto& y) { return x.first > y.first; });
    std::vector<double> result;
    for (int i = 0; i < count && i < static_cast<int>(peaks.size()); ++i) result.push_back(peaks[i].second);
    return result;
}

// Runs interleaved samples of type T through a fresh engine at one speed: blocks of frameSize while
// the engine wants input, conversions without input otherwise, then drains. Returns every output frame.
template <typename T>
std::vector<T> runEngine(const std::vector<T>& input, int channels, float rate, float speed, int pcmType,
                         int frameSize = 512, SarnplusHandle** keep = nullptr) {
    SarnplusHandle* h = SarnplusGetHandle();
    std::vector<T> out;
    if (SarnplusInitialize(h, frameSize, channels, pcmType, rate) != 0) {
        EXPECT_EQ(SarnplusFinalize(h), SARNPLUS_OK);
        return out;
    }
    std::vector<T> frame(static_cast<size_t>(SarnplusGetOutputFrameSample(h)) * channels);
    const size_t frames = input.size() / channels;
    size_t next = 0;
    std::int32_t produced = 0;
    for (;;) {
        const bool wants = SarnplusGetInputBufferStatus(h) == 0;
        if (wants && next >= frames) break;
        std::int32_t n = 0;
        if (wants) n = static_cast<std::int32_t>(std::min<size_t>(frameSize, frames - next));
        if (SarnplusConvert(h, input.data() + next * channels, n, frame.data(), &produced, speed) != 0) break;
        next += n;
        out.insert(out.end(), frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(produced) * channels);
    }
    do {
        if (SarnplusConvert(h, nullptr, 0, frame.data(), &produced, speed) != 0) break;
        out.insert(out.end(), frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(produced) * channels);
    } while (produced > 0);
    if (keep) {
        *keep = h;
    } else {
        EXPECT_EQ(SarnplusFinalize(h), SARNPLUS_OK);
    }
    return out;
}

}  // namespace signals
