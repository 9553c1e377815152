// Counts every operator new of this test program, to show that conversion allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "Sarnplus.h"
#include "Signals.h"

namespace {
// The constructor is constexpr, so the counter is ready before any static initializer elsewhere
// can call operator new.
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhaustion here, so a zero-byte request
    // takes one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Forwarding to the scalar form counts an array allocation once.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// These replacements pair malloc with free themselves; GCC sees only the operator names.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

TEST(SarnplusMemory, ConversionAllocatesNothing) {
    const auto input = signals::tones({{130.0, 9000.0}, {391.0, 4000.0}}, 2.0, 48000, 2);
    // 0.125 and 2.0 are the ends of the range the engine accepts.
    for (float speed : {0.125f, 0.5f, 1.0f, 1.5f, 2.0f}) {
        SarnplusHandle* h = SarnplusGetHandle();
        ASSERT_EQ(SarnplusInitialize(h, 512, 2, SARNPLUS_PCM_INT16, 48000), 0);
        // Room for the largest output, 2 * 512 + 2 = 1026 frames of two channels.
        std::vector<std::int16_t> frame(1026 * 2);
        // Read only after the engine and both buffers exist, so that setup stays out of the
        // difference.
        const long before = allocations.load();
        long frames = 0;
        size_t next = 0;
        std::int32_t produced = 0;
        while (next + 512 <= input.size() / 2) {
            // While the engine still holds enough input, n is 0 and the call only produces output;
            // offering 512 frames then would be refused with an error.
            const int n = SarnplusGetInputBufferStatus(h) == 0 ? 512 : 0;
            ASSERT_EQ(SarnplusConvert(h, input.data() + next * 2, n, frame.data(), &produced, speed), 0);
            next += n;
            frames += produced;
        }
        // Checked before SarnplusFinalize, so the difference covers the conversion loop alone.
        EXPECT_EQ(allocations.load() - before, 0) << "speed " << speed;
        EXPECT_GT(frames, 0);
        EXPECT_EQ(SarnplusFinalize(h), SARNPLUS_OK);
    }
}
