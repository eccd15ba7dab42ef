/*
 * Checks that successive clock readings never decrease and that a sleep of 2 ms shows up as at
 * least 2,000,000 ns.
 */
#include "Core/Monotonic.hpp"

#include <gtest/gtest.h>

#include <thread>

TEST(Monotonic, NeverGoesBackAndAdvancesWithTime)
{
    std::uint64_t previous = core::monotonicNanos();
    for (int i = 0; i < 10000; ++i) {
        const std::uint64_t now = core::monotonicNanos();
        // Equal readings are allowed.
        ASSERT_GE(now, previous);
        previous = now;
    }
    const std::uint64_t before = core::monotonicNanos();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GE(core::monotonicNanos() - before, 2'000'000u);
}
