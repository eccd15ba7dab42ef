// The real binary's first launch under a real X server (Xvfb with openbox): the genre picker opens
// by itself, a second `vardle quillbox://genre/jazz` forwards the command to the running player,
// and once the genre has started no picker is left open, in the classic style (main window and
// playlist, and the genre menu) and the modern one (the window and its genre popover).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QString>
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

const fs::path genreCommandFeed = fs::path(VARDLE_FIXTURES_DIR) / "feed.json";
// Deadlines only: a busy machine with other X servers can be slow to map a window.
constexpr int genreCommandDeadlineMs = 120000;

bool genreCommandWait(const std::function<bool()>& done)
{
    return testsupport::waitUntil(done, genreCommandDeadlineMs, WaitMode::sleep);
}

class FirstLaunchGenreCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::VardleProcess::built())
            GTEST_SKIP() << "vardle is not built in " << VARDLE_BINARY_DIR;
        x.emplace(XDisplay::WindowManager::openbox);
        if (!x->ok())
            GTEST_SKIP() << x->skipReason().toStdString();
        env = x->environment(testsupport::VardleProcess::quietPlayerEnvironment(temp / "home", temp / "no-bus"));
    }

    bool start(testsupport::VardleProcess& player, const std::string& style) const
    {
        return player.start({"--profile", profile.string(), "--feed", genreCommandFeed.string(), "--style", style}, env,
                            temp.path());
    }
    // A second launch with the same profile hands the command to the running player and ends.
    void forward(const std::string& url) const
    {
        testsupport::VardleProcess second;
        ASSERT_TRUE(second.start({"--profile", profile.string(), url}, env, temp.path()));
        EXPECT_EQ(second.finish(genreCommandDeadlineMs), 0) << second.standardError();
    }

    std::string stateText() const { return testsupport::readFile(profile / "debug" / "state.json"); }
    std::optional<nlohmann::json> state() const
    {
        auto json = nlohmann::json::parse(stateText(), nullptr, false);
        if (json.is_discarded() || !json.is_object())
            return std::nullopt;
        return json;
    }
    bool stateHolds(const std::function<bool(const nlohmann::json&)>& holds) const
    {
        return genreCommandWait([&] {
            const auto current = state();
            return current && holds(*current);
        });
    }
    static const nlohmann::json* ui(const nlohmann::json& state)
    {
        const auto found = state.find("ui");
        return found != state.end() && found->is_object() ? &*found : nullptr;
    }
    static bool autoOpenedGenrePicker(const nlohmann::json& state)
    {
        const nlohmann::json* fields = ui(state);
        return fields && fields->value("openMenu", "") == "genre" && fields->value("menuAutoOpened", false);
    }
    static bool noOpenMenu(const nlohmann::json& state)
    {
        const nlohmann::json* fields = ui(state);
        return fields && !fields->contains("openMenu");
    }

    // Launches in the style, waits for the picker that opens by itself, forwards a genre, and
    // finds the genre started and the picker's window gone. `styleWindows`: the style's own
    // windows on a first launch.
    void forwardedGenreClosesThePicker(const std::string& style, int styleWindows, const char* picture)
    {
        testsupport::VardleProcess player;
        ASSERT_TRUE(start(player, style));
        ASSERT_TRUE(x->waitForWindow("^Quillbox$", genreCommandDeadlineMs)) << player.standardError();
        ASSERT_TRUE(stateHolds(autoOpenedGenrePicker)) << stateText() << player.standardError();
        ASSERT_TRUE(genreCommandWait([&] { return x->visibleWindowsOf(player.pid()) == styleWindows + 1; }))
            << x->visibleWindowsOf(player.pid()) << " windows: the picker's is not there";

        forward("quillbox://genre/jazz");
        EXPECT_TRUE(stateHolds([](const nlohmann::json& s) { return s.value("genre", "") == "jazz"; }))
            << stateText() << player.standardError();
        EXPECT_TRUE(stateHolds(noOpenMenu)) << stateText();
        EXPECT_TRUE(genreCommandWait([&] { return x->visibleWindowsOf(player.pid()) == styleWindows; }))
            << x->visibleWindowsOf(player.pid()) << " windows: the picker's stayed";
        x->screenshot(testsupport::testingPicture(picture).string());
        const auto last = state();
        ASSERT_TRUE(last);
        EXPECT_TRUE(noOpenMenu(*last)) << stateText();
        EXPECT_EQ(player.terminate(), 0) << player.standardError();
    }

    testsupport::TempDir temp;
    fs::path profile = temp / "P";
    std::optional<XDisplay> x;
    QProcessEnvironment env;
};

} // namespace

TEST_F(FirstLaunchGenreCommand, AForwardedGenreClosesTheClassicGenreMenu)
{
    forwardedGenreClosesThePicker("classic", 2, "first-launch-genre-command-classic.png");
}

TEST_F(FirstLaunchGenreCommand, AForwardedGenreClosesTheModernGenrePopover)
{
    forwardedGenreClosesThePicker("modern", 1, "first-launch-genre-command-modern.png");
}
