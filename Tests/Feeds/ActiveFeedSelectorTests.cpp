/*
 * Checks how one feed is chosen from a bundled feed and a list of candidates, along with the
 * values that choice rests on: origin texts, rejection reasons and dotted version numbers. The
 * tables build their feeds with feed() and verified() and pass in one fixed instant, so no result
 * depends on the clock. RejectionTable settles whether a single candidate is refused and on which
 * ground; SelectionTable then shows that refused candidates are passed over and the bundled feed
 * is the fallback. The last test covers the warnings a loaded feed reports.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Core/Iso8601.hpp"
#include "Feeds/ActiveFeedSelector.hpp"
#include "Feeds/AppVersion.hpp"

using namespace feeds;

namespace {

// Expiry is judged against this instant, which the tests hand over as an argument, so cases one
// second either side of it are exact.
const core::Date now = *core::Iso8601::parse("2026-03-01T12:00:00Z");

LoadedFeed feed(std::int64_t revision, FeedOrigin origin = FeedOrigin::cached, std::optional<core::Date> expiresAt = {},
                std::optional<std::string> minAppVersion = {})
{
    LoadedFeed loaded;
    loaded.document.revision = revision;
    loaded.document.expiresAt = expiresAt;
    loaded.document.engine.minAppVersion = minAppVersion;
    loaded.origin = origin;
    loaded.url = "file:///feed/r" + std::to_string(revision) + "/" + std::string(toString(origin));
    return loaded;
}

// The flag set here is the signature result that the selector reads. The feed is taken by value,
// so moving it leaves a caller's named feed, such as cached11, intact for later rows.
FeedCandidate verified(LoadedFeed loaded)
{
    return {std::move(loaded), true};
}

} // namespace

TEST(FeedOrigin, RawTexts)
{
    // Each std::pair deduces const char* for its text, so the three pairs share one type although
    // the literals differ in length; the braced list needs that.
    for (auto [origin, text] : {std::pair{FeedOrigin::bundled, "bundled"}, std::pair{FeedOrigin::cached, "cached"},
                                std::pair{FeedOrigin::fetched, "fetched"}}) {
        EXPECT_EQ(toString(origin), text);
        EXPECT_EQ(fromString(text), origin);
    }
    // Matching is case-sensitive, and an unknown text gives an empty result instead of a default
    // origin.
    EXPECT_EQ(fromString("Bundled"), std::nullopt);
}

TEST(FeedRejection, ReasonsAndDescriptions)
{
    struct Case {
        FeedRejection rejection;
        std::string reason;
        std::string description;
    };
    const std::vector<Case> cases{
        {FeedRejection::invalid("not valid JSON"), "invalid", "invalid document: not valid JSON"},
        {FeedRejection::rollback(3, 12), "rollback", "revision 3 is below the cached revision 12"},
        {FeedRejection::expired(now), "expired", "expired at 2026-03-01T12:00:00Z"},
        {FeedRejection::minAppVersion("0.1.1"), "minAppVersion", "needs app version 0.1.1"},
        {FeedRejection::signature(), "signature", "signature does not verify against a trusted key"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.rejection.reason(), c.reason);
        EXPECT_EQ(c.rejection.description(), c.description);
    }
    // Equality covers the kind and its values: a different cached revision makes two rollbacks
    // unequal, and the same text "a" under two kinds does too.
    EXPECT_EQ(FeedRejection::rollback(3, 12), FeedRejection::rollback(3, 12));
    EXPECT_NE(FeedRejection::rollback(3, 12), FeedRejection::rollback(3, 11));
    EXPECT_NE(FeedRejection::invalid("a"), FeedRejection::minAppVersion("a"));
}

TEST(ActiveFeedSelector, RejectionTable)
{
    const auto past = core::addSeconds(now, -1);
    const auto later = core::addSeconds(now, 1);
    struct Case {
        const char* name;
        FeedCandidate candidate;
        std::optional<std::int64_t> minimum;
        std::optional<FeedRejection> expected;
    };
    // Rows with two faults fix the order of the checks: signature before expiry, rollback before
    // expiry, expiry before version. The limits differ in kind: revision 5 meets a minimum of 5,
    // while an expiry equal to now already counts as expired. A bundled origin is refused as
    // unsigned even with the verified flag set.
    const std::vector<Case> cases{
        {"acceptable", verified(feed(5)), std::nullopt, std::nullopt},
        {"unsigned", {feed(5), false}, std::nullopt, FeedRejection::signature()},
        {"verified but bundled", verified(feed(5, FeedOrigin::bundled)), std::nullopt, FeedRejection::signature()},
        {"unsigned and expired", {feed(5, FeedOrigin::fetched, past), false}, std::nullopt, FeedRejection::signature()},
        {"below minimum and expired", verified(feed(4, FeedOrigin::fetched, past)), 5, FeedRejection::rollback(4, 5)},
        {"equal to minimum", verified(feed(5)), 5, std::nullopt},
        {"old revision without minimum", verified(feed(1)), std::nullopt, std::nullopt},
        {"expires now", verified(feed(5, FeedOrigin::cached, now)), std::nullopt, FeedRejection::expired(now)},
        {"expires a second later", verified(feed(5, FeedOrigin::cached, later)), std::nullopt, std::nullopt},
        {"dev version meets 0.1", verified(feed(5, FeedOrigin::cached, {}, "0.1")), std::nullopt, std::nullopt},
        {"dev version below 0.1.1", verified(feed(5, FeedOrigin::cached, {}, "0.1.1")), std::nullopt,
         FeedRejection::minAppVersion("0.1.1")},
        {"expired before version", verified(feed(5, FeedOrigin::cached, past, "9")), std::nullopt,
         FeedRejection::expired(past)},
    };
    for (const auto& c : cases) {
        // The running version "0.1.0-dev" reads as 0, 1, 0, so it satisfies "0.1" but falls short
        // of "0.1.1".
        auto got = ActiveFeedSelector::rejection(c.candidate, "0.1.0-dev", now, c.minimum);
        EXPECT_EQ(got, c.expected) << c.name << ": " << (got ? got->description() : "none");
    }
    auto refused =
        ActiveFeedSelector::rejection(verified(feed(5, FeedOrigin::cached, {}, "0.1.1")), "0.1.0-dev", now, {});
    EXPECT_EQ(refused->description(), "needs app version 0.1.1");
    // A running version that begins with a letter compares as 0.
    EXPECT_EQ(ActiveFeedSelector::rejection(verified(feed(5, FeedOrigin::cached, {}, "0.0.1")), "v1.0", now, {}),
              FeedRejection::minAppVersion("0.0.1"));
}

TEST(ActiveFeedSelector, SelectionTable)
{
    // This feed expired 100 seconds ago and asks for version 99, so it would fail as a candidate.
    // The rows that expect it back show that the fallback is not held to those checks.
    const auto bundled = feed(10, FeedOrigin::bundled, core::addSeconds(now, -100), "99");
    struct Case {
        const char* name;
        std::vector<FeedCandidate> candidates;
        std::optional<std::int64_t> minimum;
        std::string expectedURL;
    };
    const auto cached11 = feed(11, FeedOrigin::cached);
    const auto fetched11 = feed(11, FeedOrigin::fetched);
    const auto fetched12 = feed(12, FeedOrigin::fetched);
    // A candidate has to exceed the bundled revision 10, so another 10 loses and 11 wins. Between
    // two feeds at 11 the earlier in the list is kept. In the last row revision 13 expires exactly
    // now and 12 is unsigned, which leaves the bundled feed.
    const std::vector<Case> cases{
        {"no candidates: expired shipped feed", {}, std::nullopt, bundled.url},
        {"same revision loses", {verified(feed(10))}, std::nullopt, bundled.url},
        {"one higher wins", {verified(cached11)}, std::nullopt, cached11.url},
        {"tie goes to the earlier", {verified(cached11), verified(fetched11)}, std::nullopt, cached11.url},
        {"highest wins", {verified(cached11), verified(fetched12)}, std::nullopt, fetched12.url},
        {"unsigned skipped", {{fetched12, false}, verified(cached11)}, std::nullopt, cached11.url},
        {"rollback skipped", {verified(cached11)}, 12, bundled.url},
        {"all refused", {{fetched12, false}, verified(feed(13, FeedOrigin::cached, now))}, std::nullopt, bundled.url},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActiveFeedSelector::select(bundled, c.candidates, "0.1.0-dev", now, c.minimum).url, c.expectedURL)
            << c.name;
    EXPECT_EQ(ActiveFeedSelector::select(bundled, {}, "0.1.0-dev", now, {}), bundled);
}

TEST(AppVersion, Components)
{
    using V = std::vector<std::int64_t>;
    // Reading stops at the first character that is neither an ASCII digit nor a dot, and empty
    // pieces between dots are dropped.
    EXPECT_EQ(AppVersion::components("0.1.0-dev"), (V{0, 1, 0}));
    EXPECT_EQ(AppVersion::components("..1..2."), (V{1, 2}));
    EXPECT_EQ(AppVersion::components("v1.2"), V{});
    EXPECT_EQ(AppVersion::components(""), V{});
    // The middle number does not fit in 64 bits; it becomes 0 and keeps its place, so the 3 after
    // it is still the third component.
    EXPECT_EQ(AppVersion::components("1.99999999999999999999.3"), (V{1, 0, 3}));
    EXPECT_EQ(AppVersion::components("2.\xd9\xa3"), (V{2})); // an Arabic-Indic digit ends the run
}

TEST(AppVersion, Compare)
{
    struct Case {
        const char* a;
        const char* b;
        std::strong_ordering expected;
    };
    // Components compare as numbers, so 1.10 is above 1.9 because 10 > 9, and missing ones count
    // as 0. "beta" has no components at all, which makes it equal to "0" and less than "0.0.1".
    const std::vector<Case> cases{
        {"0.1.0-dev", "0.1", std::strong_ordering::equal}, {"1.10", "1.9", std::strong_ordering::greater},
        {"1.2", "1.2.0", std::strong_ordering::equal},     {"0.1.0-dev", "0.1.1", std::strong_ordering::less},
        {"beta", "0", std::strong_ordering::equal},        {"beta", "0.0.1", std::strong_ordering::less},
        {"2", "10", std::strong_ordering::less},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(AppVersion::compare(c.a, c.b) == c.expected) << c.a << " vs " << c.b;
}

TEST(LoadedFeed, WarningsInOrder)
{
    LoadedFeed loaded = feed(1);
    // Coverage is filled before the dropped item, yet the dropped item is expected first, so the
    // order comes from warnings() and not from the order of insertion.
    loaded.coverage.push_back({*catalog::GenreID::fromRawValue("jazz"),
                               {catalog::CoverageViolation::Shortfall::tooFewRadioBroadcasters, 1, 2}});
    loaded.dropped.push_back({catalog::DroppedItem::Section::stream, 4, std::string("radio:x"), "bad"});
    auto warnings = loaded.warnings();
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], loaded.dropped[0].description());
    EXPECT_EQ(warnings[1], "jazz: 1 radio broadcasters, needs 2");
}
