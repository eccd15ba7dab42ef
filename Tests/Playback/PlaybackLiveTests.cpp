/*
 * Checks how the live wiring turns a configuration, a loaded feed and option switches into
 * playback parts or a controller. The lookups (state file path, script runtime, fault report) are
 * called directly, while the wiring tests go through parts(), which returns the built objects for
 * inspection, or live(), which returns a controller. Cases that touch the disk work under their
 * own temporary folder, so the metrics file and profile folders read back belong to that test
 * alone. Failures come back as error values, so a result is asserted before its contents are used.
 */
#include "Playback/PlaybackControllerLive.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Core/FileBytes.hpp"
#include "Playback/MPVPlayerEngine.hpp"
#include "Resolver/Store/GitHubReleases.hpp"
#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using namespace playback;
namespace fs = std::filesystem;

namespace {

// Leaves a small script at the path, with mode 0700 or 0600. The parent folders are made first
// because ofstream does not create them. The stream is a temporary that closes at the end of its
// statement, so the content is written before the mode changes.
void writeFile(const fs::path& path, bool executable)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

// A metrics file that cannot be read gives empty text, so a check that some text is absent also
// passes when no file was written.
std::string metricsText(const core::Paths& paths)
{
    return core::FileBytes::read(paths.metricsFile()).value_or("");
}

} // namespace

TEST(PlaybackLive, ResolverStateFileIsInAppSupport)
{
    const auto paths = core::Paths::profile("/p/q");
    EXPECT_EQ(PlaybackLive::resolverStateFile(paths), fs::path("/p/q/resolver.json"));
}

TEST(PlaybackLive, DefaultQuickJSOrder)
{
    testsupport::TempDir temp;
    // The executable sits in prefix/bin and the installed runtime in prefix/libexec/quillbox, so
    // the lookup has to step from the executable's folder to its sibling under the same prefix.
    const auto exe = temp / "prefix" / "bin" / "vardle";
    const auto installed = temp / "prefix" / "libexec" / "quillbox" / "qjs";
    const auto overridden = temp / "own" / "qjs";
    const auto cache = temp / "cache";
    const auto fallback = cache / "vardle-dev" / "qjs-v0.17.0";
    writeFile(exe, true);
    writeFile(overridden, true);
    // XDG_CACHE_HOME points at a temporary folder that stays empty in this test. A runtime in the
    // developer's own cache therefore cannot turn an expected nullopt into a result.
    const core::Environment withOverride{{"VARDLE_QJS", overridden.string()}, {"XDG_CACHE_HOME", cache.string()}};

    // Nothing installed: the variable's executable.
    EXPECT_EQ(PlaybackLive::defaultQuickJS(exe, withOverride), overridden);
    // An installed runtime wins over the variable.
    writeFile(installed, true);
    EXPECT_EQ(PlaybackLive::defaultQuickJS(exe, withOverride), installed);
    // One that is not executable does not count.
    fs::permissions(installed, fs::perms::owner_read);
    // The installed file still exists but has lost its execute bit. The lookup moves on to the
    // next candidate instead of returning it or giving up.
    EXPECT_EQ(PlaybackLive::defaultQuickJS(exe, withOverride), overridden);
    // An empty variable is skipped; a folder is no executable file.
    const core::Environment empty{{"VARDLE_QJS", ""}, {"XDG_CACHE_HOME", cache.string()}};
    EXPECT_EQ(PlaybackLive::defaultQuickJS(exe, empty), std::nullopt);
    const core::Environment folder{{"VARDLE_QJS", (temp / "own").string()}, {"XDG_CACHE_HOME", cache.string()}};
    EXPECT_EQ(PlaybackLive::defaultQuickJS(exe, folder), std::nullopt);
    // No tilde expansion.
    const core::Environment tilde{{"VARDLE_QJS", "~/qjs"}, {"HOME", (temp / "own").string()}};
    EXPECT_EQ(PlaybackLive::defaultQuickJS(exe, tilde), std::nullopt);
}

TEST(PlaybackLive, CacheFallbackOnlyInDebugBuilds)
{
    testsupport::TempDir temp;
    const auto cache = temp / "cache";
    // A runtime is written for both machine names so that the test does not depend on the
    // processor it runs on. For the same reason the check below compares the path only up to
    // "qjs-linux-".
    for (const char* m : {"x86_64", "aarch64"})
        writeFile(cache / "vardle-dev" / "qjs-v0.17.0" / (std::string("qjs-linux-") + m), true);
    // No variable is set and nothing is installed beside this executable path, which leaves the
    // cache as the one place with a runtime to find.
    const auto found = PlaybackLive::defaultQuickJS(temp / "bin" / "vardle", {{"XDG_CACHE_HOME", cache.string()}});
#ifdef VARDLE_DEBUG_BUILD
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->string().starts_with((cache / "vardle-dev" / "qjs-v0.17.0" / "qjs-linux-").string()));
#else
    EXPECT_EQ(found, std::nullopt);
#endif
}

TEST(PlaybackLive, FaultsReport)
{
    EXPECT_EQ(PlaybackLive::faultsReport(LivePlaybackOptions()), std::nullopt);

    LivePlaybackOptions onlyAfter;
    onlyAfter.networkFaults.offlineAfter = 5;
    EXPECT_EQ(PlaybackLive::faultsReport(onlyAfter), std::nullopt) << "offlineAfter alone never reports";

    LivePlaybackOptions jsless;
    jsless.faults.jslessFail = true;
    // The jslessFail switch makes a report appear but has no key of its own, so the twelve values
    // here are all at rest. JSON numbers compare by value, so 0 and 0.0 count as equal.
    const nlohmann::json quiet = {
        {"unreachable", false},        {"abortAtPercent", 0}, {"diskFull", false},        {"engineCorrupt", false},
        {"badUpdate", false},          {"youtube403", false}, {"youtubeBotCheck", false}, {"youtubeTimeout", false},
        {"mixcloudRepeatPlay", false}, {"resolveDelay", 0.0}, {"netOffline", 0.0},        {"streamExpire", false},
    };
    EXPECT_EQ(PlaybackLive::faultsReport(jsless), quiet);

    LivePlaybackOptions many;
    many.engineFaults.abortAtPercent = 40;
    many.faults.resolveDelay = 2.5;
    many.networkFaults.offlineFor = 12;
    // The first argument comes out as streamExpire. The two delays have no key in the report.
    many.playbackFaults = PlaybackFaults(true, 10, 20);
    const auto report = PlaybackLive::faultsReport(many).value();
    // The key count stays at twelve however many faults are set: a report lists the quiet ones
    // too.
    EXPECT_EQ(report.size(), 12u);
    EXPECT_EQ(report["abortAtPercent"], 40);
    EXPECT_EQ(report["resolveDelay"], 2.5);
    EXPECT_EQ(report["netOffline"], 12.0);
    EXPECT_EQ(report["streamExpire"], true);

    LivePlaybackOptions delays;
    // The first delay keeps the value 15 and just the second differs from 25, so one changed delay
    // is enough to produce a report.
    delays.playbackFaults = PlaybackFaults(false, 15, 30);
    EXPECT_TRUE(PlaybackLive::faultsReport(delays).has_value()) << "delays other than 15 and 25 count";
}

TEST(PlaybackLive, DisabledEngineBuildsTheResolverStackOnly)
{
    testsupport::TempDir temp;
    PlaybackConfiguration configuration(core::Paths::profile(temp / "profile"));
    configuration.engineMode = EngineMode::disabled;
    // These differ from none() on purpose. Otherwise the comparison with none() below would pass
    // even if the configuration's own faults were kept.
    configuration.faults = PlaybackFaults(true, 1, 2);
    auto built = PlaybackLive::parts(configuration, feeds::LoadedFeed{}, LivePlaybackOptions(true, std::nullopt), {});
    ASSERT_TRUE(built.has_value()) << built.error().description();
    EXPECT_EQ(built->dependencies.engines, nullptr);
    EXPECT_TRUE(built->releaseSources.empty());
    EXPECT_NE(built->dependencies.resolver, nullptr);
    EXPECT_NE(built->dependencies.player, nullptr);
    EXPECT_EQ(built->configuration.faults, PlaybackFaults::none()) << "the options' faults replace the configuration's";
    // Building the parts also creates the profile's folders on disk, even with the engine
    // disabled.
    EXPECT_TRUE(fs::is_directory(temp / "profile" / "Logs"));
    EXPECT_EQ(metricsText(configuration.paths).find("\"faults\""), std::string::npos);
}

TEST(PlaybackLive, AFaultSwitchWritesOneFaultsLine)
{
    testsupport::TempDir temp;
    PlaybackConfiguration configuration(core::Paths::profile(temp / "profile"));
    configuration.engineMode = EngineMode::disabled;
    LivePlaybackOptions options(true, std::nullopt);
    options.faults.youtube403 = true;
    {
        // Everything built is released at the end of the block, so the metrics log is closed.
        auto built = PlaybackLive::parts(configuration, feeds::LoadedFeed{}, options, {});
        ASSERT_TRUE(built.has_value()) << built.error().description();
    }
    const auto text = metricsText(configuration.paths);
    EXPECT_NE(text.find("\"event\":\"faults\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"youtube403\":true"), std::string::npos) << text;
}

TEST(PlaybackLive, ProfileFoldersThatCannotBeMadeFailBeforeAnyService)
{
    testsupport::TempDir temp;
    // A plain file stands where a parent folder is needed. Creating a folder beneath it fails
    // whatever rights the test runs with, which a permission change would not ensure for root.
    std::ofstream(temp / "file") << "x";
    PlaybackConfiguration configuration(core::Paths::profile(temp / "file" / "profile"));
    auto built = PlaybackLive::parts(configuration, feeds::LoadedFeed{}, LivePlaybackOptions(), {});
    ASSERT_FALSE(built.has_value());
    EXPECT_TRUE(built.error().description().starts_with("cannot create the profile folders: "))
        << built.error().description();
}

TEST(PlaybackLive, EveryReleaseSourceSendsTheUserAgent)
{
    testsupport::TempDir temp;
    // Declared before the built parts, so it is destroyed after them and the release sources do
    // not outlive the server they point to.
    testsupport::LoopbackHTTPServer server;
    server.route("/yt-dlp/yt-dlp/releases/latest", testsupport::LoopbackHTTPServer::Response::redirect(
                                                       302, server.url("/yt-dlp/yt-dlp/releases/tag/2025.01.01")));
    server.route("/yt-dlp/yt-dlp-nightly-builds/releases/latest",
                 testsupport::LoopbackHTTPServer::Response::redirect(
                     302, server.url("/yt-dlp/yt-dlp-nightly-builds/releases/tag/2025.01.02")));
    PlaybackConfiguration configuration(core::Paths::profile(temp / "profile"));
    configuration.engineMode = EngineMode::install;
    PlaybackLive::Seams seams;
    // Sends the release lookups to the loopback server instead of the public host.
    seams.releaseBaseURL = server.url("/");
    auto built =
        PlaybackLive::parts(configuration, feeds::LoadedFeed{}, LivePlaybackOptions(true, std::nullopt), seams);
    ASSERT_TRUE(built.has_value()) << built.error().description();
    ASSERT_NE(built->dependencies.engines, nullptr);
    ASSERT_EQ(built->releaseSources.size(), 3u);
    // The versions returned are ignored, since this test is about the requests. Two routes are set
    // up for three sources, and an unanswered lookup still counts as long as its request arrived.
    for (const auto& source : built->releaseSources)
        testsupport::run(source->latestVersion());
    // A lower bound, because a source may send more than one request, for example by following a
    // redirect. The loop then checks the header on whatever arrived.
    ASSERT_GE(server.requests().size(), 3u);
    for (const auto& request : server.requests())
        EXPECT_EQ(request.header("user-agent"), "Quillbox/0.1.0-dev") << request.path;
}

TEST(PlaybackLive, LiveBuildsAController)
{
    testsupport::TempDir temp;
    PlaybackConfiguration configuration(core::Paths::profile(temp / "profile"));
    // With the engine disabled no release sources are built, as the parts() test above shows, so
    // no loopback server is set up here.
    configuration.engineMode = EngineMode::disabled;
    configuration.volume = 35;
    auto controller = PlaybackLive::live(configuration, feeds::LoadedFeed{}, LivePlaybackOptions(true, std::nullopt));
    ASSERT_TRUE(controller.has_value()) << controller.error().description();
    ASSERT_NE(controller->get(), nullptr);
}

TEST(PlaybackLive, TheEngineHasTheWiringsSettingsWhateverAudioWasStartedEarly)
{
    testsupport::TempDir temp;
    // The first case matches the configuration below; the others differ from it in one setting
    // each. The expected player is the same for the three.
    const struct {
        const char* name;
        double volume;
        bool silent;
    } cases[] = {
        {"the wiring's settings", 35, false},
        {"another volume", 80, false},
        {"silence where the wiring has sound", 35, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per case keeps one pass from seeing files left by the one before.
        PlaybackConfiguration configuration(core::Paths::profile(temp / c.name));
        configuration.engineMode = EngineMode::disabled;
        configuration.volume = 35;
        LivePlaybackOptions options(false, std::nullopt);
        options.audio = PlayerAudioStart::start({.volume = c.volume, .silent = c.silent, .followDefaultOutput = true});
        auto built = PlaybackLive::parts(configuration, feeds::LoadedFeed{}, options, {});
        ASSERT_TRUE(built.has_value()) << built.error().description();
        const auto player = std::dynamic_pointer_cast<MPVPlayerEngine>(built->dependencies.player);
        ASSERT_NE(player, nullptr);
        EXPECT_FALSE(player->silent());
        EXPECT_FALSE(player->diagnostics().outputMuted);
        // The mixer gets the square of the volume fraction: 35 gives 0.35 * 0.35 = 0.1225. Had the
        // early audio's 80 been kept, this would read 0.64.
        EXPECT_FLOAT_EQ(player->diagnostics().mixerVolume, 0.35f * 0.35f);
        // Taken either way: its thread and its device are given back.
        EXPECT_FALSE(options.audio->take().has_value());
        // Shut down inside the pass, before the next case starts audio of its own.
        player->shutdown();
    }
}
