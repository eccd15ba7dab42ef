#include "Shell/Harness/ShellAutomationScript.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using shell::GenreMenuAnchor;
using Script = shell::ShellAutomationScript;
using Step = shell::ShellAutomationScript::SkinStep;
using Kind = shell::ShellAutomationScript::MenuKind;

namespace {

struct TextCase {
    Step step;
    std::string text;
};

TEST(ShellAutomationScriptTests, StepDescriptions)
{
    const std::vector<TextCase> cases = {
        {Step::OpenGenreMenu{GenreMenuAnchor::contextMenu}, "openGenreMenu contextMenu"},
        {Step::WaitForMenu{Kind::genre, 15}, "waitForMenu genre (15.0 s)"},
        {Step::WaitForMenu{Kind::autoKind, 0.5}, "waitForMenu auto (0.5 s)"},
        {Step::WaitForMenu{Kind::presets, 2.25}, "waitForMenu presets (2.25 s)"},
        {Step::SelectMenuItem{"Options > Skins > Base"}, "selectMenuItem Options > Skins > Base"},
        {Step::SelectMenuBarItem{"View > Equalizer"}, "selectMenuBarItem View > Equalizer"},
        {Step::PressControl{"play", "main"}, "pressControl play [main]"},
        {Step::DragSlider{"volume", 40, "equalizer"}, "dragSlider volume \u2192 40.0 [equalizer]"},
        {Step::DragSlider{"balance", -0.5, "main"}, "dragSlider balance \u2192 -0.5 [main]"},
        {Step::DragSlider{"band1", 0.1, "equalizer"}, "dragSlider band1 \u2192 0.1 [equalizer]"},
        {Step::LoadSkin{"/tmp/a.wsz", false}, "loadSkin /tmp/a.wsz"},
        {Step::LoadSkin{"/tmp/bad.wsz", true}, "loadSkin /tmp/bad.wsz (expect rejected)"},
        {Step::DumpMenus{}, "dumpMenus"},
        {Step::DumpMenus{"after load"}, "dumpMenus after load"},
        {Step::DumpMenus{""}, "dumpMenus "},
        {Step::SaveEQF{"~/x.eqf"}, "saveEQF ~/x.eqf"},
        {Step::LoadEQF{"~/x.eqf"}, "loadEQF ~/x.eqf"},
        {Step::OpenStreamURL{"https://example.com/live"}, "openStreamURL https://example.com/live"},
        {Step::PlayRow{0}, "playRow 0"},
        {Step::PlayRow{9007199254740993}, "playRow 9007199254740993"},
        {Step::CancelMenu{}, "cancelMenu"},
        {Step::ShowWindows{}, "showWindows"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(c.step.description(), c.text);
}

TEST(ShellAutomationScriptTests, MenuKindRawValues)
{
    const std::vector<std::string> raws = {"genre", "presets", "context", "any", "auto"};
    ASSERT_EQ(Script::allMenuKinds.size(), raws.size());
    for (std::size_t i = 0; i < raws.size(); ++i) {
        EXPECT_EQ(Script::toString(Script::allMenuKinds[i]), raws[i]);
        EXPECT_EQ(Script::menuKindFromString(raws[i]), Script::allMenuKinds[i]);
    }
    for (const char* bad : {"Genre", "autoKind", "", "menu"})
        EXPECT_FALSE(Script::menuKindFromString(bad)) << bad;
}

TEST(ShellAutomationScriptTests, StepsCompareByPayload)
{
    EXPECT_EQ(Step(Step::PressControl{"play", "main"}), Step(Step::PressControl{"play", "main"}));
    EXPECT_NE(Step(Step::PressControl{"play", "main"}), Step(Step::PressControl{"play", "playlist"}));
    EXPECT_NE(Step(Step::SelectMenuItem{"A"}), Step(Step::SelectMenuBarItem{"A"}));
}

} // namespace
