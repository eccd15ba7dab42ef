/*
 * Runs the canary, which tries a new engine on a few sample items before it is trusted, against a
 * fake engine whose output is scripted per video id. Each run asks for a token, starts the engine,
 * may probe the resolved media, and collects one check per step. The tests compare that list and
 * the flags derived from it, and count tokens, probes and engine starts to show which steps were
 * left out. Clock and sleeper are fakes that share one time, so long waits pass at once.
 */
#include "Resolver/Updates/EngineCanary.hpp"

#include <gtest/gtest.h>

#include <QTimer>

#include "EngineUpdateRig.hpp"
#include "ResolverTestSupport.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

namespace resolver {
// Readable failures.
void PrintTo(const CanaryCheck& check, std::ostream* out)
{
    *out << nlohmann::json(check).dump();
}
} // namespace resolver

namespace fs = std::filesystem;
using namespace resolver;
using catalog::SourceKind;
using catalog::StreamRef;
using resolvertest::engineFeb01;
using resolvertest::writeFile;

namespace {

// Video ids; the fake engine is steered per id.
const std::string A = "videoAAAAAA";
const std::string B = "videoBBBBBB";
const std::string C = "videoCCCCCC";
const std::string HLS = "videoHLSHLS";

// Radio items get a fixed stream id whatever text is passed, so a whole URL can serve as their id.
// The abort is there because a value must be returned and none can be made without a stream id.
StreamRef ref(SourceKind source, const std::string& id)
{
    const auto streamId = source == SourceKind::radio ? catalog::StreamID::fromRawValue("radio:station-1")
                                                      : catalog::StreamID::make(source, id);
    if (!streamId) {
        ADD_FAILURE() << "no stream id for " << id;
        std::abort();
    }
    auto made = StreamRef::make(
        {*streamId, source, id, catalog::StreamKind::mix, "t", "c", {}, std::nullopt, 1.0, std::nullopt});
    EXPECT_TRUE(made) << id;
    return *made;
}

StreamRef youtube(const std::string& id)
{
    return ref(SourceKind::youtube, id);
}

// Gives the same answer to each probe until a test assigns another, and counts the calls so that a
// skipped probe can be told from a passed one.
class ScriptedProbe final : public MediaProbing {
public:
    MediaProbeResult answer = MediaProbeResult::ok(206, 10, 1);
    int probes = 0;
    QCoro::Task<MediaProbeResult> probe(ResolvedStream, std::optional<std::string>) override
    {
        ++probes;
        auto result = answer; // co_return would move from the member
        co_return result;
    }
};

// A fake engine keyed by video id, a metrics file, a token function that counts its calls.
struct Canarying {
    // Members are initialized in the order they are declared. The directory has to come before the
    // paths built from it, and the clock before the metrics log and sleeper that share it.
    testsupport::TempDir dir;
    EngineLayout layout = resolvertest::layoutIn(dir.path());
    fs::path engine = resolvertest::writeFakeEngine(dir.path());
    fs::path metricsFile = dir / "metrics.jsonl";
    std::shared_ptr<core::FakeTimeSource> clock = std::make_shared<core::FakeTimeSource>(core::dateFromSeconds(1e9));
    std::shared_ptr<core::MetricsLog> metrics = std::make_shared<core::MetricsLog>(metricsFile, clock);
    std::shared_ptr<core::ManualSleeper> sleeper = std::make_shared<core::ManualSleeper>(clock);
    std::shared_ptr<ScriptedProbe> probe = std::make_shared<ScriptedProbe>();
    int tokenCalls = 0;
    // What the token function answers; false makes the canary wait and ask again.
    bool grant = true;

    // The token function captures this fixture, so the configuration must not be used after the
    // fixture is gone. Each call builds a new configuration, but probe, metrics, sleeper and clock
    // are shared between them.
    EngineCanary::Configuration configuration()
    {
        return {.layout = layout,
                .probe = probe,
                .tokens = [this](ResolvePurpose purpose) -> QCoro::Task<bool> {
                    EXPECT_EQ(purpose, ResolvePurpose::canary);
                    ++tokenCalls;
                    co_return grant;
                },
                .proxy = [] { return std::optional<std::string>(); },
                .metrics = metrics,
                .sleeper = sleeper,
                .clock = clock};
    }

    // Sets what the fake engine prints and how it exits for one id. The files stay in place, so a
    // script serves later runs of the same fixture too.
    void script(const std::string& key, const std::string& out, const std::string& err = {}, int exit = 0)
    {
        writeFile(layout.home / (key + ".out"), out);
        writeFile(layout.home / (key + ".err"), err);
        writeFile(layout.home / (key + ".exit"), std::to_string(exit));
    }
    // script() does not write the .args file, so its presence is the trace of an engine start. It
    // remains after a run, which makes this "ever started" and not "started by the last run".
    bool started(const std::string& key) const { return fs::exists(layout.home / (key + ".args")); }

    // Runs the canary, moving the manual sleeper along whenever the run waits on it.
    CanaryResult run(EngineCanary::Configuration configuration, std::vector<StreamRef> items)
    {
        EngineCanary canary(std::move(configuration));
        QTimer mover;
        // The timer fires only while an event loop is running, that is while testsupport::run
        // waits for the task. Each tick moves the fake clock by one poll interval, and only if
        // something sleeps on it, so the elapsed fake time equals the time the canary asked to
        // wait.
        QObject::connect(&mover, &QTimer::timeout, [this] {
            if (sleeper->pendingCount() > 0)
                sleeper->advance(EngineCanary::tokenPollSeconds);
        });
        mover.start(1);
        return testsupport::run(canary.run(engine, engineFeb01, std::move(items), ResolverSettings::standard()));
    }
};

CanaryCheck resolveCheck(const std::string& id, std::optional<std::string> failureClass = std::nullopt,
                         std::optional<std::string> reason = std::nullopt, std::optional<int> tier = 1)
{
    // Braces evaluate their elements from left to right, so failureClass is tested before it is
    // moved from. A call with parentheses would not promise that order.
    return CanaryCheck{"yt:" + id,        "youtube", "resolve", !failureClass, std::move(failureClass),
                       std::move(reason), 0,         tier};
}

// The checks with their durations left out.
std::vector<CanaryCheck> timeless(std::vector<CanaryCheck> checks)
{
    for (auto& check : checks)
        check.ms = 0;
    return checks;
}

} // namespace

TEST(CanaryResult, DerivedFlagsAndMetricText)
{
    // A run without any checks does not pass: nothing failed, but nothing was shown to work
    // either.
    EXPECT_FALSE(CanaryResult(engineFeb01, {}, 0).passed);
    const CanaryResult ok(engineFeb01,
                          {resolveCheck(A), {"-", "-", "smoke", true, std::nullopt, std::nullopt, 0, std::nullopt}}, 4);
    EXPECT_TRUE(ok.passed);
    EXPECT_FALSE(ok.engineFailure);
    const CanaryResult bad(engineFeb01, {resolveCheck(A), resolveCheck(B, "botCheck", "notABot")}, 4);
    EXPECT_FALSE(bad.passed);
    EXPECT_TRUE(bad.botCheck);
    // A bot check fails the run without counting as the engine's fault; the two flags are
    // separate.
    EXPECT_FALSE(bad.engineFailure);
    // The metric text is item, slash, step, then "=ok" or "=" with failure class and reason.
    EXPECT_EQ(bad.checks[0].metricText(), "yt:" + A + "/resolve=ok");
    EXPECT_EQ(bad.checks[1].metricText(), "yt:" + B + "/resolve=botCheck/notABot");
    EXPECT_EQ(ok.checks[1].metricText(), "-/smoke=ok");

    const nlohmann::json json = bad;
    EXPECT_EQ(json.get<CanaryResult>(), bad);
    // Empty optionals are left out of the JSON, so a reader must test for the key first.
    EXPECT_FALSE(json["checks"][0].contains("failureClass"));
    EXPECT_EQ(json["checks"][1]["tier"], 1);
}

TEST(EngineCanary, NoItemsLeavesTheSmokeTest)
{
    Canarying f;
    updatetest::LogCapture logs;
    // A radio item is not one the canary can check, so the list counts as empty. What remains is a
    // single passed smoke entry, logged as an error because it proves so little.
    const auto result = f.run(f.configuration(), {ref(SourceKind::radio, "https://stream1.somafm.com/live")});
    EXPECT_EQ(result.checks,
              (std::vector<CanaryCheck>{{"-", "-", "smoke", true, std::nullopt, std::nullopt, 0, std::nullopt}}));
    EXPECT_TRUE(result.passed);
    EXPECT_TRUE(logs.has(core::LogLevel::error,
                         "canary for " + engineFeb01 + ": no canary items; the smoke test stands alone"));
    const auto events = resolvertest::events(f.metricsFile, "engine.canary");
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0]["checks"], nlohmann::json::array({"-/smoke=ok"}));
    EXPECT_EQ(events[0]["passed"], true);
    EXPECT_EQ(f.tokenCalls, 0);
}

TEST(EngineCanary, BadUpdateFailsEveryItemWithoutRunning)
{
    Canarying f;
    auto configuration = f.configuration();
    // This fault fails the items before any token is asked for or any process started, which is
    // why time is zero and the tier empty. The SoundCloud item is included to show that it is not
    // limited to YouTube.
    configuration.badUpdate = true;
    const auto result = f.run(configuration, {youtube(A), youtube(B), ref(SourceKind::soundcloud, "artist/track")});
    ASSERT_EQ(result.checks.size(), 3U);
    for (const auto& check : result.checks) {
        EXPECT_EQ(check.failureClass, "engine");
        EXPECT_EQ(check.reason, "fault:bad-update");
        EXPECT_EQ(check.ms, 0);
        EXPECT_FALSE(check.tier);
    }
    EXPECT_EQ(result.checks[2].source, "soundcloud");
    EXPECT_TRUE(result.engineFailure);
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(f.tokenCalls, 0);
    EXPECT_FALSE(f.started(A));
}

TEST(EngineCanary, BotCheckStopsTheRun)
{
    Canarying f;
    f.script(A, "", "ERROR: [youtube] a: Sign in to confirm you're not a bot\n", 1);
    // B is scripted to succeed, so its missing check can only come from the run having stopped.
    // Items that were not reached get no entry at all.
    f.script(B, resolvertest::streamDocument());
    const auto result = f.run(f.configuration(), {youtube(A), youtube(B), youtube(C)});
    EXPECT_EQ(timeless(result.checks), (std::vector<CanaryCheck>{resolveCheck(A, "botCheck", "notABot")}));
    EXPECT_TRUE(result.botCheck);
    EXPECT_FALSE(result.passed);
    EXPECT_FALSE(f.started(B));
    EXPECT_FALSE(f.started(C));
}

TEST(EngineCanary, ResolvesAndProbes)
{
    Canarying f;
    f.script(A, resolvertest::streamDocument());
    f.script(B, resolvertest::streamDocument());
    // A playlist address resolves like any other but is not probed, hence three checks and a
    // single probe for two items.
    f.script(HLS, resolvertest::streamDocument("https://r.googlevideo.com/live/index.m3u8"));
    // A 403 from the media server counts as an engine failure, since the engine handed out an
    // address that does not work. The run still goes on to the next item.
    f.probe->answer = MediaProbeResult::forbidden(403);
    const auto result = f.run(f.configuration(), {youtube(A), youtube(HLS)});
    const std::vector<CanaryCheck> expected = {
        resolveCheck(A),
        {"yt:" + A, "youtube", "probe", false, "engine", "probe403", 0, std::nullopt},
        resolveCheck(HLS)};
    EXPECT_EQ(timeless(result.checks), expected);
    EXPECT_TRUE(result.engineFailure);
    EXPECT_EQ(f.probe->probes, 1);
    // One token per resolve; the probe costs none.
    EXPECT_EQ(f.tokenCalls, 2);

    // The message is cut from 130 to 120 characters for the reason. A probe that fails this way is
    // transient and leaves engineFailure unset.
    f.probe->answer = MediaProbeResult::failed(std::string(130, 'm'));
    const auto failed = f.run(f.configuration(), {youtube(B)});
    ASSERT_EQ(failed.checks.size(), 2U);
    EXPECT_EQ(failed.checks[1].failureClass, "transient");
    EXPECT_EQ(failed.checks[1].reason, std::string(120, 'm'));
    EXPECT_FALSE(failed.engineFailure);

    f.probe->answer = MediaProbeResult::ok(206, 10, 1);
    EXPECT_TRUE(f.run(f.configuration(), {youtube(B)}).passed);
}

TEST(EngineCanary, EngineFailureStepsUpOnceWithQuickJS)
{
    Canarying f;
    f.script(A, resolvertest::streamDocument());
    auto configuration = f.configuration();
    // Makes resolving without a JavaScript runtime fail, although the script for the item is good.
    // Without a probe, each item yields only its resolve check.
    configuration.faults.jslessFail = true;
    configuration.probe = nullptr;

    const auto without = f.run(configuration, {youtube(A)});
    ASSERT_EQ(without.checks.size(), 1U);
    EXPECT_EQ(without.checks[0].failureClass, "engine");
    EXPECT_EQ(without.checks[0].tier, 1);
    EXPECT_EQ(f.tokenCalls, 1);

    // Giving any runtime path is what allows the second attempt; the fake engine's own path will
    // do.
    configuration.qjs = f.engine;
    const auto stepped = f.run(configuration, {youtube(A)});
    // The retry replaces the failed attempt, so there is one check and it carries tier 2. Both
    // attempts need a token: one from the first run plus two here makes three.
    EXPECT_EQ(timeless(stepped.checks), (std::vector<CanaryCheck>{resolveCheck(A, std::nullopt, std::nullopt, 2)}));
    EXPECT_EQ(f.tokenCalls, 3);
}

TEST(EngineCanary, RefusedTokensGiveNoTokenAfterTheWait)
{
    Canarying f;
    f.grant = false;
    const auto soundcloud = ref(SourceKind::soundcloud, "artist/track");
    const auto result = f.run(f.configuration(), {youtube(A), soundcloud});
    ASSERT_GE(result.checks.size(), 1U);
    EXPECT_EQ(result.checks[0].failureClass, "transient");
    EXPECT_EQ(result.checks[0].reason, "noToken");
    EXPECT_EQ(result.checks[0].tier, 1);
    // Asked at 0, 5, ... 90 s of the injected clock.
    EXPECT_EQ(f.tokenCalls, 19);
    // Calls at both ends of the wait are counted: 90 / 5 + 1 = 19. The total also covers the
    // SoundCloud item, so that item neither asked for a token nor waited.
    EXPECT_DOUBLE_EQ(f.sleeper->elapsed(), 90);
    EXPECT_FALSE(f.started(A));
    // Running out of tokens fails only the item concerned; unlike a bot check, it does not end the
    // run.
    ASSERT_EQ(result.checks.size(), 2U);
    EXPECT_EQ(result.checks[1].source, "soundcloud");
}
