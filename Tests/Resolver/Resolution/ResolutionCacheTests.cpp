/*
 * Checks how long a resolved stream may be reused, which entries a network change drops, and when
 * a stream is ready to play. The current time is passed into each call that needs it, so the tests
 * step through expiry from one fixed instant without waiting.
 */
#include "Resolver/Resolution/ResolutionCache.hpp"

#include <gtest/gtest.h>

using namespace resolver;
using catalog::SourceKind;

namespace {

// The same instant twice: as a date for the cache's parameters and as seconds for the fields of a
// stream.
const core::Date cacheNow = core::dateFromSeconds(1'800'000'000);
const double nowSeconds = 1'800'000'000;

ResolvedStream stream(SourceKind source, std::optional<double> expiresAt, std::optional<double> availableAt = {})
{
    ResolvedStream s;
    s.source = source;
    s.url = "https://r.googlevideo.com/a";
    s.resolvedAt = nowSeconds;
    s.expiresAt = expiresAt;
    s.availableAt = availableAt;
    return s;
}

catalog::StreamID id(const char* raw)
{
    return *catalog::StreamID::fromRawValue(raw);
}

} // namespace

TEST(ResolutionCache, Validity)
{
    ResolutionCache cache;
    // An entry stops being valid 900 s before its stream expires. At +900 nothing is left and the
    // insert is refused; at +901 one second is left, so a lookup finds it after 0.5 s and no
    // longer after 1 s.
    EXPECT_FALSE(cache.insert(stream(SourceKind::youtube, nowSeconds + 900), id("yt:aaaaaaaaaaa"), cacheNow));
    EXPECT_TRUE(cache.insert(stream(SourceKind::youtube, nowSeconds + 901), id("yt:aaaaaaaaaaa"), cacheNow));
    EXPECT_TRUE(cache.lookup(id("yt:aaaaaaaaaaa"), core::addSeconds(cacheNow, 0.5)));
    EXPECT_FALSE(cache.lookup(id("yt:aaaaaaaaaaa"), core::addSeconds(cacheNow, 1)));
    // A lookup that misses does not remove the expired entry; `prune` does.
    EXPECT_EQ(cache.count(), 1u);
    cache.prune(core::addSeconds(cacheNow, 1));
    EXPECT_EQ(cache.count(), 0u);

    // Without an expiry time the entry lasts an hour from `resolvedAt`.
    EXPECT_EQ(ResolutionCache::validUntil(stream(SourceKind::soundcloud, std::nullopt)),
              core::addSeconds(cacheNow, 3600));
    EXPECT_EQ(ResolutionCache::validUntil(stream(SourceKind::youtube, nowSeconds + 20000)),
              core::addSeconds(cacheNow, 20000 - 900));

    EXPECT_TRUE(cache.insert(stream(SourceKind::soundcloud, std::nullopt), id("sc:a/b"), cacheNow));
    // A refused insert also drops what was stored under the same ID, so the older stream is not
    // served in its place.
    EXPECT_FALSE(cache.insert(stream(SourceKind::radio, std::nullopt), id("sc:a/b"), cacheNow));
    EXPECT_EQ(cache.count(), 0u);
}

TEST(ResolutionCache, NetworkPathAndReadiness)
{
    ResolutionCache cache;
    cache.insert(stream(SourceKind::youtubeLive, std::nullopt), id("ytl:@zed"), cacheNow);
    cache.insert(stream(SourceKind::youtube, std::nullopt, nowSeconds + 2), id("yt:aaaaaaaaaaa"), cacheNow);
    cache.insert(stream(SourceKind::soundcloud, std::nullopt, nowSeconds + 60), id("sc:a/b"), cacheNow);
    cache.insert(stream(SourceKind::mixcloud, std::nullopt), id("mc:a/b"), cacheNow);
    EXPECT_EQ(cache.validIDs(cacheNow).size(), 4u);
    // A stream available in 2 s counts as ready, one available in 60 s does not, though both are
    // valid.
    EXPECT_EQ(cache.readyIDs(cacheNow),
              (std::set<catalog::StreamID>{id("ytl:@zed"), id("yt:aaaaaaaaaaa"), id("mc:a/b")}));
    // Only the two YouTube kinds are dropped, and they come back in an order other than that of
    // insertion. A second call finds nothing more to drop.
    EXPECT_EQ(cache.networkPathChanged(), (std::vector<catalog::StreamID>{id("yt:aaaaaaaaaaa"), id("ytl:@zed")}));
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_TRUE(cache.networkPathChanged().empty());
    EXPECT_EQ(cache.count(), 2u);
}

TEST(Availability, Table)
{
    const auto of = [](std::optional<double> ahead) {
        return Availability::of(
            stream(SourceKind::youtube, std::nullopt, ahead ? std::optional(nowSeconds + *ahead) : std::nullopt),
            cacheNow);
    };
    EXPECT_EQ(of(std::nullopt), (Availability{Availability::Kind::now, 0}));
    EXPECT_EQ(of(2.5), (Availability{Availability::Kind::wait, 2.5}));
    // Exactly 3 s is still a wait; anything beyond is deferred. A time already past counts as now,
    // with 0 to wait instead of a negative number.
    EXPECT_EQ(of(3), (Availability{Availability::Kind::wait, 3}));
    EXPECT_EQ(of(3.5), (Availability{Availability::Kind::deferred, 3.5}));
    EXPECT_EQ(of(-10), (Availability{Availability::Kind::now, 0}));
}
