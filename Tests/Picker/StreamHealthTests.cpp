/*
 * Checks the per-stream health record and the policy that updates it after a failure or success.
 * Unavailable failures skip the stream for a day, then a week, and can hide it until a newer
 * revision; transient ones back off in doubling steps; engine and bot check failures leave the
 * record unchanged. Eligibility depends on the skip time and the hiding revision together.
 */
#include "Picker/FailureClass.hpp"
#include "Picker/StreamHealth.hpp"

#include "PickerTestSupport.hpp"

#include <gtest/gtest.h>

using namespace picker;
using pickertest::at;
using pickertest::feb19;
using std::chrono::seconds;

TEST(FailureClass, ReadsExactlyTheFourRawValues)
{
    for (FailureClass f : allFailureClasses)
        EXPECT_EQ(failureClassFromString(toString(f)), f);
    EXPECT_EQ(failureClassFromString("botCheck"), FailureClass::botCheck);
    // Reading is case-sensitive and reports a bad name as empty, whereas the JSON conversion
    // throws.
    for (const char* bad : {"BotCheck", "bot-check", "", "Transient"})
        EXPECT_FALSE(failureClassFromString(bad)) << bad;
    EXPECT_EQ(nlohmann::json(FailureClass::engine), "engine");
    EXPECT_THROW((void)nlohmann::json("Engine").get<FailureClass>(), nlohmann::json::exception);
}

TEST(StreamHealth, UnavailableTimelineSkipsADayThenAWeekAndHides)
{
    StreamHealth h;
    HealthPolicy::recordFailure(h, FailureClass::unavailable, feb19, 5);
    // The fields run: unavailable count, first unavailable time, transient count, next eligible
    // time, hiding revision.
    EXPECT_EQ(h, (StreamHealth{1, feb19, 0, feb19 + seconds{86400}, std::nullopt}));

    // Each later failure comes at the moment the previous skip ends: one day, then seven more, so
    // the third is eight days after the first and hides the stream.
    const auto second = feb19 + seconds{86400};
    HealthPolicy::recordFailure(h, FailureClass::unavailable, second, 5);
    EXPECT_EQ(h.firstUnavailableAt, feb19);
    EXPECT_EQ(h.nextEligibleAt, second + seconds{604800});
    EXPECT_FALSE(h.hiddenAtRevision);

    const auto third = second + seconds{604800};
    HealthPolicy::recordFailure(h, FailureClass::unavailable, third, 5);
    EXPECT_EQ(h.hiddenAtRevision, 5);
    const auto far = third + seconds{100 * 86400};
    struct Case {
        core::Date now;
        std::int64_t revision;
        bool eligible;
    };
    // Both conditions must hold: a revision above 5 and a time at or past nextEligibleAt. One
    // second early fails even at revision 6, and 100 days do not help at revision 5.
    for (const Case c : {Case{far, 4, false}, Case{far, 5, false}, Case{*h.nextEligibleAt - seconds{1}, 6, false},
                         Case{*h.nextEligibleAt, 6, true}})
        EXPECT_EQ(h.isEligible(c.now, c.revision), c.eligible) << c.revision;

    // Hidden again at once at a newer revision.
    HealthPolicy::recordFailure(h, FailureClass::unavailable, far, 9);
    EXPECT_EQ(h.hiddenAtRevision, 9);
}

TEST(StreamHealth, ThirdUnavailableWithinAWeekDoesNotHide)
{
    StreamHealth h;
    // Again three failures, but the last is just 2000 s after the first, so hiding needs elapsed
    // time as well as the count.
    for (int i = 0; i < 3; ++i)
        HealthPolicy::recordFailure(h, FailureClass::unavailable, feb19 + seconds{i * 1000}, 1);
    EXPECT_EQ(h.unavailableCount, 3);
    EXPECT_FALSE(h.hiddenAtRevision);
}

TEST(StreamHealth, TransientBackOffDoublesToADayAndNeverShortens)
{
    StreamHealth h;
    // 3600 doubled five times is 115200, which the cap turns into 86400. The failures share one
    // time, so each value is the skip itself.
    const std::int64_t expected[] = {3600, 7200, 14400, 28800, 57600, 86400, 86400, 86400};
    for (const auto skip : expected) {
        HealthPolicy::recordFailure(h, FailureClass::transient, feb19, 1);
        EXPECT_EQ(h.nextEligibleAt, feb19 + seconds{skip}) << h.transientCount;
    }
    EXPECT_EQ(h.unavailableCount, 0);
    EXPECT_FALSE(h.firstUnavailableAt);

    StreamHealth week;
    week.nextEligibleAt = feb19 + seconds{604800};
    HealthPolicy::recordFailure(week, FailureClass::transient, feb19, 1);
    EXPECT_EQ(week.nextEligibleAt, feb19 + seconds{604800});

    // A huge restored count neither overflows nor escapes the cap.
    StreamHealth huge;
    // Adding one to this count would overflow, and so would doubling 3600 that many times; the
    // skip must still be one day.
    huge.transientCount = std::numeric_limits<std::int64_t>::max();
    HealthPolicy::recordFailure(huge, FailureClass::transient, feb19, 1);
    EXPECT_EQ(huge.nextEligibleAt, feb19 + seconds{86400});
}

TEST(StreamHealth, EngineAndBotCheckLeaveTheRecordAlone)
{
    for (FailureClass f : {FailureClass::engine, FailureClass::botCheck}) {
        StreamHealth fresh;
        HealthPolicy::recordFailure(fresh, f, feb19, 1);
        EXPECT_TRUE(fresh.isHealthy());
        // Tries a used record besides the fresh one, since a reset to zero would go unnoticed on
        // an empty record.
        StreamHealth some{2, feb19, 1, feb19 + seconds{5}, 3};
        const auto before = some;
        HealthPolicy::recordFailure(some, f, feb19, 1);
        EXPECT_EQ(some, before);
    }
    // A hiding revision alone makes the record unhealthy, even with both counts at 0; a success
    // clears it.
    StreamHealth hiddenOnly;
    hiddenOnly.hiddenAtRevision = 1;
    EXPECT_FALSE(hiddenOnly.isHealthy());
    HealthPolicy::recordSuccess(hiddenOnly);
    EXPECT_TRUE(hiddenOnly.isHealthy());
}

TEST(StreamHealth, JsonKeepsRequiredCountsAndLeavesOutAbsentDates)
{
    const StreamHealth full{3, at(1740852245), 1, at(1740852300), 7};
    const auto json = full.encode();
    EXPECT_EQ(json, nlohmann::json::parse(R"({"unavailableCount":3,"firstUnavailableAt":"2025-03-01T18:04:05Z",
        "transientCount":1,"nextEligibleAt":"2025-03-01T18:05:00Z","hiddenAtRevision":7})"));
    EXPECT_EQ(StreamHealth::decode(json), full);
    EXPECT_EQ(StreamHealth{}.encode(), nlohmann::json::parse(R"({"unavailableCount":0,"transientCount":0})"));

    struct Case {
        const char* text;
        bool reads;
    };
    // Both counts are required and must be numbers; null dates read as absent and extra keys are
    // ignored. A date with an offset is accepted, one with fractions of a second fails the decode.
    for (const Case c : {
             Case{R"({"unavailableCount":1,"transientCount":0})", true},
             Case{R"({"unavailableCount":1,"transientCount":0,"nextEligibleAt":null,"extra":[1]})", true},
             Case{R"({"unavailableCount":1,"nextEligibleAt":"2025-03-01T18:04:05Z"})", false},
             Case{R"({"unavailableCount":"1","transientCount":0})", false},
             Case{R"({"unavailableCount":1,"transientCount":0,"nextEligibleAt":"2025-03-01T18:04:05.250Z"})", false},
             Case{R"({"unavailableCount":1,"transientCount":0,"nextEligibleAt":"2025-03-01T19:04:05+01:00"})", true},
             Case{R"([1])", false},
         }) {
        const auto decoded = StreamHealth::decode(nlohmann::json::parse(c.text));
        EXPECT_EQ(decoded.has_value(), c.reads) << c.text;
    }
    EXPECT_EQ(StreamHealth::decode(
                  nlohmann::json::parse(R"({"unavailableCount":1,"transientCount":0,"nextEligibleAt":null})")),
              (StreamHealth{1, std::nullopt, 0, std::nullopt, std::nullopt}));
}
