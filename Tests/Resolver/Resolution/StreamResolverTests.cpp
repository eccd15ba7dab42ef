#include "Resolver/Resolution/StreamResolver.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include <fmt/format.h>

#include "Catalog/StreamRef.hpp"
#include "Core/Completion.hpp"
#include "Core/FileBytes.hpp"
#include "Core/Log.hpp"
#include "Resolver/Resolution/ResolverService.hpp"
#include "ResolverTestSupport.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using namespace resolver;
using catalog::SourceKind;
using catalog::StreamID;
using catalog::StreamRef;
using resolvertest::events;

namespace {

const double start = 1'800'000'000;

StreamRef makeRef(SourceKind source, const std::string& ref)
{
    auto id = source == SourceKind::radio ? StreamID::fromRawValue("radio:station-1") : StreamID::make(source, ref);
    return StreamRef::make(
               {id.value(), source, ref, catalog::StreamKind::mix, "t", "c", {}, std::nullopt, 1.0, std::nullopt})
        .value();
}

StreamRef youtubeRef(const std::string& id = "jfKfPfyJRdk")
{
    return makeRef(SourceKind::youtube, id);
}

ResolveFailure failure(ResolveFailureClass failureClass, std::string reason, double elapsedMs = 100, int tier = 1)
{
    return {failureClass, std::move(reason), "ERROR: " + std::string("x"), tier, elapsedMs};
}

// Counts, records and optionally holds engine runs; answers from a script, else a good stream.
class ScriptedBackend final : public ResolveBackend {
public:
    struct Call {
        ResolveRequest request;
        ResolveTier tier;
        ResolvePriority priority;
    };

    explicit ScriptedBackend(std::shared_ptr<core::FakeTimeSource> time)
        : time_(std::move(time))
    {
    }

    QCoro::Task<ResolveResult> resolve(ResolveRequest request, ResolveTier tier, ResolvePriority priority,
                                       core::CancellationToken token) override
    {
        calls.push_back({request, tier, priority});
        if (gated) {
            core::Completion<bool> gate;
            gates.push_back(gate);
            const auto opened = co_await gate.wait(token);
            if (!opened) {
                ++cancelled;
                co_return std::unexpected(core::CancellationError{});
            }
        }
        if (sleeper && runSeconds > 0) {
            const auto slept = co_await sleeper->sleep(runSeconds, token);
            if (!slept)
                co_return std::unexpected(core::CancellationError{});
        }
        if (!answers.empty()) {
            ResolveResult answer = answers.front();
            answers.pop_front();
            if (!answer && std::holds_alternative<ResolveFailure>(answer.error()))
                std::get<ResolveFailure>(answer.error()).tier = rawValue(tier);
            co_return answer;
        }
        co_return ResolveOutcome{stream(request.source, rawValue(tier)), 1234.5, {}};
    }

    ResolvedStream stream(SourceKind source, int tier) const
    {
        ResolvedStream stream;
        stream.source = source;
        stream.tier = tier;
        stream.url = "https://rr1---sn-a.googlevideo.com/videoplayback?n=1";
        stream.resolvedAt = core::secondsSince1970(time_->now());
        stream.expiresAt = stream.resolvedAt + 21600;
        return stream;
    }

    void setEngine(std::optional<std::filesystem::path> path) override { engine = std::move(path); }
    void setProxy(std::optional<std::string> value) override
    {
        ++proxyCalls;
        proxy = std::move(value);
    }
    bool hasQuickJS() const override { return quickJS; }
    std::vector<std::string> setSettings(const ResolverSettings&) override { return rejected; }

    std::vector<Call> calls;
    std::deque<ResolveResult> answers;
    bool quickJS = true;
    bool gated = false;
    std::vector<core::Completion<bool>> gates;
    int cancelled = 0;
    int proxyCalls = 0;
    std::optional<std::string> proxy;
    std::optional<std::filesystem::path> engine;
    std::vector<std::string> rejected;
    std::shared_ptr<core::ManualSleeper> sleeper;
    double runSeconds = 0;

private:
    std::shared_ptr<core::FakeTimeSource> time_;
};

class RecordingProbe final : public MediaProbing {
public:
    QCoro::Task<MediaProbeResult> probe(ResolvedStream, std::optional<std::string> proxy) override
    {
        ++count;
        proxies.push_back(proxy);
        auto result = answer; // co_return would move from the member
        co_return result;
    }
    MediaProbeResult answer = MediaProbeResult::ok(206, 65536, 41.6);
    int count = 0;
    std::vector<std::optional<std::string>> proxies;
};

struct ResolverFixture {
    testsupport::TempDir dir;
    std::filesystem::path stateFile = dir / "support/resolver.json";
    std::filesystem::path metricsFile = dir / "metrics.jsonl";
    std::shared_ptr<core::FakeTimeSource> time = std::make_shared<core::FakeTimeSource>(core::dateFromSeconds(start));
    std::shared_ptr<core::MetricsLog> metrics = std::make_shared<core::MetricsLog>(metricsFile, time);
    std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>(time);
    std::shared_ptr<RecordingProbe> probe = std::make_shared<RecordingProbe>();
    std::shared_ptr<core::ManualSleeper> sleeper = std::make_shared<core::ManualSleeper>();
    std::optional<std::string> proxy;
    ResolverFaults faults;

    std::unique_ptr<StreamResolver> make(bool engine = true)
    {
        auto resolver = std::make_unique<StreamResolver>(StreamResolver::Configuration{
            .backend = backend,
            .time = time,
            .stateFile = stateFile,
            .probe = probe,
            .metrics = metrics,
            .faults = faults,
            .proxyProvider = [this] { return proxy; },
            .sleeper = sleeper,
            .monotonicSeconds = [s = sleeper] { return s->elapsed(); },
        });
        if (engine)
            testsupport::run(resolver->setEngine(dir / "yt-dlp"));
        return resolver;
    }

    nlohmann::json savedState() const
    {
        const auto text = core::FileBytes::read(stateFile);
        return text ? nlohmann::json::parse(*text) : nlohmann::json();
    }
    core::Date now() const { return time->now(); }
};

StreamResolveResult resolveNow(StreamResolver& resolver, const StreamRef& ref,
                               ResolvePurpose purpose = ResolvePurpose::userPick)
{
    return testsupport::run(resolver.resolve(ref, purpose));
}

std::string text(const StreamResolveResult& result)
{
    return result ? "ok" : description(result.error());
}

std::optional<ResolveFailure> failureOf(const StreamResolveResult& result)
{
    if (result || !std::holds_alternative<ResolveFailure>(result.error()))
        return std::nullopt;
    return std::get<ResolveFailure>(result.error());
}

// Starts a resolve and keeps its result once it ends.
struct Pending {
    std::shared_ptr<std::optional<StreamResolveResult>> result = std::make_shared<std::optional<StreamResolveResult>>();
    core::CancellationSource cancel;

    static QCoro::Task<> drive(QCoro::Task<StreamResolveResult> task,
                               std::shared_ptr<std::optional<StreamResolveResult>> into)
    {
        auto value = co_await std::move(task);
        into->emplace(std::move(value));
    }
    void start(StreamResolver& resolver, const StreamRef& ref, ResolvePurpose purpose = ResolvePurpose::userPick)
    {
        drive(resolver.resolve(ref, purpose, cancel.token()), result);
    }
    bool done() const { return result->has_value(); }
};

TEST(StreamResolver, RadioIsNeverResolvedEvenWithoutAnEngine)
{
    ResolverFixture f;
    auto resolver = f.make(false);
    const auto result = resolveNow(*resolver, makeRef(SourceKind::radio, "https://stream1.somafm.com/live"));
    EXPECT_EQ(text(result), "radio is not resolved");
    EXPECT_TRUE(f.backend->calls.empty());
}

TEST(StreamResolver, ACachedStreamNeedsNoEngineNoTokenAndIgnoresThePause)
{
    ResolverFixture f;
    auto resolver = f.make();
    f.backend->answers.push_back(ResolveOutcome{f.backend->stream(SourceKind::youtube, 2), 800, {}});
    ASSERT_EQ(text(resolveNow(*resolver, youtubeRef())), "ok");

    testsupport::run(resolver->setEngine(std::nullopt));
    while (resolver->spendToken(ResolvePurpose::userPick)) {
    }
    resolver->blockPlatform(SourceKind::youtube, core::addSeconds(f.now(), 3600));
    f.time->advance(10);
    EXPECT_EQ(resolver->bucket().available(f.now()), 0);

    const auto result = resolveNow(*resolver, youtubeRef());
    ASSERT_TRUE(result) << text(result);
    EXPECT_TRUE(result->fromCache);
    EXPECT_EQ(result->elapsedMs, 0);
    EXPECT_EQ(result->tier, ResolveTier::quickjs);
    EXPECT_FALSE(result->steppedUp);
    EXPECT_EQ(f.backend->calls.size(), 1u);
    EXPECT_EQ(text(resolveNow(*resolver, youtubeRef("aaaaaaaaaaa"))), "yt-dlp is not installed");
}

TEST(StreamResolver, RefusalsBeforeAnyRun)
{
    ResolverFixture f;
    auto resolver = f.make();
    const auto until = core::addSeconds(f.now(), 60);
    resolver->blockPlatform(SourceKind::youtubeLive, until);
    const auto live = resolveNow(*resolver, makeRef(SourceKind::youtubeLive, "@somechannel"));
    ASSERT_FALSE(live);
    EXPECT_EQ(std::get<StreamResolveError>(live.error()),
              StreamResolveError::sourceBlocked(SourceKind::youtube, until));

    f.time->advance(61);
    ASSERT_TRUE(resolver->spendToken(ResolvePurpose::userPick));
    ASSERT_TRUE(resolver->spendToken(ResolvePurpose::userPick));
    const auto saved = f.savedState();
    // One token left: a hover needs two.
    EXPECT_EQ(text(resolveNow(*resolver, youtubeRef(), ResolvePurpose::hover)), "no YouTube token for hover");
    EXPECT_EQ(f.savedState(), saved);
    EXPECT_TRUE(f.backend->calls.empty());
}

TEST(StreamResolver, ConcurrentResolvesShareOneRunAndOneToken)
{
    ResolverFixture f;
    f.backend->gated = true;
    auto resolver = f.make();
    Pending first, second;
    first.start(*resolver, youtubeRef(), ResolvePurpose::userPick);
    second.start(*resolver, youtubeRef(), ResolvePurpose::prefetch);
    ASSERT_TRUE(testsupport::spinUntil([&] { return f.backend->gates.size() == 1; }));
    EXPECT_EQ(resolver->waiters(youtubeRef().id()), 2);
    EXPECT_EQ(f.savedState()["bucket"]["tokens"], 2);

    // status() answers while the run is held.
    EXPECT_EQ(resolver->status().youtubeTokens, 2);

    f.backend->gates[0].complete(true);
    ASSERT_TRUE(testsupport::spinUntil([&] { return first.done() && second.done(); }));
    EXPECT_EQ(f.backend->calls.size(), 1u);
    EXPECT_EQ(f.backend->calls[0].priority, ResolvePriority::user);
    ASSERT_TRUE(**first.result);
    EXPECT_EQ(**first.result, **second.result);
    EXPECT_EQ(resolver->flightCount(), 0u);
    EXPECT_EQ(f.savedState()["bucket"]["tokens"], 2);
}

TEST(StreamResolver, CancellingOneJoinerKeepsTheRunAndTheLastCancelsIt)
{
    ResolverFixture f;
    f.backend->gated = true;
    auto resolver = f.make();
    Pending first, second;
    first.start(*resolver, youtubeRef());
    second.start(*resolver, youtubeRef());
    ASSERT_TRUE(testsupport::spinUntil([&] { return f.backend->gates.size() == 1; }));

    first.cancel.cancel();
    ASSERT_TRUE(testsupport::spinUntil([&] { return resolver->waiters(youtubeRef().id()) == 1; }));
    EXPECT_EQ(f.backend->cancelled, 0);
    EXPECT_FALSE(first.done());

    second.cancel.cancel();
    ASSERT_TRUE(testsupport::spinUntil([&] { return first.done() && second.done(); }));
    EXPECT_EQ(f.backend->cancelled, 1);
    EXPECT_EQ(resolver->flightCount(), 0u);
    ASSERT_FALSE(**first.result);
    EXPECT_TRUE(isCancellation((*first.result)->error()));
    EXPECT_EQ(*first.result, *second.result);

    // A new resolve starts a new flight.
    Pending third;
    third.start(*resolver, youtubeRef());
    ASSERT_TRUE(testsupport::spinUntil([&] { return f.backend->gates.size() == 2; }));
    f.backend->gates[1].complete(true);
    ASSERT_TRUE(testsupport::spinUntil([&] { return third.done(); }));
    EXPECT_TRUE(**third.result);
}

TEST(StreamResolver, ATier1EngineFailureIsSteppedUpAndTwoRescuesAdapt)
{
    ResolverFixture f;
    auto resolver = f.make();
    f.backend->answers.push_back(std::unexpected(failure(ResolveFailureClass::engine, "signature")));
    const auto first = resolveNow(*resolver, youtubeRef("aaaaaaaaaaa"));
    ASSERT_TRUE(first) << text(first);
    EXPECT_TRUE(first->steppedUp);
    EXPECT_EQ(first->tier, ResolveTier::quickjs);
    ASSERT_EQ(f.backend->calls.size(), 2u);
    EXPECT_EQ(f.backend->calls[1].tier, ResolveTier::quickjs);
    auto stepUps = events(f.metricsFile, "tier.stepUp");
    ASSERT_EQ(stepUps.size(), 1u);
    EXPECT_EQ(stepUps[0]["adapted"], false);
    EXPECT_EQ(stepUps[0]["rescued"], 1);
    EXPECT_EQ(stepUps[0]["source"], "youtube");
    EXPECT_EQ(f.savedState()["tier"]["rescuedFailures"], 1);
    // One token for the pick and one for the step-up.
    EXPECT_EQ(f.savedState()["bucket"]["tokens"], 1);

    f.time->advance(60);
    f.backend->answers.push_back(std::unexpected(failure(ResolveFailureClass::engine, "signature")));
    ASSERT_TRUE(resolveNow(*resolver, youtubeRef("bbbbbbbbbbb")));
    stepUps = events(f.metricsFile, "tier.stepUp");
    ASSERT_EQ(stepUps.size(), 2u);
    EXPECT_EQ(stepUps[1]["adapted"], true);
    EXPECT_EQ(stepUps[1]["rescued"], 0);
    const auto adapt = events(f.metricsFile, "tier.adapt");
    ASSERT_EQ(adapt.size(), 1u);
    const double until = core::secondsSince1970(f.now()) + 86400;
    EXPECT_EQ(adapt[0]["until"], until);
    EXPECT_EQ(f.savedState()["tier"]["preferTier2Until"], until);
    EXPECT_EQ(resolver->status().preferTier2Until, core::dateFromSeconds(until));

    f.time->advance(100);
    ASSERT_TRUE(resolveNow(*resolver, youtubeRef("ccccccccccc")));
    ASSERT_EQ(f.backend->calls.size(), 5u);
    EXPECT_EQ(f.backend->calls[4].tier, ResolveTier::quickjs);

    // Without QuickJS the preference does not apply.
    f.backend->quickJS = false;
    f.time->advance(100);
    ASSERT_TRUE(resolveNow(*resolver, youtubeRef("ddddddddddd")));
    EXPECT_EQ(f.backend->calls.back().tier, ResolveTier::jsless);

    // The preference lapses and the next resolve drops it from the file.
    f.backend->quickJS = true;
    f.time->advance(86400);
    ASSERT_TRUE(resolveNow(*resolver, makeRef(SourceKind::soundcloud, "artist/track")));
    EXPECT_FALSE(f.savedState()["tier"].contains("preferTier2Until"));
}

TEST(StreamResolver, ATier1SuccessResetsTheRescuedCount)
{
    ResolverFixture f;
    auto resolver = f.make();
    f.backend->answers.push_back(std::unexpected(failure(ResolveFailureClass::engine, "signature")));
    ASSERT_TRUE(resolveNow(*resolver, youtubeRef("aaaaaaaaaaa")));
    ASSERT_TRUE(resolveNow(*resolver, youtubeRef("bbbbbbbbbbb")));
    EXPECT_EQ(resolver->persistedState().tier.rescuedFailures, 0);
    f.time->advance(90);
    f.backend->answers.push_back(std::unexpected(failure(ResolveFailureClass::engine, "signature")));
    ASSERT_TRUE(resolveNow(*resolver, youtubeRef("ccccccccccc")));
    EXPECT_EQ(resolver->persistedState().tier, (TierAdaptation{1, std::nullopt}));
}

TEST(StreamResolver, FailuresThatAreNotSteppedUpOrRetried)
{
    struct Case {
        const char* name;
        StreamRef ref;
        ResolveFailure failure;
        bool quickJS;
        std::size_t runs;
    };
    const Case cases[] = {
        {"engine, no QuickJS", youtubeRef(), failure(ResolveFailureClass::engine, "signature"), false, 1},
        {"engine on SoundCloud", makeRef(SourceKind::soundcloud, "artist/track"),
         failure(ResolveFailureClass::engine, "x"), true, 1},
        {"transient at 3000 ms", makeRef(SourceKind::soundcloud, "artist/track"),
         failure(ResolveFailureClass::transient, "http5xx", 3000), true, 1},
        {"transient timeout", makeRef(SourceKind::soundcloud, "artist/track"),
         failure(ResolveFailureClass::transient, "timeout", 10), true, 1},
        {"unavailable", youtubeRef(), failure(ResolveFailureClass::unavailable, "private"), true, 1},
        {"transient at 2999 ms", makeRef(SourceKind::soundcloud, "artist/track"),
         failure(ResolveFailureClass::transient, "http5xx", 2999), true, 2},
    };
    for (const auto& c : cases) {
        ResolverFixture f;
        f.backend->quickJS = c.quickJS;
        auto resolver = f.make();
        f.backend->answers.push_back(std::unexpected(c.failure));
        f.backend->answers.push_back(std::unexpected(c.failure));
        const auto result = resolveNow(*resolver, c.ref);
        const auto thrown = failureOf(result);
        ASSERT_TRUE(thrown) << c.name << ": " << text(result);
        EXPECT_EQ(*thrown, c.failure) << c.name;
        EXPECT_EQ(f.backend->calls.size(), c.runs) << c.name;
        EXPECT_EQ(events(f.metricsFile, "resolve.retry").size(), c.runs - 1) << c.name;
    }
}

TEST(StreamResolver, AQuickTransientSoundCloudFailureIsRetriedOnceWithoutAToken)
{
    ResolverFixture f;
    auto resolver = f.make();
    f.backend->answers.push_back(std::unexpected(failure(ResolveFailureClass::transient, "http5xx", 2999)));
    const auto result = resolveNow(*resolver, makeRef(SourceKind::soundcloud, "artist/track"));
    ASSERT_TRUE(result) << text(result);
    EXPECT_FALSE(result->steppedUp);
    EXPECT_EQ(result->tier, ResolveTier::jsless);
    ASSERT_EQ(f.backend->calls.size(), 2u);
    EXPECT_EQ(f.backend->calls[1].tier, ResolveTier::jsless);
    const auto retry = events(f.metricsFile, "resolve.retry");
    ASSERT_EQ(retry.size(), 1u);
    EXPECT_EQ(retry[0]["reason"], "http5xx");
    EXPECT_EQ(retry[0]["source"], "soundcloud");
    EXPECT_EQ(resolver->bucket().tokens, 3);
    EXPECT_FALSE(std::filesystem::exists(f.stateFile));
}

TEST(StreamResolver, AYouTubeStepUpWithNoTokenLeftThrowsTheFirstFailure)
{
    ResolverFixture f;
    auto resolver = f.make();
    ASSERT_TRUE(resolver->spendToken(ResolvePurpose::userPick));
    ASSERT_TRUE(resolver->spendToken(ResolvePurpose::userPick));
    f.backend->answers.push_back(std::unexpected(failure(ResolveFailureClass::engine, "signature")));
    const auto thrown = failureOf(resolveNow(*resolver, youtubeRef()));
    ASSERT_TRUE(thrown);
    EXPECT_EQ(thrown->reason, "signature");
    EXPECT_EQ(f.backend->calls.size(), 1u);
}

TEST(StreamResolver, AYouTubeBotCheckPausesYouTubeForSixHours)
{
    ResolverFixture f;
    auto resolver = f.make();
    f.backend->answers.push_back(std::unexpected(failure(ResolveFailureClass::botCheck, "notABot")));
    const auto thrown = failureOf(resolveNow(*resolver, youtubeRef()));
    ASSERT_TRUE(thrown);
    EXPECT_EQ(thrown->reason, "notABot");
    const double until = start + 21600;
    EXPECT_EQ(f.savedState()["youtubeBlockedUntil"], until);
    const auto blocked = events(f.metricsFile, "youtube.blocked");
    ASSERT_EQ(blocked.size(), 1u);
    EXPECT_EQ(blocked[0]["until"], until);
    EXPECT_EQ(blocked[0]["reason"], "notABot");

    f.time->advance(10);
    const auto refused = resolveNow(*resolver, youtubeRef("aaaaaaaaaaa"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(std::get<StreamResolveError>(refused.error()),
              StreamResolveError::sourceBlocked(SourceKind::youtube, core::dateFromSeconds(until)));
    EXPECT_EQ(resolver->status().openSources, std::set<SourceKind>{SourceKind::youtube});
    EXPECT_FALSE(resolver->spendToken(ResolvePurpose::userPick));

    // A longer pause from outside is never shortened by a later bot check, nor by a shorter date.
    resolver->blockPlatform(SourceKind::youtube, core::dateFromSeconds(until + 50000));
    resolver->blockPlatform(SourceKind::youtube, core::dateFromSeconds(until + 10));
    resolver->blockPlatform(SourceKind::soundcloud, core::dateFromSeconds(until + 90000));
    EXPECT_EQ(resolver->persistedState().youtubeBlockedUntil, core::dateFromSeconds(until + 50000));

    f.time->advance(until + 50000 - start);
    EXPECT_TRUE(resolver->status().openSources.empty());
}

TEST(StreamResolver, AMixcloudBotCheckChangesNothing)
{
    ResolverFixture f;
    auto resolver = f.make();
    f.backend->answers.push_back(std::unexpected(failure(ResolveFailureClass::botCheck, "http429")));
    ASSERT_TRUE(failureOf(resolveNow(*resolver, makeRef(SourceKind::mixcloud, "dj/mix1"))));
    EXPECT_FALSE(resolver->persistedState().youtubeBlockedUntil);
    EXPECT_FALSE(std::filesystem::exists(f.stateFile));
    EXPECT_TRUE(events(f.metricsFile, "youtube.blocked").empty());
}

TEST(StreamResolver, APrefetchRefusedByTheMediaHostFailsAndStaysUncached)
{
    ResolverFixture f;
    f.proxy = "http://proxy.example:3128";
    auto resolver = f.make();
    f.probe->answer = MediaProbeResult::forbidden(403);
    const auto result = resolveNow(*resolver, youtubeRef(), ResolvePurpose::prefetch);
    const auto thrown = failureOf(result);
    ASSERT_TRUE(thrown) << text(result);
    EXPECT_EQ(thrown->description(), "engine/probe403: range GET answered 403");
    EXPECT_EQ(thrown->elapsedMs, 0);
    EXPECT_FALSE(resolver->cached(youtubeRef().id()));
    ASSERT_EQ(f.probe->proxies.size(), 1u);
    EXPECT_EQ(f.probe->proxies[0], f.proxy);
    const auto probes = events(f.metricsFile, "probe");
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0]["ok"], false);
    EXPECT_EQ(probes[0]["status"], 403);
    // Not noted: no pause.
    EXPECT_FALSE(resolver->persistedState().youtubeBlockedUntil);

    ASSERT_TRUE(resolveNow(*resolver, youtubeRef(), ResolvePurpose::userPick));
    EXPECT_EQ(f.probe->count, 1);
    EXPECT_TRUE(resolver->cached(youtubeRef().id()));
}

TEST(StreamResolver, ProbeAnswersThatDoNotFailTheResolve)
{
    ResolverFixture f;
    auto resolver = f.make();
    ASSERT_TRUE(resolveNow(*resolver, youtubeRef("aaaaaaaaaaa"), ResolvePurpose::prefetch));
    f.probe->answer = MediaProbeResult::failed("HTTP 500");
    ASSERT_TRUE(resolveNow(*resolver, youtubeRef("bbbbbbbbbbb"), ResolvePurpose::prefetch));
    auto hls = f.backend->stream(SourceKind::youtube, 1);
    hls.protocol = "m3u8_native";
    f.backend->answers.push_back(ResolveOutcome{hls, 10, {}});
    ASSERT_TRUE(resolveNow(*resolver, youtubeRef("ccccccccccc"), ResolvePurpose::prefetch));
    const auto probes = events(f.metricsFile, "probe");
    ASSERT_EQ(probes.size(), 2u);
    EXPECT_EQ(probes[0]["ms"], 42);
    EXPECT_EQ(probes[0]["bytes"], 65536);
    EXPECT_EQ(probes[0]["ok"], true);
    EXPECT_EQ(probes[1]["error"], "HTTP 500");
    EXPECT_EQ(probes[1]["ok"], false);
}

TEST(StreamResolver, APathChangeDropsTheYouTubeResolutions)
{
    ResolverFixture f;
    auto resolver = f.make();
    EXPECT_TRUE(resolver->networkPathChanged().empty());
    EXPECT_TRUE(events(f.metricsFile, "cache.drop").empty());
    ASSERT_TRUE(resolveNow(*resolver, youtubeRef("aaaaaaaaaaa")));
    ASSERT_TRUE(resolveNow(*resolver, youtubeRef("bbbbbbbbbbb")));
    ASSERT_TRUE(resolveNow(*resolver, makeRef(SourceKind::soundcloud, "artist/track")));
    EXPECT_EQ(resolver->status().cachedIDs.size(), 3u);
    EXPECT_EQ(resolver->networkPathChanged().size(), 2u);
    const auto drops = events(f.metricsFile, "cache.drop");
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0]["count"], 2);
    EXPECT_EQ(drops[0]["reason"], "networkPath");
    EXPECT_EQ(resolver->status().cachedIDs.size(), 1u);
}

TEST(StreamResolver, StatusNeverChangesTheBucketOrTheFile)
{
    ResolverFixture f;
    auto resolver = f.make();
    ASSERT_TRUE(resolver->spendToken(ResolvePurpose::userPick));
    ASSERT_TRUE(resolver->spendToken(ResolvePurpose::userPick));
    const auto bucket = resolver->bucket();
    const auto saved = f.savedState();
    f.time->advance(31);
    const auto one = resolver->status();
    const auto two = resolver->status();
    EXPECT_EQ(one.youtubeTokens, 2);
    EXPECT_GE(two.youtubeTokens, one.youtubeTokens);
    EXPECT_EQ(resolver->bucket(), bucket);
    EXPECT_EQ(f.savedState(), saved);
    EXPECT_TRUE(one.engineReady);
    EXPECT_TRUE(one.quickJS);
}

TEST(StreamResolver, TheStoredStateIsTakenUpAtCreation)
{
    ResolverFixture f;
    const double future = start + 500;
    resolvertest::writeFile(
        f.stateFile,
        fmt::format(R"({{"version":1,"tier":{{"rescuedFailures":1}},"bucket":{{"tokens":7,"anchor":{}}}}})", future));
    auto resolver = f.make();
    EXPECT_EQ(resolver->bucket(), TokenBucket(f.now(), 3));
    EXPECT_EQ(resolver->persistedState().tier.rescuedFailures, 1);

    resolvertest::writeFile(f.stateFile,
                            R"({"version":2,"tier":{"rescuedFailures":1},"youtubeBlockedUntil":1900000000})");
    auto newer = f.make();
    EXPECT_EQ(newer->persistedState(), ResolverState{});
    ASSERT_TRUE(newer->spendToken(ResolvePurpose::userPick));
    EXPECT_EQ(f.savedState()["version"], 1);
    EXPECT_EQ(f.savedState()["tier"], nlohmann::json({{"rescuedFailures", 0}}));
}

TEST(StreamResolver, TheProxyReachesTheBackendOnlyWhenItChangesAndIsLoggedWithoutCredentials)
{
    ResolverFixture f;
    std::mutex mutex;
    std::vector<std::string> lines;
    core::Log::setObserver([&](std::string_view category, core::LogLevel, std::string_view message) {
        std::lock_guard lock(mutex);
        if (category == "resolver")
            lines.emplace_back(message);
    });
    f.proxy = "http://user:secret@proxy.example:3128";
    auto resolver = f.make();
    ASSERT_TRUE(resolveNow(*resolver, makeRef(SourceKind::soundcloud, "artist/one")));
    ASSERT_TRUE(resolveNow(*resolver, makeRef(SourceKind::soundcloud, "artist/two")));
    EXPECT_EQ(f.backend->proxyCalls, 1);
    EXPECT_EQ(f.backend->proxy, f.proxy);
    f.proxy.reset();
    ASSERT_TRUE(resolveNow(*resolver, makeRef(SourceKind::soundcloud, "artist/three")));
    EXPECT_EQ(f.backend->proxyCalls, 2);
    core::Log::setObserver({});
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "resolver proxy http://proxy.example:3128"), 1);
    for (const auto& line : lines)
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST(StreamResolver, CredentialsAreStrippedFromLoggedProxyURLs)
{
    EXPECT_EQ(StreamResolver::withoutCredentials("http://u:p@h:1/x@y"), "http://h:1/x@y");
    EXPECT_EQ(StreamResolver::withoutCredentials("http://h:1"), "http://h:1");
    EXPECT_EQ(StreamResolver::withoutCredentials("u@h:1"), "h:1");
}

TEST(StreamResolver, TheFaultHoldMakesARunLastTheConfiguredDelay)
{
    ResolverFixture f;
    f.faults.resolveDelay = 2;
    f.backend->sleeper = f.sleeper;
    f.backend->runSeconds = 0.5;
    auto resolver = f.make();
    Pending pending;
    pending.start(*resolver, makeRef(SourceKind::soundcloud, "artist/track"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return f.sleeper->pendingCount() == 1; }));
    f.sleeper->advance(0.5);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !events(f.metricsFile, "fault.resolveDelay").empty(); }));
    EXPECT_EQ(events(f.metricsFile, "fault.resolveDelay")[0]["heldMs"], 1500);
    ASSERT_TRUE(testsupport::spinUntil([&] { return f.sleeper->pendingCount() == 1; }));
    EXPECT_FALSE(pending.done());
    f.sleeper->advance(1.499);
    testsupport::spinUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_FALSE(pending.done());
    f.sleeper->advance(0.001);
    ASSERT_TRUE(testsupport::spinUntil([&] { return pending.done(); }));
    EXPECT_TRUE(**pending.result);
}

TEST(StreamResolver, AnInjectedFaultTakesThePlaceOfTheRun)
{
    ResolverFixture f;
    f.faults.youtubeBotCheck = true;
    auto resolver = f.make();
    const auto thrown = failureOf(resolveNow(*resolver, youtubeRef()));
    ASSERT_TRUE(thrown);
    EXPECT_EQ(thrown->failureClass, ResolveFailureClass::botCheck);
    EXPECT_TRUE(f.backend->calls.empty());
    const auto runs = events(f.metricsFile, "resolve");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["fault"], true);
    EXPECT_EQ(runs[0]["ms"], 0);
    EXPECT_EQ(runs[0]["tier"], 1);
    EXPECT_TRUE(resolver->persistedState().youtubeBlockedUntil);
}

TEST(StreamResolver, RejectedFeedEngineValuesAreLogged)
{
    ResolverFixture f;
    std::mutex mutex;
    std::vector<std::string> lines;
    core::Log::setObserver([&](std::string_view category, core::LogLevel level, std::string_view message) {
        std::lock_guard lock(mutex);
        if (category == "resolver" && level == core::LogLevel::error)
            lines.emplace_back(message);
    });
    auto resolver = f.make();
    resolver->setEngineConfig(catalog::EngineConfig::defaults());
    f.backend->rejected = {"clients x", "format[youtube]"};
    resolver->setEngineConfig(catalog::EngineConfig::defaults());
    core::Log::setObserver({});
    std::lock_guard lock(mutex);
    EXPECT_EQ(lines, std::vector<std::string>{R"(feed engine values rejected: ["clients x", "format[youtube]"])"});
}

TEST(StreamResolver, WarmUpNeedsAnEngine)
{
    ResolverFixture f;
    auto resolver = f.make(false);
    EXPECT_FALSE(testsupport::run(resolver->warmUp(std::nullopt)));
}

TEST(StreamResolver, EndToEndOverTheRealServiceAndAFakeEngine)
{
    testsupport::TempDir dir;
    auto layout = resolvertest::layoutIn(dir.path());
    const auto engine = resolvertest::writeFakeEngine(dir.path());
    resolvertest::writeFile(layout.home / "jfKfPfyJRdk.out", resolvertest::streamDocument());
    auto time = std::make_shared<core::FakeTimeSource>(core::dateFromSeconds(start));
    auto service = std::make_shared<ResolverService>(ResolverService::Configuration{.layout = layout, .time = time});
    StreamResolver resolver(
        {.backend = service, .time = time, .stateFile = dir / "support/resolver.json", .proxyProvider = [] {
             return std::optional<std::string>();
         }});
    testsupport::run(resolver.setEngine(engine));
    const auto result = testsupport::run(resolver.resolve(youtubeRef(), ResolvePurpose::userPick));
    ASSERT_TRUE(result) << text(result);
    EXPECT_FALSE(result->fromCache);
    EXPECT_EQ(result->tier, ResolveTier::jsless);
    EXPECT_EQ(result->stream.url, "https://rr1---sn-a.googlevideo.com/videoplayback?expire=1900000000");
    EXPECT_GT(result->elapsedMs, 0);
    const auto again = testsupport::run(resolver.resolve(youtubeRef(), ResolvePurpose::userPick));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->fromCache);
    EXPECT_EQ(resolver.persistedState().bucket->tokens, 2);
}

} // namespace
