// The composition root around launch and quit: the instance server, forwarded launches, the first
// launch, auto-resume and shutdown.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "AppContextTestSupport.hpp"
#include "CatalogIDs.hpp"
#include "ControllerAccess.hpp"
#include "Core/InstanceChannel.hpp"
#include "Core/InstanceLock.hpp"
#include "Playback/ResumePolicy.hpp"
#include "Shell/App/AppContext.hpp"

namespace {

using appcontexttest::Fixture;
using Access = playback::ControllerAccess;

using shelltest::genreID;

// Builds the message a second launch would send, with a fixed process id, 812, that the tests can
// look for in the metrics.
core::InstanceMessage message(std::vector<std::string> arguments)
{
    return core::InstanceMessage(std::move(arguments), std::nullopt, 812);
}

// Records the callbacks in one shared list, so a test can check the order between different kinds
// of call and not just their number. The callbacks hold a pointer to this object, which must stay
// alive and in place while they can run.
struct Calls {
    std::vector<std::string> log;

    // Passing false leaves onURLs unset, which makes the context deal with forwarded URLs itself.
    void attach(shell::AppContext& context, bool urls = true)
    {
        context.onShow = [this] { log.push_back("show"); };
        context.onSkinFiles = [this](const std::vector<std::string>& paths, const std::string& origin) {
            for (const auto& path : paths) {
                log.push_back("skin " + path + " " + origin);
            }
        };
        if (urls) {
            context.onURLs = [this](const std::vector<std::string>& list, const std::string& origin) {
                for (const auto& url : list) {
                    log.push_back("url " + url + " " + origin);
                }
            };
        }
    }
};

TEST(AppContextForwarding, APlainSecondLaunchBringsThePlayerForward)
{
    Fixture f;
    f.make();
    Calls calls;
    calls.attach(*f.context);
    // With neither a skin nor a URL to act on, the message can only mean that the user started the
    // program again, so the player is shown.
    f.context->handleForwarded(message({}));
    EXPECT_EQ(calls.log, std::vector<std::string>{"show"});
    const auto forwarded = f.metrics("instance.forwarded");
    ASSERT_EQ(forwarded.size(), 1u);
    EXPECT_EQ(forwarded[0]["pid"], 812);
    EXPECT_EQ(forwarded[0]["urls"], nlohmann::json::array());
    EXPECT_EQ(forwarded[0]["arguments"], 0);
    EXPECT_EQ(forwarded[0]["skins"], 0);
}

TEST(AppContextForwarding, SkinsGoFirstThenURLsAndNothingIsShown)
{
    Fixture f;
    f.make();
    Calls calls;
    calls.attach(*f.context);
    // The three arguments are sorted by kind. The option counts towards the 3 but triggers
    // nothing, the path is tidied from /home/me/skins/../a.wsz to /home/me/a.wsz, and the URL goes
    // to the URL callback after the skin.
    f.context->handleForwarded(message({"--plain", "/home/me/skins/../a.wsz", "quillbox://next"}));
    EXPECT_EQ(calls.log, (std::vector<std::string>{"skin /home/me/a.wsz forwarded", "url quillbox://next forwarded"}));
    const auto forwarded = f.metrics("instance.forwarded");
    ASSERT_EQ(forwarded.size(), 1u);
    EXPECT_EQ(forwarded[0]["urls"], nlohmann::json::array({"quillbox://next"}));
    EXPECT_EQ(forwarded[0]["arguments"], 3);
    EXPECT_EQ(forwarded[0]["skins"], 1);

    // Skins alone: no show.
    calls.log.clear();
    f.context->handleForwarded(message({"b.zip"}));
    ASSERT_EQ(calls.log.size(), 1u);
    // A relative name is made absolute against the current folder, so the receiver of the callback
    // gets a full path.
    const auto expected = std::filesystem::current_path().lexically_normal() / "b.zip";
    EXPECT_EQ(calls.log[0], "skin " + expected.string() + " forwarded");
}

TEST(AppContextForwarding, WithoutTheURLCallbackCommandsRunHereAndOtherTextIsSkipped)
{
    Fixture f;
    f.make();
    Calls calls;
    calls.attach(*f.context, false);
    playbacktest::LogCapture logs;
    core::InstanceMessage sent;
    sent.pid = 9;
    // The first entry has the right scheme but is no valid command, so it is logged and skipped
    // without stopping the two after it. Those run in the order given, with the origin
    // "forwarded".
    sent.urls = {"quillbox://nope nope", "quillbox://genre/lofi", "quillbox://pause"};
    f.context->handleForwarded(sent);
    playbacktest::drain();
    EXPECT_TRUE(logs.contains("ignored URL quillbox://nope nope", "app"));
    const auto commands = f.metrics("command");
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0]["command"], "quillbox://genre/lofi");
    EXPECT_EQ(commands[0]["origin"], "forwarded");
    EXPECT_EQ(commands[1]["command"], "quillbox://pause");
    EXPECT_EQ(Access::session(f.controller()).genre, genreID("lofi"));
    // The handled URLs also prevent the plain-launch behaviour: no show is recorded.
    EXPECT_TRUE(calls.log.empty());
}

TEST(AppContextForwarding, TheServerHandsMessagesToTheMainThread)
{
    Fixture f;
    f.make();
    Calls calls;
    calls.attach(*f.context);
    f.context->startInstanceServer();
    ASSERT_NE(f.context->server(), nullptr);
    const auto socket = f.harness.paths.appSupport / "instance.sock";
    auto sent = core::InstanceClient::send(message({"quillbox://play"}), socket, 2);
    ASSERT_TRUE(sent.has_value()) << sent.error().description();
    // The message travels through a real socket and is handed over later, so the test keeps the
    // event loop running until the callback has fired instead of checking at once.
    EXPECT_TRUE(playbacktest::drainUntil([&] { return !calls.log.empty(); }));
    EXPECT_EQ(calls.log, std::vector<std::string>{"url quillbox://play forwarded"});

    // Closed at shutdown: later launches cannot reach it.
    f.context->shutdown();
    playbacktest::drain();
    // Shutdown removes the socket file as well, so a later launch does not find a stale one.
    EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST(AppContextForwarding, ASocketThatCannotBeMadeIsRecordedAndLaunchGoesOn)
{
    Fixture f;
    f.make();
    // Point the profile at a folder whose socket path is too long for a local socket.
    auto longPaths = f.harness.paths;
    // A folder name of 120 characters alone exceeds what a Unix socket address can hold, about a
    // hundred bytes, so binding fails on any machine.
    longPaths.appSupport = f.harness.paths.appSupport / std::string(120, 'x');
    // The folder is really created, so the length of the path is what stops the socket and not a
    // missing directory.
    std::filesystem::create_directories(longPaths.appSupport);
    // The context is assembled by hand because it needs the long paths, while the controller,
    // clock and metrics log still come from the fixture's harness.
    shell::AppContext::Parts parts;
    parts.paths = longPaths;
    parts.controller = f.harness.make();
    parts.feeds = feeds::FeedService::create(f.harness.feed, {}, nullptr, f.harness.clock, f.harness.metricsLog);
    parts.settings = playback::AppSettings();
    parts.sleeper = f.sleeper;
    parts.time = f.harness.clock;
    parts.recognizer = std::make_shared<shell::FakeRecognizer>(shell::FakeRecognizer::Mode::noMatch, f.songSleeper);
    auto context = shell::AppContext::assemble(std::move(parts));
    playbacktest::LogCapture logs;
    context->startInstanceServer();
    // A failed socket leaves server() null and the context usable; the failure is reported through
    // the metric and the log with the same text.
    EXPECT_EQ(context->server(), nullptr);
    const auto failures = f.metrics("instance.serverFailed");
    ASSERT_EQ(failures.size(), 1u);
    const auto text = failures[0]["error"].get<std::string>();
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(logs.contains("instance socket: " + text, "app"));
}

TEST(AppContextLaunch, TheFirstLaunchEndsOnceTheGenreMenuHasBeenShown)
{
    Fixture f;
    f.make();
    EXPECT_TRUE(f.context->isFirstLaunch());
    // Either sign of earlier use ends the first launch: this flag, or a recorded play in the
    // library as checked below.
    f.context->editSettings([](playback::AppSettings& s) { s.genreMenuShown = true; });
    EXPECT_FALSE(f.context->isFirstLaunch());

    // A fresh fixture is needed, since the flag set above already ends the first launch for the
    // other one.
    Fixture g;
    g.make();
    Access::library(g.controller())
        .recordPlay(*catalog::StreamID::fromRawValue("yt:jazzmix0001"), genreID("jazz"), g.harness.clock->now());
    EXPECT_FALSE(g.context->isFirstLaunch());
}

TEST(AppContextLaunch, NoResumeTurnsTheResumePolicyOff)
{
    for (const bool noResume : {false, true}) {
        Fixture f;
        f.launch.noResume = noResume;
        const picker::LastSession last{genreID("jazz"), std::nullopt, std::nullopt, true, f.harness.clock->now()};
        f.lastSession = last;
        f.make();
        ASSERT_EQ(f.controller().resumedFrom(), last);
        playbacktest::LogCapture logs;
        const auto plan = f.context->autoResume();
        // The expected plan comes from the policy itself with the same session, catalogue and
        // time, and with noResume inverted into its enabling argument. The test therefore checks
        // what autoResume passes on, not the policy's own rules.
        const auto expected =
            playback::ResumePolicy::plan(last, f.controller().catalog(), f.harness.clock->now(), !noResume, false);
        EXPECT_EQ(plan, expected) << plan.description();
        // A plan of the none kind must appear exactly when noResume is set, so a policy that
        // declined in both cases would fail here.
        EXPECT_EQ(plan.asNone() != nullptr, noResume) << plan.description();
        EXPECT_TRUE(logs.contains("auto-resume: " + plan.description(), "app"));
    }
}

TEST(AppContextShutdown, RunsOnceSavesTheSettingsAndReleasesTheLock)
{
    Fixture f;
    auto lock = core::InstanceLock::acquire(f.harness.paths);
    ASSERT_TRUE(lock.has_value());
    // The lock is handed to the fixture before make(), so the context is built with it and can
    // release it at shutdown.
    f.lock = std::move(*lock);
    f.make();
    f.context->editSettings([](playback::AppSettings& s) { s.volume = 42; });
    ASSERT_TRUE(f.context->hasPendingSettingsSave());

    bool done = false;
    // Kept in a named variable because a coroutine lambda reads its captures from the lambda
    // object, which must outlive the suspended work.
    auto run = [&]() -> QCoro::Task<> {
        co_await f.context->shutdown();
        // The second call must finish too and not wait forever, yet leave no second app.quit
        // record.
        co_await f.context->shutdown();
        done = true;
    };
    run();
    EXPECT_TRUE(playbacktest::drainUntil([&] { return done; }));
    EXPECT_TRUE(f.context->isShutDown());
    EXPECT_FALSE(f.lock->isHeld());
    EXPECT_EQ(f.metrics("app.quit").size(), 1u);
    EXPECT_EQ(f.metrics("app.quit")[0]["pid"], 4242);
    // The fake sleeper has not moved, so the debounced save cannot have run. Volume 42 on disk
    // shows that shutdown wrote the pending settings itself.
    EXPECT_EQ(playback::AppSettings::load(f.harness.paths).volume, 42);
    EXPECT_TRUE(f.controller().isShutDown());

    // The debounced save was cancelled: no late second write.
    std::filesystem::remove(playback::AppSettings::file(f.harness.paths));
    // Five seconds is well past the one-second wait, so a save that was still scheduled would
    // recreate the removed file.
    f.sleeper->advance(5);
    playbacktest::drain();
    EXPECT_FALSE(std::filesystem::exists(playback::AppSettings::file(f.harness.paths)));
}

} // namespace
