// The style host: the style a launch starts in, switching and retiring front ends, skin files from
// every origin, the script's loadSkin step, and the main menu's keys in the active front end's windows.
#include "Shell/Styles/PlayerStyleHost.hpp"

#include "Core/FileBytes.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/Styles/ModernPlayerUI.hpp"
#include "Shell/Styles/SkinnedPlayerUI.hpp"
#include "Styles/StyleHostFixture.hpp"
#include "UIBaseTestUI.hpp"

#include <QSlider>
#include <QWidget>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using shell::PlayerStyleHost;
using shell::SkinClass;
using stylehosttest::HostFixture;
using Step = shell::ShellAutomationScript::SkinStep;

// Both the last error and the loadSkin step's result end in this sentence, after a "bad.wsz:
// notAZip: " prefix that the tests add themselves.
constexpr const char* notAZipMessage = "It is not a ZIP archive, so it can't be a classic .wsz skin.";

// Keeps the "ui" messages only, so a line logged under another category can't satisfy a check.
std::vector<std::string> uiLines(const playbacktest::LogCapture& logs)
{
    return logs.messages("ui");
}

// Compares whole lines, not parts of them: "skin class classic" is not found in "skin class
// classic (this launch)", which is how the tests tell a stored choice from a one-launch choice.
bool hasLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Reduce Motion fixed for one test.
struct ReduceMotion {
    // The override belongs to no object and would outlast the test. Clearing it in the destructor
    // also covers a failed ASSERT, which returns from the test early.
    explicit ReduceMotion(bool on) { modernui::MotionPreference::setOverride(on); }
    ~ReduceMotion() { modernui::MotionPreference::setOverride(std::nullopt); }
};

// Runs one script step to its end. perform() hands back a coroutine task, and waitFor spins the
// event loop until it finishes, so the caller gets the result as a plain value.
shell::PlayerFrontEnd::StepResult runStep(PlayerStyleHost& host, Step step)
{
    auto task = host.perform(std::move(step));
    return QCoro::waitFor(std::move(task));
}

} // namespace

// ---- the first style ----

TEST(StyleHostLaunch, StyleModernIgnoresSkinFilesAndSaysSo)
{
    HostFixture f;
    playbacktest::LogCapture logs;
    shell::ShellArguments arguments;
    // Only the paths are made here; the test writes neither file. The two entries give the "2" in
    // the expected log line.
    arguments.skinFiles = {(f.outside / "a.wsz").string(), (f.outside / "b.wsz").string()};
    PlayerStyleHost& host = f.start(arguments, false, SkinClass::modern);
    EXPECT_EQ(host.skinClass(), SkinClass::modern);
    EXPECT_NE(host.modern(), nullptr);
    EXPECT_FALSE(fs::exists(f.context->paths().appSupport / "Skins")) << "no file may be read or imported";
    EXPECT_FALSE(f.controller().snapshot().lastError) << "nothing was refused either";
    const auto lines = uiLines(logs);
    EXPECT_TRUE(hasLine(lines, "--style modern: ignored 2 skin file(s)"));
    EXPECT_TRUE(hasLine(lines, "skin class modern"));
    EXPECT_EQ(f.context->settings().skinClass, "modern");
}

TEST(StyleHostLaunch, ASkinFileStartsClassicForThisLaunchOnly)
{
    HostFixture f;
    playbacktest::LogCapture logs;
    shell::ShellArguments arguments;
    // The library id comes from the file name: "Blue_Sky.wsz" loses its extension, becomes lower
    // case and gets the "user:" prefix, which gives "user:blue_sky".
    arguments.skinFiles = {f.file("Blue_Sky.wsz", skinfixtures::skinArchive(1)).string()};
    arguments.scale = 2;
    PlayerStyleHost& host = f.start(arguments);
    ASSERT_NE(host.skinned(), nullptr);
    EXPECT_EQ(host.skinned()->skinEntry().id, "user:blue_sky");
    EXPECT_TRUE(hasLine(uiLines(logs), "skin class classic (this launch)"));
    EXPECT_EQ(f.context->settings().skinClass, "modern") << "the launch's choice is not written back";
    // The scale is used up by the first skinned windows: it is gone from the host's arguments
    // while the window manager holds the 2.
    EXPECT_FALSE(host.arguments().scale) << "the command line's scale serves the first skinned windows only";
    EXPECT_EQ(host.skinned()->manager().scale(), 2);
}

TEST(StyleHostLaunch, AnUnreadableFileAmongThreeIsShownAfterTheFrontEndExists)
{
    HostFixture f;
    shell::ShellArguments arguments;
    // The refused file sits between two good ones. The host must carry on past it, and the last
    // good file, not the first, becomes the skin.
    arguments.skinFiles = {f.file("one.wsz", skinfixtures::skinArchive(1)).string(),
                           f.file("bad.wsz", "plain text").string(),
                           f.file("three.wsz", skinfixtures::skinArchive(3)).string()};
    PlayerStyleHost& host = f.start(arguments);
    ASSERT_NE(host.skinned(), nullptr);
    EXPECT_EQ(host.skinned()->skinEntry().id, "user:three");
    const auto& error = f.controller().snapshot().lastError;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, "skinRejected");
    EXPECT_EQ(error->message, std::string("bad.wsz: notAZip: ") + notAZipMessage);
    // The refusal came up while the launch was still choosing its skin, so the sheet has to be
    // shown later, on the front end that was then built.
    EXPECT_EQ(host.skinned()->lastSheet(), "skinRejected");
}

TEST(StyleHostLaunch, TheSettingsOrTheOverrideChooseWithoutFiles)
{
    struct Case {
        std::string settings;
        std::optional<SkinClass> override;
        SkinClass expected;
        std::string line;
    };
    // The first two rows have no override, so the stored setting decides. In the last two the
    // override contradicts the setting and wins, and the log line then carries "(this launch)".
    for (const Case& c : {Case{"classic", std::nullopt, SkinClass::classic, "skin class classic"},
                          Case{"modern", std::nullopt, SkinClass::modern, "skin class modern"},
                          Case{"modern", SkinClass::classic, SkinClass::classic, "skin class classic (this launch)"},
                          Case{"classic", SkinClass::modern, SkinClass::modern, "skin class modern (this launch)"}}) {
        SCOPED_TRACE(c.line);
        // A new fixture for each row keeps the settings and front end of one row out of the next.
        // The setting must be written and the log capture opened before start(), which reads the
        // one and writes to the other.
        HostFixture f;
        f.settings->skinClass = c.settings;
        playbacktest::LogCapture logs;
        PlayerStyleHost& host = f.start({}, false, c.override);
        EXPECT_EQ(host.skinClass(), c.expected);
        EXPECT_EQ(host.skinned() != nullptr, c.expected == SkinClass::classic);
        EXPECT_TRUE(hasLine(uiLines(logs), c.line));
    }
}

// ---- switching ----

TEST(StyleHostSwitch, ASwitchToTheActiveStyleDoesNothing)
{
    HostFixture f;
    PlayerStyleHost& host = f.start();
    shell::PlayerUIBase* before = host.active();
    host.switchSoon(SkinClass::modern, "menu", std::nullopt);
    // switchSoon only records the wanted class, even when it is the active one. The comparison
    // with the active style happens once the event loop runs in settle().
    EXPECT_EQ(host.pendingClass(), SkinClass::modern);
    f.settle();
    EXPECT_FALSE(host.pendingClass());
    // The same pointer shows that the front end was kept, not replaced by another modern one.
    EXPECT_EQ(host.active(), before);
    EXPECT_EQ(host.switches(), 0);
    EXPECT_TRUE(f.metrics("skinClass").empty());
}

TEST(StyleHostSwitch, ASwitchStoresTheStyleLogsItAndShowsTheNewWindows)
{
    HostFixture f;
    PlayerStyleHost& host = f.start();
    // The modern windows must be on screen before the switch for this to be a visible window
    // replaced by a visible one.
    host.show(true);
    playbacktest::LogCapture logs;
    host.switchSoon(SkinClass::classic, "menu", std::nullopt);
    f.settle(400);
    ASSERT_NE(host.skinned(), nullptr);
    EXPECT_TRUE(host.mainWindow()->isVisible());
    EXPECT_EQ(f.context->settings().skinClass, "classic");
    // The new style is in the settings at once, but writing them out is still pending at this
    // point.
    EXPECT_TRUE(f.context->hasPendingSettingsSave());
    const auto metrics = f.metrics("skinClass");
    ASSERT_EQ(metrics.size(), 1u);
    EXPECT_EQ(metrics[0].value("class", ""), "classic");
    EXPECT_EQ(metrics[0].value("origin", ""), "menu");
    EXPECT_TRUE(hasLine(uiLines(logs), "skin class classic from menu"));
    ASSERT_TRUE(f.controller().shellUI());
    EXPECT_EQ(f.controller().shellUI()->skinClass, "classic");
}

TEST(StyleHostSwitch, DuringAutomationAHiddenOldWindowLeavesTheNewOneHidden)
{
    HostFixture f;
    // Nothing calls show() here, so the old window is hidden when the switch comes. The new main
    // window must exist all the same, just not be visible.
    PlayerStyleHost& host = f.start({}, true);
    host.switchSoon(SkinClass::classic, "automation", std::nullopt);
    f.settle();
    ASSERT_NE(host.skinned(), nullptr);
    ASSERT_NE(host.mainWindow(), nullptr);
    EXPECT_FALSE(host.mainWindow()->isVisible());
    EXPECT_EQ(host.retiring(), 0u);
}

TEST(StyleHostSwitch, TheOldWindowsFadeUnlessReduceMotionIsOn)
{
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "Reduce Motion" : "with motion");
        // Declared before the fixture, so the preference is fixed before the host is built and
        // cleared only after the host is gone.
        ReduceMotion motion(reduce);
        HostFixture f;
        PlayerStyleHost& host = f.start();
        host.show(true);
        // The old window may be deleted once it has retired. The QPointer then turns null, which
        // is why each later check tests it before using it.
        QPointer<QWidget> old = host.mainWindow();
        ASSERT_TRUE(old && old->isVisible());
        // setSkinClass switches during the call, unlike switchSoon. The retiring count can
        // therefore be read before the event loop has moved the fade on.
        host.setSkinClass(SkinClass::classic, "menu", std::nullopt);
        if (reduce) {
            EXPECT_EQ(host.retiring(), 0u);
            EXPECT_FALSE(old && old->isVisible()) << "closed at once";
        } else {
            EXPECT_EQ(host.retiring(), 1u);
            EXPECT_TRUE(old && old->isVisible()) << "still fading";
            // The 30000 ms are an upper limit for slow machines; qWaitFor returns as soon as the
            // condition holds. The fade must be seen under way before its end is awaited.
            EXPECT_TRUE(QTest::qWaitFor([&] { return old && old->windowOpacity() < 1; }, 30000));
            EXPECT_TRUE(QTest::qWaitFor([&] { return host.retiring() == 0; }, 30000));
            EXPECT_FALSE(old && old->isVisible());
        }
        EXPECT_TRUE(!old || old->windowOpacity() == 1) << "the opacity goes back to 1";
    }
}

TEST(StyleHostSwitch, TwoTogglesBeforeTheFirstSwitchEndModernAndTheRecordsCarryOver)
{
    HostFixture f;
    PlayerStyleHost& host = f.start();
    // This mark and the menu selections are kept by the front end, which is replaced twice below.
    // They survive only if each new front end takes them over from the old one.
    host.active()->markMenuAutoOpened();
    host.toggleSkinClass(nullptr);
    EXPECT_EQ(host.pendingClass(), SkinClass::classic);
    // A toggle starts from the pending class if there is one. The active style is still modern
    // here, but classic is pending, so the second toggle asks for modern.
    host.toggleSkinClass(nullptr);
    EXPECT_EQ(host.pendingClass(), SkinClass::modern);
    f.settle();
    EXPECT_EQ(host.skinClass(), SkinClass::modern);
    EXPECT_NE(host.modern(), nullptr);
    // The two requests don't cancel out: both switches are carried out, modern to classic and
    // back, so the count is 2 and not 0.
    EXPECT_EQ(host.switches(), 2);
    const auto& selections = host.active()->menuSelections();
    ASSERT_EQ(selections.size(), 2u);
    EXPECT_EQ(selections[0].at("item"), "Use Classic Skins");
    EXPECT_EQ(selections[1].at("item"), "Use Modern Skin");
    EXPECT_EQ(selections[1].at("menu"), "skins");
    EXPECT_TRUE(host.active()->menuAutoOpened());
    EXPECT_EQ(f.context->settings().skinClass, "modern");
}

TEST(StyleHostSwitch, AfterShutDownNothingSwitches)
{
    HostFixture f;
    PlayerStyleHost& host = f.start();
    auto shutdown = f.context->shutdown();
    QCoro::waitFor(std::move(shutdown));
    // Tries both ways in, the immediate and the deferred one. The settle() after them gives a
    // queued switch the chance to run, so an unchanged count means it was really dropped.
    host.setSkinClass(SkinClass::classic, "menu", std::nullopt);
    host.switchSoon(SkinClass::classic, "menu", std::nullopt);
    f.settle();
    EXPECT_EQ(host.skinClass(), SkinClass::modern);
    EXPECT_EQ(host.switches(), 0);
}

// ---- skin files ----

TEST(StyleHostSkins, AForwardedFileWhileModernBringsTheClassicStyleWithIt)
{
    HostFixture f;
    PlayerStyleHost& host = f.start();
    const fs::path blue = f.file("blue.wsz", skinfixtures::skinArchive(4));
    // The import and the switch are finished when this returns, so the checks follow without a
    // settle().
    host.loadSkinFiles({blue.string()}, "forwarded");
    ASSERT_NE(host.skinned(), nullptr);
    EXPECT_EQ(host.skinned()->skinEntry().id, "user:blue");
    EXPECT_EQ(skinfixtures::readAll(f.context->paths().appSupport / "Skins" / "blue.wsz"), skinfixtures::readAll(blue));
    // A file that arrives while the program runs is stored as the user's choice, skin and class
    // both, unlike a file given at launch, which leaves the stored class alone.
    EXPECT_EQ(f.context->settings().skin, "user:blue");
    EXPECT_EQ(f.context->settings().skinClass, "classic");
    const auto skin = f.metrics("skin");
    ASSERT_EQ(skin.size(), 1u);
    EXPECT_EQ(skin[0].value("id", ""), "user:blue");
    EXPECT_EQ(skin[0].value("origin", ""), "forwarded");
    const auto skinClass = f.metrics("skinClass");
    ASSERT_EQ(skinClass.size(), 1u);
    EXPECT_EQ(skinClass[0].value("origin", ""), "forwarded");

    // With the classic style showing, files go to the skinned front end.
    host.loadSkinFiles({f.file("green.wsz", skinfixtures::skinArchive(5)).string()}, "drop");
    EXPECT_EQ(host.skinned()->skinEntry().id, "user:green");
    // Still the one switch from the first file: the second only changed the skin inside the
    // classic front end.
    EXPECT_EQ(host.switches(), 1);
}

TEST(StyleHostSkins, ARefusedFileKeepsTheStyleAndShowsTheRefusal)
{
    HostFixture f;
    PlayerStyleHost& host = f.start();
    host.loadSkinFiles({f.file("bad.wsz", "text").string()}, "openPanel");
    // The file is checked before the style changes, so a refusal leaves the modern front end in
    // place and that one shows the sheet.
    EXPECT_EQ(host.skinClass(), SkinClass::modern);
    EXPECT_EQ(host.active()->lastSheet(), "skinRejected");
    EXPECT_TRUE(f.metrics("skinClass").empty());
}

TEST(StyleHostSkins, TheLoadSkinStepTakesIdsAndReportsEveryRefusal)
{
    HostFixture f;
    PlayerStyleHost& host = f.start({}, true);
    const std::string bad = f.file("bad.wsz", "text").string();
    const std::string rejected = std::string("rejected: bad.wsz: notAZip: ") + notAZipMessage;
    // The same refusal twice: the second leaves an equal last error behind and must still count.
    EXPECT_EQ(runStep(host, Step::LoadSkin{bad, true}), (shell::PlayerFrontEnd::StepResult{true, rejected}));
    // The step's second field says whether a refusal is expected. The result text is the same for
    // both values, but with true the refusal makes the step succeed and with false it makes it
    // fail.
    EXPECT_EQ(runStep(host, Step::LoadSkin{bad, false}), (shell::PlayerFrontEnd::StepResult{false, rejected}));
    EXPECT_EQ(host.skinClass(), SkinClass::modern);

    // An id of the library selects that entry; nothing is read from a file of that name.
    EXPECT_EQ(runStep(host, Step::LoadSkin{"vardle-dark", false}),
              (shell::PlayerFrontEnd::StepResult{true, "skin vardle-dark (classic)"}));
    ASSERT_NE(host.skinned(), nullptr);
    EXPECT_EQ(host.skinned()->skinEntry().id, "vardle-dark");
    EXPECT_FALSE(f.context->settings().skin) << "the painted default is stored as no skin";
    // This covers the two refusals above as well: neither a refused file nor a library id creates
    // the import folder.
    EXPECT_FALSE(fs::exists(f.context->paths().appSupport / "Skins"));
}

// ---- shortcuts ----

TEST(StyleHostShortcuts, TheToggleKeyReachesEveryWindowOfTheActiveFrontEnd)
{
    HostFixture f;
    PlayerStyleHost& host = f.start();
    // The menus are installed before the switch, so the item looked up below has to come from a
    // rebuild and not from the first build.
    f.installMenus();
    host.setSkinClass(SkinClass::classic, "menu", std::nullopt);
    f.settle();
    QAction* toggle = stylehosttest::itemAt(*f.menus->skinsMenu(), "Use Modern Skin");
    ASSERT_NE(toggle, nullptr) << "the Skins menu is rebuilt after a switch";
    EXPECT_EQ(toggle->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    // A QAction's shortcut normally fires only in a window that holds the action. Each skinned
    // window therefore needs the toggle itself, or the key would be dead while that window has the
    // focus.
    for (const auto& [role, window] : host.skinned()->manager().windows()) {
        SCOPED_TRACE(std::string(skinui::toString(role)));
        EXPECT_TRUE(window->actions().contains(toggle));
    }
    toggle->trigger();
    f.settle(400);
    EXPECT_EQ(host.skinClass(), SkinClass::modern);
    const auto metrics = f.metrics("skinClass");
    // The first record comes from the direct setSkinClass call above, the second from the
    // triggered action.
    ASSERT_EQ(metrics.size(), 2u);
    EXPECT_EQ(metrics[1].value("origin", ""), "menu");
    EXPECT_TRUE(fs::exists(f.context->paths().appSupport / "layout.json")) << "the skinned windows saved their layout";
}
