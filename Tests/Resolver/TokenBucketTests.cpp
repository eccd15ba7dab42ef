/*
 * Checks a token bucket that limits how often resolves may run. It gains a token every 30 seconds
 * up to three, and the anchor is the moment from which the running interval is counted. Times are
 * passed in by the caller, so nothing here waits.
 */
#include "Resolver/TokenBucket.hpp"

#include <gtest/gtest.h>

using namespace resolver;

namespace {

const core::Date t = core::dateFromSeconds(1'800'000'000);
core::Date at(double seconds)
{
    return core::addSeconds(t, seconds);
}

} // namespace

TEST(TokenBucket, BurstThenRefill)
{
    TokenBucket bucket(t, 3);
    EXPECT_TRUE(bucket.spend(ResolvePurpose::userPick, at(0)));
    // Spending from a full bucket restarts the interval at that moment.
    EXPECT_EQ(bucket.anchor, at(0));
    EXPECT_TRUE(bucket.spend(ResolvePurpose::prefetch, at(10)));
    EXPECT_TRUE(bucket.spend(ResolvePurpose::userPick, at(20)));
    EXPECT_FALSE(bucket.spend(ResolvePurpose::userPick, at(25)));
    EXPECT_TRUE(bucket.spend(ResolvePurpose::userPick, at(30)));
    EXPECT_EQ(bucket.anchor, at(30));
    EXPECT_EQ(bucket.tokens, 0);
    // 65 seconds after the anchor make two whole intervals. available() only calculates; the
    // bucket stays as it was until refill().
    EXPECT_EQ(bucket.available(at(95)), 2);
    bucket.refill(at(95));
    // The anchor advances by whole intervals, 30 + 60 = 90, so the 5 seconds left over still count
    // towards the next token at 120.
    EXPECT_EQ(bucket.anchor, at(90));
    EXPECT_EQ(bucket.nextRefill(at(95)), at(120));
}

TEST(TokenBucket, EdgeCases)
{
    TokenBucket two(t, 2);
    EXPECT_TRUE(two.spend(ResolvePurpose::hover, t));
    // Hover needs two tokens in the bucket, which keeps the last one for a user's pick.
    EXPECT_FALSE(two.spend(ResolvePurpose::hover, t));
    EXPECT_TRUE(two.spend(ResolvePurpose::userPick, t));
    EXPECT_EQ(two.tokens, 0);

    TokenBucket one(at(-125), 1);
    one.refill(t);
    // 125 seconds are four whole intervals, and 1 + 4 is capped at three. The anchor moves by 120
    // seconds.
    EXPECT_EQ(one.tokens, 3);
    EXPECT_EQ(one.anchor, at(-5));
    EXPECT_TRUE(one.spend(ResolvePurpose::userPick, t));
    EXPECT_EQ(one.anchor, t);

    EXPECT_EQ(TokenBucket(t, 0).available(at(59.9)), 1);
    EXPECT_EQ(TokenBucket(t, 0).available(at(29.9)), 0);
    EXPECT_EQ(TokenBucket(at(100), 1).available(t), 1); // the clock went back
    // The constructor clamps its count to 0 through 3.
    EXPECT_EQ(TokenBucket(t, -2).tokens, 0);
    EXPECT_EQ(TokenBucket(t, 7).tokens, 3);
    EXPECT_EQ(TokenBucket(at(-1e12), 0).available(t), 3);

    // stored() keeps a count above the cap. The anchor stays put while spending leaves three or
    // more, and moves to now once the third spend leaves two.
    auto many = TokenBucket::stored(5, at(-100));
    EXPECT_FALSE(many.nextRefill(t));
    EXPECT_TRUE(many.spend(ResolvePurpose::userPick, t));
    EXPECT_EQ(many.anchor, at(-100));
    EXPECT_TRUE(many.spend(ResolvePurpose::userPick, t));
    EXPECT_TRUE(many.spend(ResolvePurpose::userPick, t));
    EXPECT_EQ(many.anchor, t);
    EXPECT_FALSE(TokenBucket(t, 3).nextRefill(t));
    // Two tokens plus one interval fill the bucket, so no refill is due.
    EXPECT_FALSE(TokenBucket(t, 2).nextRefill(at(30)));

    // A quarter second is exact in binary, so a round trip that lost fractions would show.
    const auto bucket = TokenBucket::stored(2, core::dateFromSeconds(1'800'000'000.25));
    EXPECT_EQ(TokenBucket::decode(bucket.encode()), bucket);
    EXPECT_FALSE(TokenBucket::decode({{"tokens", 1}}));
}

TEST(ResolvePurpose, PriorityAndText)
{
    EXPECT_EQ(priority(ResolvePurpose::userPick), ResolvePriority::user);
    EXPECT_EQ(priority(ResolvePurpose::retry), ResolvePriority::user);
    EXPECT_EQ(priority(ResolvePurpose::hover), ResolvePriority::background);
    EXPECT_EQ(TokenBucket::minimum(ResolvePurpose::hover), 2);
    EXPECT_EQ(TokenBucket::minimum(ResolvePurpose::canary), 1);
    for (const auto p : allResolvePurposes)
        EXPECT_EQ(resolvePurposeFromString(toString(p)), p);
    EXPECT_FALSE(resolvePurposeFromString("pick"));
}
