/*
 * Drives per-platform circuit breakers through failures, successes and picks at hand-chosen times.
 * Failures either count towards a trip or open the breaker; once the reopen time comes it is
 * half-open and lets a single probe through. youtubeLive shares the youtube breaker, so events and
 * stored state carry youtube for both. Times are passed in as arguments, mostly as offsets from
 * march1, which lets a test step over hours without waiting.
 */
#include "Picker/SourceBreakers.hpp"

#include "PickerTestSupport.hpp"

#include <gtest/gtest.h>

using namespace picker;
using namespace pickertest;
using Change = BreakerEvent::Change;
using State = SourceBreaker::State;

namespace {

core::Date plus(double seconds)
{
    return core::addSeconds(march1, seconds);
}

// The platform argument picks the breaker, not the id: several tests record A under mixcloud
// although its id starts with sc.
const StreamID A = sid("sc:a/mix");
const StreamID B = sid("sc:b/mix");
const StreamID live = sid("ytl:@channel");
const StreamID video = sid("yt:abcdefghijk");

// An event with no kind, reopen time or duration, the form returned when nothing trips. The last
// field, engineFailuresTripped, starts false and is set by hand where needed.
BreakerEvent event(SourceKind platform, Change change)
{
    return BreakerEvent{platform, change, std::nullopt, std::nullopt, std::nullopt, false};
}

} // namespace

TEST(BreakerPolicy, SchedulesDoubleToTheirCaps)
{
    struct Case {
        BreakerKind kind;
        std::vector<double> durations; // after 0, 1, 2, 3, 4 trips
    };
    for (const Case& c : {Case{BreakerKind::botCheck, {21600, 43200, 86400, 86400, 86400}},
                          Case{BreakerKind::engine, {900, 1800, 3600, 3600, 3600}},
                          Case{BreakerKind::transient, {900, 1800, 3600, 7200, 7200}}}) {
        // duration takes the number of earlier trips and doubles the base each time: transient
        // gives 900, 1800, 3600, 7200, then stays at its cap. Negative counts read as 0, and 100
        // must give the cap rather than an overflowed doubling.
        const auto schedule = BreakerPolicy::schedule(c.kind);
        for (std::size_t n = 0; n < c.durations.size(); ++n)
            EXPECT_EQ(schedule.duration(static_cast<std::int64_t>(n)), c.durations[n]) << toString(c.kind) << n;
        EXPECT_EQ(schedule.duration(-5), schedule.duration(0));
        EXPECT_EQ(schedule.duration(100), schedule.cap);
    }
    EXPECT_EQ(breakerKindFromString("engine"), BreakerKind::engine);
    EXPECT_FALSE(breakerKindFromString("Engine"));
}

TEST(SourceBreakers, TransientTripsNeedThreeMarksFromTwoStreamsInTheWindow)
{
    SourceBreakers breakers;
    EXPECT_EQ(breakers.recordFailure(SourceKind::soundcloud, A, FailureClass::transient, march1).change,
              Change::counted);
    EXPECT_EQ(breakers.recordFailure(SourceKind::soundcloud, A, FailureClass::transient, plus(100)).change,
              Change::counted);
    // The third mark, at 600 s, brings in the second stream, and the mark at 0 still counts at
    // exactly 600 s old. The breaker reopens at 600 + 900 = 1500, where half-open starts on the
    // very second, and the trip clears the marks.
    const auto trip = breakers.recordFailure(SourceKind::soundcloud, B, FailureClass::transient, plus(600));
    EXPECT_EQ(trip, (BreakerEvent{SourceKind::soundcloud, Change::tripped, BreakerKind::transient, plus(1500), 900.0,
                                  false}));
    EXPECT_TRUE(breakers[SourceKind::soundcloud].transient.empty());
    EXPECT_EQ(breakers.state(SourceKind::soundcloud, plus(1499)), State::open);
    EXPECT_EQ(breakers.state(SourceKind::soundcloud, plus(1500)), State::halfOpen);

    // Three marks inside the window are not enough when they come from one stream: a single broken
    // stream must not block its platform.
    SourceBreakers same;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(same.recordFailure(SourceKind::mixcloud, A, FailureClass::transient, plus(i)).change,
                  Change::counted);

    // Spread out: only two inside the window at a time.
    SourceBreakers spread;
    // Marks fall at 0, 301, 602 and 903 s. At 602 the first is 602 s old and has left the window,
    // so no call sees three.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(
            spread.recordFailure(SourceKind::mixcloud, i % 2 ? A : B, FailureClass::transient, plus(i * 301.0)).change,
            Change::counted)
            << i;
}

TEST(SourceBreakers, HalfOpenLetsOneUserPickProbe)
{
    SourceBreakers breakers;
    // A bot check trips on the first failure, with no count needed, and lands on youtube although
    // it was reported for youtubeLive.
    const auto trip = breakers.recordFailure(SourceKind::youtubeLive, live, FailureClass::botCheck, march1);
    EXPECT_EQ(trip.platform, SourceKind::youtube);
    EXPECT_EQ(trip.duration, 21600.0);
    EXPECT_TRUE(breakers.platforms.contains(SourceKind::youtube));
    EXPECT_FALSE(breakers.platforms.contains(SourceKind::youtubeLive));

    const auto open = plus(100);
    EXPECT_EQ(breakers.blocked(open, false), (std::set{SourceKind::youtube, SourceKind::youtubeLive}));
    EXPECT_EQ(breakers.openUntil(open), (std::map<SourceKind, core::Date>{{SourceKind::youtube, plus(21600)}}));

    const auto half = plus(21600);
    // While open, both platforms were blocked even with the flag false. Half-open, the flag
    // decides: false lets a pick through to act as the probe, true keeps both blocked.
    EXPECT_TRUE(breakers.blocked(half, false).empty());
    EXPECT_EQ(breakers.blocked(half, true), (std::set{SourceKind::youtube, SourceKind::youtubeLive}));
    EXPECT_TRUE(breakers.openUntil(half).empty());

    breakers.notePicked(SourceKind::youtubeLive, live, half);
    EXPECT_EQ(breakers[SourceKind::youtube].probe, live);
    // The probe slot is already held by live, so this pick must not take it over; until it is
    // released, picks with the flag false are blocked as well.
    breakers.notePicked(SourceKind::youtube, video, half);
    EXPECT_EQ(breakers[SourceKind::youtube].probe, live);
    EXPECT_EQ(breakers.blocked(half, false), (std::set{SourceKind::youtube, SourceKind::youtubeLive}));

    breakers.releaseProbe(live);
    EXPECT_FALSE(breakers[SourceKind::youtube].probe);

    // The probe failing unavailable only releases it; failing transient trips at once, for longer.
    breakers.notePicked(SourceKind::youtube, video, half);
    EXPECT_EQ(breakers.recordFailure(SourceKind::youtube, video, FailureClass::unavailable, half),
              event(SourceKind::youtube, Change::ignored));
    EXPECT_FALSE(breakers[SourceKind::youtube].probe);
    breakers.notePicked(SourceKind::youtube, video, half);
    // One transient failure is enough here because it comes from the probe. Trips are counted per
    // kind, so the earlier bot check does not lengthen this one: 900 s is the first transient
    // step.
    const auto again = breakers.recordFailure(SourceKind::youtube, video, FailureClass::transient, half);
    EXPECT_EQ(again.change, Change::tripped);
    EXPECT_EQ(again.kind, BreakerKind::transient);
    EXPECT_EQ(again.duration, 900.0);

    // A success clears everything, also while open.
    EXPECT_EQ(breakers.recordSuccess(SourceKind::youtubeLive, live, half), event(SourceKind::youtube, Change::reset));
    EXPECT_TRUE(breakers.platforms.empty());
    EXPECT_EQ(breakers.recordSuccess(SourceKind::youtube, video, half), event(SourceKind::youtube, Change::ignored));
}

TEST(SourceBreakers, EngineFailuresTripOnTheSecondAndAreIgnoredWhileOpen)
{
    SourceBreakers breakers;
    breakers.recordFailure(SourceKind::soundcloud, A, FailureClass::botCheck, march1);
    const auto openAt = plus(10);
    EXPECT_EQ(breakers.recordFailure(SourceKind::soundcloud, A, FailureClass::engine, openAt),
              event(SourceKind::soundcloud, Change::counted));
    auto second = event(SourceKind::soundcloud, Change::ignored);
    second.engineFailuresTripped = true;
    // The breaker is already open, so the second engine failure in a row does not move the reopen
    // time, yet the flag still reports it and the count goes back to 0. A and B add to the same
    // count.
    EXPECT_EQ(breakers.recordFailure(SourceKind::soundcloud, B, FailureClass::engine, openAt), second);
    EXPECT_EQ(breakers[SourceKind::soundcloud].engineFailuresInARow, 0);
    EXPECT_EQ(breakers[SourceKind::soundcloud].reopenAt, plus(21600));
    EXPECT_EQ(breakers.recordFailure(SourceKind::soundcloud, A, FailureClass::botCheck, openAt).change,
              Change::ignored);
    EXPECT_EQ(breakers[SourceKind::soundcloud].reopenAt, plus(21600));

    SourceBreakers closed;
    closed.recordFailure(SourceKind::mixcloud, A, FailureClass::engine, march1);
    // Unlike transient marks, engine failures need no second stream: two from A at the same moment
    // trip it.
    const auto trip = closed.recordFailure(SourceKind::mixcloud, A, FailureClass::engine, march1);
    EXPECT_EQ(trip, (BreakerEvent{SourceKind::mixcloud, Change::tripped, BreakerKind::engine, plus(900), 900.0, true}));
}

TEST(SourceBreakers, RadioNeverGetsABreaker)
{
    SourceBreakers breakers;
    const auto radio = sid("radio:jazz-fm");
    for (FailureClass f : allFailureClasses)
        EXPECT_EQ(breakers.recordFailure(SourceKind::radio, radio, f, march1),
                  event(SourceKind::radio, Change::ignored));
    EXPECT_EQ(breakers.recordSuccess(SourceKind::radio, radio, march1), event(SourceKind::radio, Change::ignored));
    EXPECT_TRUE(breakers.platforms.empty());

    // A breaker holding only a probe is kept; a fresh one is not stored.
    SourceBreaker probeOnly;
    probeOnly.probe = A;
    breakers.set(SourceKind::soundcloud, probeOnly);
    EXPECT_TRUE(breakers.platforms.contains(SourceKind::soundcloud));
    // Storing a fresh breaker erases the entry, so the map does not fill up with empty breakers.
    breakers.set(SourceKind::soundcloud, SourceBreaker{});
    EXPECT_TRUE(breakers.platforms.empty());
}

TEST(SourceBreakers, JsonDropsTheProbeAndUnknownNames)
{
    SourceBreakers breakers;
    breakers.recordFailure(SourceKind::youtube, video, FailureClass::botCheck, march1);
    breakers.recordFailure(SourceKind::soundcloud, A, FailureClass::transient, march1);
    breakers.recordFailure(SourceKind::soundcloud, B, FailureClass::engine, march1);
    // The pick comes at the reopen time, so the breaker is half-open and takes the probe; the
    // ASSERT makes sure there is one to drop.
    breakers.notePicked(SourceKind::youtube, video, plus(21600));
    ASSERT_TRUE(breakers[SourceKind::youtube].probe);

    const auto json = breakers.encode();
    EXPECT_FALSE(json.dump().contains("probe"));
    // One transient mark and one engine failure sit side by side, as neither clears the other
    // here; kind and reopenAt are left out because nothing tripped.
    EXPECT_EQ(json.at("soundcloud"), nlohmann::json::parse(R"({"trips":{},"engineFailuresInARow":1,
        "transient":[{"at":"2025-03-01T18:04:05Z","stream":"sc:a/mix"}]})"));
    auto expected = breakers;
    expected.releaseProbe(video);
    EXPECT_EQ(SourceBreakers::decode(json), expected);

    // youtube-live is read into youtube. Unknown trip names and unknown platforms are skipped, and
    // missing members take their defaults, so two breakers remain.
    const auto read = SourceBreakers::decode(nlohmann::json::parse(R"({
        "youtube-live": {"trips": {"botCheck": 1, "lightning": 4}, "kind": "botCheck", "reopenAt": "2025-03-01T18:04:05Z"},
        "vinyl": {"whatever": true},
        "mixcloud": {"engineFailuresInARow": 1}})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->platforms.size(), 2u);
    EXPECT_EQ(read->platforms.at(SourceKind::youtube).trips,
              (std::map<BreakerKind, std::int64_t>{{BreakerKind::botCheck, 1}}));
    EXPECT_EQ(read->platforms.at(SourceKind::mixcloud).engineFailuresInARow, 1);

    // An unknown name is tolerated as a trips key but not as the kind. Dates with fractions, bad
    // or missing mark fields and text counts also fail the whole decode.
    for (const char* bad : {
             R"({"youtube": {"kind": "lightning"}})",
             R"({"youtube": {"reopenAt": "2025-03-01T18:04:05.5Z"}})",
             R"({"youtube": {"transient": [{"at": "2025-03-01T18:04:05Z", "stream": "nope"}]}})",
             R"({"youtube": {"transient": [{"stream": "sc:a/mix"}]}})",
             R"({"youtube": {"trips": {"engine": "1"}}})",
             R"([])",
         })
        EXPECT_FALSE(SourceBreakers::decode(nlohmann::json::parse(bad))) << bad;
    const auto error = SourceBreakers::decode(
        nlohmann::json::parse(R"({"youtube": {"transient": [{"at": "2025-03-01T18:04:05Z", "stream": "nope"}]}})"));
    EXPECT_EQ(error.error().description(), "invalid stream id nope");
}

TEST(BreakerSummary, RoundsTheReopenTimeAndLeavesOutWhatIsAbsent)
{
    SourceBreakers breakers;
    EXPECT_TRUE(breakers.summary(march1).empty());
    breakers.recordFailure(SourceKind::soundcloud, A, FailureClass::botCheck, march1);
    const auto reopen = plus(21600);

    // 90.04 s left rounds to 90.0; 2.26 s past gives -2.3, so a negative value means the reopen
    // time is over.
    const auto ahead = breakers.summary(core::addSeconds(reopen, -90.04)).at("soundcloud");
    EXPECT_EQ(ahead.reopenInSec, 90.0);
    EXPECT_EQ(ahead.state, State::open);
    const auto passed = breakers.summary(core::addSeconds(reopen, 2.26)).at("soundcloud");
    EXPECT_EQ(passed.reopenInSec, -2.3);
    EXPECT_EQ(passed.state, State::halfOpen);
    EXPECT_EQ(passed.reopenAtUnix, core::secondsSince1970(reopen));
    EXPECT_EQ(passed.trips, (std::map<std::string, std::int64_t>{{"botCheck", 1}}));
    EXPECT_EQ(passed.encode().at("reopenInSec"), -2.3);
    EXPECT_EQ(BreakerSummary::decode(passed.encode()), passed);

    SourceBreakers marks;
    marks.recordFailure(SourceKind::mixcloud, A, FailureClass::transient, march1);
    marks.recordFailure(SourceKind::mixcloud, A, FailureClass::transient, march1);
    const auto closed = marks.summary(plus(5000)).at("mixcloud"); // marks past the window still count
    EXPECT_EQ(closed.encode(),
              nlohmann::json::parse(R"({"state":"closed","trips":{},"engineFailuresInARow":0,"recentTransient":2})"));
    EXPECT_FALSE(
        BreakerSummary::decode(nlohmann::json::parse(R"({"trips":{},"engineFailuresInARow":0,"recentTransient":2})")));
    marks.recordSuccess(SourceKind::mixcloud, A, march1);
    EXPECT_TRUE(marks.summary(march1).empty());
}
