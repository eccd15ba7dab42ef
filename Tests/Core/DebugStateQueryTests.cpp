/*
 * Covers the path from a state file to an answer: fromJSON reads a sample, matches compares it
 * with a query, and wait repeats both until a match or the deadline. The tables fix the lenient
 * reading rules and how absent fields compare. The wait tests share ManualWait, which puts a fake
 * clock and a manual sleeper in place of real time, so the number of sleeps can be counted
 * exactly. One final test runs on the real clock.
 */
#include "Core/DebugStateQuery.hpp"

#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"
#include "Support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <QElapsedTimer>

using core::DebugStateQuery;
using core::DebugStateSample;
using core::DebugStateWaitResult;

namespace {

// The arguments follow the field order of the sample. An argument left out, or passed as {},
// stands for a field missing from the file.
DebugStateSample sample(std::optional<std::string> state, std::optional<std::string> genre = {},
                        std::optional<std::string> stream = {}, std::optional<bool> resumed = {},
                        std::optional<std::int32_t> pid = {}, std::optional<std::string> nowPlaying = {})
{
    return {std::move(state), std::move(genre), std::move(stream), resumed, pid, std::move(nowPlaying)};
}

} // namespace

TEST(DebugStateSample, ReadsTable)
{
    struct Case {
        std::string json;
        std::optional<DebugStateSample> expected;
    };
    // A field of the wrong type is read as absent and does not spoil the rest of the sample; there
    // is no sample at all only when the text is not a complete JSON object. For resumed, 0 and 1
    // count as false and true, but 2 is absent. A pid is cut towards zero, so 12.9 gives 12 and
    // -12.9 gives -12, and true and false count as 1 and 0. A pid beyond 32 bits, such as
    // 2147483648, is absent and does not wrap round.
    const Case cases[] = {
        {R"({"state": "playing", "genre": "lofi", "stream": {"id": "yt:abc"}, "resumed": true, "pid": 4242,
             "nowPlaying": {"playbackState": "playing"}, "other": [1, 2]})",
         sample("playing", "lofi", "yt:abc", true, 4242, "playing")},
        {"{}", DebugStateSample{}},
        {R"({"state": 3, "genre": null, "stream": "yt:abc", "resumed": "true", "pid": "12", "nowPlaying": "x"})",
         DebugStateSample{}},
        {R"({"stream": {"id": 7}, "nowPlaying": {"playbackState": false}})", DebugStateSample{}},
        {R"({"resumed": 0})", sample({}, {}, {}, false)},
        {R"({"resumed": 1.0})", sample({}, {}, {}, true)},
        {R"({"resumed": 2})", DebugStateSample{}},
        {R"({"pid": 12.9})", sample({}, {}, {}, {}, 12)},
        {R"({"pid": -12.9})", sample({}, {}, {}, {}, -12)},
        {R"({"pid": true})", sample({}, {}, {}, {}, 1)},
        {R"({"pid": false})", sample({}, {}, {}, {}, 0)},
        {R"({"pid": 2147483647})", sample({}, {}, {}, {}, 2147483647)},
        {R"({"pid": 2147483648})", DebugStateSample{}},
        {R"({"pid": 1e300})", DebugStateSample{}},
        {"[]", std::nullopt},
        {R"("playing")", std::nullopt},
        {"not json", std::nullopt},
        {R"({"state": "play)", std::nullopt},
        {"", std::nullopt},
        {std::string(100000, '['), std::nullopt},
    };
    // The input is shortened in the message because one row holds 100000 brackets.
    for (const auto& c : cases) {
        auto read = DebugStateSample::fromJSON(c.json);
        EXPECT_EQ(read, c.expected) << c.json.substr(0, 100) << " -> " << (read ? read->summary() : "(none)");
    }
}

TEST(DebugStateSample, Summary)
{
    EXPECT_EQ(DebugStateSample{}.summary(), "state=- genre=- stream=- resumed=-");
    // The pid and the now-playing state are set here but do not appear in the text.
    EXPECT_EQ(sample("playing", "lofi", "yt:abc", false, 9, "paused").summary(),
              "state=playing genre=lofi stream=yt:abc resumed=false");
}

TEST(DebugStateQuery, MatchesTable)
{
    struct Case {
        const char* name;
        DebugStateQuery query;
        DebugStateSample sample;
        bool matches;
    };
    const auto full = sample("playing", "lofi", "s1", true, 1, "playing");
    // A field the query leaves out matches anything, while a field it sets needs a value in the
    // sample. This holds for streamNot too: a sample without a stream does not count as having a
    // different one. Likewise resumed = false asks for a stated false, not a missing value.
    // Strings are compared exactly, including case and trailing spaces.
    const Case cases[] = {
        {"empty query, empty sample", {}, {}, true},
        {"empty query, full sample", {}, full, true},
        {"states, no state", {.states = {"playing"}}, {}, false},
        {"states, in set", {.states = {"buffering", "playing"}}, full, true},
        {"states, not in set", {.states = {"paused"}}, full, false},
        {"states, case differs", {.states = {"Playing"}}, full, false},
        {"genre equal", {.genre = "lofi"}, full, true},
        {"genre differs", {.genre = "jazz"}, full, false},
        {"genre absent in sample", {.genre = "lofi"}, {}, false},
        {"streamNot, no stream", {.streamNot = "s1"}, {}, false},
        {"streamNot, same stream", {.streamNot = "s1"}, full, false},
        {"streamNot, other stream", {.streamNot = "s0"}, full, true},
        {"resumed false, missing", {.resumed = false}, {}, false},
        {"resumed false, false", {.resumed = false}, sample({}, {}, {}, false), true},
        {"resumed true, false", {.resumed = true}, sample({}, {}, {}, false), false},
        {"now playing equal", {.nowPlayingState = "playing"}, full, true},
        {"now playing trimmed differs", {.nowPlayingState = "playing "}, full, false},
        {"all fields", {{"playing"}, "lofi", "s0", true, "playing"}, full, true},
        {"all fields, one off", {{"playing"}, "lofi", "s0", false, "playing"}, full, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.query.matches(c.sample), c.matches) << c.name;
}

namespace {

// Drives a wait on a fake clock: the sleeper moves the clock as it advances.
struct ManualWait {
    // The same clock goes to the sleeper and to the wait, so advancing the sleeper also brings the
    // deadline closer.
    std::shared_ptr<core::FakeTimeSource> clock =
        std::make_shared<core::FakeTimeSource>(core::dateFromSeconds(1'700'000'000));
    // Must stay below clock, because members are initialised in the order of their declaration and
    // this one uses it.
    std::shared_ptr<core::ManualSleeper> sleeper = std::make_shared<core::ManualSleeper>(clock);

    QCoro::Task<DebugStateWaitResult> start(const DebugStateQuery& query, const std::filesystem::path& file,
                                            double timeout, double interval)
    {
        return query.wait(file, timeout, interval, clock, sleeper);
    }

    // True when the wait is asleep again, false when it has finished.
    bool asleep(QCoro::Task<DebugStateWaitResult>& task)
    {
        // Counts on one wait per sleeper; a second sleeping task would make the pending count 2.
        EXPECT_TRUE(testsupport::spinUntil([&] { return task.isReady() || sleeper->pendingCount() == 1; }));
        return !task.isReady();
    }

    // Advances by `interval` until the wait finishes; returns the number of sleeps it took.
    int finish(QCoro::Task<DebugStateWaitResult>& task, double interval)
    {
        int sleeps = 0;
        // The cap of 10000 ends the loop when a wait never finishes, so a broken deadline fails a
        // test and does not hang it.
        while (asleep(task) && sleeps < 10000) {
            sleeper->advance(interval);
            ++sleeps;
        }
        return sleeps;
    }
};

} // namespace

TEST(DebugStateQuery, WaitWithZeroTimeoutReadsOnce)
{
    testsupport::TempDir dir;
    const auto file = dir / "state.json";
    testsupport::writeFile(file, R"({"state": "paused"})");
    ManualWait wait;

    // With no time to wait, the task is finished as soon as start returns, without an event loop.
    // The result holds the match first and the last readable sample second, so a miss still
    // reports "paused".
    auto miss = wait.start({.states = {"playing"}}, file, 0, 1);
    ASSERT_TRUE(miss.isReady());
    EXPECT_EQ(testsupport::run(std::move(miss)), (DebugStateWaitResult{std::nullopt, sample("paused")}));

    // A negative time-out acts like zero. The file is missing, so both parts of the result are
    // empty.
    auto negative = wait.start({.states = {"playing"}}, dir / "missing.json", -5, 1);
    ASSERT_TRUE(negative.isReady());
    EXPECT_EQ(testsupport::run(std::move(negative)), DebugStateWaitResult{});

    auto hit = wait.start({.states = {"paused"}}, file, 0, 1);
    EXPECT_EQ(testsupport::run(std::move(hit)), (DebugStateWaitResult{sample("paused"), sample("paused")}));
    // None of the three waits slept, not even the two that missed.
    EXPECT_EQ(wait.sleeper->elapsed(), 0);
}

TEST(DebugStateQuery, WaitForMissingFileReadsEveryIntervalUntilDeadline)
{
    testsupport::TempDir dir;
    ManualWait wait;
    // An empty query matches any sample, but a missing file yields none, so the wait runs to its
    // deadline.
    auto task = wait.start({}, dir / "never.json", 5, 1);
    EXPECT_EQ(wait.finish(task, 1), 5); // reads at 0, 1, ..., 5 seconds
    EXPECT_EQ(testsupport::run(std::move(task)), DebugStateWaitResult{});
}

TEST(DebugStateQuery, WaitKeepsLastReadableSample)
{
    testsupport::TempDir dir;
    const auto file = dir / "state.json";
    testsupport::writeFile(file, R"({"state": "buffering", "stream": {"id": "s1"}})");
    ManualWait wait;
    auto task = wait.start({.states = {"playing"}}, file, 3, 1);
    ASSERT_TRUE(wait.asleep(task));
    // Removed while the wait sleeps: the read at 0 s found "buffering", the one at 1 s finds no
    // file, and those at 2 s and 3 s find broken JSON. None of the failed reads replaces the first
    // sample.
    std::filesystem::remove(file);
    wait.sleeper->advance(1);
    ASSERT_TRUE(wait.asleep(task));
    testsupport::writeFile(file, R"({"state": "play)"); // half written
    wait.finish(task, 1);
    EXPECT_EQ(testsupport::run(std::move(task)), (DebugStateWaitResult{std::nullopt, sample("buffering", {}, "s1")}));
}

TEST(DebugStateQuery, WaitReturnsTheMatchingSample)
{
    testsupport::TempDir dir;
    const auto file = dir / "state.json";
    testsupport::writeFile(file, R"({"state": "playing", "stream": {"id": "s1"}})");
    ManualWait wait;
    // The state matches from the start, but the stream is still s1, and both conditions must hold
    // in the same sample. Two sleeps of 0.5 s pass before the new stream is seen, hence 1.0 s at
    // the end.
    auto task = wait.start({.states = {"playing"}, .streamNot = "s1"}, file, 30, 0.5);
    ASSERT_TRUE(wait.asleep(task));
    wait.sleeper->advance(0.5);
    ASSERT_TRUE(wait.asleep(task));
    testsupport::writeFile(file, R"({"state": "playing", "stream": {"id": "s2"}, "pid": 77})");
    wait.sleeper->advance(0.5);
    ASSERT_FALSE(wait.asleep(task));
    const auto expected = sample("playing", {}, "s2", {}, 77);
    EXPECT_EQ(testsupport::run(std::move(task)), (DebugStateWaitResult{expected, expected}));
    EXPECT_EQ(wait.sleeper->elapsed(), 1.0);
}

TEST(DebugStateQuery, WallClockChangesMoveTheDeadline)
{
    testsupport::TempDir dir;
    const auto file = dir / "never.json";
    {
        ManualWait wait;
        auto task = wait.start({}, file, 100, 1);
        ASSERT_TRUE(wait.asleep(task));
        // Moves the clock past the 100 s deadline without waking the sleeper. The wait notices at
        // its next wake-up, one ordinary interval later.
        wait.clock->advance(200);
        wait.sleeper->advance(1);
        EXPECT_FALSE(wait.asleep(task));
    }
    {
        ManualWait wait;
        const auto start = wait.clock->now();
        auto task = wait.start({}, file, 3, 1);
        ASSERT_TRUE(wait.asleep(task));
        // The deadline stays at start + 3 while the clock now reads start - 10, so 13 sleeps of
        // one second are needed.
        wait.clock->set(core::addSeconds(start, -10));
        EXPECT_EQ(wait.finish(task, 1), 13);
    }
}

TEST(DebugStateQuery, WaitOnRealClock)
{
    testsupport::TempDir dir;
    QElapsedTimer timer;
    timer.start();
    // The query is a temporary, but it lives until the end of this full statement, and run has
    // returned by then.
    auto result = testsupport::run(DebugStateQuery{.states = {"playing"}}.wait(dir / "never.json", 0.15, 0.03));
    EXPECT_EQ(result, DebugStateWaitResult{});
    // Set 10 ms below the time-out of 150 ms, so a timer that fires slightly early does not fail
    // the test.
    EXPECT_GE(timer.elapsed(), 140);

    testsupport::writeFile(dir / "state.json", R"({"state": "playing"})");
    // The file already matches, so the 5 seconds are an upper limit and not a delay.
    result = testsupport::run(DebugStateQuery{.states = {"playing"}}.wait(dir / "state.json", 5, 0.03));
    EXPECT_EQ(result.matched, sample("playing"));
}
