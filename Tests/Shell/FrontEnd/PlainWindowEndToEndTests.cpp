// The real binary's plain window under a real X server (Xvfb, with openbox where a window manager
// matters), seen from outside with xdotool and captured with ImageMagick's import.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "Support/TempDir.hpp"
#include "VardleProcess.hpp"
#include "Support/X11/XDisplay.hpp"

namespace fs = std::filesystem;
using testsupport::XDisplay;
using namespace std::chrono_literals;

namespace {

// A local feed file, so what the player lists does not depend on a network.
const fs::path endToEndFeed = fs::path(VARDLE_FIXTURES_DIR) / "feed.json";

class PlainWindowEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests need the player's binary; without it they are skipped, not failed.
        if (!testsupport::VardleProcess::built())
            GTEST_SKIP() << "vardle is not built in " << VARDLE_BINARY_DIR;
    }

    QProcessEnvironment environment(const XDisplay& x)
    {
        // Home folder and session bus point into the temporary folder, so a run does not touch the
        // user's own files or a running desktop session.
        return x.environment(testsupport::VardleProcess::quietPlayerEnvironment(temp / "home", temp / "no-bus"));
    }
    std::vector<std::string> launch(std::vector<std::string> extra = {})
    {
        // The temporary profile starts out empty, so each test is a first launch and gets the menu
        // that opens by itself.
        std::vector<std::string> arguments{"--profile", profile.string(), "--feed", endToEndFeed.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }
    // The first launch opens the genre menu by itself; Escape closes it before the test goes on.
    static bool closeFirstLaunchMenu(const XDisplay& x, const testsupport::VardleProcess& player)
    {
        using testsupport::WaitMode;
        // The open menu counts as a window of its own: two visible windows mean the player's
        // window plus the menu.
        if (!testsupport::waitUntil([&] { return x.visibleWindowsOf(player.pid()) >= 2; }, 30000, WaitMode::sleep))
            return false;
        x.run("xdotool", {"key", "Escape"});
        // Waits until the popup is really gone, because a menu that is still open would take the
        // next key or click.
        return testsupport::waitUntil([&] { return x.visibleWindowsOf(player.pid()) <= 1; }, 30000, WaitMode::sleep);
    }

    testsupport::TempDir temp;
    // Initialised from temp, so it has to stay declared after it.
    fs::path profile = temp / "p";
};

} // namespace

TEST_F(PlainWindowEndToEnd, WindowAppearsUnderXvfbAndIsCaptured)
{
    XDisplay x;
    if (!x.ok())
        GTEST_SKIP() << x.skipReason().toStdString();
    testsupport::VardleProcess player;
    ASSERT_TRUE(player.start(launch({"--plain"}), environment(x), temp.path()));
    const auto window = x.waitForWindow("Quillbox", 30000);
    // On failure the message tells a player that exited from one that runs without the expected
    // window.
    ASSERT_TRUE(window) << "no Quillbox window appeared; the player is " << (player.running() ? "running" : "gone")
                        << ", its windows:\n"
                        << x.windowsOf(player.pid()) << "it said: " << player.standardError();

    const auto shot = testsupport::testingPicture("plain-window.png");
    ASSERT_TRUE(x.screenshot(shot.string()));
    ASSERT_TRUE(fs::exists(shot));
    EXPECT_GT(fs::file_size(shot), 0u);

    // The exit code must be 0, so being asked to terminate has to end in an orderly shutdown.
    EXPECT_EQ(player.terminate(), 0) << player.standardError();
}

TEST_F(PlainWindowEndToEnd, WithoutPlainTheModernWindowOpensAndClosingItQuits)
{
    // Alt+F4 is handled by the window manager, so this test cannot run on the bare server.
    XDisplay x(XDisplay::WindowManager::openbox);
    if (!x.ok())
        GTEST_SKIP() << x.skipReason().toStdString();
    const auto env = environment(x);
    testsupport::VardleProcess player;
    QElapsedTimer started;
    // Started before the process, so the recorded time covers the whole way from launch to visible
    // window.
    started.start();
    ASSERT_TRUE(player.start(launch(), env, temp.path()));
    // Anchored only at the start, so a title with a genre behind the name matches as well.
    auto window = x.waitForWindow("^Quillbox", 30000);
    RecordProperty("windowMilliseconds", static_cast<int>(started.elapsed()));
    ASSERT_TRUE(window) << "no window appeared; the player is " << (player.running() ? "running" : "gone")
                        << ", its windows:\n"
                        << x.windowsOf(player.pid()) << "it said: " << player.standardError();
    ASSERT_TRUE(closeFirstLaunchMenu(x, player)) << player.standardError();

    // Closed as a user closes it: the window manager asks (Alt+F4 under openbox). The modern
    // window is the player's main window: closing it quits.
    x.run("xdotool", {"windowactivate", "--sync", *window});
    x.run("xdotool", {"key", "alt+F4"});
    // Nothing is sent to the process here: it has to exit by itself, with code 0, because its
    // window closed.
    EXPECT_EQ(player.finish(), 0) << player.standardError();
}

TEST_F(PlainWindowEndToEnd, AboutOpensFromTheWindowsOwnMenuBarWithTheMouse)
{
    XDisplay x(XDisplay::WindowManager::openbox);
    if (!x.ok())
        GTEST_SKIP() << x.skipReason().toStdString();
    testsupport::VardleProcess player;
    ASSERT_TRUE(player.start(launch({"--plain"}), environment(x), temp.path()));
    const auto window = x.waitForWindow("^Quillbox", 30000);
    ASSERT_TRUE(window) << player.standardError();
    ASSERT_TRUE(closeFirstLaunchMenu(x, player)) << player.standardError();
    // Clicks go to screen coordinates, so the window's position is needed first.
    const auto frame = x.geometry(*window);
    ASSERT_TRUE(frame);

    // The bar's first menu sits at the window's top left; About is that menu's first item.
    ASSERT_TRUE(x.click(frame->x + 24, frame->y + 9));
    // As with the genre menu, an open menu shows up as a second visible window.
    ASSERT_TRUE(testsupport::waitUntil([&] { return x.visibleWindowsOf(player.pid()) >= 2; }, 30000,
                                       testsupport::WaitMode::sleep))
        << "the menu did not open";
    ASSERT_TRUE(x.screenshot(testsupport::testingPicture("plain-window-menu-bar.png").string()));
    // Offsets count from the window's corner. With the window at (100, 50) the first click lands
    // at (124, 59) and this one at (150, 79), 20 pixels lower and on the first row. A change of
    // font or style can move the rows.
    ASSERT_TRUE(x.click(frame->x + 50, frame->y + 29));
    // Anchored at both ends, so the main window's own title cannot match.
    const auto about = x.waitForWindow("^About Quillbox$", 30000);
    EXPECT_TRUE(about) << "About Quillbox did not open; player said: " << player.standardError();
    ASSERT_TRUE(x.screenshot(testsupport::testingPicture("about-from-menu-bar.png").string()));

    EXPECT_EQ(player.terminate(), 0) << player.standardError();
}
