// The real binary's windows as the desktop's window manager (openbox on Xvfb) and the keyboard meet
// them: each window's one size, which the manager may neither change, maximise nor fill the screen
// with; the classic playlist and equalizer closed by Ctrl+W and by the manager, and brought back by
// one toggle; the modern window minimised, restored by the manager, hidden and shown again.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"
#include "Support/X11/XDisplay.hpp"
#include "VardleProcess.hpp"

namespace fs = std::filesystem;
using testsupport::WaitMode;
using testsupport::XDisplay;

namespace {

const fs::path desktopFeed = fs::path(VARDLE_FIXTURES_DIR) / "feed.json";
// Only ends a hung test: a start beside a full load can take half a minute.
constexpr int desktopDeadlineMs = 120000;

bool desktopWait(const std::function<bool()>& done, int milliseconds = desktopDeadlineMs)
{
    return testsupport::waitUntil(done, milliseconds, WaitMode::sleep);
}

std::optional<nlohmann::json> desktopJson(const fs::path& file)
{
    auto json = nlohmann::json::parse(testsupport::readFile(file), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

class DesktopWindowManager : public ::testing::Test {
protected:
    using Geometry = XDisplay::Geometry;

    void SetUp() override
    {
        if (!testsupport::VardleProcess::built())
            GTEST_SKIP() << "vardle is not built in " << VARDLE_BINARY_DIR;
        if (!XDisplay::has("wmctrl"))
            GTEST_SKIP() << "wmctrl is not installed";
        x.emplace(XDisplay::Options{.manager = XDisplay::WindowManager::openbox, .screen = {1920, 1080}});
        if (!x->ok())
            GTEST_SKIP() << x->skipReason().toStdString();
        env = x->environment(testsupport::VardleProcess::quietPlayerEnvironment(temp / "home", temp / "no-bus"));
    }

    bool start(testsupport::VardleProcess& player, std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> arguments{"--profile", profile.string(), "--feed", desktopFeed.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return player.start(arguments, env, temp.path());
    }
    // The player's one window of that exact name, mapped or not.
    std::optional<QString> windowNamed(const testsupport::VardleProcess& player, const QString& name) const
    {
        std::optional<QString> found;
        desktopWait([&] {
            const QString out = x->run("xdotool", {"search", "--all", "--pid", QString::number(player.pid()), "--name",
                                                   "^" + name + "$"})
                                    .out.trimmed();
            // Qt's own helper windows carry no name; the player's window is the one of that name.
            const QStringList ids = out.isEmpty() ? QStringList() : out.split('\n');
            if (ids.size() == 1)
                found = ids.front();
            return found.has_value();
        });
        return found;
    }
    std::string property(const QString& window, const QString& name) const
    {
        return x->run("xprop", {"-id", window, name}).out.toStdString();
    }
    bool viewable(const QString& window) const
    {
        return x->run("xwininfo", {"-id", window}).out.contains("Map State: IsViewable");
    }
    // The minimum and maximum of WM_NORMAL_HINTS; none when either is missing.
    struct Hints {
        QSize minimum;
        QSize maximum;
    };
    std::optional<Hints> sizeHints(const QString& window) const
    {
        const QString text = QString::fromStdString(property(window, "WM_NORMAL_HINTS"));
        const QRegularExpression minimum("minimum size: (\\d+) by (\\d+)");
        const QRegularExpression maximum("maximum size: (\\d+) by (\\d+)");
        const auto low = minimum.match(text);
        const auto high = maximum.match(text);
        if (!low.hasMatch() || !high.hasMatch())
            return std::nullopt;
        return Hints{{low.captured(1).toInt(), low.captured(2).toInt()},
                     {high.captured(1).toInt(), high.captured(2).toInt()}};
    }
    // Asks the window manager to resize, maximise and fill the screen with the window, undoing
    // each; the window keeps `size` throughout, and is offered none of those actions.
    void expectOneSize(const QString& window, QSize size, const char* what) const
    {
        SCOPED_TRACE(what);
        const auto hints = sizeHints(window);
        ASSERT_TRUE(hints) << property(window, "WM_NORMAL_HINTS");
        EXPECT_EQ(hints->minimum, size);
        EXPECT_EQ(hints->maximum, size);
        // Openbox lists full screen for every normal window whatever its hints: asked for, it is
        // undone below.
        const std::string actions = property(window, "_NET_WM_ALLOWED_ACTIONS");
        for (const char* action :
             {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
            EXPECT_EQ(actions.find(action), std::string::npos) << action << " offered: " << actions;
        const auto sized = [&] {
            const auto frame = x->geometry(window);
            return frame && frame->size() == size;
        };
        x->run("xdotool", {"windowsize", window, "300", "200"});
        // The answers come back through the window manager: give them a moment, then look.
        desktopWait([] { return false; }, 500);
        EXPECT_TRUE(sized()) << "after windowsize: " << x->geometry(window).value_or(Geometry{}).width << "x"
                             << x->geometry(window).value_or(Geometry{}).height;
        for (const char* state : {"maximized_vert,maximized_horz", "fullscreen"}) {
            x->run("wmctrl", {"-i", "-r", window, "-b", QString("add,") + state});
            desktopWait([] { return false; }, 500);
            EXPECT_TRUE(sized()) << state << ": " << x->geometry(window).value_or(Geometry{}).width << "x"
                                 << x->geometry(window).value_or(Geometry{}).height;
            EXPECT_EQ(property(window, "_NET_WM_STATE").find("MAXIMIZED"), std::string::npos) << state;
            EXPECT_EQ(property(window, "_NET_WM_STATE").find("FULLSCREEN"), std::string::npos) << state;
            x->run("wmctrl", {"-i", "-r", window, "-b", QString("remove,") + state});
            desktopWait([] { return false; }, 300);
            EXPECT_TRUE(sized()) << "after undoing " << state;
        }
    }
    std::optional<nlohmann::json> layoutEntry(const char* role) const
    {
        const auto layout = desktopJson(profile / "layout.json");
        if (!layout || !layout->contains("windows") || !(*layout)["windows"].contains(role))
            return std::nullopt;
        return (*layout)["windows"][role];
    }
    bool layoutSaysOpen(const char* role, bool open) const
    {
        return desktopWait([&] {
            const auto entry = layoutEntry(role);
            return entry && entry->value("open", !open) == open;
        });
    }
    // The first launch's genre picker (one more window beside the player's `windows`) closed with
    // Escape.
    void closeFirstLaunchPicker(const testsupport::VardleProcess& player, int windows) const
    {
        ASSERT_TRUE(desktopWait([&] { return x->visibleWindowsOf(player.pid()) > windows; }))
            << "no genre picker: " << x->windowsOf(player.pid());
        x->run("xdotool", {"key", "Escape"});
        ASSERT_TRUE(desktopWait([&] { return x->visibleWindowsOf(player.pid()) == windows; }))
            << "the picker stayed: " << x->windowsOf(player.pid());
    }
    void key(const QString& window, const QString& keys) const
    {
        x->run("xdotool", {"windowactivate", "--sync", window});
        x->run("xdotool", {"key", "--clearmodifiers", keys});
    }

    testsupport::TempDir temp;
    fs::path profile = temp / "P";
    std::optional<XDisplay> x;
    QProcessEnvironment env;
};

} // namespace

TEST_F(DesktopWindowManager, TheClassicWindowsKeepTheirSizeAndCloseThroughTheirManager)
{
    testsupport::VardleProcess player;
    ASSERT_TRUE(start(player, {"--style", "classic"}));
    const auto main = windowNamed(player, "Quillbox");
    const auto playlist = windowNamed(player, "Playlist");
    ASSERT_TRUE(main && playlist) << player.standardError() << x->windowsOf(player.pid());
    ASSERT_TRUE(desktopWait([&] { return viewable(*main) && viewable(*playlist); })) << player.standardError();
    closeFirstLaunchPicker(player, 2);
    const auto mainFrame = x->geometry(*main);
    const auto playlistFrame = x->geometry(*playlist);
    ASSERT_TRUE(mainFrame && playlistFrame);

    expectOneSize(*main, mainFrame->size(), "main");
    expectOneSize(*playlist, playlistFrame->size(), "playlist");

    // Ctrl+W in the playlist is the playlist's close: the same X window only unmaps, and the
    // layout and the main window's PL button follow.
    key(*playlist, "ctrl+w");
    EXPECT_TRUE(desktopWait([&] { return !viewable(*playlist); })) << "the playlist stayed";
    EXPECT_TRUE(layoutSaysOpen("playlist", false)) << testsupport::readFile(profile / "layout.json");
    EXPECT_TRUE(x->run("xwininfo", {"-id", *playlist}).exitCode == 0) << "the playlist's X window went";
    // One toggle brings it back.
    key(*main, "ctrl+alt+e");
    EXPECT_TRUE(desktopWait([&] { return viewable(*playlist); })) << "one Ctrl+Alt+E did not bring it back";
    EXPECT_TRUE(layoutSaysOpen("playlist", true)) << testsupport::readFile(profile / "layout.json");
    EXPECT_EQ(windowNamed(player, "Playlist"), playlist);

    // The window manager's close of the equalizer is the equalizer's close too.
    key(*main, "ctrl+alt+g");
    const auto equalizer = windowNamed(player, "Equalizer");
    ASSERT_TRUE(equalizer) << player.standardError() << x->windowsOf(player.pid());
    ASSERT_TRUE(desktopWait([&] { return viewable(*equalizer); })) << player.standardError();
    ASSERT_TRUE(layoutSaysOpen("equalizer", true));
    const auto equalizerFrame = x->geometry(*equalizer);
    ASSERT_TRUE(equalizerFrame);
    expectOneSize(*equalizer, equalizerFrame->size(), "equalizer");
    x->run("wmctrl", {"-i", "-c", *equalizer});
    EXPECT_TRUE(desktopWait([&] { return !viewable(*equalizer); })) << "the equalizer stayed";
    EXPECT_TRUE(layoutSaysOpen("equalizer", false)) << testsupport::readFile(profile / "layout.json");
    key(*main, "ctrl+alt+g");
    EXPECT_TRUE(desktopWait([&] { return viewable(*equalizer); })) << "one Ctrl+Alt+G did not bring it back";
    EXPECT_TRUE(layoutSaysOpen("equalizer", true));
    EXPECT_EQ(player.terminate(), 0) << player.standardError();
}

TEST_F(DesktopWindowManager, TheModernWindowKeepsItsSizeAndShowsAfterMinimiseRestoreAndHide)
{
    testsupport::VardleProcess player;
    ASSERT_TRUE(start(player));
    const auto main = windowNamed(player, "Quillbox");
    ASSERT_TRUE(main) << player.standardError();
    ASSERT_TRUE(desktopWait([&] {
        const auto frame = x->geometry(*main);
        return viewable(*main) && frame && frame->size() == QSize(460, 342);
    })) << player.standardError();
    closeFirstLaunchPicker(player, 1);
    expectOneSize(*main, {460, 342}, "modern");

    // Minimised with Ctrl+M, restored by the window manager, hidden with Ctrl+H, then shown by
    // a second launch: the window comes back mapped and normal, at the first asking.
    key(*main, "ctrl+m");
    ASSERT_TRUE(desktopWait([&] { return !viewable(*main); })) << "Ctrl+M did not minimise";
    x->run("wmctrl", {"-i", "-a", *main});
    ASSERT_TRUE(desktopWait([&] { return viewable(*main); })) << "the window manager did not restore it";
    key(*main, "ctrl+h");
    ASSERT_TRUE(desktopWait([&] { return !viewable(*main); })) << "Ctrl+H did not hide";
    testsupport::VardleProcess show;
    ASSERT_TRUE(start(show, {"quillbox://show"}));
    EXPECT_EQ(show.finish(), 0) << show.standardError();
    EXPECT_TRUE(desktopWait([&] { return viewable(*main); }, 30000)) << property(*main, "WM_STATE");
    EXPECT_NE(property(*main, "WM_STATE").find("Normal"), std::string::npos) << property(*main, "WM_STATE");
    EXPECT_EQ(property(*main, "_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN"), std::string::npos)
        << property(*main, "_NET_WM_STATE");
    EXPECT_EQ(x->geometry(*main).value_or(Geometry{}).size(), QSize(460, 342));
    EXPECT_EQ(player.terminate(), 0) << player.standardError();
}
