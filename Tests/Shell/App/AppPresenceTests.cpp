/*
 * Drives the object that ties the playback phase and the stored choice of tray or taskbar to the
 * window icon, the tray item, the activation policy and a published debug record. A fixture builds
 * a context of fakes, then the menus, then the presence; the tests push player snapshots or call
 * choose and read the record back. The icons come from a worker, so a test that looks at them
 * calls start and then spins the loop until they are in. The activation policy and the log
 * observer are process-wide, so the helpers that change them put them back on destruction.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QAction>
#include <QGuiApplication>
#include <QWidget>

#include "AppContextTestSupport.hpp"
#include "Core/Log.hpp"
#include "Playback/AppSettings.hpp"
#include "Shell/App/ActivationPolicy.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/App/AppPresence.hpp"
#include "Shell/App/DockIcon.hpp"
#include "Shell/Menus/AppMenus.hpp"

using appcontexttest::Fixture;
using shell::ActivationPolicy;
using shell::AppPresence;
using shell::ShowIn;

namespace {

std::vector<std::string> appLines;
// Held by the observer while it appends and by matching while it reads, so a line logged on
// another thread cannot move the vector under the reader.
std::mutex appLinesMutex;

// Collects the lines of the "app" category for as long as it lives. The observer and the vector
// are shared by the whole process, so two captures alive at once would clear and detach each
// other.
struct LogCapture {
    LogCapture()
    {
        // Emptied before the observer is set, so lines left by an earlier test do not count in
        // this one.
        appLines.clear();
        core::Log::setObserver([](std::string_view category, core::LogLevel, std::string_view message) {
            if (category == "app") {
                std::lock_guard lock(appLinesMutex);
                appLines.emplace_back(message);
            }
        });
    }
    ~LogCapture() { core::Log::setObserver(nullptr); }
    // Returns copies in the order they were logged, so a test can compare the whole list, count
    // included, after the lock is gone.
    std::vector<std::string> matching(std::string_view prefix) const
    {
        std::lock_guard lock(appLinesMutex);
        std::vector<std::string> found;
        for (const auto& line : appLines)
            if (line.starts_with(prefix))
                found.push_back(line);
        return found;
    }
};

// A presence over a composition root made of fakes, with the shipped icons.
struct PresenceFixture {
    // Declared first and so destroyed last: the menus and the presence are built on the context
    // that this fixture makes.
    Fixture f;
    std::unique_ptr<shell::AppMenus> menus;
    std::unique_ptr<AppPresence> presence;

    // A stored value has to be in the fake settings before make builds the context, so that the
    // presence finds it as if it came from an earlier launch. The policy is set first too,
    // matching what the automation flag tells the presence.
    explicit PresenceFixture(bool automation = false, std::optional<std::string> stored = std::nullopt)
    {
        shell::Activation::set(automation ? ActivationPolicy::accessory : ActivationPolicy::regular);
        if (stored)
            f.settings->showIn = *stored;
        auto& context = f.make();
        menus = std::make_unique<shell::AppMenus>(context, f.sleeper);
        presence = std::make_unique<AppPresence>(context, *menus, automation);
        // The menus and the presence need each other: the presence takes the menus in its
        // constructor, so the way back is set afterwards.
        menus->setPresence(presence.get());
    }
    ~PresenceFixture()
    {
        // The presence goes before the menus it was given by reference, and the policy is reset
        // last so that the next test starts from regular.
        presence.reset();
        menus.reset();
        shell::Activation::set(ActivationPolicy::regular);
    }

    // Gives an empty record while nothing is published, so a test fails on a comparison instead of
    // reading through an empty optional.
    playback::AppPresenceDebugInfo published() const
    {
        const auto& info = f.context->controller().shellPresence();
        return info ? *info : playback::AppPresenceDebugInfo{};
    }
};

// The icons are made on a worker: waits for their arrival (the deadline only ends a hung test).
void waitForIcons(const AppPresence& presence)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!presence.iconsMade() && std::chrono::steady_clock::now() < deadline) {
        playbacktest::drain(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A fatal failure in a helper returns from the helper alone; the calling test goes on and
    // reports its own failures as well.
    ASSERT_TRUE(presence.iconsMade());
    playbacktest::drain();
}

} // namespace

TEST(AppPresence, TheDefaultStateIsTrayAndTaskbarWithTheRestingIcon)
{
    PresenceFixture p;
    EXPECT_EQ(p.presence->showIn(), ShowIn::menuBarAndDock);
    // Published before start, so the record must say that the icons are still to come: "pending"
    // here, "system" once they have arrived.
    p.presence->publish();
    EXPECT_EQ(p.published().appIconStyle, "pending");
    p.presence->start();
    waitForIcons(*p.presence);
    const auto info = p.published();
    EXPECT_EQ(info.showIn, "menuBarAndDock");
    EXPECT_TRUE(info.dockIcon);
    EXPECT_EQ(info.appIcon, "resting");
    // The build tree's icons: Linux draws no icon of its own, so the set is "system".
    EXPECT_EQ(info.appIconStyle, "system");
    // Compared with what the menus hold and not with true, so the test passes with or without a
    // tray on the machine.
    EXPECT_EQ(info.statusItem, p.menus->statusItem() != nullptr);
    const auto json = info.encode();
    for (const char* key : {"appIcon", "appIconStyle", "dockIcon", "showIn", "statusItem"})
        EXPECT_TRUE(json.contains(key)) << key;
}

TEST(AppPresence, TheIconDancesWhileTuningBufferingOrPlaying)
{
    PresenceFixture p;
    p.presence->start();
    waitForIcons(*p.presence);
    struct Step {
        picker::PlaybackPhase phase;
        bool dancing;
    };
    // Each step starts from the state the one before left. Buffering comes twice in a row to show
    // that a repeated phase keeps the dance going and does not toggle it.
    const Step steps[] = {
        {picker::PlaybackPhase::playing, true},   {picker::PlaybackPhase::paused, false},
        {picker::PlaybackPhase::buffering, true}, {picker::PlaybackPhase::buffering, true},
        {picker::PlaybackPhase::idle, false},
    };
    for (const auto& step : steps) {
        p.f.publish([&](playback::PlayerSnapshot& s) { s.phase = step.phase; });
        EXPECT_EQ(p.presence->dancing(), step.dancing);
        EXPECT_EQ(p.published().appIcon, step.dancing ? "dancing" : "resting");
    }
}

TEST(AppPresence, ChoosingTaskbarOnlyRemovesTheTrayAndRewritesTheSettings)
{
    LogCapture log;
    PresenceFixture p;
    p.presence->start();
    waitForIcons(*p.presence);
    const auto settingsFile = playback::AppSettings::file(p.f.context->paths());
    // With the old file gone, whatever is read below can only have been written by the save that
    // follows the choice.
    std::filesystem::remove(settingsFile);

    p.presence->choose("dock");
    EXPECT_EQ(log.matching("show in: "), std::vector<std::string>{"show in: dock"});
    EXPECT_EQ(p.f.context->settings().showIn, "dock");
    EXPECT_EQ(p.menus->statusItem(), nullptr);
    EXPECT_EQ(shell::Activation::current(), ActivationPolicy::regular);
    EXPECT_EQ(p.published().showIn, "dock");
    EXPECT_FALSE(p.published().statusItem);
    // The debounced save writes the choice.
    p.f.sleeper->advance(1);
    playbacktest::drain();
    std::ifstream in(settingsFile);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The last argument turns exceptions off: broken or missing text gives a discarded value,
    // which the next check reports together with the text.
    const auto stored = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(stored.is_object()) << text;
    EXPECT_EQ(stored.value("showIn", ""), "dock") << text;

    // The same choice again does nothing, not even a log line.
    p.presence->choose(ShowIn::dock);
    // Raw values are matched by case, so this is no valid choice; it too must leave the log at one
    // line.
    p.presence->choose("Dock");
    EXPECT_EQ(log.matching("show in: ").size(), 1u);
}

TEST(AppPresence, TrayOnlyTakesTheWindowsOutOfTheTaskbarAndShowsThePlayerAgain)
{
    PresenceFixture p;
    p.presence->start();
    waitForIcons(*p.presence);
    // A plain top-level widget that was shown before the choice: the policy has to reach windows
    // that already exist, and bring them back later.
    QWidget window;
    window.show();

    p.presence->choose(ShowIn::menuBar);
    EXPECT_EQ(shell::Activation::current(), ActivationPolicy::accessory);
    EXPECT_EQ(window.windowType(), Qt::Tool);
    EXPECT_FALSE(p.published().dockIcon);
    playbacktest::drain();
    // Other commands may be in the metrics as well, so one line with both this command and this
    // origin is enough.
    bool shown = false;
    for (const auto& line : p.f.metrics("command"))
        shown = shown || (line.value("command", "") == "quillbox://" && line.value("origin", "") == "showIn");
    EXPECT_TRUE(shown);

    p.presence->choose(ShowIn::menuBarAndDock);
    EXPECT_EQ(shell::Activation::current(), ActivationPolicy::regular);
    EXPECT_EQ(window.windowType(), Qt::Window);
    EXPECT_TRUE(p.published().dockIcon);
}

// An unknown value is read as the default but not written back: the settings keep "everywhere" and
// no save is pending, even after a full start.
TEST(AppPresence, AStoredValueThatIsNoChoiceMeansTrayAndTaskbarAndStaysUntilChosen)
{
    PresenceFixture p(false, "everywhere");
    EXPECT_EQ(p.presence->showIn(), ShowIn::menuBarAndDock);
    p.presence->start();
    waitForIcons(*p.presence);
    EXPECT_EQ(p.f.context->settings().showIn, "everywhere");
    EXPECT_FALSE(p.f.context->hasPendingSettingsSave());
}

TEST(AppPresence, UnderAutomationItOnlyPublishes)
{
    PresenceFixture p(true);
    p.presence->start();
    // Drains and does not wait for icons: under automation iconsMade stays false, so waitForIcons
    // would run into its deadline and fail.
    playbacktest::drain();
    const auto info = p.published();
    EXPECT_EQ(info.appIconStyle, "none");
    EXPECT_EQ(info.appIcon, "resting");
    EXPECT_FALSE(info.dockIcon);
    EXPECT_EQ(p.menus->statusItem(), nullptr);
    EXPECT_FALSE(p.presence->iconsMade());
    // Playing would start the dance in a normal run; here the phase must have no effect.
    p.f.publish([](playback::PlayerSnapshot& s) { s.phase = picker::PlaybackPhase::playing; });
    EXPECT_FALSE(p.presence->dancing());
}

TEST(AppPresence, WithoutIconsTheWindowKeepsItsOwnIcon)
{
    LogCapture log;
    Fixture f;
    auto& context = f.make();
    shell::AppMenus menus(context, f.sleeper);
    // The maker returns no set. That still counts as made, so iconsMade turns true and the wait
    // below ends, while the style goes from "pending" to "none".
    AppPresence presence(context, menus, false, [] { return std::optional<shell::DockIcons>(); });
    presence.start();
    waitForIcons(presence);
    EXPECT_EQ(context.controller().shellPresence()->appIconStyle, "none");
    f.publish([](playback::PlayerSnapshot& s) { s.phase = picker::PlaybackPhase::playing; });
    EXPECT_EQ(context.controller().shellPresence()->appIcon, "resting");
    EXPECT_EQ(log.matching("dock icon: "), std::vector<std::string>{"dock icon: none outside a bundle"});
}

// Holds the maker at a gate to look at the time before the icons exist, then opens it and checks
// that they take on the phase reached meanwhile. A maker called on this thread would block inside
// start.
TEST(AppPresence, IconsAreMadeOffTheMainThreadAndShowTheStateTheyArriveIn)
{
    Fixture f;
    auto& context = f.make();
    shell::AppMenus menus(context, f.sleeper);
    std::promise<void> release;
    const std::shared_future<void> gate = release.get_future().share();
    // Written by the maker before it returns and read here after the icons have arrived, so the
    // two threads do not meet on it.
    std::thread::id makerThread;
    AppPresence presence(context, menus, false, [gate, &makerThread] {
        makerThread = std::this_thread::get_id();
        gate.wait();
        return shell::DockIcon::installedIcons();
    });
    // Declared after the presence, so that a failing test opens the gate before the presence
    // waits for its maker.
    struct Opener {
        std::promise<void>& promise;
        bool open = false;
        void operator()()
        {
            // A second set_value on a promise throws. The exchange lets the test open the gate by
            // hand and the destructor call this again without harm.
            if (!std::exchange(open, true))
                promise.set_value();
        }
        ~Opener() { (*this)(); }
    } opener{release};

    presence.start();
    playbacktest::drain();
    EXPECT_FALSE(presence.iconsMade());
    EXPECT_EQ(context.controller().shellPresence()->appIconStyle, "pending");
    // Playing starts before the icons are there: they arrive dancing.
    f.publish([](playback::PlayerSnapshot& s) { s.phase = picker::PlaybackPhase::playing; });
    EXPECT_TRUE(presence.dancing());
    opener();
    waitForIcons(presence);
    EXPECT_NE(makerThread, std::this_thread::get_id());
    EXPECT_EQ(context.controller().shellPresence()->appIconStyle, "system");
    EXPECT_EQ(context.controller().shellPresence()->appIcon, "dancing");
    EXPECT_FALSE(QGuiApplication::windowIcon().isNull());
}

namespace {

// An icon with a single image of one colour, so that one pixel is enough to tell which icon is
// showing.
shell::IconImage plainIcon(QColor colour)
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return {image};
}

// Reads the middle pixel at 64 by 64. Without a window icon the colour is invalid and equals none
// of the expected ones.
QColor windowIconColour()
{
    const QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull())
        return {};
    return icon.pixmap(64, 64).toImage().pixelColor(32, 32);
}

} // namespace

TEST(AppPresence, AtRestTheWindowsShowTheApplicationsIconFromTheIconFiles)
{
    // Blue is the dancing image, red the resting file and green an icon set beforehand. Without an
    // icon the windows go red, blue, red; with the green one they go green, blue, green, and the
    // red file is not used.
    struct Case {
        const char* name;
        QIcon before;   // the application's icon when the presence starts
        QColor resting; // the windows' icon while nothing plays
    };
    const QIcon given(QPixmap::fromImage(plainIcon(Qt::green).front()));
    const std::vector<Case> cases = {
        {"no icon of its own: the resting file's", QIcon(), QColor(Qt::red)},
        {"an icon of its own: kept", given, QColor(Qt::green)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::setWindowIcon(c.before);
        Fixture f;
        auto& context = f.make();
        shell::AppMenus menus(context, f.sleeper);
        AppPresence presence(
            context, menus, false,
            [] {
                return std::optional<shell::DockIcons>(shell::DockIcons{std::nullopt, plainIcon(Qt::blue), "system"});
            },
            [] { return std::optional<shell::IconImage>(plainIcon(Qt::red)); });
        presence.start();
        waitForIcons(presence);
        EXPECT_EQ(windowIconColour(), c.resting);
        f.publish([](playback::PlayerSnapshot& s) { s.phase = picker::PlaybackPhase::playing; });
        EXPECT_EQ(windowIconColour(), QColor(Qt::blue));
        f.publish([](playback::PlayerSnapshot& s) { s.phase = picker::PlaybackPhase::paused; });
        EXPECT_EQ(windowIconColour(), c.resting);
        EXPECT_EQ(context.controller().shellPresence()->appIcon, "resting");
    }
    // The window icon belongs to the whole process, so it is cleared for the tests that follow.
    QGuiApplication::setWindowIcon(QIcon());
}

TEST(AppPresence, TheApplicationsIconIsTheInstalledOrBuiltRestingImage)
{
    const auto icon = shell::DockIcon::applicationIcon();
    ASSERT_TRUE(icon);
    // Fatal, because the loop indexes sides by the number of images; image n must be sides[n]
    // pixels wide.
    ASSERT_EQ(icon->size(), std::size(shell::DockIcon::sides));
    for (std::size_t index = 0; index < icon->size(); ++index) {
        EXPECT_EQ((*icon)[index].width(), shell::DockIcon::sides[index]);
        EXPECT_FALSE((*icon)[index].isNull());
    }
}
