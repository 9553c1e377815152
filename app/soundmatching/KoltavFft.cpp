// The analysis FFT on FFTW (single precision). FFTW's r2hc/hc2r layout is exactly the
// halfcomplex layout the analysis works in, so no reordering is needed.
#include <fftw3.h>

#include <mutex>
#include <new>

#include "KoltavInternal.h"

namespace {
// FFTW's planner is not thread-safe; executing a finished plan is.
std::mutex& plannerMutex() {
    static std::mutex mutex;
    return mutex;
}
}  // namespace

struct KoltavFft {
    int size = 0;
    float* time = nullptr;
    float* freq = nullptr;
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

KoltavFft* koltav_fft_create(int size, bool vectorised) {
    auto* fft = new (std::nothrow) KoltavFft;
    if (!fft) return nullptr;
    fft->size = size;
    fft->time = static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<std::size_t>(size)));
    fft->freq = static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<std::size_t>(size)));
    if (fft->time && fft->freq) {
        unsigned flags = FFTW_ESTIMATE | (vectorised ? 0u : FFTW_NO_SIMD);
        std::lock_guard lock(plannerMutex());
        fft->forward = fftwf_plan_r2r_1d(size, fft->time, fft->freq, FFTW_R2HC, flags);
        fft->inverse = fftwf_plan_r2r_1d(size, fft->freq, fft->time, FFTW_HC2R, flags);
    }
    if (!fft->forward || !fft->inverse) {
        koltav_fft_free(fft);
        return nullptr;
    }
    return fft;
}

float* koltav_fft_time(KoltavFft* fft) { return fft->time; }
float* koltav_fft_freq(KoltavFft* fft) { return fft->freq; }
void koltav_fft_forward(KoltavFft* fft) { fftwf_execute(fft->forward); }
void koltav_fft_inverse(KoltavFft* fft) { fftwf_execute(fft->inverse); }

void koltav_fft_free(KoltavFft* fft) {
    if (!fft) return;
    {
        std::lock_guard lock(plannerMutex());
        if (fft->forward) fftwf_destroy_plan(fft->forward);
        if (fft->inverse) fftwf_destroy_plan(fft->inverse);
    }
    fftwf_free(fft->time);
    fftwf_free(fft->freq);
    delete fft;
}
