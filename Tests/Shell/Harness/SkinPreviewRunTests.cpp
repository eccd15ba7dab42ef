// The real binary's skin preview: refused command lines and skins, the timed run offscreen and
// without any display, and a run under Xvfb driven from outside with xdotool.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "HarnessRun.hpp"
#include "Shell/Harness/SkinPreview.hpp"
#include "SkinKit/Generator/VardleDark.hpp"
#include "SkinKit/Render/Layout.hpp"
#include "SkinKit/Zip/ZipWriter.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"
#include "Support/X11/XDisplay.hpp"
#include "VardleProcess.hpp"

namespace skinpreviewrun {

namespace fs = std::filesystem;
using harnesstest::HarnessRun;
using testsupport::XDisplay;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

namespace {

// A newline ends a line and does not open a new one: "a\nb\n" gives two lines, so the line counts
// in the tests need no allowance for an empty last entry. An empty line in the middle is kept.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        // Without a further newline end is npos, and the length becomes far too large; substr cuts
        // it to what is left.
        lines.push_back(text.substr(start, end - start));
        // Going on would add 1 to npos, which wraps to 0, and the loop would begin again at the
        // first line.
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// A text shorter than the prefix is compared with what it has and gives false, without an
// exception.
bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// "main=12 equalizer=0 playlist=0" out of the summary line.
std::map<std::string, long> tickCounts(const std::string& summary)
{
    std::map<std::string, long> counts;
    for (const char* role : {"main", "equalizer", "playlist"}) {
        // The leading space keeps a role from being found in the tail of a longer word. A role
        // that is absent gets no entry, so at() in the caller throws and fails the test.
        const auto at = summary.find(std::string(" ") + role + "=");
        if (at != std::string::npos)
            counts[role] = std::stol(summary.substr(at + std::strlen(role) + 2));
    }
    return counts;
}

// Runs the built program as a separate process. Every test has its own temporary directory, with a
// "home" for the program's environment and a "work" directory it is started in, so tests do not
// see each other's files.
class SkinPreviewRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test's body from running, so no test tries to start a
        // program that is not there.
        if (!testsupport::VardleProcess::built())
            GTEST_SKIP() << "vardle is not built in " << VARDLE_BINARY_DIR;
        // Must exist before the run, since the process starts in it and the tests write their skin
        // files there.
        fs::create_directories(work);
    }

    // For tests that change the environment first. The limit is in milliseconds and leaves a
    // minute for runs that last about a second.
    HarnessRun run(const Strings& arguments, const QProcessEnvironment& environment, int limitMs = 60000)
    {
        return harnesstest::runHarness(testsupport::VardleProcess::binary(), arguments, environment, work, limitMs);
    }
    HarnessRun run(const Strings& arguments) { return run(arguments, harnesstest::harnessEnvironment(temp / "home")); }

    testsupport::TempDir temp;
    // Initialised from temp, so it has to stay declared after it.
    fs::path work = temp / "work";
};

} // namespace

TEST_F(SkinPreviewRun, BadCommandLinesExit2WithTheReasonAndTheUsage)
{
    const std::string scale = "--scale must be one of 1, 1.2, 1.5, 2, 2.5, 3";
    const std::string seconds = "--exit-after needs a positive number of seconds";
    struct Case {
        Strings arguments;
        std::string reason;
    };
    // An option at the very end without its value gets the same reason as one with a bad value.
    // "inf" reads as a number but is refused as well. The first "--skin-preview" switches the mode
    // on; a second one is an unknown argument like any other.
    const Case cases[] = {
        {{"--skin-preview", "--scale", "4"}, scale},
        {{"--skin-preview", "--scale", "x"}, scale},
        {{"--skin-preview", "--scale"}, scale},
        {{"--skin-preview", "--exit-after", "0"}, seconds},
        {{"--skin-preview", "--exit-after", "-1"}, seconds},
        {{"--skin-preview", "--exit-after", "abc"}, seconds},
        {{"--skin-preview", "--exit-after", "inf"}, seconds},
        {{"--skin-preview", "--exit-after"}, seconds},
        {{"--skin-preview", "--skin"}, "--skin needs a path"},
        {{"--skin-preview", "--bogus"}, "unknown argument --bogus"},
        {{"--skin-preview", "--skin-preview"}, "unknown argument --skin-preview"},
        // The skin preview wins over a plain self-test.
        {{"--selftest", "--skin-preview", "--bogus"}, "unknown argument --bogus"},
    };
    for (const auto& c : cases) {
        const auto result = run(c.arguments);
        // A bad command line gives 2 and a refused skin gives 3, so a calling script can tell them
        // apart.
        EXPECT_EQ(result.exitCode, 2) << c.reason;
        EXPECT_EQ(result.out, "");
        // Compares the whole error stream, so a single extra line, such as a warning from Qt,
        // fails the test too.
        EXPECT_EQ(result.err, "skin preview: " + c.reason + "\n" + shell::SkinPreview::usage + "\n");
    }
}

TEST_F(SkinPreviewRun, RefusedSkinsExit3BeforeAnyWindow)
{
    testsupport::writeFile(work / "notes.txt", "not a skin at all\n");
    struct Case {
        Strings arguments;
        std::string err;
    };
    // The same file by a relative and by an absolute path. The relative one is found because the
    // process runs in the work directory.
    const Case cases[] = {
        {{"--skin-preview", "--skin", "notes.txt"}, "skin preview: skin rejected: not a zip archive\n"},
        {{"--skin-preview", "--skin", (work / "notes.txt").string()},
         "skin preview: skin rejected: not a zip archive\n"},
    };
    for (const auto& c : cases) {
        const auto result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 3);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
    // Only the start of this message is fixed. Whatever follows must stay on the same line, which
    // the count below checks.
    const auto missing = run({"--skin-preview", "--skin", "missing.wsz"});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_TRUE(startsWith(missing.err, "skin preview: skin rejected: corrupt archive: unreadable file"))
        << missing.err;
    EXPECT_EQ(linesOf(missing.err).size(), 1u);
}

TEST_F(SkinPreviewRun, ATimedRunWritesItsLinesInOrderAndExits0)
{
    // Asks for two things that this build answers with a "needs a debug build" line each. Neither
    // may end the run or change its exit code.
    const auto result = run({"--skin-preview", "--exit-after", "1", "--exercise", "--verify-capture"});
    // The alarm ends the run (a run it did not end runs past the limit and fails); it does not
    // ring before its second.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_GE(result.seconds, 1.0);
    EXPECT_EQ(result.out, "");
    const auto lines = linesOf(result.err);
    ASSERT_EQ(lines.size(), 12u) << result.err;
    EXPECT_EQ(lines[0], "skin preview: skin=\"Quillbox Dark\" fallbackSheets=[] regions=[]");
    EXPECT_EQ(lines[1], "skin preview: windows created (scale 1x, display backing 1.0x):");
    const std::string roles[] = {"main", "equalizer", "playlist"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(startsWith(lines[static_cast<std::size_t>(2 + i)], roles[i] + " frame=(")) << lines[2 + i];
        EXPECT_EQ(lines[static_cast<std::size_t>(7 + i)], lines[static_cast<std::size_t>(2 + i)]);
    }
    EXPECT_EQ(lines[5], "skin preview: --exercise needs a debug build");
    EXPECT_TRUE(startsWith(lines[6], "skin preview: 0 events; display-link ticks main=")) << lines[6];
    EXPECT_TRUE(lines[6].ends_with("; final frames:")) << lines[6];
    // Only a visualiser drives a display clock: the main window's (how often it ticked in the
    // second depends on how busy the machine is).
    const auto ticks = tickCounts(lines[6]);
    EXPECT_GT(ticks.at("main"), 0) << lines[6];
    EXPECT_EQ(ticks.at("equalizer"), 0) << lines[6];
    EXPECT_EQ(ticks.at("playlist"), 0) << lines[6];
    EXPECT_EQ(lines[10], "skin preview: --verify-capture needs a debug build");
    EXPECT_EQ(lines[11], "skin preview: exiting (ok)");
}

TEST_F(SkinPreviewRun, ArgumentsBeforeTheModeAreIgnoredAndTheScaleIsTaken)
{
    // A scale of 9 would be refused after "--skin-preview"; in front of it the value is not even
    // looked at, and neither is "--bogus".
    const auto result = run({"--bogus", "--scale", "9", "--skin-preview", "--scale", "2.0", "--exit-after", "0.5"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto lines = linesOf(result.err);
    ASSERT_GE(lines.size(), 3u) << result.err;
    EXPECT_EQ(lines[1], "skin preview: windows created (scale 2x, display backing 1.0x):");
    // Twice the main window's 275x116. The header writes the scale as "2x", but a frame line
    // writes it as "scale=2.0".
    EXPECT_TRUE(lines[2].ends_with("550x232) open=true shaded=false visible=true scale=2.0")) << lines[2];
    EXPECT_EQ(lines.back(), "skin preview: exiting (ok)");
}

TEST_F(SkinPreviewRun, RunsWithoutADisplayAndWithOneThatCannotBeReached)
{
    auto environment = harnesstest::harnessEnvironment(temp / "home");
    // With all three variables gone nothing in the environment names a platform, so the program
    // has to settle on one that works by itself. The second run below uses the same environment
    // plus a display.
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("DISPLAY");
    const auto none = run({"--skin-preview", "--exit-after", "0.3"}, environment);
    EXPECT_EQ(none.exitCode, 0) << none.err;
    EXPECT_TRUE(none.err.ends_with("skin preview: exiting (ok)\n")) << none.err;

    // An X display nobody serves: offscreen instead of an abort.
    environment.insert("DISPLAY", ":4321");
    const auto unreachable = run({"--skin-preview", "--exit-after", "0.3"}, environment);
    EXPECT_EQ(unreachable.exitCode, 0) << unreachable.err;
    EXPECT_TRUE(unreachable.err.ends_with("skin preview: exiting (ok)\n")) << unreachable.err;
}

TEST_F(SkinPreviewRun, ASkinFileWithMissingSheetsAndRegionsIsShown)
{
    // Starts from the complete built-in skin and leaves out two sheets, so exactly these two must
    // be reported as fallbacks, named without their extension.
    auto files = skinkit::VardleDark::files();
    std::vector<skinkit::ZipWriter::Entry> entries;
    for (auto& [name, data] : files) {
        if (name == "cbuttons.bmp" || name == "posbar.bmp")
            continue;
        entries.push_back({name, data, skinkit::ZipWriter::Method::stored, std::nullopt});
    }
    // Both polygons are the full 275x116 rectangle. The report lists the sections in lower case
    // and sorted, so "equalizer" comes first although [Normal] leads in the file.
    entries.push_back({"region.txt",
                       "[Normal]\nNumPoints=4\nPointList=0,0, 275,0, 275,116, 0,116\n"
                       "[Equalizer]\nNumPoints=4\nPointList=0,0, 275,0, 275,116, 0,116\n",
                       skinkit::ZipWriter::Method::stored, std::nullopt});
    // "--skin" takes the next argument as it is, even one that looks like an option.
    testsupport::writeFile(work / "--exercise", skinkit::ZipWriter::archive(entries, ""));

    const auto result = run({"--skin-preview", "--skin", "--exercise", "--exit-after", "0.3"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto lines = linesOf(result.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "skin preview: skin=\"--exercise\" fallbackSheets=[\"cbuttons\", \"posbar\"] "
                        "regions=[\"equalizer\", \"normal\"]");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "skin preview: --exercise needs a debug build"), 0);
    EXPECT_EQ(lines.back(), "skin preview: exiting (ok)");
}

// Under X with a window manager: a real click on play, Ctrl+D, and the close button.

namespace {

// Adds a real X display to the process runs. Each test makes its own XDisplay and skips when that
// is not available, then starts the program against it and sends clicks or keys from outside.
class SkinPreviewX11 : public SkinPreviewRun {
protected:
    QProcessEnvironment environment(const XDisplay& x) const
    {
        // Builds on the same harness environment as the other runs, so the program's home stays
        // inside the test's directory.
        return x.environment(harnesstest::harnessEnvironment(temp / "home"));
    }
    // The screen point of a main-window rectangle's centre at scale 1.
    static std::pair<int, int> centre(const XDisplay::Geometry& main, const skinkit::IntRect& rect)
    {
        // The layout rectangles are relative to the window, so its position on the screen is
        // added. At another scale the offset would have to be multiplied as well.
        return {main.x + static_cast<int>(rect.x + rect.width / 2),
                main.y + static_cast<int>(rect.y + rect.height / 2)};
    }
    // Waits until the program's error stream contains the text or limitMs has passed. The whole
    // stream is searched, so text that came before the call counts too.
    static bool waitFor(testsupport::VardleProcess& preview, const std::string& text, int limitMs)
    {
        QElapsedTimer waited;
        waited.start();
        // Each pass gives the process up to 50 ms to deliver output, and reading happens only
        // while waiting here.
        while (preview.standardError().find(text) == std::string::npos && waited.elapsed() < limitMs)
            preview.process().waitForReadyRead(50);
        // Looks again, because the text may have arrived in the last wait before the limit ran
        // out.
        return preview.standardError().find(text) != std::string::npos;
    }
};

} // namespace

TEST_F(SkinPreviewX11, AClickOnPlayIsEchoedAndCounted)
{
    XDisplay x(XDisplay::WindowManager::openbox);
    if (!x.ok())
        GTEST_SKIP() << x.skipReason().toStdString();
    testsupport::VardleProcess preview;
    // Only the alarm writes the summary: it rings long after the click, however slow the machine.
    ASSERT_TRUE(preview.start({"--skin-preview", "--scale", "1", "--exit-after", "20"}, environment(x), work));
    // The anchors make the title match as a whole, so a window whose title merely contains the
    // word is not taken.
    const auto window = x.waitForWindow("^Quillbox$", 30000);
    ASSERT_TRUE(window) << preview.standardError();
    const auto main = x.geometry(*window);
    ASSERT_TRUE(main);
    EXPECT_EQ(main->width, 275);
    EXPECT_EQ(main->height, 116);
    // The window exists before its first picture is drawn. Without the pause the screenshot could
    // show it empty.
    std::this_thread::sleep_for(500ms);
    // Goes to the build directory and not to the test's temporary one, so it can be looked at
    // after the run.
    const auto shot = fs::path(VARDLE_BINARY_DIR) / "Testing" / "skin-preview.png";
    fs::create_directories(shot.parent_path());
    EXPECT_TRUE(x.screenshot(shot.string()));

    const auto [px, py] = centre(*main, skinkit::MainLayout::play);
    ASSERT_TRUE(x.click(px, py));
    EXPECT_TRUE(waitFor(preview, "event: play [main]\n", 30000)) << preview.standardError();
    // Waits past the alarm at 20 s, since the summary checked below is written at the end of the
    // run.
    EXPECT_EQ(preview.finish(60000), 0) << preview.standardError();
    const auto err = preview.standardError();
    // Exactly one event: the click on play must not be counted twice, nor may moving the pointer
    // to it add another.
    EXPECT_NE(err.find("\nskin preview: 1 events; display-link ticks main="), std::string::npos) << err;
    EXPECT_TRUE(err.ends_with("skin preview: exiting (ok)\n")) << err;
}

TEST_F(SkinPreviewX11, CtrlDDoublesTheMainWindow)
{
    XDisplay x(XDisplay::WindowManager::openbox);
    if (!x.ok())
        GTEST_SKIP() << x.skipReason().toStdString();
    testsupport::VardleProcess preview;
    ASSERT_TRUE(preview.start({"--skin-preview", "--scale", "1", "--exit-after", "20"}, environment(x), work));
    const auto window = x.waitForWindow("^Quillbox$", 30000);
    ASSERT_TRUE(window) << preview.standardError();
    // With --sync xdotool returns only once the window is active. Keys sent earlier could go to no
    // window at all.
    x.run("xdotool", {"windowactivate", "--sync", *window});
    x.run("xdotool", {"key", "ctrl+d"});
    // The header written at the start ends in "backing 1.0x):", so it does not satisfy this search
    // although frame lines follow it too.
    EXPECT_TRUE(waitFor(preview, "frames:\nmain frame=(", 30000)) << preview.standardError();
    std::optional<XDisplay::Geometry> main;
    // The window manager carries out a resize in its own time, so the size is polled. The lambda
    // keeps its last reading in main, and the checks below then show the real size if the wait ran
    // out.
    testsupport::waitUntil(
        [&] {
            main = x.geometry(*window);
            return main && main->width == 550 && main->height == 232;
        },
        30000, testsupport::WaitMode::sleep);
    ASSERT_TRUE(main);
    EXPECT_EQ(main->width, 550);
    EXPECT_EQ(main->height, 232);
    // Ctrl+Q ends it now; the alarm would end it as well.
    x.run("xdotool", {"key", "ctrl+q"});
    EXPECT_EQ(preview.finish(60000), 0) << preview.standardError();
}

TEST_F(SkinPreviewX11, TheCloseButtonQuitsWithoutASummary)
{
    XDisplay x(XDisplay::WindowManager::openbox);
    if (!x.ok())
        GTEST_SKIP() << x.skipReason().toStdString();
    testsupport::VardleProcess preview;
    ASSERT_TRUE(preview.start({"--skin-preview", "--scale", "1", "--exit-after", "20"}, environment(x), work));
    const auto window = x.waitForWindow("^Quillbox$", 30000);
    ASSERT_TRUE(window) << preview.standardError();
    const auto main = x.geometry(*window);
    ASSERT_TRUE(main);
    std::this_thread::sleep_for(300ms);
    const auto [cx, cy] = centre(*main, skinkit::MainLayout::close);
    ASSERT_TRUE(x.click(cx, cy));
    // Well before the alarm: the close button, not the alarm, ended it (no summary below).
    EXPECT_EQ(preview.finish(30000), 0) << preview.standardError();
    const auto err = preview.standardError();
    // The name in parentheses is the window to be closed, the one in brackets the window that sent
    // the event.
    EXPECT_NE(err.find("event: close(main) [main]\n"), std::string::npos) << err;
    // Closing by the button writes the echo of the event but neither the summary nor the farewell
    // line that a timed run ends with.
    EXPECT_EQ(err.find(" events; display-link ticks "), std::string::npos) << err;
    EXPECT_EQ(err.find("exiting"), std::string::npos) << err;
}

} // namespace skinpreviewrun
