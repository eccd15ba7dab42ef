// The Presets menu and .eqf load and save of the player UI base, over real files.
#include <fstream>

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QWidget>
#include <gtest/gtest.h>

#include "Audio/EQF.hpp"
#include "Audio/EQPresets.hpp"
#include "Core/FileBytes.hpp"
#include "MenuTitles.hpp"
#include "Shell/Menus/MenuItem.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"
#include "UIBaseTestContext.hpp"
#include "UIBaseTestUI.hpp"

namespace {

using shell::ShellAutomationScript;
using uibasetest::TestContext;
using uibasetest::TestUI;

// Drives the Presets menu and the .eqf load and save of a TestUI against real files in a temporary
// folder. The helpers below make presets, encode them to disk and read menus back. A test names
// its file with setInjectedEQFURL() and then calls loadEQF() or saveEQF(), and the injected path
// is used up by that call whether or not it succeeds. Results are then read from the settings, the
// equalizer, the snapshot's last error, the log and the last sheet.
void writeFile(const std::filesystem::path& file, std::string_view bytes)
{
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Encodes all presets into one library file. The encoder returns unsigned bytes, so they are
// viewed as chars for writeFile() without being copied.
void writeLibrary(const std::filesystem::path& file, const std::vector<audio::EQPreset>& presets)
{
    const std::vector<std::uint8_t> bytes = audio::EQF::encode(presets);
    writeFile(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Makes a curve that is easy to recognise from a single number: the preamp is half the gain, the
// first two bands are raised, the middle six are flat and the last two are lowered. For a gain of
// 4 that is a preamp of 2 and bands 4, 4, 0, 0, 0, 0, 0, 0, -4, -4.
audio::EQPreset preset(const std::string& name, float gain)
{
    return audio::EQPreset(name, gain / 2, {gain, gain, 0, 0, 0, 0, 0, 0, -gain, -gain});
}

// What a preset becomes once written to a file and read back (values are quantised).
audio::EQPreset roundTrip(const audio::EQPreset& p)
{
    const std::vector<std::uint8_t> bytes = audio::EQF::encode(p);
    // Decoding yields a list even for a single preset, hence front(). The result is dereferenced
    // unchecked, which relies on the encoder's own output being decodable.
    return audio::EQF::decode(std::span<const std::uint8_t>(bytes))->front();
}

using shelltest::titles;

// Keeps menu order and duplicates, so two checked items with the same title show up as two
// entries.
std::vector<std::string> checkedTitles(const QMenu& menu)
{
    std::vector<std::string> result;
    for (const QAction* item : menu.actions()) {
        if (item->isChecked())
            result.push_back(shell::MenuItem::title(*item));
    }
    return result;
}

// Returns the first match or nullptr. When a user preset shares its title with a built-in one, the
// built-in comes first in the menu and is the one returned. The pointer is mutable because
// presetChosen() is called with it.
QAction* titled(const QMenu& menu, const std::string& title)
{
    for (QAction* item : menu.actions()) {
        if (!item->isSeparator() && shell::MenuItem::title(*item) == title)
            return item;
    }
    return nullptr;
}

TEST(PlayerUIBasePresets, TheMenuListsFlatTheBuiltInsTheUserPresetsAndTheFileItems)
{
    TestContext t;
    t.context->editSettings([](playback::AppSettings& s) {
        // "Rock" is chosen to clash with a built-in name, while "Night Drive" has no such twin in
        // the checks below.
        s.userPresets = {preset("Rock", 6), preset("Night Drive", 3)};
        s.eqPreset = "Rock";
    });
    TestUI ui(*t.context, false);
    const auto menu = ui.presetsMenu();

    // The expected list is put together from the preset tables themselves, so it follows them if
    // built-in presets are added or reordered.
    std::vector<std::string> expected = {audio::EQPresets::flat().name, "-"};
    for (const audio::EQPreset& builtIn : audio::EQPresets::builtIn())
        expected.push_back(builtIn.name);
    expected.insert(expected.end(), {"-", "Rock", "Night Drive", "-", "Load .eqf\u2026", "Save .eqf\u2026"});
    EXPECT_EQ(titles(*menu), expected);

    // A user preset named like a built-in one is checked together with it.
    ASSERT_TRUE(audio::EQPresets::named("Rock"));
    EXPECT_EQ(checkedTitles(*menu), (std::vector<std::string>{"Rock", "Rock"}));
    // The represented id carries a "user:" or "builtin:" prefix, which is what tells two items
    // with the same title apart.
    EXPECT_EQ(shell::MenuItem::represented(*titled(*menu, "Night Drive")), "user:Night Drive");
    EXPECT_EQ(shell::MenuItem::represented(*menu->actions()[0]), "builtin:" + audio::EQPresets::flat().name);
}

TEST(PlayerUIBasePresets, WithoutUserPresetsThereIsNoUserSection)
{
    TestContext t;
    TestUI ui(*t.context, false);
    const auto menu = ui.presetsMenu();
    // One flat preset, one separator and the built-ins, followed by a separator, Load and Save,
    // which are the final 3. An empty user section must not leave a separator of its own behind.
    EXPECT_EQ(static_cast<std::size_t>(menu->actions().size()), 1 + 1 + audio::EQPresets::builtIn().size() + 3);
    EXPECT_TRUE(checkedTitles(*menu).empty());
}

TEST(PlayerUIBasePresets, ChoosingAPresetAppliesItKeepingTheEqualizerSwitch)
{
    TestContext t;
    t.context->editSettings([](playback::AppSettings& s) { s.userPresets = {preset("Mine", 4)}; });
    TestUI ui(*t.context, false);
    const auto menu = ui.presetsMenu();
    ui.presetChosen(titled(*menu, "Mine"));

    EXPECT_EQ(t.context->settings().eqPreset, "Mine");
    // The expected settings are made with the switch on, since choosing a preset replaces the
    // curve but must leave the switch as it was.
    EXPECT_EQ(t.controller().equalizer(), preset("Mine", 4).settings(true));
    EXPECT_EQ(ui.renders, 1);
    ASSERT_FALSE(ui.menuSelections().empty());
    EXPECT_EQ(ui.menuSelections().back(),
              (shell::PlayerUIBase::Selection{{"menu", "presets"}, {"item", "Mine"}, {"anchor", "-"}}));

    // Ids that name no preset, and items without an id, do nothing.
    QAction stray("Gone");
    shell::MenuItem::setRepresented(stray, "user:Gone");
    ui.presetChosen(&stray);
    QAction bare("Bare");
    ui.presetChosen(&bare);
    EXPECT_EQ(t.context->settings().eqPreset, "Mine");
    // Still the one entry from "Mine", so a choice that leads to no preset is not recorded as a
    // selection either.
    EXPECT_EQ(ui.menuSelections().size(), 1u);
}

TEST(PlayerUIBasePresets, LoadingASkinArchiveIsRejectedAndChangesNothing)
{
    TestContext t;
    testsupport::TempDir dir;
    // A zip signature followed by 200 filler bytes. The name and start look like a skin archive,
    // but the load here goes through the preset decoder, which must refuse it for its header.
    writeFile(dir / "x.wsz", std::string("PK\x03\x04", 4) + std::string(200, 'z'));
    TestUI ui(*t.context, false);
    // Copies taken before the load, so that the comparisons afterwards show a rejected file
    // touches neither the settings nor the equalizer.
    const playback::AppSettings before = t.context->settings();
    const audio::EQSettings equalizer = t.controller().equalizer();
    // The capture has to exist before the load for its log line to be caught.
    playbacktest::LogCapture logs;

    ui.setInjectedEQFURL(dir / "x.wsz");
    ui.loadEQF(nullptr);

    const auto& error = t.controller().snapshot().lastError;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, "eqfRejected");
    EXPECT_EQ(error->stage, "eqf");
    // The message is the file name without its folder, followed by the decoder's reason.
    EXPECT_EQ(error->message, "x.wsz: badHeader");
    EXPECT_EQ(t.context->settings(), before);
    EXPECT_EQ(t.controller().equalizer(), equalizer);
    // No window is set in this test, yet the name of the sheet is still recorded.
    EXPECT_EQ(ui.lastSheet(), "eqfRejected");
    EXPECT_FALSE(ui.injectedEQFURL());
    EXPECT_TRUE(logs.contains("cannot load x.wsz: badHeader", "ui"));
}

TEST(PlayerUIBasePresets, TheRejectionAlertNamesTheFile)
{
    TestContext t;
    testsupport::TempDir dir;
    // A file of zero bytes is rejected in the same way as one with a wrong header.
    writeFile(dir / "empty.eqf", "");
    QWidget window;
    window.show();
    TestUI ui(*t.context, false);
    // The alert needs a window to attach to. It then becomes a child of that window, which is how
    // findChild() gets hold of it.
    ui.window = &window;

    ui.setInjectedEQFURL(dir / "empty.eqf");
    ui.loadEQF(nullptr);

    ASSERT_TRUE(ui.sheetOpen());
    auto* alert = window.findChild<QMessageBox*>();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text().toStdString(), "\u201c"
                                           "empty.eqf\u201d is not a Winamp EQ file");
    EXPECT_EQ(alert->informativeText(), "Quillbox reads .eqf preset libraries (Winamp EQ library file v1.1).");
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons()[0]->text(), "OK");
    alert->buttons()[0]->click();
    // The sheet may count as open until further events have run, so its end is waited for instead
    // of being checked at once.
    EXPECT_TRUE(testsupport::spinUntil([&] { return !ui.sheetOpen(); }));
}

TEST(PlayerUIBasePresets, ALibraryJoinsTheUserPresetsAndItsFirstPresetIsApplied)
{
    TestContext t;
    t.context->editSettings([](playback::AppSettings& s) { s.userPresets = {preset("JAZZ club", 1)}; });
    testsupport::TempDir dir;
    // The second preset differs from the stored "JAZZ club" only in case, and the third has a
    // negative gain, so its curve is turned upside down.
    writeLibrary(dir / "lib.eqf", {preset("Warm", 2), preset("Jazz Club", 5), preset("Air", -3)});
    TestUI ui(*t.context, false);
    playbacktest::LogCapture logs;

    ui.setInjectedEQFURL(dir / "lib.eqf");
    ui.loadEQF(nullptr);

    std::vector<std::string> names;
    for (const audio::EQPreset& p : t.context->settings().userPresets)
        names.push_back(p.name);
    // The preset of the same name in another case is replaced.
    EXPECT_EQ(names, (std::vector<std::string>{"Warm", "Jazz Club", "Air"}));
    EXPECT_EQ(t.context->settings().eqPreset, "Warm");
    // The loaded curve has been through the file format, so it is compared with the round-tripped
    // preset and not with the exact input.
    EXPECT_EQ(t.controller().equalizer(), roundTrip(preset("Warm", 2)).settings(true));
    // The changed settings are marked for saving but need not have been written yet.
    EXPECT_TRUE(t.context->hasPendingSettingsSave());
    EXPECT_TRUE(logs.contains("loaded 3 preset(s) from lib.eqf", "ui"));
    EXPECT_FALSE(t.controller().snapshot().lastError);
    EXPECT_FALSE(ui.injectedEQFURL());
}

TEST(PlayerUIBasePresets, ALibraryOfMoreThanFiftyKeepsItsLastFiftyAndStillAppliesItsFirst)
{
    TestContext t;
    testsupport::TempDir dir;
    std::vector<audio::EQPreset> many;
    // The names run from P0 to P54, and the remainder keeps the gains between 0 and 11.
    for (int i = 0; i < 55; ++i)
        many.push_back(preset("P" + std::to_string(i), static_cast<float>(i % 12)));
    writeLibrary(dir / "many.eqf", many);
    TestUI ui(*t.context, false);

    ui.setInjectedEQFURL(dir / "many.eqf");
    ui.loadEQF(nullptr);

    const auto& presets = t.context->settings().userPresets;
    ASSERT_EQ(presets.size(), 50u);
    // Of 55 presets the first five are dropped, so P5 leads the list. P0 is applied all the same,
    // although it is no longer among the stored presets.
    EXPECT_EQ(presets.front().name, "P5");
    EXPECT_EQ(t.context->settings().eqPreset, "P0");
}

TEST(PlayerUIBasePresets, ASavedFileDecodesBackToTheEqualizerInForce)
{
    TestContext t;
    const audio::EQPreset curve = preset("Late Set", 4);
    // Sets a curve and its name directly, without adding it to the user presets, so the saved file
    // must come from the equalizer in force.
    t.context->setEqualizer(curve.settings(true), "Late Set");
    testsupport::TempDir dir;
    TestUI ui(*t.context, false);
    playbacktest::LogCapture logs;

    ui.setInjectedEQFURL(dir / "out.eqf");
    ui.saveEQF(nullptr);

    auto bytes = core::FileBytes::read(dir / "out.eqf");
    ASSERT_TRUE(bytes);
    const auto decoded = audio::EQF::decode(std::string_view(*bytes));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 1u);
    EXPECT_EQ(decoded->front().name, "Late Set");
    // Both sides are quantised: the file by saving, the expected curve by roundTrip().
    EXPECT_EQ(decoded->front().bands, roundTrip(curve).bands);
    EXPECT_EQ(decoded->front().preamp, roundTrip(curve).preamp);
    EXPECT_TRUE(logs.contains("saved preset Late Set to out.eqf", "ui"));
    EXPECT_FALSE(ui.injectedEQFURL());
}

TEST(PlayerUIBasePresets, WithoutAPresetNameTheFileNamesTheSavedPreset)
{
    TestContext t;
    testsupport::TempDir dir;
    TestUI ui(*t.context, false);
    ui.setInjectedEQFURL(dir / "Night Drive.eqf");
    ui.saveEQF(nullptr);
    auto bytes = core::FileBytes::read(dir / "Night Drive.eqf");
    ASSERT_TRUE(bytes);
    const auto decoded = audio::EQF::decode(std::string_view(*bytes));
    ASSERT_TRUE(decoded);
    // No preset name is set in a fresh context, so the file name without its extension is used.
    EXPECT_EQ(decoded->front().name, "Night Drive");
}

TEST(PlayerUIBasePresets, AWriteFailureIsRecordedWithoutAnAlert)
{
    TestContext t;
    testsupport::TempDir dir;
    // An ordinary file stands where the target path needs a folder, so the write below it has to
    // fail.
    writeFile(dir / "plain", "a file, not a folder");
    QWidget window;
    window.show();
    TestUI ui(*t.context, false);
    // The window is set on purpose: a sheet could be shown here, so its absence below is a real
    // result.
    ui.window = &window;
    const auto target = dir / "plain" / "out.eqf";

    ui.setInjectedEQFURL(target);
    ui.saveEQF(nullptr);

    const auto& error = t.controller().snapshot().lastError;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, "eqfWriteFailed");
    EXPECT_EQ(error->stage, "eqf");
    // Here the message starts with the full path, unlike the rejection on loading. Only this
    // prefix is compared, because the reason after it can differ between systems.
    EXPECT_TRUE(error->message.starts_with(target.string() + ": ")) << error->message;
    EXPECT_FALSE(ui.lastSheet());
    EXPECT_FALSE(ui.sheetOpen());
}

TEST(PlayerUIBasePresets, InAutomationWithoutAFileNothingHappensButTheChoiceIsRecorded)
{
    TestContext t;
    // The second argument puts the UI into automation. With no injected file, load and save have
    // nothing to work on and must return without asking for one.
    TestUI ui(*t.context, true);
    const playback::AppSettings before = t.context->settings();
    ui.loadEQF(nullptr);
    ui.saveEQF(nullptr);
    EXPECT_EQ(t.context->settings(), before);
    // Both choices are recorded in the order of the calls, even though neither had an effect.
    ASSERT_EQ(ui.menuSelections().size(), 2u);
    EXPECT_EQ(ui.menuSelections()[0].at("item"), "Load .eqf\u2026");
    EXPECT_EQ(ui.menuSelections()[1].at("item"), "Save .eqf\u2026");
}

// Crashes (double free) after the step: under investigation, see the issue note.
TEST(PlayerUIBasePresets, TheLoadStepGoesThroughThePresetsMenu)
{
    TestContext t;
    testsupport::TempDir dir;
    writeLibrary(dir / "lib.eqf", {preset("One", 1), preset("Two", 2), preset("Three", 3)});
    TestUI ui(*t.context, true);

    auto scenario = [&]() -> QCoro::Task<shell::PlayerUIBase::StepResult> {
        // GCC 12 destroys a non-trivial temporary inside a co_await expression twice.
        auto task = ui.perform(ShellAutomationScript::SkinStep::LoadEQF{(dir / "lib.eqf").string()});
        auto result = co_await std::move(task);
        co_return result;
    };
    const auto result = uibasetest::runScenario(ui, scenario());
    EXPECT_TRUE(result.ok) << result.note.value_or("");
    EXPECT_EQ(result.note, "Load .eqf\u2026 through the presets menu (-)");
    EXPECT_EQ(t.context->settings().userPresets.size(), 3u);
    EXPECT_FALSE(ui.menuIsOpen());
}

TEST(PlayerUIBasePresets, TheOpenPanelOffersFoldersSkinsAndPresetFiles)
{
    // The case of the extension does not matter, and only the last extension counts, so
    // "f.eqf.txt" is refused. A bare "eqf" has no extension at all. A folder is enabled whatever
    // its name, so that the user can walk into it.
    const std::vector<std::tuple<std::string, bool, bool>> cases = {
        {"a.eqf", false, true}, {"A.EQF", false, true}, {"b.q1", false, true},
        {"c.wsz", false, true}, {"d.ZIP", false, true}, {"e.txt", false, false},
        {"eqf", false, false},  {"folder", true, true}, {"f.eqf.txt", false, false},
    };
    for (const auto& [name, isDirectory, enabled] : cases)
        EXPECT_EQ(shell::PlayerUIBase::panelShouldEnable(std::filesystem::path("/tmp") / name, isDirectory), enabled)
            << name;
}

} // namespace
