// The and-sum kernel of the matcher: bit counts of A AND B along the diagonals of one 16-block group.
#include "KoltavInternal.h"

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace {
// Being constexpr, it can fill the 256-entry table below without any set-up code at run time.
constexpr std::uint8_t popcountOf(int value) {
    std::uint8_t bits = 0;
    for (int v = value; v; v >>= 1) bits = static_cast<std::uint8_t>(bits + (v & 1));
    return bits;
}
}  // namespace

const std::uint8_t g_a_popcnt[256] = {
#define KOLTAV_P4(n) popcountOf(n), popcountOf(n + 1), popcountOf(n + 2), popcountOf(n + 3)
#define KOLTAV_P16(n) KOLTAV_P4(n), KOLTAV_P4(n + 4), KOLTAV_P4(n + 8), KOLTAV_P4(n + 12)
#define KOLTAV_P64(n) KOLTAV_P16(n), KOLTAV_P16(n + 16), KOLTAV_P16(n + 32), KOLTAV_P16(n + 48)
    KOLTAV_P64(0), KOLTAV_P64(64), KOLTAV_P64(128), KOLTAV_P64(192)
#undef KOLTAV_P64
#undef KOLTAV_P16
#undef KOLTAV_P4
};

namespace {
// Clips the half-open range [j0, j1) to the blocks within widthBlocks of A block a. For a = 100
// and a width of 10 that leaves 90 to 109. The result may be empty with from beyond to, and the
// callers' loops then do nothing.
inline void diagonalRange(std::int32_t a, std::int32_t j0, std::int32_t j1, std::int32_t widthBlocks,
                          std::int32_t* from, std::int32_t* to) {
    *from = j0;
    *to = j1;
    if (widthBlocks > 0) {
        if (a - widthBlocks > *from) *from = a - widthBlocks;
        if (a + widthBlocks < *to) *to = a + widthBlocks;
    }
}
}  // namespace

void calc_andsum_partial(const std::uint8_t* blocksA, std::int32_t a0, const std::uint8_t* blocksB, std::int32_t j0,
                         std::int32_t j1, std::int32_t widthBlocks, std::int32_t* row) {
    for (std::int32_t i = 0; i < 16; ++i) {
        const std::uint8_t* a = blocksA + 16 * static_cast<std::size_t>(a0 + i);
        std::int32_t from = 0, to = 0;
        diagonalRange(a0 + i, j0, j1, widthBlocks, &from, &to);
        // Shifting the row by 15 - i puts equal lags into one cell: block i = 0 with j = 5 and
        // block i = 1 with j = 6 both add to row[20]. A cell's index is thus the B block that
        // lines up with the group's last A block. The row needs j1 + 15 entries, and the caller
        // clears it because the counts are added.
        std::int32_t* out = row + 15 - i;
        for (std::int32_t j = from; j < to; ++j) {
            const std::uint8_t* b = blocksB + 16 * static_cast<std::size_t>(j);
            std::int32_t bits = 0;
            for (int byte = 0; byte < 16; ++byte) bits += g_a_popcnt[a[byte] & b[byte]];
            out[j] += bits;
        }
    }
}

#if defined(__x86_64__)
// The target attribute enables these instructions for this function alone, so the rest of the
// program does not depend on them.
__attribute__((target("sse4.2,popcnt"))) void calc_andsum_partial_sse(const std::uint8_t* blocksA, std::int32_t a0,
                                                                      const std::uint8_t* blocksB, std::int32_t j0,
                                                                      std::int32_t j1, std::int32_t widthBlocks,
                                                                      std::int32_t* row) {
    for (std::int32_t i = 0; i < 16; ++i) {
        const std::uint8_t* a = blocksA + 16 * static_cast<std::size_t>(a0 + i);
        // Unaligned loads are used, so the blocks need no special alignment.
        __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
        std::int32_t from = 0, to = 0;
        diagonalRange(a0 + i, j0, j1, widthBlocks, &from, &to);
        std::int32_t* out = row + 15 - i;
        for (std::int32_t j = from; j < to; ++j) {
            __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocksB + 16 * static_cast<std::size_t>(j)));
            __m128i both = _mm_and_si128(va, vb);
            // The popcount instruction takes 64 bits, so the 128 common bits are counted in two
            // halves.
            auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(both));
            auto high = static_cast<std::uint64_t>(_mm_extract_epi64(both, 1));
            out[j] += static_cast<std::int32_t>(_mm_popcnt_u64(low) + _mm_popcnt_u64(high));
        }
    }
}
#else
// Keeps the name available on other processors, where it gives the same sums through the table.
void calc_andsum_partial_sse(const std::uint8_t* blocksA, std::int32_t a0, const std::uint8_t* blocksB, std::int32_t j0,
                             std::int32_t j1, std::int32_t widthBlocks, std::int32_t* row) {
    calc_andsum_partial(blocksA, a0, blocksB, j0, j1, widthBlocks, row);
}
#endif
