// The real binary's style host under a real X server (Xvfb with openbox): a classic skin made with
// ImageMagick and zip, forwarded to the running player, relaunched, and toggled away again with
// the keyboard; --style modern with skin files; a refused file before a good one.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Support/TempDir.hpp"
#include "VardleProcess.hpp"
#include "Support/X11/XDisplay.hpp"

namespace fs = std::filesystem;
using testsupport::XDisplay;
using namespace std::chrono_literals;

namespace {

// Runs the built player as a separate process on its own X display and judges it from outside: by
// window titles and sizes, by a screenshot, and by the JSON files in its profile folder. The
// fixture makes the display, the environment and the skin archive; launch() builds the command
// line that ties a run to a profile. The player writes and draws in its own time, so the checks
// mostly poll through styleHostWait, and the file readers treat a missing or half-written file as
// not there yet.
const fs::path styleHostFeed = fs::path(VARDLE_FIXTURES_DIR) / "feed.json";

// A file that can't be opened reads as an empty string, so two missing files would compare equal;
// assert that one of them exists before comparing.
std::string styleHostRead(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Parsing without exceptions gives a discarded value for bad text. A missing, empty or
// half-written file therefore comes back as nullopt, and a polling caller simply tries again.
std::optional<nlohmann::json> styleHostJson(const fs::path& file)
{
    const std::string text = styleHostRead(file);
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

// The log holds one JSON value per line. A line that doesn't parse, such as one still being
// written, is skipped, and a missing log gives an empty list.
std::vector<nlohmann::json> styleHostMetrics(const fs::path& profile, const std::string& event)
{
    std::vector<nlohmann::json> lines;
    std::ifstream in(profile / "Logs" / "metrics.jsonl");
    for (std::string line; std::getline(in, line);) {
        auto json = nlohmann::json::parse(line, nullptr, false);
        if (!json.is_discarded() && json.value("event", "") == event)
            lines.push_back(std::move(json));
    }
    return lines;
}

// The condition is tested before the clock, so it runs at least once even with a limit of 0. The
// limit is only looked at between tries, so a slow condition can overrun it by its own length plus
// the 100 ms pause.
bool styleHostWait(const std::function<bool()>& done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// Value and origin must stand in the same line of the log. It reads the log once without waiting,
// so callers first wait for some other sign that the change has happened.
bool hasMetric(const fs::path& profile, const std::string& event, const std::string& key, const std::string& value,
               const std::string& origin)
{
    for (const auto& line : styleHostMetrics(profile, event)) {
        if (line.value(key, "") == value && line.value("origin", "") == origin)
            return true;
    }
    return false;
}

class StyleHostEndToEnd : public ::testing::Test {
protected:
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so the tests may take
    // the binary, both tools and the display for granted.
    void SetUp() override
    {
        if (!testsupport::VardleProcess::built())
            GTEST_SKIP() << "vardle is not built in " << VARDLE_BINARY_DIR;
        for (const char* tool : {"convert", "zip"}) {
            if (!XDisplay::has(tool))
                GTEST_SKIP() << tool << " is not installed";
        }
        x.emplace(XDisplay::WindowManager::openbox);
        if (!x->ok())
            GTEST_SKIP() << x->skipReason().toStdString();
        env = x->environment(testsupport::VardleProcess::quietPlayerEnvironment(temp / "home", temp / "no-bus"));
        // Must exist before any test: the skin is made in it, and some processes start with it as
        // their working directory.
        fs::create_directories(made);
    }

    // The extra arguments come last, after the option pairs. Calling it again with the same
    // profile and no extras gives a plain relaunch that knows only what the profile has stored.
    std::vector<std::string> launch(const fs::path& profile, std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> arguments{"--profile", profile.string(), "--feed", styleHostFeed.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }
    // A classic skin made outside the project: one blue main sheet.
    fs::path blueSkin()
    {
        const fs::path bmp = made / "main.bmp";
        const fs::path wsz = made / "blue.wsz";
        // One archive serves the whole test. The results of the two tools aren't looked at, so the
        // returned path may name no file if they failed; the first test asserts that it exists.
        if (!fs::exists(wsz)) {
            x->run("convert", {"-size", "275x116", "xc:#2050A0", QString::fromStdString("BMP3:" + bmp.string())});
            // With -j zip drops the folders, so main.bmp lies at the root of the archive instead
            // of under the temporary path.
            x->run("zip", {"-j", QString::fromStdString(wsz.string()), QString::fromStdString(bmp.string())});
        }
        return wsz;
    }
    // The visible window of that name and size, once there is one.
    std::optional<QString> windowOfSize(const QString& name, int width, int height, int milliseconds = 30000)
    {
        std::optional<QString> found;
        styleHostWait(
            [&] {
                // Modern and classic main windows share one title, so the window is looked up anew
                // on every poll and told apart by size. The short 200 ms wait leaves the overall
                // limit to the outer loop.
                const auto id = x->waitForWindow(name, 200);
                const auto frame = id ? x->geometry(*id) : std::nullopt;
                if (frame && frame->width == width && frame->height == height)
                    found = id;
                return found.has_value();
            },
            milliseconds);
        return found;
    }
    // The first launch opens the genre menu by itself; Escape closes it.
    void closeFirstLaunchMenu(const testsupport::VardleProcess& player)
    {
        // Two visible windows mean the main window and the menu. Escape is sent only after that,
        // since a key pressed before the menu is up would not close it.
        EXPECT_TRUE(styleHostWait([&] { return x->visibleWindowsOf(player.pid()) >= 2; }, 30000)) << "no genre menu";
        x->run("xdotool", {"key", "Escape"});
        EXPECT_TRUE(styleHostWait([&] { return x->visibleWindowsOf(player.pid()) <= 1; }, 30000)) << "the menu stayed";
    }
    std::optional<nlohmann::json> settingsOf(const fs::path& profile)
    {
        return styleHostJson(profile / "settings.json");
    }

    // Stays declared before the folder built from it and before the display: members are destroyed
    // in reverse order, so the directory goes last.
    testsupport::TempDir temp;
    fs::path made = temp / "made";
    std::optional<XDisplay> x;
    QProcessEnvironment env;
};

} // namespace

TEST_F(StyleHostEndToEnd, AForwardedSkinReplacesTheModernWindowAndTheNextLaunchKeepsIt)
{
    const fs::path profile = temp / "P";
    const fs::path blue = blueSkin();
    ASSERT_TRUE(fs::exists(blue)) << x->log();

    testsupport::VardleProcess player;
    ASSERT_TRUE(player.start(launch(profile), env, temp.path()));
    ASSERT_TRUE(x->waitForWindow("^Quillbox$", 30000)) << player.standardError();
    closeFirstLaunchMenu(player);

    testsupport::VardleProcess second;
    // The file name is relative to this process's own folder, while the running player was started
    // one folder higher, where no such file lies. Exit code 0 shows that the second process handed
    // the skin over and ended.
    ASSERT_TRUE(second.start({"--profile", profile.string(), "blue.wsz"}, env, made));
    EXPECT_EQ(second.finish(), 0) << second.standardError();

    const auto main = windowOfSize("^Quillbox$", 275, 116);
    ASSERT_TRUE(main) << "no classic main window; player said: " << player.standardError();
    EXPECT_TRUE(windowOfSize("^Playlist$", 275, 232)) << player.standardError();
    // The profile keeps its own copy of the skin, byte for byte. The archive was asserted to exist
    // above, so this can't pass by comparing two empty strings.
    EXPECT_EQ(styleHostRead(profile / "Skins" / "blue.wsz"), styleHostRead(blue));
    EXPECT_TRUE(styleHostWait(
        [&] {
            const auto settings = settingsOf(profile);
            return settings && settings->value("skinClass", "") == "classic"
                   && settings->value("skin", "") == "user:blue";
        },
        30000))
        << styleHostRead(profile / "settings.json");
    EXPECT_TRUE(hasMetric(profile, "skinClass", "class", "classic", "forwarded"));
    EXPECT_TRUE(hasMetric(profile, "skin", "id", "user:blue", "forwarded"));

    const fs::path shot = testsupport::testingPicture("style-host-classic.png");
    // Mapped is not yet painted: shoot until the skin's blue is there.
    QImage picture;
    // The result is dropped on purpose: the checks below judge the last picture taken, so a
    // failure reports the colour that was really there.
    styleHostWait(
        [&] {
            x->run("import", {"-window", *main, QString::fromStdString(shot.string())});
            picture = QImage(QString::fromStdString(shot.string()));
            return !picture.isNull() && picture.pixelColor(150, 110).name() == "#2050a0";
        },
        30000);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.pixelColor(150, 110).name().toStdString(), "#2050a0");
    // The first player has to be gone before the relaunch, because a start on a profile in use is
    // forwarded to the running player.
    EXPECT_EQ(player.terminate(), 0) << player.standardError();

    // Relaunched without arguments: classic with the same skin; Ctrl+Shift+M goes back to modern.
    testsupport::VardleProcess again;
    ASSERT_TRUE(again.start(launch(profile), env, temp.path()));
    const auto relaunched = windowOfSize("^Quillbox$", 275, 116, 30000);
    ASSERT_TRUE(relaunched) << again.standardError();
    EXPECT_TRUE(styleHostWait(
        [&] {
            const auto state = styleHostJson(profile / "debug" / "state.json");
            return state && state->contains("skin") && (*state)["skin"].value("id", "") == "user:blue";
        },
        30000));
    std::this_thread::sleep_for(500ms);
    // A key sent without a window goes to whichever has the focus, so --sync waits until the
    // classic window is the active one.
    x->run("xdotool", {"windowactivate", "--sync", *relaunched});
    x->run("xdotool", {"key", "ctrl+shift+m"});
    EXPECT_TRUE(styleHostWait([&] { return fs::exists(profile / "layout.json"); }, 30000)) << again.standardError();
    EXPECT_TRUE(styleHostWait(
        [&] {
            const auto settings = settingsOf(profile);
            return settings && settings->value("skinClass", "") == "modern";
        },
        30000));
    // The keyboard shortcut is logged with the same origin as a click on the menu item.
    EXPECT_TRUE(hasMetric(profile, "skinClass", "class", "modern", "menu"));
    // The modern window comes back.
    EXPECT_TRUE(styleHostWait(
        [&] {
            const auto id = x->waitForWindow("^Quillbox$", 200);
            const auto frame = id ? x->geometry(*id) : std::nullopt;
            // The modern window's size isn't fixed here; a width other than the classic 275 is
            // enough to tell them apart.
            return frame && frame->width != 275;
        },
        30000));
    x->screenshot(testsupport::testingPicture("style-host-back-to-modern.png").string());
    EXPECT_EQ(again.terminate(), 0) << again.standardError();
}

// Neither a.wsz nor b.wsz is ever made, so the player must start although both names lead nowhere.
// No Skins folder in the profile means that nothing was imported.
TEST_F(StyleHostEndToEnd, StyleModernWithSkinFilesStartsModernAndReadsNoFile)
{
    const fs::path profile = temp / "P2";
    testsupport::VardleProcess player;
    ASSERT_TRUE(player.start(launch(profile, {"--style", "modern", "a.wsz", "b.wsz"}), env, made));
    ASSERT_TRUE(x->waitForWindow("^Quillbox$", 30000)) << player.standardError();
    // Something that must not appear can't be waited for, so the player gets half a second in
    // which it could have made the folder.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(fs::exists(profile / "Skins"));
    EXPECT_EQ(player.terminate(), 0) << player.standardError();
}

TEST_F(StyleHostEndToEnd, ARefusedFileBeforeAGoodOneStartsClassicAndShowsTheRefusal)
{
    const fs::path profile = temp / "P3";
    blueSkin();
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the player starts.
    std::ofstream(made / "bad.wsz") << "not a skin\n";
    testsupport::VardleProcess player;
    ASSERT_TRUE(player.start(launch(profile, {"bad.wsz", "blue.wsz"}), env, made));
    ASSERT_TRUE(windowOfSize("^Quillbox$", 275, 116, 30000)) << player.standardError();
    // Kept outside the lambda so that the checks below read the very snapshot that ended the wait.
    std::optional<nlohmann::json> state;
    EXPECT_TRUE(styleHostWait(
        [&] {
            state = styleHostJson(profile / "debug" / "state.json");
            return state && state->contains("lastError") && state->contains("ui")
                   && (*state)["ui"].value("lastSheet", "") == "skinRejected";
        },
        30000));
    // After a timeout the snapshot may be empty or lack the error; stopping here keeps the lines
    // below from dereferencing nothing.
    ASSERT_TRUE(state && state->contains("lastError"));
    EXPECT_EQ((*state)["lastError"].value("kind", ""), "skinRejected");
    EXPECT_EQ((*state)["lastError"].value("message", ""),
              "bad.wsz: notAZip: It is not a ZIP archive, so it can't be a classic .wsz skin.");
    EXPECT_EQ((*state)["skin"].value("id", ""), "user:blue");
    EXPECT_EQ(player.terminate(), 0) << player.standardError();
}
