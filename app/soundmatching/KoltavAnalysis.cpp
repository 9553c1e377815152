// The analysis half of KOLTAV: one 128-bit frame of band-wise autocorrelation peaks per 64
// samples at 8000 Hz.
#include <cstring>
#include <new>

#include "KoltavBandTable.h"
#include "KoltavInternal.h"

namespace {

constexpr std::int32_t kVersionMajor = 1;
constexpr std::int32_t kVersionMinor = 2;
constexpr std::int32_t kVersionBranch = 0;

constexpr int kFrameSamples = 64;
constexpr int kFeatureBytes = 16;
constexpr int kSamplingRate = 8000;
constexpr int kHistory = KOLTAV_FFT_SIZE - kFrameSamples;  // 448
// Peaks are looked for over 256 lags, though only the first 128 flags are packed into the feature.
constexpr int kFlags = 256;
constexpr int kHalf = KOLTAV_FFT_SIZE / 2;

}  // namespace

struct koltav_ana_handle {
    std::int32_t initialised = 0;
    std::int32_t preEmphasisMemory = 0;  // previous scaled input sample
    std::int32_t history[1024] = {};     // the last 448 pre-emphasised samples
    std::int32_t frameCounter = 0;
    KoltavFft* fft = nullptr;  // plans and buffers for the variant chosen at init
    std::int32_t fftSize = KOLTAV_FFT_SIZE;
    std::int32_t fftStages[2] = {0, 0};
    std::uint32_t processorFeatures = 0;
    std::int32_t frameSize = kFrameSamples;
};

std::uint32_t KOLTAV_get_version() {
    // Version 1.2.0 becomes 0x010200.
    return (static_cast<std::uint32_t>(kVersionMajor) << 16) | (static_cast<std::uint32_t>(kVersionMinor) << 8) |
           static_cast<std::uint32_t>(kVersionBranch);
}

namespace {

koltav_ana_handle* pitch_detection_get_handle() {
    void* memory = KOLTAV_calloc(1, sizeof(koltav_ana_handle));
    if (!memory) return nullptr;
    // Built in place on calloc memory, so the release has to be an explicit destructor call
    // followed by KOLTAV_free, not delete.
    auto* handle = new (memory) koltav_ana_handle;
    handle->frameSize = kFrameSamples;
    return handle;
}

// Returns the base-2 logarithm of size, or -1 when size is not a power of two: 512 gives 9, while
// 500 stops at 512 and is refused.
int fft_calc_nstage(int size) {
    int stages = 0;
    while ((1 << stages) < size) ++stages;
    return (1 << stages) == size ? stages : -1;
}

[[nodiscard]] KOLTAV_STATUS pitch_detection_init(koltav_ana_handle* handle, std::uint32_t features) {
    int stages = fft_calc_nstage(handle->fftSize);
    if (handle->fftSize <= 0 || stages < 0) return KOLTAV_ERR_PARAM;
    // The new transform is created before the old one is released, so a failed re-init leaves the
    // handle as it was.
    KoltavFft* fft = koltav_fft_create(handle->fftSize, (features & KOLTAV_CPU_SSE) != 0);
    if (!fft) return KOLTAV_ERR_MEMORY;
    koltav_fft_free(handle->fft);
    handle->fft = fft;
    handle->fftStages[0] = handle->fftStages[1] = stages;
    handle->processorFeatures = features;
    std::memset(handle->history, 0, sizeof handle->history);
    handle->frameCounter = 0;
    handle->initialised = 1;
    // The pre-emphasis memory survives a re-init on purpose: it only ever held the last sample.
    return KOLTAV_OK;
}

// Computes x[n] / 2 - 0.485 * x[n-1], which is half of x[n] - 0.97 * x[n-1], and so weakens low
// frequencies. A constant input of 16384 comes out as 8192 - 7946 = 246. The memory carries the
// last unfiltered sample into the next call, which is why frames must arrive in order.
void pre_emphasis(std::int32_t* values, int count, std::int32_t* memory) {
    std::int32_t previous = *memory;
    for (int i = 0; i < count; ++i) {
        std::int32_t x = values[i];
        // The product needs 64 bits: a full-scale sample is about 2^29 here before it is
        // multiplied.
        std::int64_t product = static_cast<std::int64_t>(previous) * 31785;
        values[i] = (x >> 1) - static_cast<std::int32_t>(product >> 16);
        previous = x;
    }
    *memory = previous;
}

// P[k] = |X_k|^2 for k = 0..256 from the halfcomplex spectrum, mirrored to 512 points.
void calc_powspec(const float* spectrum, float* power) {
    power[0] = spectrum[0] * spectrum[0];
    power[kHalf] = spectrum[kHalf] * spectrum[kHalf];
    for (int k = 1; k < kHalf; ++k) {
        power[k] = spectrum[k] * spectrum[k] + spectrum[KOLTAV_FFT_SIZE - k] * spectrum[KOLTAV_FFT_SIZE - k];
        power[KOLTAV_FFT_SIZE - k] = power[k];
    }
}

[[nodiscard]] KOLTAV_STATUS pitch_detection(koltav_ana_handle* handle, const std::int16_t* mono, std::int32_t* flags) {
    if (!handle->initialised) return KOLTAV_ERR_NOT_INITIALISED;

    std::int32_t window[KOLTAV_FFT_SIZE];
    std::memcpy(window, handle->history, sizeof(std::int32_t) * kHistory);
    for (int i = 0; i < kFrameSamples; ++i) {
        window[kHistory + i] = static_cast<std::int32_t>(mono[i]) * 16384;
    }
    // Only the 64 new samples are filtered. The 448 from the history were filtered when they
    // arrived, and a second pass would distort them.
    pre_emphasis(window + kHistory, kFrameSamples, &handle->preEmphasisMemory);
    // Drops the oldest 64 samples, so that successive 512-sample windows overlap by 448.
    std::memcpy(handle->history, window + kFrameSamples, sizeof(std::int32_t) * kHistory);

    KoltavFft* fft = handle->fft;
    float* time = koltav_fft_time(fft);
    float* freq = koltav_fft_freq(fft);
    for (int n = 0; n < KOLTAV_FFT_SIZE; ++n) time[n] = static_cast<float>(window[n]);
    koltav_fft_forward(fft);
    float power[KOLTAV_FFT_SIZE];
    calc_powspec(freq, power);

    float acc[KOLTAV_FFT_SIZE] = {};
    int voiced = 0;
    for (int b = 0; b < KOLTAV_NUM_BAND; ++b) {
        // Weighting the power spectrum by a band and transforming it back gives that band's
        // autocorrelation. The power is real, so the upper half, which holds the imaginary parts,
        // is zeroed. Both FFT buffers are overwritten for each band, hence the separate power
        // array.
        for (int k = 0; k < kHalf; ++k) freq[k] = g_a_bpf[b][k] * power[k];
        for (int k = kHalf; k < KOLTAV_FFT_SIZE; ++k) freq[k] = 0.0f;
        koltav_fft_inverse(fft);
        const float* r = time;
        // r[0] is the band's energy. A band without energy gets the factor 0, so its peak stays at
        // 0 and fails the test below.
        float inv = r[0] != 0.0f ? 1.0f / r[0] : 0.0f;
        float rmax = r[4];
        // Lags 4 to 67 correspond to periods from 2000 Hz down to about 119 Hz at 8000 Hz.
        for (int n = 5; n <= 67; ++n) {
            if (r[n] > rmax) rmax = r[n];
        }
        float normalisedPeak = rmax * inv;
        if (static_cast<double>(normalisedPeak) > 0.3) {
            for (int n = 0; n < KOLTAV_FFT_SIZE; ++n) acc[n] += r[n] * inv;
            ++voiced;
        }
    }
    if (voiced > 0) {
        // Makes acc five times the mean over the voiced bands. The margin of 0.1 used for the
        // flags is on this scale, so it equals 0.02 of normalised correlation. Without a voiced
        // band acc stays zero and no flag is set.
        float scale = 5.0f / static_cast<float>(voiced);
        for (float& a : acc) a *= scale;
    }

    // 10-wide moving average; the edge divisors are kept as they are, the features depend on them.
    float smooth[kHalf];
    float sum = 0.0f;
    for (int k = 0; k < 5; ++k) sum += acc[k];
    for (int j = 0; j < kHalf; ++j) {
        // The sum slides along with j: away from the edges it covers acc[j - 4] to acc[j + 5], for
        // example acc[1..10] at j = 5.
        if (j + 5 <= kHalf - 1) sum += acc[j + 5];
        if (j - 5 >= 0) sum -= acc[j - 5];
        int divisor = j + 5;
        if (divisor > 10) divisor = 10;
        if (261 - j < divisor) divisor = 261 - j;
        smooth[j] = sum / static_cast<float>(divisor);
    }

    std::memset(flags, 0, sizeof(std::int32_t) * kFlags);
    for (int k = 1; k < kHalf - 1; ++k) {
        // With >= on the left and > on the right, a run of equal values yields one peak, at its
        // last lag. The first and last lags lack a neighbour and stay 0.
        flags[k] = (acc[k] >= acc[k - 1] && acc[k] > acc[k + 1] && acc[k] > smooth[k] + 0.1f) ? 1 : 0;
    }
    ++handle->frameCounter;
    return KOLTAV_OK;
}

}  // namespace

koltav_ana_handle* KOLTAV_ana_get_handle() { return pitch_detection_get_handle(); }

KOLTAV_STATUS koltav_ana_init_with_features(koltav_ana_handle* handle, std::uint32_t features) {
    if (!handle) return KOLTAV_ERR_NULL_HANDLE;
    return pitch_detection_init(handle, features);
}

KOLTAV_STATUS KOLTAV_ana_init_handle(koltav_ana_handle* handle) {
    if (!handle) return KOLTAV_ERR_NULL_HANDLE;
    return pitch_detection_init(handle, get_feature_flags_koltav());
}

KOLTAV_STATUS KOLTAV_ana_get_frame_size(koltav_ana_handle* handle, std::int32_t* samples) {
    if (!handle) return KOLTAV_ERR_NULL_HANDLE;
    if (!samples) return KOLTAV_ERR_PARAM;
    *samples = handle->frameSize;  // pitch_detection_get_frame_samples
    return KOLTAV_OK;
}

KOLTAV_STATUS KOLTAV_ana_get_frame_feature_size(koltav_ana_handle* handle, std::int32_t* bytes) {
    if (!handle) return KOLTAV_ERR_NULL_HANDLE;
    if (!bytes) return KOLTAV_ERR_NULL_POINTER;
    *bytes = kFeatureBytes;
    return KOLTAV_OK;
}

KOLTAV_STATUS KOLTAV_ana_get_sampling_rate(koltav_ana_handle* handle, std::int32_t* rateHz) {
    if (!handle) return KOLTAV_ERR_NULL_HANDLE;
    if (!rateHz) return KOLTAV_ERR_NULL_POINTER;
    *rateHz = kSamplingRate;
    return KOLTAV_OK;
}

KOLTAV_STATUS KOLTAV_ana_processing(koltav_ana_handle* handle, std::int16_t* samples, std::uint8_t* feature) {
    if (!handle) return KOLTAV_ERR_NULL_HANDLE;
    if (!samples || !feature) return KOLTAV_ERR_NULL_POINTER;
    // Mixing in place works because pair i is read from 2i and 2i + 1, never behind the position i
    // being written. The 32-bit sum keeps two loud samples from overflowing.
    for (int i = 0; i < kFrameSamples; ++i) {
        std::int32_t sum = static_cast<std::int32_t>(samples[2 * i]) + samples[2 * i + 1];
        samples[i] = static_cast<std::int16_t>(sum / 2);
    }
    std::int32_t flags[kFlags];
    KOLTAV_STATUS status = pitch_detection(handle, samples, flags);
    if (status != KOLTAV_OK) return status;
    for (int byte = 0; byte < kFeatureBytes; ++byte) {
        std::uint8_t packed = 0;
        for (int bit = 0; bit < 8; ++bit) {
            // The lowest lag goes into the highest bit: lag 10 is bit 0x20 of byte 1.
            packed = static_cast<std::uint8_t>((packed << 1) | (flags[8 * byte + bit] & 1));
        }
        feature[byte] = packed;
    }
    return KOLTAV_OK;
}

KOLTAV_STATUS KOLTAV_ana_free_handle(koltav_ana_handle* handle) {
    if (!handle) return KOLTAV_OK;  // pitch_detection_free
    // The struct's destructor does not release the transform, so this comes first.
    koltav_fft_free(handle->fft);
    handle->~koltav_ana_handle();
    KOLTAV_free(handle);
    return KOLTAV_OK;
}
