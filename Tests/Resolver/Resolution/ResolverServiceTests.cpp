/*
 * Checks the service that runs the engine for one request at a time: who gets the slot next, what
 * stops a running engine, how its output becomes a stream or a failure, and which metrics line a
 * run leaves. Some tests start real processes through a fake engine steered by files; those about
 * ordering replace the process launch with a runner that can be held and released. A task begins
 * when resolve() is called, not when it is awaited, so the order of the calls in a test is the
 * order in which requests reach the service.
 */
#include "Resolver/Resolution/ResolverService.hpp"

#include <gtest/gtest.h>

#include <map>

#include <fmt/format.h>

#include "Resolver/Store/UpdateSpec.hpp"
#include "ResolverTestSupport.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using namespace resolver;
using catalog::SourceKind;
using resolvertest::events;
using resolvertest::writeFile;

namespace {

// The id goes last, right after "=", because GatedRunner takes its key from there.
ResolveRequest watch(const std::string& id)
{
    return {SourceKind::youtube, "https://www.youtube.com/watch?v=" + id};
}

// A profile, a fake engine and a metrics file.
struct Fixture {
    // Has to be declared first: the members below use its path in their initialisers, and members
    // are set up in the order of declaration and destroyed in reverse.
    testsupport::TempDir dir;
    EngineLayout layout = resolvertest::layoutIn(dir.path());
    std::filesystem::path engine = resolvertest::writeFakeEngine(dir.path());
    std::filesystem::path metricsFile = dir / "metrics.jsonl";
    // A fixed clock, so that resolvedAt can be compared with an exact number.
    std::shared_ptr<core::FakeTimeSource> time =
        std::make_shared<core::FakeTimeSource>(core::dateFromSeconds(1'800'000'000));
    std::shared_ptr<core::MetricsLog> metrics = std::make_shared<core::MetricsLog>(metricsFile, time);

    ResolverService::Configuration configuration()
    {
        // Tests change the returned value before they build the service; the clock and the metrics
        // log in it are shared with the fixture.
        return {.layout = layout, .engine = engine, .time = time, .metrics = metrics};
    }

    // Steers the fake engine for one key.
    void script(const std::string& key, const std::string& out, const std::string& err = {}, int exit = 0,
                double sleep = 0)
    {
        // Each key has its own set of files in the engine's home folder. They have to be written
        // before the run that reads them.
        writeFile(layout.home / (key + ".out"), out);
        writeFile(layout.home / (key + ".err"), err);
        writeFile(layout.home / (key + ".exit"), std::to_string(exit));
        // The sleep file is written only for a positive time, so calling this again with 0 does
        // not remove an earlier one.
        if (sleep > 0)
            writeFile(layout.home / (key + ".sleep"), fmt::format("{}", sleep));
    }
    // The fake engine stores its arguments under this name, so the file's presence shows that the
    // process is up and can be stopped.
    bool started(const std::string& key) const { return std::filesystem::exists(layout.home / (key + ".args")); }
    // The engine slept its whole time: nothing stopped it.
    bool sleptThrough(const std::string& key) const { return std::filesystem::exists(layout.home / (key + ".slept")); }
};

// Gives success and failure the same form, so that a table of cases can compare plain texts and a
// failed check prints the reason.
std::string failureText(const ResolveResult& result)
{
    if (result)
        return "ok";
    return description(result.error());
}

// Runs are held until released, so the order in which waiters get the engine can be watched.
class GatedRunner {
public:
    core::SubprocessRunner runner()
    {
        // The returned function keeps a pointer to this object, so the GatedRunner has to outlive
        // the service that holds the function. That is why the tests declare it before the
        // service.
        return [this](core::SubprocessSpec spec, core::CancellationToken token) { return run(std::move(spec), token); };
    }
    // Has to be called before the run starts, since run() looks for a gate once, at its beginning.
    // A key without a gate runs straight through, and open() throws for a key that was not held.
    void hold(const std::string& key) { gates_.emplace(key, core::Completion<bool>()); }
    void open(const std::string& key) { gates_.at(key).complete(true); }

    // Records the order in which the service launched runs, which can differ from the order in
    // which they were requested.
    std::vector<std::string> started;
    std::map<std::string, std::vector<std::string>> arguments;

private:
    // The spec is taken by value because the coroutine may be suspended long after the caller's
    // own copy is gone.
    QCoro::Task<core::SubprocessOutcome> run(core::SubprocessSpec spec, core::CancellationToken token)
    {
        // The URL is the last argument, and the key is what follows its last "=". Without a "=",
        // rfind gives npos, adding 1 wraps to 0, and the whole argument becomes the key.
        const std::string last = spec.arguments.back();
        const std::string key = last.substr(last.rfind('=') + 1);
        // Noted before the wait, so that a held run already counts as started.
        started.push_back(key);
        arguments[key] = spec.arguments;
        // The iterator stays valid across the wait below, because adding other keys to a std::map
        // does not move its elements.
        if (const auto gate = gates_.find(key); gate != gates_.end()) {
            const auto waited = co_await gate->second.wait(token);
            // A cancelled token ends the wait without a value, and the run then reports itself
            // cancelled, as a stopped process would.
            if (!waited)
                co_return std::unexpected(core::SubprocessError::cancelled());
        }
        core::SubprocessResult result;
        result.stdout = resolvertest::streamDocument();
        result.elapsed = std::chrono::milliseconds(5);
        co_return result;
    }

    std::map<std::string, core::Completion<bool>> gates_;
};

} // namespace

TEST(ResolverService, Success)
{
    Fixture f;
    f.script("ok", resolvertest::streamDocument(), "WARNING: something minor\n");
    ResolverService service(f.configuration());
    const auto result = testsupport::run(service.resolve(watch("ok"), ResolveTier::jsless, ResolvePriority::user));
    ASSERT_TRUE(result) << failureText(result);
    EXPECT_EQ(result->stream.title, "A Mix");
    EXPECT_EQ(result->stream.tier, 1);
    EXPECT_EQ(result->stream.resolvedAt, 1'800'000'000);
    EXPECT_EQ(result->warnings, (std::vector<std::string>{"WARNING: something minor"}));
    EXPECT_GT(result->elapsedMs, 0);
    EXPECT_FALSE(service.isBusy());

    const auto lines = events(f.metricsFile, "resolve");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["ok"], true);
    EXPECT_EQ(lines[0]["source"], "youtube");
    EXPECT_EQ(lines[0]["tier"], 1);
    EXPECT_TRUE(lines[0]["ms"].is_number_integer());
    // Only failures carry a "class" member.
    EXPECT_FALSE(lines[0].contains("class"));

    // The command line it ran, from the engine's own point of view.
    const auto args = core::FileBytes::read(f.layout.home / "ok.args");
    ASSERT_TRUE(args);
    // The file has one argument per line in the order given, so this also fixes that the two
    // options come first.
    EXPECT_TRUE(args->starts_with("--ignore-config\n--no-plugin-dirs\n"));
    EXPECT_NE(args->find("--cache-dir\n" + f.layout.cacheDir.string() + "\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(f.layout.cacheDir));
}

TEST(ResolverService, Failures)
{
    Fixture f;
    // The exit code is 0 here, so it is the unreadable output alone that makes this a failure.
    f.script("json", "not json", "WARNING: w\nthe last line\n");
    f.script("host", resolvertest::streamDocument("http://media.example.net/a"));
    f.script("preview", resolvertest::streamDocument("https://r.googlevideo.com/a", "hls_preview_1"));
    f.script("gone", "null", "ERROR: [youtube] gone: Video unavailable\n", 1);
    f.script("quiet", "", "", 1);
    // Sleeps for 20 s against a limit of 3 s, so the timeout has to end it.
    f.script("slow", "", "", 0, 20);
    auto configuration = f.configuration();
    // Long enough for a busy machine to start the scripts, short beside the slow one.
    configuration.settings.tier1Timeout = std::chrono::milliseconds(3000);
    ResolverService service(configuration);

    struct Case {
        std::string key;
        std::string expected;
    };
    // The text after the class comes from different places. Bad JSON quotes the last line of the
    // error output, a refused host shows scheme and host without the path, and a run that printed
    // nothing reports its exit code.
    const std::vector<Case> cases = {
        {"json", "engine/badJSON: the last line"},
        {"host", "engine/mediaHost: http://media.example.net not in [\"googlevideo.com\"]"},
        {"preview", "unavailable/preview: only a preview format (hls_preview_1)"},
        {"gone", "unavailable/removed: ERROR: [youtube] gone: Video unavailable"},
        {"quiet", "engine/unknown: no error output (exit 1)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            failureText(testsupport::run(service.resolve(watch(c.key), ResolveTier::jsless, ResolvePriority::user))),
            c.expected);
    // Kept out of the table because its message contains the measured time, which changes from run
    // to run.
    const auto slow = testsupport::run(service.resolve(watch("slow"), ResolveTier::jsless, ResolvePriority::user));
    ASSERT_FALSE(slow);
    EXPECT_TRUE(failureText(slow).starts_with("transient/timeout: killed after ")) << failureText(slow);

    const auto lines = events(f.metricsFile, "resolve");
    // Five rows and the slow run, each awaited before the next begins, so the lines are in the
    // same order and the timeout is at index 5.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0]["class"], "engine/badJSON");
    EXPECT_EQ(lines[0]["ok"], false);
    EXPECT_TRUE(lines[0].contains("ms"));
    EXPECT_EQ(lines[5]["class"], "transient/timeout");

    // A source without media hosts accepts nothing.
    auto noHosts = ResolverSettings::standard();
    noHosts.mediaHosts.erase(SourceKind::soundcloud);
    // setSettings returns the list of problems; an empty list means that the new settings are in
    // use.
    EXPECT_TRUE(service.setSettings(noHosts).empty());
    // The fake engine's key is "a", taken from the "?y=a" at the end of the SoundCloud URL below.
    writeFile(f.layout.home / "a.out", resolvertest::streamDocument("https://cf-hls.sndcdn.com/a"));
    const auto refused = testsupport::run(service.resolve({SourceKind::soundcloud, "https://soundcloud.com/x/a?y=a"},
                                                          ResolveTier::jsless, ResolvePriority::user));
    EXPECT_EQ(failureText(refused), "engine/mediaHost: https://cf-hls.sndcdn.com not in []");
}

TEST(ResolverService, RefusalsBeforeTheSlot)
{
    Fixture f;
    auto configuration = f.configuration();
    // Starts without an engine; setEngine() below then takes effect for the next request, with no
    // new service needed.
    configuration.engine = std::nullopt;
    ResolverService service(configuration);
    EXPECT_EQ(failureText(testsupport::run(service.resolve(watch("x"), ResolveTier::jsless, ResolvePriority::user))),
              "no yt-dlp engine installed");
    service.setEngine(f.engine);
    EXPECT_EQ(failureText(testsupport::run(service.resolve(watch("x"), ResolveTier::quickjs, ResolvePriority::user))),
              "tier 2 unavailable (no QuickJS-NG)");
    EXPECT_EQ(failureText(testsupport::run(service.resolve({SourceKind::radio, "https://radio.example/x"},
                                                           ResolveTier::jsless, ResolvePriority::user))),
              "radio streams are not resolved");
    // The path is not checked when it is set: this file does not exist, and hasQuickJS() is still
    // true.
    service.setQuickJS(f.dir / "no-such-qjs");
    EXPECT_TRUE(service.hasQuickJS());
    // None of the three refusals got as far as a run, so none left a line.
    EXPECT_TRUE(events(f.metricsFile, "resolve").empty());

    auto bad = ResolverSettings::standard();
    // One value out of range refuses the whole set: the problem is named and the settings in use
    // stay as they were.
    bad.socketTimeout = 0;
    EXPECT_EQ(service.setSettings(bad), (std::vector<std::string>{"socketTimeout 0"}));
    EXPECT_EQ(service.settings(), ResolverSettings::standard());
}

TEST(ResolverService, UserPreemptsBackground)
{
    Fixture f;
    f.script("bg", resolvertest::streamDocument(), "", 0, 30);
    f.script("user", resolvertest::streamDocument());
    ResolverService service(f.configuration());

    auto background = service.resolve(watch("bg"), ResolveTier::jsless, ResolvePriority::background);
    // Waits for the process to be up. Without this the user pick could arrive before there was a
    // running engine to stop.
    ASSERT_TRUE(testsupport::spinUntil([&] { return f.started("bg"); }));
    auto user = service.resolve(watch("user"), ResolveTier::jsless, ResolvePriority::user);
    const auto backgroundResult = testsupport::run(std::move(background));
    const auto userResult = testsupport::run(std::move(user));
    EXPECT_EQ(failureText(backgroundResult), "pre-empted by a user pick");
    EXPECT_TRUE(userResult) << failureText(userResult);
    // An early answer alone would not prove that the process ended; the missing marker shows that
    // it was stopped during its sleep.
    EXPECT_FALSE(f.sleptThrough("bg")) << "the pre-empted engine ran its 30 s out";

    const auto lines = events(f.metricsFile, "resolve");
    // The stopped run is logged first and has no "ms" member, and the user's run follows.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["class"], "preempted");
    EXPECT_EQ(lines[0]["ok"], false);
    EXPECT_FALSE(lines[0].contains("ms"));
    EXPECT_EQ(lines[1]["ok"], true);
}

TEST(ResolverService, UserDoesNotPreemptUser)
{
    GatedRunner gated;
    // Without the gate the first run could finish at once, and the second would have nothing to
    // wait for.
    gated.hold("first");
    Fixture f;
    auto configuration = f.configuration();
    configuration.runner = gated.runner();
    ResolverService service(configuration);
    auto first = service.resolve(watch("first"), ResolveTier::jsless, ResolvePriority::user);
    auto second = service.resolve(watch("second"), ResolveTier::jsless, ResolvePriority::user);
    // The second request waits, so it did not stop the first: a user pick interrupts background
    // work but not another user pick.
    EXPECT_EQ(service.waitingCount(), 1u);
    gated.open("first");
    EXPECT_TRUE(testsupport::run(std::move(first)));
    EXPECT_TRUE(testsupport::run(std::move(second)));
}

TEST(ResolverService, WaitersByPriorityThenArrival)
{
    GatedRunner gated;
    gated.hold("H");
    Fixture f;
    auto configuration = f.configuration();
    configuration.runner = gated.runner();
    ResolverService service(configuration);

    // Takes the free slot at once, so the four requests after it have to queue. It has user
    // priority because a background run would be stopped when B arrives.
    auto holder = service.resolve(watch("H"), ResolveTier::jsless, ResolvePriority::user);
    auto a = service.resolve(watch("A"), ResolveTier::jsless, ResolvePriority::background);
    auto b = service.resolve(watch("B"), ResolveTier::jsless, ResolvePriority::user);
    auto c = service.resolve(watch("C"), ResolveTier::jsless, ResolvePriority::background);
    auto d = service.resolve(watch("D"), ResolveTier::jsless, ResolvePriority::user);
    EXPECT_EQ(service.waitingCount(), 4u);
    gated.open("H");
    for (auto* task : {&holder, &a, &b, &c, &d})
        EXPECT_TRUE(testsupport::run(std::move(*task)));
    // B and D are user picks and go before A and C, although A was first in the queue. Within each
    // priority the order of arrival is kept.
    EXPECT_EQ(gated.started, (std::vector<std::string>{"H", "B", "D", "A", "C"}));
    EXPECT_FALSE(service.isBusy());
}

TEST(ResolverService, CancelledWaiterAndLaterProxy)
{
    GatedRunner gated;
    gated.hold("H");
    Fixture f;
    auto configuration = f.configuration();
    configuration.runner = gated.runner();
    ResolverService service(configuration);

    auto holder = service.resolve(watch("H"), ResolveTier::jsless, ResolvePriority::user);
    core::CancellationSource cancel;
    // This waiter has a cancellation token of its own, so cancelling it must not touch the holder
    // or the other waiter.
    auto cancelled = service.resolve(watch("W"), ResolveTier::jsless, ResolvePriority::user, cancel.token());
    auto waiting = service.resolve(watch("P"), ResolveTier::jsless, ResolvePriority::user);
    // Set while P is already waiting. The checks at the end show that P still runs without the
    // proxy and that Q, requested later, has it: the arguments are fixed when the request is made,
    // not when the slot is given.
    service.setProxy("http://127.0.0.1:3128");
    cancel.cancel();
    const auto cancelledResult = testsupport::run(std::move(cancelled));
    ASSERT_FALSE(cancelledResult);
    EXPECT_TRUE(std::holds_alternative<core::CancellationError>(cancelledResult.error()));
    // Two were waiting; the cancelled one has left the queue and P remains.
    EXPECT_EQ(service.waitingCount(), 1u);

    gated.open("H");
    EXPECT_TRUE(testsupport::run(std::move(holder)));
    EXPECT_TRUE(testsupport::run(std::move(waiting)));
    EXPECT_TRUE(testsupport::run(service.resolve(watch("Q"), ResolveTier::jsless, ResolvePriority::user)));

    // W is missing from the list, so a cancelled waiter does not start an engine later on.
    EXPECT_EQ(gated.started, (std::vector<std::string>{"H", "P", "Q"}));
    const auto& p = gated.arguments.at("P");
    const auto& q = gated.arguments.at("Q");
    EXPECT_EQ(std::find(p.begin(), p.end(), "--proxy"), p.end());
    EXPECT_NE(std::find(q.begin(), q.end(), "http://127.0.0.1:3128"), q.end());
    EXPECT_EQ(events(f.metricsFile, "resolve").size(), 3u); // none for the cancelled waiter
}

TEST(ResolverService, CallerCancelsRunningEngine)
{
    Fixture f;
    f.script("long", resolvertest::streamDocument(), "", 0, 30);
    ResolverService service(f.configuration());
    core::CancellationSource cancel;
    auto task = service.resolve(watch("long"), ResolveTier::jsless, ResolvePriority::background, cancel.token());
    // The cancel has to hit a running process; a request cancelled while waiting is covered by the
    // test above.
    ASSERT_TRUE(testsupport::spinUntil([&] { return f.started("long"); }));
    cancel.cancel();
    const auto result = testsupport::run(std::move(task));
    ASSERT_FALSE(result);
    EXPECT_TRUE(std::holds_alternative<core::CancellationError>(result.error()));
    EXPECT_FALSE(f.sleptThrough("long")) << "the cancelled engine ran its 30 s out";
    // A run cancelled by its caller leaves no metrics line, unlike one that a user pick stopped.
    EXPECT_TRUE(events(f.metricsFile, "resolve").empty());
    // The slot has to be free again, or later requests would wait for a run that no longer exists.
    EXPECT_FALSE(service.isBusy());
}

TEST(ResolverService, Ladder)
{
    Fixture f;
    // This kind of extraction error makes the ladder go on to the second tier.
    f.script("lad", "null", "ERROR: [youtube] lad: nsig extraction failed\n", 1);
    auto configuration = f.configuration();
    // Giving a path is enough to make tier 2 available to the ladder.
    configuration.qjs = f.dir / "qjs";
    ResolverService service(configuration);
    // Tier 2 runs with the runtime; the fake prints the same, so both fail and the second is returned.
    const auto result = testsupport::run(service.resolveWithLadder(watch("lad"), ResolvePriority::user));
    ASSERT_FALSE(result);
    EXPECT_EQ(std::get<ResolveFailure>(result.error()).tier, 2);
    // One line for each tier tried.
    EXPECT_EQ(events(f.metricsFile, "resolve").size(), 2u);

    // The same error from SoundCloud does not lead to a step up, so the failure returned below is
    // still from tier 1. The key "b" is the end of the URL's query.
    f.script("b", "null", "ERROR: [soundcloud] b: nsig extraction failed\n", 1);
    const auto audio = testsupport::run(
        service.resolveWithLadder({SourceKind::soundcloud, "https://soundcloud.com/a/b?x=b"}, ResolvePriority::user));
    EXPECT_EQ(std::get<ResolveFailure>(audio.error()).tier, 1);
}

TEST(ResolverService, WarmUp)
{
    Fixture f;
    // A warm-up passes no URL, so the keys are the options themselves: one run with --version and
    // one with -v.
    f.script("--version", "2025.01.15\n");
    const std::string verbose = "[debug] Command-line config: ['-v']\n"
                                "[debug] yt-dlp version stable@2025.01.15 from yt-dlp/yt-dlp [abc123] (linux_exe)\n"
                                "[debug] Python 3.12.8 (CPython x86_64 64bit) - Linux-6.1.0-x86_64-with-glibc2.36\n";
    // yt-dlp exits with 2 when it gets no URL, so the warm-up has to read the identifier from the
    // error output in spite of that code.
    f.script("-v", "", verbose, 2);
    ResolverService service(f.configuration());
    const auto warm = testsupport::run(service.warmUp("2025.01.15"));
    ASSERT_TRUE(warm);
    EXPECT_TRUE(warm->ok);
    EXPECT_EQ(warm->version, "2025.01.15");
    EXPECT_EQ(warm->identifier, UpdateSpec::identifier(verbose));
    EXPECT_TRUE(warm->identifierMs);
    // Equal to its own rounded value, which means that the time is in whole milliseconds.
    EXPECT_EQ(warm->versionMs, std::round(warm->versionMs));

    // The engine still prints 2025.01.15, so ok is false. The version in the result is the
    // expected one that was passed in, not the printed one.
    const auto other = testsupport::run(service.warmUp("2024.12.01"));
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->ok);
    EXPECT_EQ(other->version, "2024.12.01");

    const auto lines = events(f.metricsFile, "engine.warmup");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["ok"], true);
    EXPECT_EQ(lines[0]["version"], "2025.01.15");
    EXPECT_TRUE(lines[0].contains("identifierMs"));

    // With no engine there is nothing to report, so the result is empty instead of one with ok set
    // to false.
    service.setEngine(std::nullopt);
    EXPECT_FALSE(testsupport::run(service.warmUp(std::nullopt)));
}

TEST(ResolverService, WarmUpPreemptedInVersionRun)
{
    Fixture f;
    // The long sleep holds the warm-up in its first run, the one with --version, when the user
    // pick arrives.
    f.script("--version", "2025.01.15\n", "", 0, 30);
    f.script("user", resolvertest::streamDocument());
    ResolverService service(f.configuration());
    auto warm = service.warmUp(std::nullopt);
    ASSERT_TRUE(testsupport::spinUntil([&] { return f.started("--version"); }));
    auto user = service.resolve(watch("user"), ResolveTier::jsless, ResolvePriority::user);
    // A warm-up gives way to a user pick just as a background request does. The caller gets no
    // result, but one metrics line still records that it was stopped.
    EXPECT_FALSE(testsupport::run(std::move(warm)));
    EXPECT_TRUE(testsupport::run(std::move(user)));
    const auto lines = events(f.metricsFile, "engine.warmup");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["ok"], false);
    EXPECT_EQ(lines[0]["preempted"], true);
}

TEST(ResolverService, DebianEngineRefusesOurOptions)
{
    if (!std::filesystem::exists("/usr/bin/yt-dlp"))
        GTEST_SKIP() << "needs /usr/bin/yt-dlp";
    Fixture f;
    auto configuration = f.configuration();
    configuration.engine = "/usr/bin/yt-dlp";
    ResolverService service(configuration);
    // The option is refused while yt-dlp reads its command line, before it contacts any site, so
    // this test needs no network. The check holds for an installed yt-dlp that does not know
    // --no-plugin-dirs.
    const auto result =
        testsupport::run(service.resolve(watch("jfKfPfyJRdk"), ResolveTier::jsless, ResolvePriority::user));
    ASSERT_FALSE(result);
    const auto& failure = std::get<ResolveFailure>(result.error());
    EXPECT_EQ(failure.classText(), "engine/unknown");
    EXPECT_EQ(failure.message, "yt-dlp: error: no such option: --no-plugin-dirs");
}
