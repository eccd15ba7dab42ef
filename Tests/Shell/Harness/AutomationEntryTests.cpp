// The entry's reading of an automation script: the real binary for the errors (nothing of the
// profile is touched), and an in-process delegate for the style the script names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QDBusConnection>

#include "AppContextTestSupport.hpp"
#include "Shell/App/AppDelegate.hpp"
#include "Shell/Styles/PlayerStyleHost.hpp"
#include "Support/TempDir.hpp"
#include "VardleProcess.hpp"

namespace fs = std::filesystem;

namespace {

// What one finished process left behind: its exit status and both output streams in full.
struct EntryRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the real binary in a fresh temporary folder for each test. Only the work folder is created
// up front; the profile path is just named, so a test can tell from its existence whether the
// binary got that far.
class AutomationEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::VardleProcess::built())
            GTEST_SKIP() << "vardle is not built in " << VARDLE_BINARY_DIR;
        fs::create_directories(work);
    }

    EntryRun run(const std::vector<std::string>& arguments, const QProcessEnvironment& environment)
    {
        testsupport::VardleProcess process;
        // The work folder is the process's current directory, which is how a relative "s.json" is
        // found and why errors can show the name exactly as typed.
        EXPECT_TRUE(process.start(arguments, environment, work));
        EntryRun result;
        // finish comes before the output is read, so that the streams are complete.
        result.status = process.finish(30000);
        result.out = process.process().readAllStandardOutput().toStdString();
        result.err = process.standardError();
        return result;
    }

    EntryRun runScript(const std::string& script)
    {
        // The stream is a temporary, destroyed at the end of the statement, so the script is
        // flushed and closed before the process starts. Each call overwrites the last script.
        std::ofstream(work / "s.json", std::ios::trunc) << script;
        return run({"--profile", profile.string(), "--automation", "s.json"},
                   testsupport::VardleProcess::isolatedEnvironment(temp / "home"));
    }

    // temp must stay first: members are initialised in order of declaration, and the two paths
    // below are built from it.
    testsupport::TempDir temp;
    fs::path work = temp / "work";
    fs::path profile = temp / "P";
};

} // namespace

TEST_F(AutomationEntry, ABadScriptIsNamedAsTypedAndExits64BeforeTheProfile)
{
    const std::string missing = R"(no steps (expected {"steps": [...]} or an array of steps))";
    // Several rows hold two faults to fix which one is reported. Of the unknown keys zeta and
    // alpha, alpha is named although it comes second; with a bad style and a bad timeout, the
    // style is. Steps count from 1, so "fly" after "cancelMenu" is step 2. 1e19 is a whole number
    // but exceeds the signed 64-bit maximum of about 9.2e18.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"42", missing},
        {"[]", missing},
        {"{}", missing},
        {R"({"steps":[]})", missing},
        {R"({"steps":"x"})", missing},
        {R"({"zeta":1,"alpha":2,"steps":["cancelMenu"]})", "unknown key alpha"},
        {R"({"style":"Modern","timeout":0,"steps":["cancelMenu"]})", "bad value for style"},
        {R"({"style":"modern","timeout":0,"steps":["cancelMenu"]})", "bad value for timeout"},
        {R"([{"waitForMenu":"genre","timeout":0}])", "step 1: bad value for timeout"},
        {R"([{"saveEQF":"x.eqf","timeout":3}])", "step 1: bad value for timeout"},
        {R"([{"loadSkin":"a.wsz","window":"main"}])", "step 1: bad value for window"},
        {R"([{"pressControl":"play","window":"dock"}])", "step 1: bad value for window"},
        {R"([{"openGenreMenu":"dock"}])", "step 1: bad value for openGenreMenu"},
        {R"([{"playRow":2.5}])", "step 1: bad value for playRow"},
        {R"([{"playRow":-1}])", "step 1: bad value for playRow"},
        {R"([{"playRow":"2"}])", "step 1: bad value for playRow"},
        {R"([{"playRow":1e19}])", "step 1: bad value for playRow"},
        {R"([{"dragSlider":"volume","value":true}])", "step 1: bad value for value"},
        {R"([{"dumpMenus":0}])", "step 1: bad value for dumpMenus"},
        {R"(["cancelMenu","fly"])", "step 2: unknown step fly"},
        {R"([{"waitFor":"dancing"}])", "step 1: unknown state dancing (known: audioEngineError, buffering, failed, "
                                       "idle, offline, paused, playing, tuning)"},
    };
    for (const auto& [script, text] : cases) {
        const auto result = runScript(script);
        EXPECT_EQ(result.status, 64) << script;
        EXPECT_EQ(result.out, "") << script;
        EXPECT_EQ(result.err, "vardle: s.json: " + text + "\n") << script;
    }
    // One check after the loop is enough, since all runs share this profile path and a folder made
    // by any of them would still be there.
    EXPECT_FALSE(fs::exists(profile));
}

TEST_F(AutomationEntry, AnUnreadableScriptNamesTheExpandedPath)
{
    const auto home = temp / "home";
    const auto env = testsupport::VardleProcess::isolatedEnvironment(home);
    auto result = run({"--profile", profile.string(), "--automation", "~/nope.json"}, env);
    EXPECT_EQ(result.status, 64);
    EXPECT_EQ(result.out, "");
    // The message holds both forms: the path as typed, then the one with the tilde replaced by the
    // home folder of the process's environment.
    EXPECT_EQ(result.err, "vardle: ~/nope.json: cannot read " + (home / "nope.json").string() + "\n");
    // A folder is no script either.
    result = run({"--profile", profile.string(), "--automation", "."}, env);
    EXPECT_EQ(result.status, 64);
    EXPECT_EQ(result.err, "vardle: .: cannot read .\n");
    EXPECT_FALSE(fs::exists(profile));
}

TEST_F(AutomationEntry, AScriptWithAStyleGoesPastTheEntry)
{
    std::ofstream(work / "s.json") << R"({"style":"classic","name":3,"steps":["cancelMenu"]})";
    const auto env = testsupport::VardleProcess::quietPlayerEnvironment(temp / "home", temp / "no-bus");
    const auto result = run({"--profile", profile.string(), "--feed",
                             (fs::path(VARDLE_FIXTURES_DIR) / "feed.json").string(), "--automation", "s.json"},
                            env);
    // The final status is left open; it only must not be 64, the status for a refused script. The
    // numeric "name" in the script must not cause a refusal either.
    EXPECT_NE(result.status, 64) << result.err;
    EXPECT_FALSE(result.err.starts_with("vardle: s.json")) << result.err;
    // It got as far as the profile's lock.
    EXPECT_TRUE(fs::exists(profile / "instance.lock"));
}

namespace {

// The delegate over the fixture's root, launched with a script; its run is left to end by itself.
std::optional<shell::SkinClass> launchedStyle(std::optional<std::string> commandLineStyle)
{
    appcontexttest::Fixture f;
    f.make();
    auto script = shell::ShellAutomationScript::parse(R"({"style":"classic","steps":["cancelMenu"]})");
    EXPECT_TRUE(script);
    shell::ShellArguments arguments;
    arguments.style = std::move(commandLineStyle);
    // Declared outside the block so that it outlives the delegate, whose exit callback holds a
    // reference to it. The same goes for f and the context factory.
    std::vector<int> exits;
    {
        // The paths are taken from the context here, while f still owns it; the factory below
        // moves it away.
        shell::AppDelegate delegate(f.launch, arguments, f.context->paths(), nullptr, std::move(*script));
        // Works for one call only: after the move f.context is null, and a second call would hand
        // out an empty pointer.
        delegate.setContextFactory([&f]() -> std::expected<std::unique_ptr<shell::AppContext>, shell::AppContextError> {
            return std::move(f.context);
        });
        // Nothing listens at this address, so the connection fails and the test stays off the
        // user's session bus.
        delegate.setNowPlayingBus(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                                QStringLiteral("vardle-entry-test")));
        delegate.setTerminate([] {});
        // The status is recorded instead of ending the test process. All these hooks have to be
        // set before the launch calls below.
        delegate.setExit([&exits](int status) { exits.push_back(status); });
        delegate.setAlertsShown(false);
        delegate.applicationWillFinishLaunching();
        delegate.applicationDidFinishLaunching();
        EXPECT_NE(delegate.styles(), nullptr);
        // Read before waiting for the end of the run. The null check is needed because the EXPECT
        // above does not stop the function.
        auto style = delegate.styles() ? delegate.styles()->styleOverride() : std::nullopt;
        // Keeps events running until the script's single step is done and the exit callback has
        // fired, so the delegate is not destroyed in mid-run.
        EXPECT_TRUE(playbacktest::drainUntil([&] { return !exits.empty(); }));
        return style;
    }
}

} // namespace

TEST(AutomationEntryStyle, TheScriptsStyleIsTheOverrideUnlessTheCommandLineGivesOne)
{
    // The script says classic in both calls: without a command-line style it wins, and with
    // "modern" on the command line it gives way.
    EXPECT_EQ(launchedStyle(std::nullopt), shell::SkinClass::classic);
    EXPECT_EQ(launchedStyle("modern"), shell::SkinClass::modern);
}
