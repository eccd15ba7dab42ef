/*
 * Checks the --selftest mode of the vardle program and the functions behind its report. The
 * SelfTestProcess tests run the binary from the build folder or from a temporary install, parse
 * the JSON it prints and compare the engine, resource and overall results with the exit code. The
 * plain tests at the end call checkResources, seconds and HarnessJson::write directly, which lets
 * them go through many inputs without starting a process. Tests that need sound files make them
 * with ffmpeg, and those that need an install make it with cmake; where the tool is absent they
 * skip or leave that part out.
 */
#include "Shell/Harness/SelfTest.hpp"

#include "HarnessRun.hpp"
#include "MPV/RampFixture.hpp"
#include "Shell/Harness/HarnessJson.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using feeds::ApplicationPackage;
using harnesstest::HarnessRun;
using testsupport::writeFile;
using Strings = std::vector<std::string>;

namespace {

bool haveFFmpeg()
{
    // The shell returns a status other than 0 when it cannot find the command, so one test covers
    // both a missing and a broken ffmpeg.
    return std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0;
}

// ffmpeg's lavfi input into `to`; the paths come from our temporary folder.
bool ffmpegLavfi(const std::string& input, const std::string& extra, const fs::path& to)
{
    // The string goes through the shell. The target path is put in single quotes here, but input
    // and extra are inserted as they are, so a caller must quote a value with spaces itself, as
    // makeTone() does for the title. -y lets an existing file be overwritten and -nostdin keeps
    // ffmpeg from waiting for a key.
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i " + input + " " + extra + " '" + to.string() + "'";
    return std::system(command.c_str()) == 0 && fs::exists(to);
}

class SelfTestProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::VardleProcess::built())
            GTEST_SKIP() << "vardle is not built in " << VARDLE_BINARY_DIR;
        fs::create_directories(work);
    }

    // Runs made by one test share the same home and working folder, so files placed in work are
    // found by relative name and whatever one run leaves is there for the next. Passing another
    // executable runs an installed copy under the same conditions.
    HarnessRun selfTest(const Strings& arguments, const fs::path& executable = testsupport::VardleProcess::binary())
    {
        Strings all{"--selftest"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return harnesstest::runHarness(executable, all, harnesstest::harnessEnvironment(temp / "home"), work);
    }

    // "tone.mp3" in the working folder: five seconds of 440 Hz titled "Selftest Tone".
    bool makeTone()
    {
        // Also false when this ffmpeg cannot encode MP3, which the callers treat like a missing
        // ffmpeg.
        return ffmpegLavfi("sine=frequency=440:duration=5", "-metadata title=\"Selftest Tone\"", work / "tone.mp3");
    }

    // `cmake --install` of the build folder; the test is skipped without cmake.
    void installInto(const fs::path& prefix)
    {
        // GTEST_SKIP and ASSERT return from this helper alone, not from the test that called it. A
        // caller therefore has to look at IsSkipped() and HasFatalFailure() before it uses the
        // prefix.
        QProcess install;
        install.start("cmake", {"--install", VARDLE_BINARY_DIR, "--prefix", QString::fromStdString(prefix.string())});
        if (!install.waitForStarted(10000))
            GTEST_SKIP() << "cmake is not on the PATH";
        // The install gets two minutes; its exit code is read only after it has finished.
        ASSERT_TRUE(install.waitForFinished(120000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    }

    // Must stay above work, whose initialiser uses it.
    testsupport::TempDir temp;
    fs::path work = temp / "work";
};

// Shared by the build tree run and the installed run: both must give the same report apart from
// the place where the resource file was found.
void expectPassingFixtureRun(const nlohmann::json& report, const std::string& resourceFile)
{
    EXPECT_EQ(report["ok"], true);
    EXPECT_EQ(report["version"], "0.1.0-dev");
    EXPECT_EQ(report["aoDescription"], "vardle pull AO");
    // Only the start is compared, so another patch release of the same mpv series passes.
    EXPECT_TRUE(report["mpvVersion"].get<std::string>().starts_with("mpv 0.35."));
    // The whole object is compared, so an extra or a missing key fails as much as a wrong value.
    EXPECT_EQ(report["audioOutParams"],
              nlohmann::json::parse(R"({"channelCount":2,"channels":"stereo","format":"floatp","samplerate":48000})"));
    EXPECT_EQ(report["resources"], (nlohmann::json{{"detail", resourceFile}, {"ok", true}}));
    const auto& engine = report["engine"];
    EXPECT_EQ(engine["mode"], "fixture");
    EXPECT_EQ(engine["audioRendered"], true);
    EXPECT_EQ(engine["guardFailures"], nlohmann::json::array());
    EXPECT_EQ(engine["optionsRejected"], nlohmann::json::array());
    // It plays its second, then stops once sound came: before the 5 s of grace a silent file gets.
    EXPECT_GE(engine["secondsPlayed"].get<double>(), 1.0);
    EXPECT_LT(engine["secondsPlayed"].get<double>(), 1.0 + 5.0);
    EXPECT_TRUE(engine.contains("ttfaMs"));
    EXPECT_GT(engine["nonSilentCallbacks"].get<std::uint64_t>(), 0U);
}

} // namespace

TEST_F(SelfTestProcess, BuildTreeRunPassesOnOneSortedLine)
{
    const auto run = selfTest({"--json"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.err, "");
    const auto report = run.report();
    ASSERT_TRUE(report.is_object()) << run.out;
    // The parsed report is written out again and must give the same bytes. This catches keys out
    // of order, stray spaces and anything printed before or after the one line.
    EXPECT_EQ(harnesstest::canonical(report) + "\n", run.out);
    // Parsing removes the escapes, so the raw output has to be searched for them.
    EXPECT_NE(run.out.find(R"("detail":")" + harnesstest::escapedSlashes(VARDLE_BINARY_DIR)), std::string::npos)
        << "slashes are escaped";
    expectPassingFixtureRun(report, (fs::path(VARDLE_BINARY_DIR) / "Resources" / "selftest.txt").string());
    // The default fixture is written in the private runtime folder, never at a shared name.
    EXPECT_EQ(report["engine"]["source"], (temp / "home/runtime/vardle-selftest/ramp60.wav").string());
}

TEST_F(SelfTestProcess, WithoutJsonTheReportIsIndented)
{
    const auto run = selfTest({});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.err, "");
    // Together with the next check this tells the indented form from the single line: many line
    // breaks, and first-level keys set in by two spaces.
    EXPECT_GT(std::count(run.out.begin(), run.out.end(), '\n'), 20);
    EXPECT_NE(run.out.find("\n  \"engine\": {\n"), std::string::npos) << run.out;
    const auto report = run.report();
    ASSERT_TRUE(report.is_object()) << run.out;
    EXPECT_EQ(report["ok"], true);
}

TEST_F(SelfTestProcess, PlaysAGivenFileForTheSecondsAsked)
{
    // makeTone() is reached only if ffmpeg was found; a failure of either skips the test.
    if (!haveFFmpeg() || !makeTone())
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto run = selfTest({"--play", "tone.mp3", "--seconds", "2", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.err, "");
    const auto report = run.report();
    ASSERT_TRUE(report.is_object()) << run.out;
    const auto& engine = report["engine"];
    EXPECT_EQ(engine["mode"], "play");
    // A source given with --play is reported as it was typed, whereas the --fixture runs below
    // report the full path.
    EXPECT_EQ(engine["source"], "tone.mp3");
    EXPECT_EQ(engine["mediaTitle"], "Selftest Tone");
    EXPECT_TRUE(engine["ttfaMs"].is_number());
    // The tone lasts five seconds and two are asked for, so the run has to stop by its own
    // deadline and not at the end of the file.
    EXPECT_GE(engine["secondsPlayed"].get<double>(), 2.0);
    EXPECT_LT(engine["secondsPlayed"].get<double>(), 2.0 + 5.0);
    EXPECT_EQ(report["ok"], true);
}

TEST_F(SelfTestProcess, FixturesThatGiveNoSoundFail)
{
    if (!haveFFmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    std::string garbage(4096, '\0');
    // A fixed seed makes the garbage the same in each run. Unsigned arithmetic wraps at 2^32, and
    // the byte is taken from bit 16 upward because the low bits of such a generator repeat after
    // short periods. The first step gives 3554416254, whose byte there is 220.
    unsigned state = 12345;
    for (auto& byte : garbage) {
        state = state * 1103515245U + 12345U;
        byte = static_cast<char>(state >> 16);
    }
    writeFile(work / "garbage.wav", garbage);
    // Ten seconds is longer than the one second of play plus 5 s of grace, so the run gives up
    // while the file still has silence to play.
    ASSERT_TRUE(ffmpegLavfi("anullsrc=r=48000:cl=stereo", "-t 10", work / "silent.wav"));

    // A file libmpv cannot open ends the wait at once, with libmpv's own error line.
    const auto unreadable = selfTest({"--fixture", "garbage.wav", "--json"});
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_EQ(unreadable.err, "");
    // Not const, because the report of the second run is put into the same variable further down.
    auto report = unreadable.report();
    ASSERT_TRUE(report.is_object()) << unreadable.out;
    // Waiting on, it would give up only at its second plus the 5 s of grace.
    EXPECT_LT(report["engine"]["secondsPlayed"].get<double>(), 1.0 + 5.0);
    EXPECT_EQ(report["ok"], false);
    EXPECT_EQ(report["engine"]["source"], (work / "garbage.wav").string());
    EXPECT_EQ(report["engine"]["audioRendered"], false);
    // Without sound the key is left out altogether, not set to null or 0, so a reader of the
    // report has to test for it first.
    EXPECT_FALSE(report["engine"].contains("ttfaMs"));
    EXPECT_FALSE(report.contains("audioOutParams"));
    // Looks through the whole output, so the test does not depend on which field carries libmpv's
    // line.
    EXPECT_NE(unreadable.out.find("Failed to recognize file format."), std::string::npos) << unreadable.out;

    // A file that opens but stays silent is waited for until the deadline plus 5 s.
    const auto silent = selfTest({"--fixture", "silent.wav", "--json"});
    EXPECT_EQ(silent.exitCode, 1);
    EXPECT_EQ(silent.err, "");
    report = silent.report();
    ASSERT_TRUE(report.is_object()) << silent.out;
    EXPECT_EQ(report["engine"]["audioRendered"], false);
    EXPECT_FALSE(report["engine"].contains("ttfaMs"));
    // It waited out the grace; that it then gave up, the exit says.
    EXPECT_GE(report["engine"]["secondsPlayed"].get<double>(), 6.0);
}

TEST_F(SelfTestProcess, BadSecondsAndALastPlayFallBackToTheFixture)
{
    // "abc" is no number, and a --play at the end has no path after it. Neither is refused: the
    // run goes on with the default of one second and the fixture, and exits with 0.
    for (const auto& arguments : {Strings{"--seconds", "abc", "--json"}, Strings{"--json", "--play"}}) {
        const auto run = selfTest(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.out;
        const auto report = run.report();
        ASSERT_TRUE(report.is_object()) << run.out;
        EXPECT_EQ(report["engine"]["mode"], "fixture");
        EXPECT_GE(report["engine"]["secondsPlayed"].get<double>(), 1.0);
        EXPECT_LT(report["engine"]["secondsPlayed"].get<double>(), 1.0 + 5.0);
    }
}

TEST_F(SelfTestProcess, TheWorkingFoldersFixtureComesBeforeTheGeneratedOne)
{
    const auto local = work / mpv::RampFixture::defaultRelativePath;
    // Has to be in place before the run, which looks for this relative path from its working
    // folder.
    ASSERT_TRUE(mpv::RampFixture::write(local, mpv::RampFixture::sampleRate, 3.0));
    const auto run = selfTest({"--json"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    const auto report = run.report();
    ASSERT_TRUE(report.is_object()) << run.out;
    EXPECT_EQ(report["engine"]["source"], local.string());
    // The folder for the generated fixture must not even exist, which shows that the search ended
    // at the local file and nothing was generated.
    EXPECT_FALSE(fs::exists(temp / "home/runtime/vardle-selftest"));
}

// An install made by `cmake --install` into a temporary prefix: its own data folder counts.
TEST_F(SelfTestProcess, AnInstallChecksItsOwnDataFolder)
{
    const auto prefix = temp / "prefix";
    installInto(prefix);
    // installInto() can skip or fail without ending this test, so the test has to leave by itself
    // here.
    if (IsSkipped() || HasFatalFailure())
        return;
    const auto installed = prefix / "bin" / "vardle";
    const auto data = prefix / "share" / "quillbox";

    // The untouched install is checked first; the later steps take away the file and then the
    // folder, so their order cannot be changed.
    auto run = selfTest({"--json"}, installed);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.err, "");
    auto report = run.report();
    ASSERT_TRUE(report.is_object()) << run.out;
    expectPassingFixtureRun(report, (data / "selftest.txt").string());

    fs::remove(data / "selftest.txt");
    run = selfTest({"--json"}, installed);
    EXPECT_EQ(run.exitCode, 1);
    report = run.report();
    ASSERT_TRUE(report.is_object()) << run.out;
    // The folder is still there, so the detail names the file that is missing from it. Once the
    // folder is gone too, the detail names the folder instead.
    EXPECT_EQ(report["resources"],
              (nlohmann::json{{"detail", "selftest.txt not found in " + data.string()}, {"ok", false}}));
    // The audio part still runs and passes, so the overall failure comes from the resource check
    // alone.
    EXPECT_EQ(report["engine"]["audioRendered"], true);
    EXPECT_EQ(report["ok"], false);

    // Playing a given source checks the audio path only.
    if (haveFFmpeg() && makeTone()) {
        run = selfTest({"--play", "tone.mp3", "--seconds", "1", "--json"}, installed);
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(run.report()["resources"]["ok"], false);
        // The resource file is still missing and reported as such, yet with --play it does not
        // count towards the overall result or the exit code.
        EXPECT_EQ(run.report()["ok"], true);
    }

    fs::remove_all(data);
    run = selfTest({"--json"}, installed);
    EXPECT_EQ(run.exitCode, 1);
    report = run.report();
    ASSERT_TRUE(report.is_object()) << run.out;
    EXPECT_EQ(report["resources"],
              (nlohmann::json{{"detail", "quillbox not in " + (prefix / "share").string()}, {"ok", false}}));
}

// An installed copy opens only the libmpv installed beside it: without it the self-test fails
// naming that file, and nothing of the build folder is loaded in its place.
TEST_F(SelfTestProcess, AnInstallWithoutItsLibmpvFailsAndOpensNothingOfTheBuild)
{
    const auto prefix = temp / "prefix";
    installInto(prefix);
    if (IsSkipped() || HasFatalFailure())
        return;
    const auto library = prefix / "lib" / "quillbox" / "libmpv.so.2";
    // fs::remove returns false if there was no such file. Should the install put the library
    // elsewhere, the test stops here and does not go on with a copy that still has its libmpv.
    ASSERT_TRUE(fs::remove(library));

    // The environment is built here because selfTest() makes its own and offers no way to add the
    // loader's variables.
    auto env = harnesstest::harnessEnvironment(temp / "home");
    // The loader writes every object it loads to <ld>.<pid>.
    env.insert("LD_DEBUG", "files");
    env.insert("LD_DEBUG_OUTPUT", QString::fromStdString((temp / "ld").string()));
    const auto run = harnesstest::runHarness(prefix / "bin" / "vardle", {"--selftest", "--json"}, env, work);
    EXPECT_EQ(run.exitCode, 1) << run.out;
    const auto report = run.report();
    ASSERT_TRUE(report.is_object()) << run.out;
    EXPECT_EQ(report["ok"], false);
    EXPECT_EQ(report["engine"]["audioRendered"], false);
    ASSERT_FALSE(report["engine"]["errors"].empty()) << report.dump();
    const std::string error = report["engine"]["errors"][0];
    // The text after the last colon is the loader's reason and is left open; the path must be the
    // installed one in full.
    EXPECT_TRUE(error.starts_with("engine start: libmpv: cannot open " + library.string() + ": ")) << error;

    std::string loads;
    // The loader adds the process id to the name and there may be several processes, so the files
    // that start with "ld." are joined into one text.
    for (const auto& entry : fs::directory_iterator(temp.path()))
        if (entry.path().filename().string().starts_with("ld."))
            loads += testsupport::readFile(entry.path());
    // Shows that the trace was really written. With an empty trace the next check, which wants a
    // text to be absent, would pass without proving anything.
    EXPECT_NE(loads.find("file=libQt6Core.so.6"), std::string::npos) << "no loader trace";
    EXPECT_EQ(loads.find(VARDLE_BINARY_DIR), std::string::npos) << loads.substr(0, 4000);
    // The one library tried is the installed one.
    std::istringstream lines(loads);
    int tried = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("libmpv") == std::string::npos)
            continue;
        // The space after the path closes the name, so a longer one such as "libmpv.so.2.1" does
        // not count as a match.
        EXPECT_NE(line.find("file=" + library.string() + " "), std::string::npos) << line;
        ++tried;
    }
    // Without a line about libmpv the loop above checks nothing, so at least one attempt is
    // required.
    EXPECT_GE(tried, 1);
}

TEST(SelfTest, ResourceCheckByWhereTheProgramLives)
{
    using Resources = shell::SelfTestReport::Resources;
    using shell::SelfTest::checkResources;
    testsupport::TempDir dir;
    const auto prefix = dir / "prefix";
    const auto build = dir / "build";
    // Only paths are given: no binary is created in this test, so the check has to work from where
    // the program would be.
    const ApplicationPackage installed{prefix / "bin/vardle", build};
    const auto data = prefix / "share/quillbox";
    const auto file = data / "selftest.txt";

    EXPECT_EQ(checkResources(installed), (Resources{false, "quillbox not in " + (prefix / "share").string()}));
    fs::create_directories(data);
    EXPECT_EQ(checkResources(installed), (Resources{false, "selftest.txt not found in " + data.string()}));
    struct Content {
        std::string bytes;
        bool ok;
    };
    // White space around the text is dropped, the line separator U+2028 included, but case matters
    // and a stray byte fails. The 5000 spaces are refused although a short run of leading white
    // space is accepted, so padding is not skipped without limit.
    const Content contents[] = {
        {"vardle resources ok", true},
        {" \n\tvardle resources ok\r\n\u2028", true},
        {"vardle resources OK\n", false},
        {"vardle resources ok\xff", false},
        {std::string(5000, ' ') + "vardle resources ok", false},
        {"", false},
    };
    for (const auto& content : contents) {
        writeFile(file, content.bytes);
        // Once the file is found, the detail is its path whether the content is right or wrong;
        // only ok tells the two apart.
        EXPECT_EQ(checkResources(installed), (Resources{content.ok, file.string()})) << content.bytes;
    }
    // The file has to go before a folder of the same name can be made. A folder there counts as
    // found but unusable: the detail is the path, not "not found".
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_EQ(checkResources(installed), (Resources{false, file.string()}));

    // In the build tree its Resources folder counts, even for a binary under a "bin" there.
    const auto built = build / "Resources/selftest.txt";
    writeFile(built, "vardle resources ok\n");
    EXPECT_EQ(checkResources(ApplicationPackage{build / "vardle", build}), (Resources{true, built.string()}));
    // The "bin" rule of an install would look in build/share/quillbox, so this case shows that the
    // build folder is considered first.
    EXPECT_EQ(checkResources(ApplicationPackage{build / "bin/vardle", build}), (Resources{true, built.string()}));

    // Neither in the build folder nor in a "bin": the file is then expected right beside the
    // program.
    EXPECT_EQ(checkResources(ApplicationPackage{dir / "loose/vardle", build}),
              (Resources{false, "selftest.txt not found in " + (dir / "loose").string()}));
    EXPECT_EQ(checkResources(ApplicationPackage{}), (Resources{false, "selftest.txt not found in "}));
}

TEST(SelfTest, SecondsThatCannotSetADeadlineAreIgnored)
{
    struct Case {
        Strings arguments;
        double expected;
    };
    // The fallback is 7. Text, a leading space, negative, infinite and NaN values and a missing
    // value give the fallback, while 0 is accepted. Large finite values are cut to 86400: 1e300
    // still fits a double and is cut, 1e400 overflows and falls back. When the option is repeated,
    // the first one counts.
    const Case cases[] = {
        {{"vardle", "--selftest"}, 7},
        {{"vardle", "--seconds", "2.5"}, 2.5},
        {{"vardle", "--seconds", "0"}, 0},
        {{"vardle", "--seconds", "abc"}, 7},
        {{"vardle", "--seconds", "-1"}, 7},
        {{"vardle", "--seconds", "inf"}, 7},
        {{"vardle", "--seconds", "nan"}, 7},
        {{"vardle", "--seconds", "1e400"}, 7},
        {{"vardle", "--seconds", " 2"}, 7},
        {{"vardle", "--seconds", "100000"}, 86400},
        {{"vardle", "--seconds", "1e300"}, 86400},
        {{"vardle", "--seconds"}, 7},
        {{"vardle", "--seconds", "3", "--seconds", "4"}, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::SelfTest::seconds(c.arguments, 7), c.expected) << ::testing::PrintToString(c.arguments);
}

TEST(HarnessJson, ABadByteIsMendedNotTheWholeReportLost)
{
    // The byte 0xff cannot occur in UTF-8, and the JSON library by default throws on such a string
    // when it writes it.
    const nlohmann::json report = {{"ok", true}, {"mediaTitle", std::string("Tone \xff")}, {"path", "a/b"}};
    const std::string text = shell::HarnessJson::write(report, false);
    // The bad byte becomes U+FFFD, which is EF BF BD in UTF-8, and the rest of the report
    // survives. The keys come out sorted, so mediaTitle precedes ok although it was given second,
    // and the slash in "a/b" is escaped.
    EXPECT_EQ(text, "{\"mediaTitle\":\"Tone \xef\xbf\xbd\",\"ok\":true,\"path\":\"a\\/b\"}");
}
