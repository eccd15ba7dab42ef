// Every window of the player carries its icon in every state, read as a taskbar reads it
// (_NET_WM_ICON through xprop): the application's own at rest (not the window manager's default),
// the dancing one while a station plays, the resting one again when it pauses or stops. The real binary on a private
// Xvfb with openbox, playing a loopback station in a network namespace of its own, driven by forwarded command URLs;
// both styles. Needs root; the outer test makes the namespace and runs the inner one.
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <QProcess>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Core/Paths.hpp"
#include "StationNamespace.hpp"
#include "Support/Bus/PrivateBus.hpp"
#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"
#include "Support/X11/XDisplay.hpp"
#include "VardleProcess.hpp"

namespace fs = std::filesystem;
namespace Station = testsupport::StationNamespace;

namespace {

constexpr const char* windowIconVariable = "VARDLE_WINDOW_ICON_INSIDE";
const std::string iconGenre = "e2e";

std::string iconPlayerState(const fs::path& file)
{
    const auto parsed = nlohmann::json::parse(testsupport::readFile(file), nullptr, false);
    if (!parsed.is_object() || !parsed.contains("state") || !parsed["state"].is_string())
        return {};
    return parsed["state"].get<std::string>();
}

// The debug state's presence.appIconStyle: "pending" until the icon set was made, "" while there
// is no state.
std::string iconStyle(const fs::path& file)
{
    const auto parsed = nlohmann::json::parse(testsupport::readFile(file), nullptr, false);
    if (!parsed.is_object() || !parsed.contains("presence") || !parsed["presence"].is_object())
        return {};
    return parsed["presence"].value("appIconStyle", "");
}

// The icon of each of the process's managed windows (menus and other override-redirect windows
// left out): its cardinals as xprop prints them (width, height, pixels, for each image), read
// whole; "" for a window without one.
std::map<std::string, std::string> windowIcons(const testsupport::XDisplay& x, qint64 pid)
{
    std::map<std::string, std::string> icons;
    const auto found = x.run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)});
    for (const QString& line : found.out.split('\n', Qt::SkipEmptyParts)) {
        const QString window = line.trimmed();
        if (x.run("xwininfo", {"-id", window}).out.contains("Override Redirect State: yes"))
            continue;
        const auto icon = x.run("xprop", {"-len", "100000000", "-id", window, "-notype", "-f", "_NET_WM_ICON", "32c",
                                          "=$0+", "_NET_WM_ICON"});
        const QString text = icon.out.trimmed();
        const QString prefix = QStringLiteral("_NET_WM_ICON=");
        // A whole image at least: its width and height, then that many pixels.
        bool whole = false;
        if (text.startsWith(prefix)) {
            const auto values = QStringView(text).mid(prefix.size()).split(u',');
            if (values.size() >= 2) {
                const qlonglong width = values[0].trimmed().toLongLong();
                const qlonglong height = values[1].trimmed().toLongLong();
                whole = width > 0 && height > 0 && values.size() >= 2 + width * height;
            }
        }
        icons[window.toStdString()] = whole ? text.toStdString() : std::string();
    }
    return icons;
}

// Every window has an icon.
bool allHaveIcons(const std::map<std::string, std::string>& icons)
{
    if (icons.empty())
        return false;
    for (const auto& [window, icon] : icons)
        if (icon.empty())
            return false;
    return true;
}

// Every window has the player's own icon: openbox gives a window without one a 48-pixel default,
// and the player's images are far larger.
bool allHaveTheirOwnIcons(const std::map<std::string, std::string>& icons)
{
    if (!allHaveIcons(icons))
        return false;
    for (const auto& [window, icon] : icons) {
        const auto width = QString::fromStdString(icon).section(u'=', 1).section(u',', 0, 0).trimmed().toInt();
        if (width < 128)
            return false;
    }
    return true;
}

// Every window of `now` has an icon, the same as in `rest` (equal) or another (different).
bool sameIcons(const std::map<std::string, std::string>& now, const std::map<std::string, std::string>& rest,
               bool equal)
{
    if (!allHaveIcons(now))
        return false;
    for (const auto& [window, icon] : now) {
        const auto resting = rest.find(window);
        if (resting == rest.end() || (resting->second == icon) != equal)
            return false;
    }
    return true;
}

std::string summary(const std::map<std::string, std::string>& icons)
{
    std::string text;
    for (const auto& [window, icon] : icons)
        text += window + ": " + (icon.empty() ? std::string("no icon") : icon.substr(0, 40) + "…") + "\n";
    return text.empty() ? std::string("no windows\n") : text;
}

} // namespace

TEST(WindowIconX11, EveryWindowHasItsIconAtRestAndTheDancingOneWhilePlaying)
{
    if (const auto refused = Station::refusal({"unshare", "ip", "Xvfb", "openbox", "xdotool", "xprop", "xwininfo"}))
        GTEST_SKIP() << *refused;
    const auto inside = Station::runInside(windowIconVariable, "WindowIconX11Inside.*");
    ASSERT_TRUE(inside.passed) << inside.details;
    std::cout << inside.details;
}

TEST(WindowIconX11Inside, EveryWindowHasItsIconAtRestAndTheDancingOneWhilePlaying)
{
    if (qgetenv(windowIconVariable) != "1")
        GTEST_SKIP() << "runs only in the namespace WindowIconX11 makes";

    testsupport::TempDir temp;
    ASSERT_EQ(Station::enter(temp.path()), "");
    testsupport::XDisplay x(testsupport::XDisplay::WindowManager::openbox);
    ASSERT_TRUE(x.ok()) << x.skipReason().toStdString();

    testsupport::LoopbackHTTPServer proxy;
    proxy.route(Station::stationURL,
                {.headers = {{"Content-Type", "audio/wav"}}, .body = Station::sineWav(120), .supportsRanges = true});
    const fs::path feed = temp / "feed.json";
    testsupport::writeFile(feed, Station::feed(iconGenre));

    for (const std::string style : {"classic", "modern"}) {
        SCOPED_TRACE(style);
        const fs::path profile = temp / ("profile-" + style);
        const auto paths = core::Paths::resolve({"--profile", profile.string()}, {});
        auto env = x.environment(
            testsupport::VardleProcess::quietPlayerEnvironment(temp / ("home-" + style), temp / "no-bus"));
        for (const char* name :
             {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY", "HTTP_PROXY"})
            env.remove(name);
        env.insert("http_proxy", QString::fromStdString(proxy.url("")));
        const std::vector<std::string> common = {"--profile", profile.string(), "--feed", feed.string()};

        testsupport::VardleProcess player;
        auto arguments = common;
        arguments.insert(arguments.end(), {"--style", style});
        ASSERT_TRUE(player.start(arguments, env, temp.path()));
        const auto log = [&] {
            return "state.json: " + testsupport::readFile(paths.debugState()) + "\nplayer stderr:\n"
                   + player.standardError() + x.windowsOf(player.pid());
        };
        // A forwarded launch with one command URL, as a desktop's media key or a script sends it.
        const auto command = [&](const std::string& url) {
            QProcess forwarded;
            forwarded.setProcessEnvironment(env);
            forwarded.setProcessChannelMode(QProcess::MergedChannels);
            auto forwardedArguments = common;
            forwardedArguments.push_back(url);
            forwarded.start(QString::fromStdString(testsupport::VardleProcess::binary().string()),
                            testsupport::VardleProcess::toQStrings(forwardedArguments));
            ASSERT_TRUE(forwarded.waitForFinished(60000)) << url;
            EXPECT_EQ(forwarded.exitCode(), 0) << url << ": " << forwarded.readAll().toStdString();
        };
        const auto waitForState = [&](const std::string& state) {
            return testsupport::pumpUntil([&] { return iconPlayerState(paths.debugState()) == state; }, 60000);
        };

        ASSERT_TRUE(x.waitForWindow("Quillbox", 60000)) << log();
        // The windows' first icon, before the presence has made its set, is Qt's own.
        ASSERT_TRUE(testsupport::pumpUntil(
            [&] {
                const auto style = iconStyle(paths.debugState());
                return !style.empty() && style != "pending";
            },
            60000))
            << log();
        std::map<std::string, std::string> resting;
        EXPECT_TRUE(testsupport::pumpUntil(
            [&] {
                resting = windowIcons(x, player.pid());
                return allHaveTheirOwnIcons(resting);
            },
            30000))
            << "idle:\n"
            << summary(resting) << log();

        command("quillbox://genre/" + iconGenre);
        ASSERT_TRUE(waitForState("playing")) << log();
        std::map<std::string, std::string> now;
        EXPECT_TRUE(testsupport::pumpUntil(
            [&] {
                now = windowIcons(x, player.pid());
                return sameIcons(now, resting, false);
            },
            30000))
            << "playing:\n"
            << summary(now) << "idle:\n"
            << summary(resting) << log();

        command("quillbox://pause");
        ASSERT_TRUE(waitForState("paused")) << log();
        EXPECT_TRUE(testsupport::pumpUntil(
            [&] {
                now = windowIcons(x, player.pid());
                return sameIcons(now, resting, true);
            },
            30000))
            << "paused:\n"
            << summary(now) << "idle:\n"
            << summary(resting) << log();

        command("quillbox://stop");
        ASSERT_TRUE(waitForState("idle")) << log();
        EXPECT_TRUE(testsupport::pumpUntil(
            [&] {
                now = windowIcons(x, player.pid());
                return sameIcons(now, resting, true);
            },
            30000))
            << "stopped:\n"
            << summary(now) << log();

        EXPECT_EQ(player.terminate(), 0) << log();
    }
}
