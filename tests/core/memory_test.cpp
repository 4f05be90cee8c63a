// AllocateBytes: the limit it enforces, explicit or the system's, and what it
// throws beyond it; a thread's own lower limit. Zeroed bytes under the same
// limits, and large pages asked for without changing a byte; the limits
// checked without allocating.
#include "pixoran/core/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>

#include "pixoran/core/errors.h"

namespace pixoran {
namespace {

class AllocateBytesTest : public ::testing::Test {
  protected:
    void TearDown() override { SetAllocationLimit(0); }
};

TEST_F(AllocateBytesTest, ExplicitLimitGrantsUpToItsSize) {
    SetAllocationLimit(4096);
    EXPECT_EQ(AllocationLimit(), 4096u);
    struct Case {
        size_t size;
        bool granted;
    } cases[] = {
        {0, true}, {1, true}, {4095, true}, {4096, true}, {4097, false}, {SIZE_MAX, false},
    };
    for (const Case& c : cases) {
        if (c.granted) {
            const std::unique_ptr<uint8_t[]> bytes = AllocateBytes(c.size);
            ASSERT_NE(bytes, nullptr) << c.size;
            std::memset(bytes.get(), 0xA5, c.size);  // all of it is ours
        } else {
            EXPECT_THROW(AllocateBytes(c.size), EOutOfMemory) << c.size;
        }
    }
}

// Without an explicit limit, the system's available memory bounds what is
// granted; 0 returns to it after a limit was set.
TEST_F(AllocateBytesTest, SystemLimitWhenNoneIsSet) {
    SetAllocationLimit(100);
    SetAllocationLimit(0);
    const size_t limit = AllocationLimit();
    EXPECT_GT(limit, size_t{1} << 20);
    EXPECT_NE(AllocationLimit(), 100u);
    EXPECT_THROW(AllocateBytes(SIZE_MAX), EOutOfMemory);
    if (limit < SIZE_MAX / 2) {
        EXPECT_THROW(AllocateBytes(2 * limit), EOutOfMemory);
    }
    EXPECT_NE(AllocateBytes(1 << 20), nullptr);
}

// A refusal is the user's "Out of memory", thrown before anything is taken.
TEST_F(AllocateBytesTest, RefusalCarriesTheUsersMessage) {
    SetAllocationLimit(10);
    try {
        AllocateBytes(11);
        FAIL();
    } catch (const PixoranError& e) {
        EXPECT_STREQ(e.what(), "Out of memory");
    }
}

TEST(ThreadAllocationLimitTest, LimitsOnlyItsThreadAndOnlyWhileAlive) {
    {
        ThreadAllocationLimit limit(1000);
        EXPECT_NO_THROW(AllocateBytes(1000));
        EXPECT_THROW(AllocateBytes(1001), EOutOfMemory);
        // Another thread allocates as before.
        bool granted = false;
        std::thread other([&] { granted = AllocateBytes(4096) != nullptr; });
        other.join();
        EXPECT_TRUE(granted);
        {
            // Nested scopes keep the lowest limit, and give back the outer one.
            ThreadAllocationLimit higher(5000);
            EXPECT_THROW(AllocateBytes(1001), EOutOfMemory);
            ThreadAllocationLimit lower(100);
            EXPECT_THROW(AllocateBytes(101), EOutOfMemory);
        }
        EXPECT_NO_THROW(AllocateBytes(1000));
        EXPECT_THROW(AllocateBytes(1001), EOutOfMemory);
    }
    EXPECT_NO_THROW(AllocateBytes(4096));
}

TEST_F(AllocateBytesTest, ZeroedBytesKeepTheLimitsAndAreZero) {
    SetAllocationLimit(1000);
    EXPECT_NO_THROW(AllocateZeroedBytes(1000));
    EXPECT_NO_THROW(AllocateZeroedBytes(0));
    EXPECT_THROW(AllocateZeroedBytes(1001), EOutOfMemory);
    SetAllocationLimit(0);
    {
        ThreadAllocationLimit limit(100);
        EXPECT_THROW(AllocateZeroedBytes(101), EOutOfMemory);
    }
    // Large enough to come from the system and for large pages to be asked for.
    const size_t size = size_t{16} << 20;
    ZeroedBytes bytes = AllocateZeroedBytes(size);
    AdviseLargePages(bytes.get(), size);
    EXPECT_TRUE(std::all_of(bytes.get(), bytes.get() + size, [](uint8_t b) { return b == 0; }));
    bytes[size - 1] = 7;
    EXPECT_EQ(bytes[size - 1], 7);
    AdviseLargePages(nullptr, size);  // nothing to advise: no effect
}

// The check alone refuses what AllocateBytes refuses, by either limit.
TEST_F(AllocateBytesTest, CheckAllocationAppliesBothLimits) {
    SetAllocationLimit(1000);
    EXPECT_NO_THROW(CheckAllocation(1000));
    EXPECT_THROW(CheckAllocation(1001), EOutOfMemory);
    SetAllocationLimit(0);
    EXPECT_THROW(CheckAllocation(SIZE_MAX), EOutOfMemory);
    ThreadAllocationLimit limit(100);
    EXPECT_NO_THROW(CheckAllocation(100));
    EXPECT_THROW(CheckAllocation(101), EOutOfMemory);
}

}  // namespace
}  // namespace pixoran
