/*
 * Drives the engine self-test both from outside, through the built binary and its printed report,
 * and from inside, by running the check in the test process. InstalledEngine prepares a profile by
 * publishing a zip, its checksum list and a signature on a fake host and letting the store install
 * them. Tests then change the fake engine through a hook, or damage the installed files, and
 * compare the report with the engine's own log of its runs. The hook and the log live under the
 * layout's home, so a test must install first, then hook or spoil, then check. A rig that cannot
 * be built leaves its reason in `problem`, which skips the test.
 */
#include "Shell/Harness/EngineSelfTest.hpp"

#include "Core/Download.hpp"
#include "Core/Paths.hpp"
#include "Core/Subprocess.hpp"
#include "HarnessRun.hpp"
#include "Resolver/Store/EngineStore.hpp"
#include "Resolver/Store/GitHubReleases.hpp"
#include "Support/FakeEngine.hpp"
#include "Support/FakeReleaseHost.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"
#include "Support/TestSigningKey.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace FakeEngine = testsupport::FakeEngine;
using harnesstest::HarnessRun;
using shell::EngineSelfTest::Report;
using Strings = std::vector<std::string>;

namespace {

const std::string checkedVersion = "2025.01.02";
// The host publishes under this name and the release reader asks for it, so both must use the same
// constant.
const std::string checkedRepo(resolver::GitHubReleases::stableRepo);

// A profile with the fake engine installed by the real store from a fake code host.
struct InstalledEngine {
    // Declaration order matters here: `paths` is built from `dir` and `layout` from `paths`, and
    // the folder must outlive everything that uses it.
    testsupport::TempDir dir;
    testsupport::FakeReleaseHost host;
    testsupport::TestSigningKey key;
    core::Paths paths = core::Paths::profile(dir / "profile");
    resolver::EngineLayout layout{paths};
    std::string problem;

    // Stops at the first obstacle and records it in `problem` instead of throwing; an empty
    // `problem` is the only sign that the engine is installed.
    InstalledEngine()
    {
        if (!fs::exists("/usr/bin/zip") || !fs::exists("/usr/bin/unzip") || !fs::exists("/usr/bin/gpgv")) {
            problem = "zip, unzip or gpgv missing (make setup)";
            return;
        }
        if (!key.available()) {
            problem = key.problem();
            return;
        }
        const auto zip = FakeEngine::makeZip(dir / "zip");
        const std::string asset(resolver::EngineAsset::asset);
        // The list is made from the same zip that is served, and the signature below covers
        // exactly this text, so any change to the zip or the list has to come before this step.
        const auto sums = testsupport::FakeReleaseHost::checksumList({{asset, zip}});
        host.addFile(checkedRepo, checkedVersion, asset, zip);
        host.addFile(checkedRepo, checkedVersion, "SHA2-256SUMS", sums);
        host.addFile(checkedRepo, checkedVersion, "SHA2-256SUMS.sig", key.sign(sums));
        host.setLatest(checkedRepo, checkedVersion);

        auto downloader =
            std::make_shared<const core::HTTPDownloader>(core::HTTPDownloader::Configuration{}, "vardle-test");
        auto releases = std::make_shared<const resolver::GitHubReleases>(checkedRepo, downloader, host.baseURL());
        // The store gets the test key's public half, matching the key that signed the list above.
        resolver::EngineStore store(layout, releases, nullptr, std::make_shared<const core::SystemTimeSource>(),
                                    nullptr, "linux_dir test", key.publicKey());
        auto installed = testsupport::run(store.install({}));
        if (!installed) {
            problem = "install failed: " + installed.error().description();
            return;
        }
        // Only the check's own runs from here on.
        fs::remove(layout.home / "fake-engine/arguments.log");
    }

    fs::path executable() const
    {
        return layout.versionDirectory(checkedVersion) / std::string(resolver::EngineAsset::executableName);
    }
    // Reads the log that the fake engine writes itself, so it shows what was really started,
    // whatever the report claims.
    std::vector<std::string> runs() const { return FakeEngine::loggedArguments(layout.home); }

    // Passing `{}` replaces the default with an empty list, which drops `--json` and asks for the
    // indented report.
    HarnessRun check(const Strings& extra = {"--json"}) const
    {
        Strings arguments{"--selftest", "--engine-check", "--profile", paths.appSupport.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return harnesstest::runHarness(testsupport::VardleProcess::binary(), arguments,
                                       harnesstest::harnessEnvironment(dir / "home"), dir.path());
    }
};

// The real runner, noting how long each run took.
QCoro::Task<core::SubprocessOutcome> timedEngineRun(std::shared_ptr<std::vector<double>> elapsed,
                                                    core::SubprocessSpec spec, core::CancellationToken token)
{
    // The parameters are taken by value because a coroutine keeps its own copies across the
    // suspension; references could dangle by the time it resumes.
    auto task = core::Subprocess::run(std::move(spec), std::move(token));
    auto outcome = co_await std::move(task);
    // A run without an outcome adds no entry, so the list's length counts only the runs that came
    // back with a result.
    if (outcome)
        elapsed->push_back(std::chrono::duration<double, std::milli>(outcome->elapsed).count());
    co_return outcome;
}

// GTEST_SKIP returns from the function it stands in, so this has to be a macro expanded in the
// test body; inside a loop it ends the whole test, not just one round.
#define REQUIRE_INSTALLED_ENGINE(rig)                                                                                  \
    if (!(rig).problem.empty())                                                                                        \
        GTEST_SKIP() << (rig).problem;

} // namespace

// The folder is named twice by different routes, first by `--profile` and then by VARDLE_HOME
// alone, with the flags in another order. Both must give exit code 1, a one-line JSON error on
// stdout and nothing on stderr.
TEST(EngineSelfTest, AProfileWithoutAnEngineSaysWhere)
{
    if (!testsupport::VardleProcess::built())
        GTEST_SKIP() << "vardle is not built in " << VARDLE_BINARY_DIR;
    testsupport::TempDir dir;
    const auto empty = dir / "EMPTY";
    auto env = harnesstest::harnessEnvironment(dir / "home");
    // Builds the exact bytes expected: keys in sorted order, slashes escaped and a closing line
    // feed, so a folder /a/b appears as \/a\/b.
    auto expected = [](const fs::path& folder) {
        return R"({"error":"no engine installed in )" + harnesstest::escapedSlashes(folder.string())
               + R"(","ok":false})" + "\n";
    };

    auto run = harnesstest::runHarness(testsupport::VardleProcess::binary(),
                                       {"--selftest", "--engine-check", "--profile", empty.string(), "--json"}, env,
                                       dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, expected(empty));
    EXPECT_EQ(run.err, "");

    env.insert("VARDLE_HOME", QString::fromStdString((dir / "HOME2").string()));
    run = harnesstest::runHarness(testsupport::VardleProcess::binary(), {"--engine-check", "--json", "--selftest"}, env,
                                  dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, expected(dir / "HOME2"));
    EXPECT_EQ(run.err, "");
    // The check writes nothing of its own.
    EXPECT_FALSE(fs::exists(empty));
    // Neither folder was created by the test, so finding one here would mean the check had made
    // it.
    EXPECT_FALSE(fs::exists(dir / "HOME2"));
}

TEST(EngineSelfTest, RunsTheInstalledEngineColdAndWarm)
{
    // Only the tests that start the real binary need this; those calling the check in-process run
    // without it.
    if (!testsupport::VardleProcess::built())
        GTEST_SKIP() << "vardle is not built in " << VARDLE_BINARY_DIR;
    InstalledEngine rig;
    REQUIRE_INSTALLED_ENGINE(rig);

    auto run = rig.check();
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.err, "");
    auto report = run.report();
    ASSERT_TRUE(report.is_object()) << run.out;
    // Writing the parsed report again and getting the same bytes proves sorted keys, compact form,
    // escaped slashes and a single closing line feed.
    EXPECT_EQ(harnesstest::canonical(report) + "\n", run.out);
    EXPECT_NE(run.out.find(R"("executable":"\/)"), std::string::npos) << run.out;
    EXPECT_EQ(report["ok"], true);
    EXPECT_EQ(report["engineVersion"], checkedVersion);
    EXPECT_EQ(report["output"], checkedVersion);
    EXPECT_EQ(report["executable"], rig.executable().string());
    EXPECT_TRUE(report["coldMs"].is_number());
    EXPECT_TRUE(report["warmMedianMs"].is_number());
    // Indexing a missing key of a non-const nlohmann object inserts a null, so `contains` is only
    // meaningful for keys that were not indexed before.
    EXPECT_FALSE(report.contains("error"));
    // One cold run and three warm ones, each with `--version` as its only argument. The
    // parentheses matter: they ask for four copies of the string.
    EXPECT_EQ(rig.runs(), Strings(4, "--version"));

    // An engine that prints another version fails the smoke test.
    FakeEngine::setHook(rig.layout.home, "echo 2099.01.01; exit 0\n");
    run = rig.check({});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_GT(std::count(run.out.begin(), run.out.end(), '\n'), 2) << "pretty without --json";
    report = run.report();
    ASSERT_TRUE(report.is_object()) << run.out;
    EXPECT_EQ(report["ok"], false);
    EXPECT_TRUE(report["error"].get<std::string>().starts_with("--version smoke test failed: printed "))
        << report["error"];
    // The version comes from the installation and not from what the engine printed, so it stays
    // 2025.01.02 although the output said 2099.01.01.
    EXPECT_EQ(report["engineVersion"], checkedVersion);
    EXPECT_FALSE(report.contains("output"));
    EXPECT_FALSE(report.contains("coldMs"));
}

TEST(EngineSelfTest, WarmMedianIsTheMiddleOfThreeRuns)
{
    InstalledEngine rig;
    REQUIRE_INSTALLED_ENGINE(rig);
    // The runs sleep for different times, so the three warm runs take clearly different times.
    FakeEngine::setHook(rig.layout.home, "n=$(wc -l < \"$state/arguments.log\"); sleep \"0.$((n * 5))\"\n");
    auto elapsed = std::make_shared<std::vector<double>>();
    resolver::EngineRuns runs;
    // This lambda is not a coroutine itself; it hands its captured pointer to one as an argument,
    // so the pointer lives in the coroutine's frame.
    runs.runner = [elapsed](core::SubprocessSpec spec, core::CancellationToken token) {
        return timedEngineRun(elapsed, std::move(spec), std::move(token));
    };

    const auto report = testsupport::run(shell::EngineSelfTest::check(rig.paths, runs));
    ASSERT_TRUE(report.ok) << report.error.value_or("");
    ASSERT_EQ(elapsed->size(), 4U);
    // The first entry is the cold run and is left out; of the three sorted warm times, index 1 is
    // the median.
    std::vector<double> warm(elapsed->begin() + 1, elapsed->end());
    std::sort(warm.begin(), warm.end());
    // Exact equality works because the report's times come from the same measured outcomes,
    // converted to milliseconds as a double.
    EXPECT_EQ(report.coldMs, (*elapsed)[0]);
    EXPECT_EQ(report.warmMedianMs, warm[1]);
}

TEST(EngineSelfTest, AHangingEngineIsStoppedAtTheLimit)
{
    InstalledEngine rig;
    REQUIRE_INSTALLED_ENGINE(rig);
    FakeEngine::setHook(rig.layout.home, "sleep 10\n");
    resolver::EngineRuns runs;
    // Only the cold limit is shortened; the engine sleeps for 10 seconds, so the very first run
    // already passes 300 ms.
    runs.smokeCold = std::chrono::milliseconds(300);
    const auto report = testsupport::run(shell::EngineSelfTest::check(rig.paths, runs));
    EXPECT_FALSE(report.ok);
    ASSERT_TRUE(report.error);
    EXPECT_TRUE(report.error->starts_with("--version smoke test failed: ")) << *report.error;
    EXPECT_NE(report.error->find(" (timeout)"), std::string::npos) << *report.error;
}

// Each case damages a finished installation and expects a refusal before any process starts, with
// the reason at the start of the error.
TEST(EngineSelfTest, AnEngineThatFailsItsManifestNeverRuns)
{
    struct Case {
        const char* label;
        std::function<void(InstalledEngine&)> spoil;
        std::string reasonStart;
    };
    const Case cases[] = {
        {"one changed byte",
         [](InstalledEngine& rig) {
             testsupport::writeFile(rig.layout.versionDirectory(checkedVersion) / "_internal/abc.txt", "abd");
         },
         "tree.json mismatch: "},
        {"current.json naming another program",
         [](InstalledEngine& rig) {
             auto installation = resolver::EngineInstallation::decode(testsupport::readFile(rig.layout.currentFile()));
             ASSERT_TRUE(installation);
             // The relative path climbs out of the profile towards a program that would run and
             // exit with 0, so only the check on the named build can stop it.
             installation->executable = "../../../../../../bin/true";
             testsupport::writeFile(rig.layout.currentFile(), installation->encoded());
         },
         "current.json names a build that was not verified"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh installation for each case keeps the damage of one from deciding the result of
        // the next.
        InstalledEngine rig;
        REQUIRE_INSTALLED_ENGINE(rig);
        c.spoil(rig);
        const auto report = testsupport::run(shell::EngineSelfTest::check(rig.paths));
        EXPECT_FALSE(report.ok);
        ASSERT_TRUE(report.error);
        EXPECT_TRUE(report.error->starts_with(c.reasonStart)) << *report.error;
        // The refusal still says which version and program it concerns; only the fields that need
        // a run are absent.
        EXPECT_EQ(report.engineVersion, checkedVersion);
        EXPECT_TRUE(report.executable);
        EXPECT_FALSE(report.output);
        EXPECT_FALSE(report.coldMs);
        // The constructor deleted the log after installing, so an entry here could only come from
        // this check.
        EXPECT_TRUE(rig.runs().empty()) << ::testing::PrintToString(rig.runs());
    }
}

TEST(EngineSelfTest, ReportJsonLeavesOutWhatIsAbsent)
{
    Report report;
    report.error = "no result";
    EXPECT_EQ(shell::EngineSelfTest::json(report, false), R"({"error":"no result","ok":false})");
    // Starting again from an empty report clears the error, which would otherwise show up in the
    // successful one.
    report = Report{};
    report.engineVersion = "2025.01.02";
    report.executable = "/p/yt-dlp_linux";
    report.output = "2025.01.02";
    report.coldMs = 12.5;
    report.warmMedianMs = 3;
    report.ok = true;
    EXPECT_EQ(shell::EngineSelfTest::json(report, false),
              R"({"coldMs":12.5,"engineVersion":"2025.01.02","executable":"\/p\/yt-dlp_linux",)"
              R"("ok":true,"output":"2025.01.02","warmMedianMs":3})");
    // The 17 characters cover the brace, the line feed, two spaces of indent, the key and the
    // start of 12.5, enough to fix the indented style.
    EXPECT_EQ(shell::EngineSelfTest::json(report, true).substr(0, 17), "{\n  \"coldMs\": 12.");
}
