// Pieces of KOLTAV shared between its source files and reachable by its tests; not for callers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Koltav.h"

// Processor features, as read by get_feature_flags_koltav.
constexpr std::uint32_t KOLTAV_CPU_MMX = 0x200;
constexpr std::uint32_t KOLTAV_CPU_SSE = 0x400;  // selects the vectorised FFT
constexpr std::uint32_t KOLTAV_CPU_SSE2 = 0x800;
constexpr std::uint32_t KOLTAV_CPU_SSE3 = 0x1000;
constexpr std::uint32_t KOLTAV_CPU_SSSE3 = 0x2000;
constexpr std::uint32_t KOLTAV_CPU_SSE41 = 0x8000;
constexpr std::uint32_t KOLTAV_CPU_SSE42 = 0x10000;  // selects the vectorised and-sum
constexpr std::uint32_t KOLTAV_CPU_POPCNT = 0x20000;
constexpr std::uint32_t KOLTAV_CPU_LZCNT = 0x40000;

// CPUID leaves 0, 1 and 0x80000001 as a flag set; 0 on processors without CPUID.
std::uint32_t get_feature_flags_koltav();

// Allocation goes through these so every buffer of the library has one owner and one release.
void* KOLTAV_calloc(std::size_t count, std::size_t size);
void* KOLTAV_malloc(std::size_t size);
void* KOLTAV_aligned_malloc(std::size_t size, std::size_t alignment);
void KOLTAV_free(void* memory);
void KOLTAV_aligned_free(void* memory);

// A 512-point real FFT pair on buffers it owns. forward(): time -> halfcomplex (real parts of
// bins 0..N/2 at 0..N/2, imaginary part of bin k at N - k). inverse(): halfcomplex -> time,
// unnormalised: x[n] = X0 + 2 sum Re(Xk e^(2 pi i k n / N)) + X(N/2) (-1)^n.
struct KoltavFft;
// null on failure; vectorised = false keeps the transform on plain scalar code.
KoltavFft* koltav_fft_create(int size, bool vectorised);
float* koltav_fft_time(KoltavFft* fft);
float* koltav_fft_freq(KoltavFft* fft);
void koltav_fft_forward(KoltavFft* fft);
void koltav_fft_inverse(KoltavFft* fft);
void koltav_fft_free(KoltavFft* fft);

// Initialises an analysis handle as if the processor reported `features` (tests compare paths).
[[nodiscard]] KOLTAV_STATUS koltav_ana_init_with_features(koltav_ana_handle* handle, std::uint32_t features);

// Bit count of each byte value.
extern const std::uint8_t g_a_popcnt[256];

// Adds popcount(A[a0 + i] AND B[j]) to row[15 + j - i] for i = 0..15 and j in [j0, j1), limited to
// a0 + i - widthBlocks <= j < a0 + i + widthBlocks when widthBlocks > 0. Blocks are 16 bytes.
void calc_andsum_partial(const std::uint8_t* blocksA, std::int32_t a0, const std::uint8_t* blocksB, std::int32_t j0,
                         std::int32_t j1, std::int32_t widthBlocks, std::int32_t* row);
// Same sums with the processor's popcount; only call when KOLTAV_CPU_SSE42 and KOLTAV_CPU_POPCNT are set.
void calc_andsum_partial_sse(const std::uint8_t* blocksA, std::int32_t a0, const std::uint8_t* blocksB, std::int32_t j0,
                             std::int32_t j1, std::int32_t widthBlocks, std::int32_t* row);

// Forces the and-sum path of sync handles initialised afterwards: -1 = by processor, 0 = table, 1 = vector.
void koltav_sync_force_andsum_path(int path);

// Sets a pair's result as a search would (tests of the pair combination).
[[nodiscard]] KOLTAV_STATUS koltav_sync_set_pair_result(koltav_sync_handle* handle, std::int32_t pair,
                                                        std::int32_t delay, float score);
