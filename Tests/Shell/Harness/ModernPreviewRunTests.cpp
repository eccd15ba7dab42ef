/*
 * Runs the built vardle program with --modern-preview as a child process and checks its exit code,
 * standard output, standard error and the files it leaves. A test turns a list of options into a
 * command line, runs it in a temporary working folder and reads the outcome back from the
 * HarnessRun. ModernPreviewRun supplies that folder and an environment without a display;
 * ModernPreviewPlatforms adds an optional private X server that, once made, takes over the
 * environment of later runs in the same test. The probe test instead keeps the process alive, so
 * that it can watch the window through X while the preview runs.
 */
#include "Shell/Harness/ModernPreview.hpp"

#include "HarnessRun.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"
#include "Support/X11/XDisplay.hpp"
#include "VardleProcess.hpp"

#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace modernpreviewrun {

namespace fs = std::filesystem;
using harnesstest::HarnessRun;
using Strings = std::vector<std::string>;

namespace {

class ModernPreviewRun : public ::testing::Test {
protected:
    // Must stay above work: members are initialised in declaration order, and work is built from
    // this folder.
    testsupport::TempDir temp;
    fs::path work = temp / "work";

    void SetUp() override
    {
        // The skip returns from SetUp and keeps the test body from running, so no test starts a
        // binary that was not built.
        if (!testsupport::VardleProcess::built())
            GTEST_SKIP() << "vardle is not built";
        fs::create_directories(work);
    }

    // No display and no platform chosen: what a terminal without a desktop has.
    QProcessEnvironment headless()
    {
        // The removal comes after the harness environment is made, so a value it may carry for
        // these three names is gone as well.
        auto env = harnesstest::harnessEnvironment(temp / "home");
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(name);
        return env;
    }

    HarnessRun preview(const Strings& options)
    {
        // The mode flag goes first and the options follow unchanged. That is why passing
        // "--modern-preview" as an option puts it on the line twice, and the second one is refused
        // as unknown.
        Strings all{"--modern-preview"};
        all.insert(all.end(), options.begin(), options.end());
        return harnesstest::runHarness(testsupport::VardleProcess::binary(), all, headless(), work);
    }
};

} // namespace

TEST_F(ModernPreviewRun, ABadCommandLineWritesTheMessageAndTheUsageAndExits2)
{
    // The usage comes from the linked code, not from a copy here, so rewording it does not break
    // the test; the messages themselves are spelled out below.
    const std::string usage = shell::ModernPreview::usage();
    struct Case {
        Strings options;
        std::string message;
    };
    // The cases mix bad values, an option that lacks its value at the end of the line, and an
    // argument that is not known. "inf" reads as a number but is refused as a time for the exit
    // alarm.
    const Case cases[] = {
        {{"--state", "Paused"}, "bad --state"},         {{"--panels", "equalizer,eq"}, "bad --panels equalizer,eq"},
        {{"--song", "x"}, "--song needs listed|found"}, {{"--exit-after", "inf"}, "bad --exit-after"},
        {{"--style"}, "--style needs a name"},          {{"--modern-preview"}, "unknown argument --modern-preview"},
    };
    for (const auto& c : cases) {
        const auto run = preview(c.options);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_EQ(run.out, "");
        // The whole of standard error is compared, so an extra warning fails too. For {"--style"}
        // it must be "modern preview: --style needs a name", a newline, the usage and a last
        // newline.
        EXPECT_EQ(run.err, "modern preview: " + c.message + "\n" + usage + "\n");
    }
}

TEST_F(ModernPreviewRun, TheFrameDumpRunsWithoutADisplay)
{
    const auto first = preview({"--dump-frames", "f.json"});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, "");
    EXPECT_EQ(first.err, "modern preview: wrote 1920 frames to f.json\n");
    // Kept as raw bytes, because the two later dumps are compared with this one byte for byte and
    // not as parsed JSON.
    const auto bytes = testsupport::readFile(work / "f.json");
    const auto dump = core::Json::parse(bytes);
    ASSERT_TRUE(dump.has_value());
    ASSERT_TRUE(dump->is_array());
    EXPECT_EQ(dump->size(), 1920u);
    EXPECT_EQ(dump->front().size(), 3u);

    // The same path is written again: equal bytes show both that the dump is repeatable and that
    // the old file is replaced, not appended to.
    const auto second = preview({"--dump-frames", "f.json"});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(testsupport::readFile(work / "f.json"), bytes);

    // A display, even one that is not there, is not used for a render that shows nothing.
    auto env = headless();
    env.insert("DISPLAY", ":987");
    // Goes to a new name, so the f.json of the earlier runs cannot stand in for a dump this run
    // failed to write.
    const auto third = harnesstest::runHarness(testsupport::VardleProcess::binary(),
                                               {"--modern-preview", "--dump-frames", "g.json"}, env, work);
    EXPECT_EQ(third.exitCode, 0) << third.err;
    EXPECT_EQ(testsupport::readFile(work / "g.json"), bytes);
}

TEST_F(ModernPreviewRun, AFrameDumpThatCannotBeWrittenExits1)
{
    // The folder "missing" is not made beforehand, so the write fails. The last check of this test
    // makes sure that the program did not create the folder on the way.
    const auto run = preview({"--dump-frames", "missing/f.json"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("modern preview: ")) << run.err;
    EXPECT_NE(run.err.find("missing/f.json"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.back(), '\n');
    // The first newline is also the last character, so the error is exactly one line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1);
    EXPECT_FALSE(fs::exists(work / "missing"));
}

namespace {

// The first line that starts with `prefix`; empty when none does.
std::string lineStarting(const std::string& text, std::string_view prefix)
{
    // Walks the text line by line and returns the match without its newline. With "ab\ncd" the
    // first line ends at 2, the next starts at 3 and has no newline, so it runs to the end and the
    // loop stops after it. A text that ends in a newline leaves the position at its size, which
    // ends the loop without looking at an empty last line.
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = text.find('\n', at);
        const auto line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.starts_with(prefix))
            return line;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return {};
}

// Under a private X server with a window manager, or offscreen without one.
class ModernPreviewPlatforms : public ModernPreviewRun {
protected:
    // Empty until use(true) is called. environment() decides by whether it holds a display, so a
    // test that never asks for X runs headless.
    std::optional<testsupport::XDisplay> x;

    // False (the test skips) when X is asked for and cannot be had.
    bool use(bool onX)
    {
        // Does not drop a display made earlier: after use(true), later runs of the same test stay
        // on X whatever is passed here.
        if (!onX)
            return true;
        // A display that failed to start stays in the optional, because the callers read its
        // skipReason() for the skip message.
        x.emplace(testsupport::XDisplay::WindowManager::openbox);
        return x->ok();
    }
    QProcessEnvironment environment()
    {
        return x ? x->environment(harnesstest::harnessEnvironment(temp / "home")) : headless();
    }
    HarnessRun run(const Strings& options)
    {
        // Builds the same command line as preview(), but lets environment() choose between the X
        // server and the headless settings.
        Strings all{"--modern-preview"};
        all.insert(all.end(), options.begin(), options.end());
        return harnesstest::runHarness(testsupport::VardleProcess::binary(), all, environment(), work);
    }
};

} // namespace

TEST_F(ModernPreviewPlatforms, ACaptureWritesTheWindowAndOneLine)
{
    // The escaped parentheses around the tick details are literal, so the groups are width,
    // height, visualizer running, ticks and title scrolling, numbered 1 to 5.
    const std::regex captured(
        R"(modern preview: captured (\d+)x(\d+) to c\.png; visualizer running (true|false), (\d+) ticks \(.+\); title scrolling (true|false))");
    // Offscreen has to come first: once the X pass has made the display, environment() would no
    // longer give the headless settings. It also means that the offscreen half has been checked
    // before a missing X server skips the rest.
    for (const bool onX : {false, true}) {
        if (!use(onX))
            GTEST_SKIP() << x->skipReason().toStdString();
        // Holds the capture without backdrop for the comparison in the next pass, so the inner
        // loop must run false before true. It starts afresh for each platform.
        QImage alone;
        for (const bool backdrop : {false, true}) {
            SCOPED_TRACE(std::string(onX ? "xvfb" : "offscreen") + (backdrop ? " with backdrop" : ""));
            // Clears the capture of the previous pass. Otherwise an old picture could pass for a
            // new one, and the check that the offscreen backdrop run leaves no file would fail.
            fs::remove(work / "c.png");
            // The exit alarm lies past the run's own deadline: only the capture can end the run in time.
            Strings options{"--capture", "c.png", "--exit-after", "600"};
            if (backdrop)
                options.push_back("--backdrop");
            const auto result = run(options);
            if (backdrop && !onX) {
                // Nothing shows the window over the backdrop without a display: no picture of the
                // backdrop alone passes for a capture.
                EXPECT_EQ(result.exitCode, 1);
                EXPECT_EQ(lineStarting(result.err, "modern preview: capture failed"),
                          "modern preview: capture failed: what the screen shows cannot be read without an X "
                          "display (the platform is offscreen)")
                    << result.err;
                EXPECT_FALSE(fs::exists(work / "c.png"));
                continue;
            }
            EXPECT_EQ(result.exitCode, 0) << "the capture did not end the run: " << result.err;
            EXPECT_EQ(result.out, "");
            std::smatch match;
            const auto line = lineStarting(result.err, "modern preview: captured ");
            ASSERT_TRUE(std::regex_match(line, match, captured)) << result.err;
            EXPECT_EQ(match[3], "true");
            EXPECT_GT(std::stoi(match[4]), 0);
            const QImage image(QString::fromStdString((work / "c.png").string()));
            // The size in the message must be that of the picture. A file that does not load has
            // no size to match and stops the test before pixels are read.
            ASSERT_EQ(image.size(), QSize(std::stoi(match[1]), std::stoi(match[2])));
            if (!backdrop) {
                alone = image;
                continue;
            }
            // Openbox runs no compositing manager: the margin and the card's corners (the card
            // spans 40..419 x 40..301) show the backdrop, not black, and inside the card the screen
            // shows the window's own pixels as the server draws them unblended.
            for (const QPoint point :
                 {QPoint(6, 6), QPoint(41, 41), QPoint(418, 41), QPoint(41, 300), QPoint(418, 300)}) {
                // The first point lies in the margin, the other four one pixel inside the card's
                // box: 40 + 1 = 41, 419 - 1 = 418 and 301 - 1 = 300. Black would sum to 0 over the
                // three channels, so more than 60 tells the backdrop from it.
                const QColor shown = image.pixelColor(point);
                EXPECT_EQ(shown.alpha(), 255);
                EXPECT_GT(shown.red() + shown.green() + shown.blue(), 60)
                    << "the backdrop, not black, at " << point.x() << "," << point.y();
            }
            // The two pictures must have the same size, or the same coordinates would not name the
            // same spot of the card.
            ASSERT_EQ(alone.size(), image.size());
            const QPoint inside(60, 200);
            const QColor own = alone.pixelColor(inside);
            const QColor shown = image.pixelColor(inside);
            // QImage gives colours that are not multiplied by alpha, while the screen shows the
            // multiplied value. A red of 200 at alpha 0.5 is expected as 100, and 97 to 103 pass,
            // which leaves room for rounding.
            for (const auto& [drawn, channel] :
                 {std::pair{shown.red(), own.red()}, std::pair{shown.green(), own.green()},
                  std::pair{shown.blue(), own.blue()}})
                EXPECT_NEAR(drawn, channel * own.alphaF(), 3) << "the card at 60,200";
        }
    }
}

TEST_F(ModernPreviewPlatforms, ACaptureIntoAMissingFolderExits1)
{
    // use() is not called here, so x is empty and the run is headless.
    const auto result = run({"--capture", "x/c.png"});
    EXPECT_EQ(result.exitCode, 1);
    const auto line = lineStarting(result.err, "modern preview: cannot write x/c.png: ");
    EXPECT_FALSE(line.empty()) << result.err;
    EXPECT_FALSE(fs::exists(work / "x"));
}

TEST_F(ModernPreviewPlatforms, ABurstReportsTheFramesWritten)
{
    {
        // A regular file in the place of a folder: "plain/b" cannot be created beneath it, which
        // makes the second case fail.
        std::ofstream(work / "plain") << "x";
    }
    struct Case {
        std::string directory;
        int written;
        int status;
    };
    for (const Case& c : {Case{"b", 3, 0}, Case{"plain/b", 0, 1}}) {
        const auto result = run({"--capture-burst", c.directory, "--burst-count", "3", "--capture-delay", "0"});
        EXPECT_EQ(result.exitCode, c.status) << c.directory;
        // The count is reported on failure as well: the first case must say "captured 3 frames to
        // b", the second "captured 0 frames to plain/b" with exit code 1.
        EXPECT_EQ(lineStarting(result.err, "modern preview: captured "),
                  "modern preview: captured " + std::to_string(c.written) + " frames to " + c.directory)
            << result.err;
    }
    for (const char* name : {"frame-000.png", "frame-001.png", "frame-002.png"})
        EXPECT_FALSE(QImage(QString::fromStdString((work / "b" / name).string())).isNull()) << name;
    // Numbering starts at 000, so three frames end at 002 and a file 003 would be one too many.
    EXPECT_FALSE(fs::exists(work / "b" / "frame-003.png"));
}

TEST_F(ModernPreviewPlatforms, TheSceneSheetReadsAFrameDumpWithoutADisplay)
{
    // The sheet below reads this file, so the test stops here if the dump fails, before the sheet
    // could fail for the wrong reason.
    ASSERT_EQ(run({"--dump-frames", "f.json"}).exitCode, 0);
    auto env = headless();
    env.insert("DISPLAY", ":987");
    const auto result =
        harnesstest::runHarness(testsupport::VardleProcess::binary(),
                                {"--modern-preview", "--scene-sheet", "s.png", "--frames", "f.json"}, env, work);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    // The timings differ from run to run, so only their form with three decimals is fixed.
    // regex_match must cover the whole text, which also rules out further lines.
    EXPECT_TRUE(std::regex_match(
        result.err,
        std::regex(R"(modern preview: spectrum sheet to s\.png; \d+\.\d{3} ms a frame \(worst \d+\.\d{3}\)\n)")))
        << result.err;
    EXPECT_FALSE(QImage(QString::fromStdString((work / "s.png").string())).isNull());
}

TEST_F(ModernPreviewPlatforms, ASheetThatCannotBeDrawnExits1WithOneLine)
{
    {
        // The block closes the stream before the first run, so the program finds the complete file
        // on disk.
        std::ofstream noise(work / "noise.json", std::ios::binary);
        // A fixed pattern that is the same in each run: index 0 gives 13 and index 1 gives 7932 %
        // 256 = 252, a byte that cannot start a JSON value. The multiplier is odd, so 256 indexes
        // in a row cover each byte value once.
        for (int index = 0; index < 4096; ++index)
            noise.put(static_cast<char>((index * 7919 + 13) % 256));
    }
    struct Case {
        Strings options;
        std::string contains;
    };
    const Case cases[] = {
        {{"--scene-sheet", "s.png", "--visualizer", "quill", "--style", "nope"}, "unknown style nope"},
        {{"--scene-sheet", "s.png", "--frames", "noise.json"}, ""},
        {{"--scene-sheet", "s.png", "--frames", "absent.json"}, "absent.json"},
        {{"--scene-sheet", "missing/s.png"}, "missing/s.png"},
    };
    for (const auto& c : cases) {
        const auto result = run(c.options);
        EXPECT_EQ(result.exitCode, 1) << c.options.back();
        EXPECT_TRUE(result.err.starts_with("modern preview: ")) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_NE(result.err.find(c.contains), std::string::npos) << result.err;
    }
    // Checked after the loop, because three of the cases name the same s.png and none of them may
    // leave it behind.
    EXPECT_FALSE(fs::exists(work / "s.png"));
}

TEST_F(ModernPreviewPlatforms, TheArtworkSheetIsAPictureOfItsWindow)
{
    if (!use(true))
        GTEST_SKIP() << x->skipReason().toStdString();
    const auto result = run({"--artwork-sheet", "a.png"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    // Two artwork views a row, eight rows, tiles of 92 with 24 around each and 24 around all.
    EXPECT_EQ(QImageReader(QString::fromStdString((work / "a.png").string())).size(), QSize(256, 952));

    const auto missing = run({"--artwork-sheet", "missing/a.png"});
    EXPECT_EQ(missing.exitCode, 1);
    // Unlike the scene sheet, a failed artwork sheet prints nothing, so the exit code alone tells
    // of it.
    EXPECT_EQ(missing.err, "");
}

TEST_F(ModernPreviewPlatforms, TheProbeReportsWhereClicksGo)
{
    if (!use(true))
        GTEST_SKIP() << x->skipReason().toStdString();
    testsupport::VardleProcess preview;
    // Started without waiting for its end, since the window has to be found and measured while the
    // preview is still running.
    ASSERT_TRUE(preview.start({"--modern-preview", "--probe-hits"}, environment(), work));
    const auto window = x->waitForWindow("^Quillbox$", 30000);
    ASSERT_TRUE(window) << preview.standardError();
    // The probe moves the window at 1.5 s, reports 0.9 s later and ends the run itself: with no
    // exit alarm, an exit at all is the probe's.
    std::optional<testsupport::XDisplay::Geometry> moved;
    testsupport::waitUntil(
        [&] {
            // The window may vanish between two looks, so the geometry is tested before its x is
            // read. An x of 40 marks the moved window, the same 40.0 that the probe's frame
            // reports.
            if (const auto geometry = x->geometry(*window); geometry && geometry->x == 40)
                moved = geometry;
            return moved || preview.process().state() == QProcess::NotRunning;
        },
        30000, testsupport::WaitMode::sleep);
    // Waits for the end before standard error is read, so the text holds the probe's last lines
    // too. The check on moved comes later to be able to show that text.
    EXPECT_EQ(preview.finish(30000), 0);
    const std::string err = preview.standardError();
    ASSERT_TRUE(moved) << err;

    std::smatch match;
    const auto windowLine = lineStarting(err, "probe: window ");
    ASSERT_TRUE(std::regex_match(
        windowLine, match,
        std::regex(
            R"(probe: window (\d+) frame \(40\.0, 200\.0, (\d+)\.0, (\d+)\.0\) alpha 1\.0 ignoresMouseEvents false)")))
        << err;
    // The probe prints the window id in decimal. Base 0 lets the conversion take a hexadecimal id
    // with its prefix: "0x200003" becomes 2097155.
    EXPECT_EQ(match[1], std::to_string(window->toULongLong(nullptr, 0)));
    EXPECT_EQ(moved->width, std::stoi(match[2]));
    // The probe's frame counts y upward from the bottom, X counts it downward from the top.
    // Against a height of 600, a window 340 high with its lower edge at 200 has its top at 600 -
    // 200 - 340 = 60.
    EXPECT_EQ(moved->y, 600 - 200 - std::stoi(match[3]));

    EXPECT_NE(lineStarting(err, "probe: frame-view hitTest at play button \u2192 GlyphButton < "), "") << err;
    EXPECT_NE(lineStarting(err, "probe: frame-view hitTest at card background \u2192 "), "") << err;
    EXPECT_EQ(lineStarting(err, "probe: frame view "), "probe: frame view ModernWindow, subviews [\"ModernRootView\"]");
    const auto next = err.find("modern preview: event next\n");
    const auto delivered = err.find("probe: click on Next delivered [\"next\"]\n");
    ASSERT_NE(delivered, std::string::npos) << err;
    // The event has to be logged before the click is reported as delivered. If the event line is
    // absent, next is npos, the largest value, and this check fails as well.
    EXPECT_LT(next, delivered);
    // Clicks on the clear margin count as the window's own too, just like those on the visible
    // parts.
    for (const char* point : {"play button", "card background", "artwork", "clear margin"})
        EXPECT_EQ(lineStarting(err, std::string("probe: ") + point + " \u2192 "),
                  std::string("probe: ") + point + " \u2192 OURS")
            << err;
    EXPECT_NE(lineStarting(err, "probe: click routing "), "") << err;
}

} // namespace modernpreviewrun
