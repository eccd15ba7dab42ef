// A modern window controller on the manual media clock and the views' manual sleeper, with a
// window list the test scripts, a temporary layout folder and the events and notices it sent.
// Reduce Motion is on, so windows and popovers show and hide at once.
#pragma once

#include "../Components/Views/ViewTime.hpp"
#include "ModernUI/Components/Controls/GlyphButton.hpp"
#include "ModernUI/Model/GenreChoices.hpp"
#include "ModernUI/Window/ModernPlayer.hpp"
#include "ModernUI/Window/ModernWindow.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"
#include "ModernUI/Window/WindowVisibility.hpp"
#include "Support/TempDir.hpp"

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace modernui::playertest {

// What the X server would answer, set by the test.
struct ScriptedWindows {
    std::optional<std::uint32_t> frame = 7;
    std::optional<std::uint32_t> at = 7;
    std::vector<WindowList::Entry> above;
};

class ScriptedWindowList final : public WindowList {
public:
    explicit ScriptedWindowList(std::shared_ptr<ScriptedWindows> script)
        : script_(std::move(script))
    {
    }
    std::optional<std::uint32_t> frameOf(WId) const override { return script_->frame; }
    bool isOnScreen(WId) const override { return true; }
    std::vector<Entry> above(WId) const override { return script_->above; }
    std::optional<std::uint32_t> windowAt(QPointF) const override { return script_->at; }
    bool isOnActiveDesktop(WId) const override { return true; }

private:
    std::shared_ptr<ScriptedWindows> script_;
};

inline GenreChoices playerChoices()
{
    GenreChoices choices;
    for (const char* title : {"Ambient", "Jazz", "Lounge"}) {
        GenreChoices::Item item{
            GenreChoices::Item::Genre{title}, title, title, true, false, std::nullopt, std::nullopt};
        choices.genres.push_back(item);
    }
    choices.favourites.tag = "favourites";
    choices.favourites.title = "Favourites";
    choices.surprise.tag = "surprise";
    choices.surprise.title = "Surprise Me";
    return choices;
}

inline std::string eventName(const ModernEvent& event)
{
    const std::string text = event.description();
    return text.substr(0, text.find_first_of("(@"));
}

class PlayerTest : public ::testing::Test {
protected:
    PlayerTest() { MotionPreference::setOverride(true); }
    ~PlayerTest() override
    {
        player.reset();
        MotionPreference::setOverride(std::nullopt);
    }

    // A controller with `configuration`; its layout file is `layoutPath()` when `persist`.
    ModernPlayer& make(ModernPlayer::Configuration configuration = {}, bool persist = false)
    {
        if (persist)
            configuration.layoutURL = layoutPath();
        player =
            std::make_unique<ModernPlayer>(std::move(configuration), std::make_unique<ScriptedWindowList>(windows));
        player->onEvent = [this](const ModernEvent& event) { events.push_back(eventName(event)); };
        player->onNotice = [this](const std::string& notice) { notices.push_back(notice); };
        return *player;
    }

    ModernPlayer& shown(ModernPlayer::Configuration configuration = {}, bool persist = false)
    {
        ModernPlayer& made = make(std::move(configuration), persist);
        made.show(false);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&made.window()));
        return made;
    }

    std::filesystem::path layoutPath() const { return folder / "profile" / "modern-layout.json"; }

    // Declared first: the views' sleeps must end while it lives.
    viewtime::ViewTime time;
    testsupport::TempDir folder;
    std::shared_ptr<ScriptedWindows> windows = std::make_shared<ScriptedWindows>();
    std::unique_ptr<ModernPlayer> player;
    std::vector<std::string> events;
    std::vector<std::string> notices;
};

} // namespace modernui::playertest
