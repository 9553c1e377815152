// The driver layer's own pieces: return codes a host program compares against, memory descriptors and
// the service life with its exclusive open.
#include <unistd.h>

#include "DriverFixture.h"
#include "IOService.h"

namespace {

// The cast to an unsigned 32-bit value compares bit patterns, so 0xe00002bc matches whether or not
// IOReturn is a signed type.
TEST(IOReturn, ValuesAndNamesAreThePlatformsOwn) {
    struct Case {
        IOReturn code;
        std::uint32_t value;
        const char* name;
    };
    for (Case c :
         {Case{kIOReturnSuccess, 0, "kIOReturnSuccess"}, Case{kIOReturnInvalid, 0xe0000001, "kIOReturnInvalid"},
          Case{kIOReturnError, 0xe00002bc, "kIOReturnError"},
          Case{kIOReturnBadArgument, 0xe00002c2, "kIOReturnBadArgument"},
          Case{kIOReturnExclusiveAccess, 0xe00002c5, "kIOReturnExclusiveAccess"},
          Case{kIOReturnUnsupported, 0xe00002c7, "kIOReturnUnsupported"},
          Case{kIOReturnVMError, 0xe00002c8, "kIOReturnVMError"},
          Case{kIOReturnNotOpen, 0xe00002cd, "kIOReturnNotOpen"},
          Case{kIOReturnNotReady, 0xe00002d8, "kIOReturnNotReady"},
          Case{kIOReturnNotAttached, 0xe00002d9, "kIOReturnNotAttached"},
          Case{kIOReturnNotFound, 0xe00002f0, "kIOReturnNotFound"}}) {
        EXPECT_EQ(static_cast<std::uint32_t>(c.code), c.value) << c.name;
        EXPECT_STREQ(IOReturnName(c.code), c.name);
    }
    // 0x12345 is in no row above. The lookup still has to hand back a printable string, not null.
    EXPECT_STREQ(IOReturnName(0x12345), "kIOReturnUnknown");
}

// A descriptor over the program's own buffer can be read and written without prepare, unlike the
// task range in the next test.
TEST(IOMemoryDescriptor, OwnBufferIsBoundedAndPrepareNests) {
    Bytes buffer(8, 0);
    EXPECT_EQ(IOMemoryDescriptor::withAddress(nullptr, 8, kIODirectionInOut), nullptr);
    auto md = IOMemoryDescriptor::withAddress(buffer.data(), buffer.size(), kIODirectionInOut);
    ASSERT_TRUE(md);
    const std::uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Offset 5 in an 8-byte buffer leaves 3 bytes, so the return value is the count really copied,
    // not the 10 asked for. Callers have to compare it with their request.
    EXPECT_EQ(md->writeBytes(5, ten, 10), 3u);  // cut at the end
    EXPECT_EQ(md->writeBytes(8, ten, 1), 0u);
    EXPECT_EQ(buffer, (Bytes{0, 0, 0, 0, 0, 1, 2, 3}));
    std::uint8_t out[4] = {};
    // 8 - 6 leaves 2 bytes, the values 2 and 3, which puts 3 in out[1].
    EXPECT_EQ(md->readBytes(6, out, 4), 2u);
    EXPECT_EQ(out[1], 3);
    EXPECT_EQ(md->complete(), kIOReturnNotReady);  // nothing to complete
    // Prepares are counted: two of them take the count to 2, the first complete leaves 1 and the
    // descriptor still prepared, and the second ends it.
    EXPECT_EQ(md->prepare(), kIOReturnSuccess);
    EXPECT_EQ(md->prepare(), kIOReturnSuccess);
    EXPECT_EQ(md->complete(), kIOReturnSuccess);
    EXPECT_TRUE(md->isPrepared());
    EXPECT_EQ(md->complete(), kIOReturnSuccess);
    EXPECT_FALSE(md->isPrepared());
}

TEST(IOMemoryDescriptor, TaskRangeCopiesInAtPrepareAndBackAtComplete) {
    Bytes caller(32);
    for (int i = 0; i < 32; ++i) caller[i] = static_cast<std::uint8_t>(i);
    // The address travels as a plain integer together with a process id. Passing the test's own id
    // lets it watch both sides of the copy.
    auto md = IOMemoryDescriptor::withAddressRange(reinterpret_cast<std::uintptr_t>(caller.data()), caller.size(),
                                                   kIODirectionInOut, getpid());
    ASSERT_TRUE(md);
    std::uint8_t b = 0xff;
    EXPECT_EQ(md->writeBytes(0, &b, 1), 0u);  // not prepared: no access at all
    ASSERT_EQ(md->prepare(), kIOReturnSuccess);
    std::uint8_t got[4] = {};
    // Offset 28 plus 4 bytes ends exactly at 32, so nothing is cut and got[3] is caller[31].
    EXPECT_EQ(md->readBytes(28, got, 4), 4u);
    EXPECT_EQ(got[3], 31);
    EXPECT_EQ(md->writeBytes(0, &b, 1), 1u);
    EXPECT_EQ(caller[0], 0);  // the caller's memory changes only at complete
    ASSERT_EQ(md->complete(), kIOReturnSuccess);
    EXPECT_EQ(caller[0], 0xff);

    // A descriptor for data going out never writes the caller's memory back.
    auto out = IOMemoryDescriptor::withAddressRange(reinterpret_cast<std::uintptr_t>(caller.data()), caller.size(),
                                                    kIODirectionOut, getpid());
    ASSERT_EQ(out->prepare(), kIOReturnSuccess);
    std::uint8_t z = 0;
    // This changes the descriptor's copy only. caller[1] still has the 1 from the first loop after
    // complete, because the direction is out.
    out->writeBytes(1, &z, 1);
    ASSERT_EQ(out->complete(), kIOReturnSuccess);
    EXPECT_EQ(caller[1], 1);

    // The start is 5 below 2^64, so 16 bytes would wrap round to 11. Such a range is refused at
    // creation, while an unreachable process shows only at prepare.
    EXPECT_EQ(IOMemoryDescriptor::withAddressRange(~std::uint64_t{0} - 4, 16, kIODirectionInOut, getpid()), nullptr);
    // Another process's memory is out of reach (no such process here).
    auto gone = IOMemoryDescriptor::withAddressRange(reinterpret_cast<std::uintptr_t>(caller.data()), 4,
                                                     kIODirectionInOut, 0x7ffffff0);
    EXPECT_EQ(gone->prepare(), kIOReturnVMError);
}

TEST(IOService, LifeAndExclusiveOpen) {
    // Both overrides count and then pass the call on to IOService, so the base behaviour under
    // test stays in place.
    struct Counting : IOService {
        int willTerminateCalls = 0, stopCalls = 0;
        bool willTerminate(IOService* p) override {
            ++willTerminateCalls;
            return IOService::willTerminate(p);
        }
        void stop(IOService* p) override {
            ++stopCalls;
            IOService::stop(p);
        }
    };
    IOService provider, a, b;
    Counting s;
    ASSERT_TRUE(s.start(&provider));
    EXPECT_EQ(s.getProvider(), &provider);
    EXPECT_FALSE(s.open(nullptr));
    EXPECT_TRUE(s.open(&a));
    EXPECT_TRUE(s.open(&a));  // the holder may open again
    EXPECT_FALSE(s.open(&b));
    s.close(&b);  // not the holder: no effect
    EXPECT_TRUE(s.isOpen(&a));
    // One close undoes both opens of the same holder; opens do not nest the way prepares do.
    s.close(&a);
    EXPECT_FALSE(s.isOpen());
    EXPECT_TRUE(s.terminate());
    // The second terminate reports false and must not run the callbacks again, which is why both
    // counts below stay at 1.
    EXPECT_FALSE(s.terminate());
    EXPECT_EQ(s.willTerminateCalls, 1);
    EXPECT_EQ(s.stopCalls, 1);
    EXPECT_TRUE(s.isInactive());
    // Nobody holds the service by now, so this refusal comes from its being inactive.
    EXPECT_FALSE(s.open(&a));
}

}  // namespace
