/*
 * Translates the processor's CPUID bits into the library's own feature flags and wraps the C
 * allocation functions. The flags decide which FFT and and-sum variants are used.
 */
#include <cstdlib>

#include "KoltavInternal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

std::uint32_t get_feature_flags_koltav() {
    std::uint32_t flags = 0;
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 0 returns the highest basic leaf in eax, so leaf 1 is read only where it exists.
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx) || eax < 1) {
        return 0;
    }
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    if (edx & (1u << 23)) flags |= KOLTAV_CPU_MMX;
    if (edx & (1u << 25)) flags |= KOLTAV_CPU_SSE;
    if (edx & (1u << 26)) flags |= KOLTAV_CPU_SSE2;
    if (ecx & (1u << 0)) flags |= KOLTAV_CPU_SSE3;
    if (ecx & (1u << 9)) flags |= KOLTAV_CPU_SSSE3;
    if (ecx & (1u << 19)) flags |= KOLTAV_CPU_SSE41;
    if (ecx & (1u << 20)) flags |= KOLTAV_CPU_SSE42;
    if (ecx & (1u << 23)) flags |= KOLTAV_CPU_POPCNT;
    if (__get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) && (ecx & (1u << 5))) {
        flags |= KOLTAV_CPU_LZCNT;
    }
#endif
    return flags;
}

void* KOLTAV_calloc(std::size_t count, std::size_t size) { return std::calloc(count, size); }
void* KOLTAV_malloc(std::size_t size) { return std::malloc(size); }
void* KOLTAV_aligned_malloc(std::size_t size, std::size_t alignment) {
    // aligned_alloc wants a size that is a multiple of the alignment.
    std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    // A size of 20 with alignment 16 becomes 32, and a size of 0 becomes one alignment unit.
    return std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
}
void KOLTAV_free(void* memory) { std::free(memory); }
// Memory from aligned_alloc is released with plain free.
void KOLTAV_aligned_free(void* memory) { std::free(memory); }
