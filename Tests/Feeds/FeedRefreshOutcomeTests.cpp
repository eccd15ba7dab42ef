/*
 * Checks when the next feed refresh is due and how the result of a refresh is presented. The
 * schedule is computed from the last success and the last failure, and outcomes are turned into a
 * name, a readable sentence and a JSON object for metrics. Remote errors and rejections are
 * wrapped inside an outcome, so their own texts reappear in its description.
 */
#include <gtest/gtest.h>

#include "Core/Iso8601.hpp"
#include "Feeds/FeedRefreshOutcome.hpp"
#include "Feeds/FeedSchedule.hpp"
#include "Feeds/FeedServiceConfiguration.hpp"
#include "Feeds/FeedsModule.hpp"

using namespace feeds;

TEST(FeedSchedule, NextTable)
{
    const auto schedule = FeedSchedule::production();
    // The values are seconds: 43200 is 12 hours after a success, 3600 is one hour after a failure.
    EXPECT_EQ(schedule, (FeedSchedule{43200, 3600}));
    const auto now = *core::Iso8601::parse("2026-05-05T10:00:00Z");
    const auto s = *core::Iso8601::parse("2026-05-05T08:00:00Z");
    const auto t = *core::Iso8601::parse("2026-05-05T09:00:00Z");
    using D = std::optional<core::Date>;
    struct Case {
        const char* name;
        D success;
        D failure;
        core::Date expected;
    };
    // The later of the two events decides which interval applies. A success at 08:00 and a failure
    // at 09:00 give 10:00; with the times swapped the result is 21:00. At the same instant the
    // failure wins, so the shorter wait is used. With neither event the refresh is due at once.
    const std::vector<Case> cases{
        {"neither", {}, {}, now},
        {"only success", s, {}, core::addSeconds(s, 43200)},
        {"only failure", {}, t, core::addSeconds(t, 3600)},
        {"failure after success", s, t, core::addSeconds(t, 3600)},
        {"success after failure", t, s, core::addSeconds(t, 43200)},
        {"same instant counts as failure", t, t, core::addSeconds(t, 3600)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(schedule.next(c.success, c.failure, now), c.expected) << c.name;
}

TEST(FeedRefreshOutcome, NamesDescriptionsAndMetrics)
{
    struct Case {
        FeedRefreshOutcome outcome;
        std::string name;
        std::string description;
        nlohmann::json metrics;
    };
    // A rejected feed still has status 200, because the response arrived and only its content was
    // refused. Where no HTTP status exists, as for a timeout or a disabled refresh, the field is 0
    // and not left out. Rejected and disabled outcomes explain themselves under "reason", failed
    // ones under "error".
    const std::vector<Case> cases{
        {FeedRefreshOutcome::updated(7), "updated", "updated to r7", {{"outcome", "updated"}, {"status", 200}}},
        {FeedRefreshOutcome::rejected(FeedRejection::rollback(3, 4)),
         "rejected",
         "rejected: revision 3 is below the cached revision 4",
         {{"outcome", "rejected"}, {"status", 200}, {"reason", "rollback"}}},
        {FeedRefreshOutcome::failed(RemoteFeedError::httpStatus(404, "https://h/feed.json")),
         "failed",
         "failed: HTTP 404 from https://h/feed.json",
         {{"outcome", "failed"}, {"status", 404}, {"error", "HTTP 404 from https://h/feed.json"}}},
        {FeedRefreshOutcome::failed(RemoteFeedError::timedOut()),
         "failed",
         "failed: timed out",
         {{"outcome", "failed"}, {"status", 0}, {"error", "timed out"}}},
        {FeedRefreshOutcome::disabled("no feed URL"),
         "disabled",
         "disabled: no feed URL",
         {{"outcome", "disabled"}, {"status", 0}, {"reason", "no feed URL"}}},
        {FeedRefreshOutcome::notModified(),
         "notModified",
         "not modified (304)",
         {{"outcome", "notModified"}, {"status", 304}}},
        {FeedRefreshOutcome::timedOut(),
         "timedOut",
         "timed out (still fetching in the background)",
         {{"outcome", "timedOut"}, {"status", 0}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.outcome.name(), c.name);
        EXPECT_EQ(c.outcome.description(), c.description);
        // The whole object is compared, so an extra metrics key fails as surely as a missing one.
        EXPECT_EQ(c.outcome.metricFields(), c.metrics) << c.name;
    }
    // Two failures are equal only if the errors they carry are equal, text included.
    EXPECT_EQ(FeedRefreshOutcome::failed(RemoteFeedError::transport("a")),
              FeedRefreshOutcome::failed(RemoteFeedError::transport("a")));
    EXPECT_NE(FeedRefreshOutcome::failed(RemoteFeedError::transport("a")),
              FeedRefreshOutcome::failed(RemoteFeedError::transport("b")));
    EXPECT_NE(FeedRefreshOutcome::notModified(), FeedRefreshOutcome::timedOut());
}

TEST(RemoteFeedError, Descriptions)
{
    EXPECT_EQ(RemoteFeedError::insecureURL("http://x/feed.json").description(),
              "refused URL http://x/feed.json (HTTPS only)");
    // 2097152 bytes is 2 MiB, and the message gives the plain byte count.
    EXPECT_EQ(RemoteFeedError::tooLarge(2097152).description(), "response larger than 2097152 bytes");
    EXPECT_EQ(RemoteFeedError::unexpectedNotModified().description(), "304 without If-None-Match");
    EXPECT_EQ(RemoteFeedError::notHTTP().description(), "not an HTTP response");
    EXPECT_EQ(RemoteFeedError::httpStatus(500, "u").httpStatusCode(), 500);
    // An error without an HTTP status returns an empty optional here; the 0 seen in the metrics is
    // filled in at the outcome.
    EXPECT_EQ(RemoteFeedError::notHTTP().httpStatusCode(), std::nullopt);
}

TEST(FeedRefreshResult, RoundsHalfAwayFromZero)
{
    // The halves rule out other roundings: half-to-even would turn 2.5 into 2, and adding 0.5
    // before taking the floor would turn -2.5 into -2.
    EXPECT_EQ(FeedRefreshResult::roundedMilliseconds(2.5), 3);
    EXPECT_EQ(FeedRefreshResult::roundedMilliseconds(2.49), 2);
    EXPECT_EQ(FeedRefreshResult::roundedMilliseconds(-2.5), -3);
}

TEST(FeedServiceConfiguration, Memberwise)
{
    // The values are matched by position, so reordering the fields would change their meaning. The
    // empty third one is the cache, which makes a configuration without a cache valid.
    FeedServiceConfiguration configuration{"0.1.0-dev", FeedTrust::production(), std::nullopt,
                                           FeedSchedule::production()};
    EXPECT_FALSE(configuration.cache);
    EXPECT_FALSE(configuration.trust.isEmpty());
    EXPECT_EQ(FeedsModule::name, "Feeds");
}
