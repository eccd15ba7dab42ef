/*
 * Checks a token bucket that normally holds up to three tokens and gains one every 30 seconds,
 * using explicit times so that no test has to wait. Whole intervals since the anchor turn into
 * tokens and move the anchor along, so a part interval is carried over. The purpose of a spend
 * decides how many tokens must be present for it to succeed.
 */
#include "Resolver/Resolution/TokenBucket.hpp"

#include <gtest/gtest.h>

using namespace resolver;

namespace {

const core::Date t = core::dateFromSeconds(1'800'000'000);
core::Date afterT(double seconds)
{
    return core::addSeconds(t, seconds);
}

} // namespace

TEST(TokenBucket, BurstThenRefill)
{
    TokenBucket bucket(t, 3);
    EXPECT_TRUE(bucket.spend(ResolvePurpose::userPick, afterT(0)));
    EXPECT_EQ(bucket.anchor, afterT(0));
    EXPECT_TRUE(bucket.spend(ResolvePurpose::prefetch, afterT(10)));
    EXPECT_TRUE(bucket.spend(ResolvePurpose::userPick, afterT(20)));
    EXPECT_FALSE(bucket.spend(ResolvePurpose::userPick, afterT(25)));
    EXPECT_TRUE(bucket.spend(ResolvePurpose::userPick, afterT(30)));
    EXPECT_EQ(bucket.anchor, afterT(30));
    EXPECT_EQ(bucket.tokens, 0);
    EXPECT_EQ(bucket.available(afterT(95)), 2);
    // The anchor is at 30, so 65 seconds give two tokens and move it to 90; the 5 seconds left
    // over count towards the token due at 120.
    bucket.refill(afterT(95));
    EXPECT_EQ(bucket.anchor, afterT(90));
    EXPECT_EQ(bucket.nextRefill(afterT(95)), afterT(120));
}

TEST(TokenBucket, EdgeCases)
{
    TokenBucket two(t, 2);
    // A hover takes one token but needs two present, so the last one stays available for a user
    // pick.
    EXPECT_TRUE(two.spend(ResolvePurpose::hover, t));
    EXPECT_FALSE(two.spend(ResolvePurpose::hover, t));
    EXPECT_TRUE(two.spend(ResolvePurpose::userPick, t));
    EXPECT_EQ(two.tokens, 0);

    TokenBucket one(afterT(-125), 1);
    // 125 seconds are worth four tokens; the count stops at three, yet the anchor moves the full
    // 120 seconds. Spending from a full bucket then restarts the interval at the spend time.
    one.refill(t);
    EXPECT_EQ(one.tokens, 3);
    EXPECT_EQ(one.anchor, afterT(-5));
    EXPECT_TRUE(one.spend(ResolvePurpose::userPick, t));
    EXPECT_EQ(one.anchor, t);

    EXPECT_EQ(TokenBucket(t, 0).available(afterT(59.9)), 1);
    EXPECT_EQ(TokenBucket(t, 0).available(afterT(29.9)), 0);
    EXPECT_EQ(TokenBucket(afterT(100), 1).available(t), 1); // the clock went back
    EXPECT_EQ(TokenBucket(t, -2).tokens, 0);
    EXPECT_EQ(TokenBucket(t, 7).tokens, 3);
    EXPECT_EQ(TokenBucket(afterT(-1e12), 0).available(t), 3);

    // Unlike the constructor, stored keeps a count above three. The anchor holds still while the
    // bucket stays that full, and is t once the count has dropped to 2.
    auto many = TokenBucket::stored(5, afterT(-100));
    EXPECT_FALSE(many.nextRefill(t));
    EXPECT_TRUE(many.spend(ResolvePurpose::userPick, t));
    EXPECT_EQ(many.anchor, afterT(-100));
    EXPECT_TRUE(many.spend(ResolvePurpose::userPick, t));
    EXPECT_TRUE(many.spend(ResolvePurpose::userPick, t));
    EXPECT_EQ(many.anchor, t);
    EXPECT_FALSE(TokenBucket(t, 3).nextRefill(t));
    EXPECT_FALSE(TokenBucket(t, 2).nextRefill(afterT(30)));

    // A quarter second is exact in binary, so the round trip can be compared for equality.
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
