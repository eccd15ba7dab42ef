/*
 * Checks the shell's automation scripts from JSON text to finished steps. Most tests hand a short
 * script to the parser and compare either the single step it yields or the exact text of its
 * error; others build steps directly and compare their descriptions. A step is either one of the
 * shell's own kinds or one taken over from Core, and both sit in the same list, so the tables mix
 * them. The tables also pin the order in which faults are reported: where one script has several,
 * the expected text tells which check comes first. No state is shared between tests.
 */
#include "Shell/Harness/ShellAutomationScript.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using shell::GenreMenuAnchor;
using Script = shell::ShellAutomationScript;
using Step = shell::ShellAutomationScript::SkinStep;
using Kind = shell::ShellAutomationScript::MenuKind;
using CoreScript = core::AutomationScript;

namespace {

// A script that parses gives "(parsed)" instead of an error text, so a table row that expected a
// refusal fails with a readable mismatch. error() must not be read on a successful result, hence
// the test first.
std::string parseError(const std::string& json)
{
    auto parsed = Script::parse(json);
    return parsed ? std::string("(parsed)") : parsed.error().description();
}

// The only step of a one-step script.
std::optional<Script::Step> onlyStep(const std::string& json)
{
    auto parsed = Script::parse(json);
    // A refused script and one with no step or several all come back as nullopt. A caller tells
    // them apart through parseError, which says "(parsed)" when only the count was wrong.
    if (!parsed || parsed->steps.size() != 1)
        return std::nullopt;
    return parsed->steps.front();
}

// Pairs a step, built directly and not parsed, with the exact text its description must give.
struct TextCase {
    Step step;
    std::string text;
};

TEST(ShellAutomationScriptTests, StepDescriptions)
{
    // Seconds and slider values keep at least one decimal: 15 is written as 15.0, while 2.25 stays
    // 2.25. DumpMenus without a label and with an empty one differ by a trailing space. Row
    // 9007199254740993 is 2 to the power 53 plus 1, which a double cannot hold, so the row must
    // stay an integer all the way into the text.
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
    // The order matters, since each text is matched by index with allMenuKinds. The enumerator
    // autoKind is written "auto".
    const std::vector<std::string> raws = {"genre", "presets", "context", "any", "auto"};
    // Has to stop the test on a mismatch, because the loop below indexes allMenuKinds by the
    // length of raws.
    ASSERT_EQ(Script::allMenuKinds.size(), raws.size());
    for (std::size_t i = 0; i < raws.size(); ++i) {
        EXPECT_EQ(Script::toString(Script::allMenuKinds[i]), raws[i]);
        EXPECT_EQ(Script::menuKindFromString(raws[i]), Script::allMenuKinds[i]);
    }
    // Matching is exact: a capital letter, the enumerator's own name and an empty text are all
    // refused.
    for (const char* bad : {"Genre", "autoKind", "", "menu"})
        EXPECT_FALSE(Script::menuKindFromString(bad)) << bad;
}

TEST(ShellAutomationScriptTests, StepsCompareByPayload)
{
    EXPECT_EQ(Step(Step::PressControl{"play", "main"}), Step(Step::PressControl{"play", "main"}));
    EXPECT_NE(Step(Step::PressControl{"play", "main"}), Step(Step::PressControl{"play", "playlist"}));
    // Both steps hold the same text "A", so it is the kind of step alone that makes them unequal.
    EXPECT_NE(Step(Step::SelectMenuItem{"A"}), Step(Step::SelectMenuBarItem{"A"}));
}

TEST(ShellAutomationScriptTests, TopLevelChecksRunInOrder)
{
    // The raw string ends only at a parenthesis followed by a quote, so the last inner parenthesis
    // belongs to the message.
    const std::string missing = R"(no steps (expected {"steps": [...]} or an array of steps))";
    // Rows with two faults fix the order of the checks. "zeta" is written first but "alpha" is
    // reported, so unknown keys are named in sorted order. With style "Modern" and timeout 0 the
    // style is reported; once the style is the accepted "modern", the same timeout is. A timeout
    // has to be a JSON number above zero, so "5" and true are refused as well as -1.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"42", missing},
        {"[]", missing},
        {"{}", missing},
        {"null", missing},
        {R"("steps")", missing},
        {R"({"steps":[]})", missing},
        {R"({"steps":"x"})", missing},
        {R"({"zeta":1,"alpha":2,"steps":["cancelMenu"]})", "unknown key alpha"},
        {R"({"style":"Modern","timeout":0,"steps":["cancelMenu"]})", "bad value for style"},
        {R"({"style":"modern","timeout":0,"steps":["cancelMenu"]})", "bad value for timeout"},
        {R"({"style":3,"steps":["cancelMenu"]})", "bad value for style"},
        {R"({"timeout":"5","steps":["cancelMenu"]})", "bad value for timeout"},
        {R"({"timeout":true,"steps":["cancelMenu"]})", "bad value for timeout"},
        {R"({"timeout":-1,"steps":["cancelMenu"]})", "bad value for timeout"},
        {R"({"steps":["cancelMenu"],)", "not JSON: not valid JSON"},
    };
    for (const auto& [json, text] : cases)
        EXPECT_EQ(parseError(json), text) << json;
}

TEST(ShellAutomationScriptTests, TopLevelValues)
{
    // A name that is not a text is dropped without an error and reads as no name, unlike a style
    // of 3, which the test above expects to be refused.
    auto parsed = Script::parse(R"({"style":"classic","name":3,"description":"d","steps":["cancelMenu"]})");
    ASSERT_TRUE(parsed) << parsed.error().description();
    EXPECT_EQ(parsed->name, std::nullopt);
    EXPECT_EQ(parsed->style, "classic");
    parsed = Script::parse(R"({"name":"smoke","steps":["pressPlay",{"dumpMenus":"m"}]})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->name, "smoke");
    EXPECT_EQ(parsed->style, std::nullopt);
    // "pressPlay" turns into a Core step and "dumpMenus" into a shell step; both land in the one
    // vector in the order they were written.
    EXPECT_EQ(parsed->steps, (std::vector<Script::Step>{CoreScript::Step(CoreScript::Press{CoreScript::Control::play}),
                                                        Step(Step::DumpMenus{"m"})}));
    // A top-level array has neither name nor style.
    parsed = Script::parse(R"(["showWindows"])");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->name, std::nullopt);
    EXPECT_EQ(parsed->style, std::nullopt);
}

TEST(ShellAutomationScriptTests, StepErrors)
{
    // Steps are numbered from 1 in the messages, so a fault in the second entry reads "step 2". A
    // modifier on a step that does not take it is refused under the modifier's own name, as with
    // timeout on saveEQF. "auto" names a menu kind but no anchor, so openGenreMenu refuses it. Row
    // 9223372036854775808 is one more than a signed 64-bit integer can hold and must be refused,
    // not wrapped.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"([{"waitForMenu":"genre","timeout":0}])", "step 1: bad value for timeout"},
        {R"([{"waitForMenu":"genre","timeout":"3"}])", "step 1: bad value for timeout"},
        {R"([{"waitForMenu":"popup"}])", "step 1: bad value for waitForMenu"},
        {R"([{"saveEQF":"x.eqf","timeout":3}])", "step 1: bad value for timeout"},
        {R"([{"loadSkin":"a.wsz","window":"main"}])", "step 1: bad value for window"},
        {R"([{"pressControl":"play","window":"dock"}])", "step 1: bad value for window"},
        {R"([{"pressControl":"play","value":1}])", "step 1: bad value for value"},
        {R"([{"pressControl":"play","expect":"loaded"}])", "step 1: bad value for expect"},
        {R"([{"pressControl":""}])", "step 1: bad value for pressControl"},
        {R"([{"openGenreMenu":"dock"}])", "step 1: bad value for openGenreMenu"},
        {R"([{"openGenreMenu":"auto"}])", "step 1: bad value for openGenreMenu"},
        {R"([{"openGenreMenu":"Marquee"}])", "step 1: bad value for openGenreMenu"},
        {R"([{"selectMenuItem":""}])", "step 1: bad value for selectMenuItem"},
        {R"([{"playRow":2.5}])", "step 1: bad value for playRow"},
        {R"([{"playRow":-1}])", "step 1: bad value for playRow"},
        {R"([{"playRow":"2"}])", "step 1: bad value for playRow"},
        {R"([{"playRow":1e19}])", "step 1: bad value for playRow"},
        {R"([{"playRow":9223372036854775808}])", "step 1: bad value for playRow"},
        {R"([{"dragSlider":"volume","value":true}])", "step 1: bad value for value"},
        {R"([{"dragSlider":"volume"}])", "step 1: bad value for value"},
        // The value is tested before the control's name.
        {R"([{"dragSlider":"","value":"x"}])", "step 1: bad value for value"},
        {R"([{"dragSlider":"","value":1}])", "step 1: bad value for dragSlider"},
        {R"([{"loadSkin":"","expect":"maybe"}])", "step 1: bad value for expect"},
        {R"([{"loadSkin":""}])", "step 1: bad value for loadSkin"},
        {R"([{"dumpMenus":0}])", "step 1: bad value for dumpMenus"},
        {R"([{"dumpMenus":false}])", "step 1: bad value for dumpMenus"},
        {R"([{"showWindows":0}])", "step 1: bad value for showWindows"},
        {R"(["cancelMenu","fly"])", "step 2: unknown step fly"},
        {R"([{"waitFor":"dancing"}])", "step 1: unknown state dancing (known: audioEngineError, buffering, failed, "
                                       "idle, offline, paused, playing, tuning)"},
        {R"(["cancelMenu",{"sleep":-1}])", "step 2: bad value for sleep"},
        // Two UI keys, or only modifiers, go whole to Core's decoder.
        {R"(["showWindows",{"cancelMenu":1,"showWindows":1}])", "step 2: unknown step cancelMenu,showWindows"},
        {R"([{"window":"main","value":1}])", "step 1: unknown step value,window"},
        {R"([{"pressPlay":true,"window":"main"}])", "step 1: unknown step pressPlay,window"},
        {R"([{"sleep":1,"timeout":2}])", "step 1: bad value for timeout"},
        {"[7]", "step 1: unknown step 7"},
    };
    for (const auto& [json, text] : cases)
        EXPECT_EQ(parseError(json), text) << json;
}

TEST(ShellAutomationScriptTests, StepTable)
{
    // Here the script must parse to exactly one step, which may be a shell step or a Core step.
    struct Case {
        std::string json;
        Script::Step step;
    };
    // A waitForMenu takes 15 s by default, 5 s when the script's own timeout says so, and its own
    // timeout when it has one. Values of the wrong type are sometimes passed over: window 7 falls
    // back to "main", though the text "dock" is an error, and expect 1 counts as not rejected.
    // dumpMenus takes null, true and 7 as no label, while 0 and false are refused in the table
    // above. Row 2.0 passes because it is whole; 2.5 does not.
    const std::vector<Case> cases = {
        {R"([{"waitForMenu":"genre"}])", Step(Step::WaitForMenu{Kind::genre, 15})},
        {R"({"timeout":5,"steps":[{"waitForMenu":"genre"}]})", Step(Step::WaitForMenu{Kind::genre, 5})},
        {R"([{"waitForMenu":"auto","timeout":0.5}])", Step(Step::WaitForMenu{Kind::autoKind, 0.5})},
        {R"([{"openGenreMenu":"contextMenu"}])", Step(Step::OpenGenreMenu{GenreMenuAnchor::contextMenu})},
        {R"([{"pressControl":"play","window":7}])", Step(Step::PressControl{"play", "main"})},
        {R"([{"pressControl":"eq","window":"equalizer"}])", Step(Step::PressControl{"eq", "equalizer"})},
        {R"([{"dragSlider":"volume","value":0.5,"window":"equalizer"}])",
         Step(Step::DragSlider{"volume", 0.5, "equalizer"})},
        {R"([{"loadSkin":"x.wsz","expect":"rejected"}])", Step(Step::LoadSkin{"x.wsz", true})},
        {R"([{"loadSkin":"x.wsz","expect":1}])", Step(Step::LoadSkin{"x.wsz", false})},
        {R"([{"loadSkin":"x.wsz","expect":"loaded","comment":"c"}])", Step(Step::LoadSkin{"x.wsz", false})},
        {R"([{"dumpMenus":null}])", Step(Step::DumpMenus{})},
        {R"([{"dumpMenus":true}])", Step(Step::DumpMenus{})},
        {R"([{"dumpMenus":7}])", Step(Step::DumpMenus{})},
        {R"(["dumpMenus"])", Step(Step::DumpMenus{})},
        {R"([{"dumpMenus":""}])", Step(Step::DumpMenus{""})},
        {R"([{"showWindows":null}])", Step(Step::ShowWindows{})},
        {R"([{"showWindows":2}])", Step(Step::ShowWindows{})},
        {R"([{"playRow":2.0}])", Step(Step::PlayRow{2})},
        {R"([{"playRow":3}])", Step(Step::PlayRow{3})},
        {R"([{"playRow":9223372036854775807}])", Step(Step::PlayRow{INT64_MAX})},
        {R"([{"cancelMenu":null,"comment":"c"}])", Step(Step::CancelMenu{})},
        {R"([{"selectMenuBarItem":"View > Equalizer"}])", Step(Step::SelectMenuBarItem{"View > Equalizer"})},
        {R"([{"saveEQF":"~/a.eqf"}])", Step(Step::SaveEQF{"~/a.eqf"})},
        {R"([{"loadEQF":"a.eqf"}])", Step(Step::LoadEQF{"a.eqf"})},
        {R"([{"openStreamURL":"https://example.com/x"}])", Step(Step::OpenStreamURL{"https://example.com/x"})},
        {R"(["pressPlay"])", CoreScript::Step(CoreScript::Press{CoreScript::Control::play})},
        {R"({"timeout":5,"steps":[{"waitFor":"idle"}]})", CoreScript::Step(CoreScript::WaitFor{{"idle"}, 5})},
        {R"([{"sleep":1,"comment":"c"}])", CoreScript::Step(CoreScript::Sleep{1})},
    };
    for (const auto& c : cases) {
        auto step = onlyStep(c.json);
        // Stops before the dereference below and adds the parser's answer, where "(parsed)" means
        // that the number of steps was not one.
        ASSERT_TRUE(step) << c.json << ": " << parseError(c.json);
        EXPECT_EQ(*step, c.step) << c.json;
    }
}

TEST(ShellAutomationScriptTests, StepTextsOfBothKinds)
{
    // The common step type hands description() on to whichever kind it holds, so callers need not
    // know if a step came from Core.
    const std::vector<std::pair<Script::Step, std::string>> cases = {
        {Step(Step::DragSlider{"volume", 0.5, "equalizer"}), "dragSlider volume \u2192 0.5 [equalizer]"},
        {Step(Step::LoadSkin{"x.wsz", true}), "loadSkin x.wsz (expect rejected)"},
        {Step(Step::PlayRow{2}), "playRow 2"},
        {Step(Step::DumpMenus{"m"}), "dumpMenus m"},
        {CoreScript::Step(CoreScript::WaitFor{{"playing"}, 30}), "waitFor playing (30.0 s)"},
        {CoreScript::Step(CoreScript::Sleep{14}), "sleep 14.0 s"},
    };
    for (const auto& [step, text] : cases)
        EXPECT_EQ(step.description(), text);
}

TEST(ShellAutomationScriptTests, SkipCyclesFollowTheSteps)
{
    auto script = Script::parse(R"(["cancelMenu"])");
    ASSERT_TRUE(script);
    // A copy, because appendSkips changes the script's own list in place.
    const auto before = script->steps;
    // Zero and negative counts add nothing; a negative count must not be taken for a huge unsigned
    // one.
    for (int count : {0, -3}) {
        script->appendSkips(count, 14);
        EXPECT_EQ(script->steps, before) << count;
    }
    script->appendSkips(2, 14);
    // One step from the script plus two cycles of three steps: 1 + 2 * 3 = 7. The assertion also
    // guards the indexes used below.
    ASSERT_EQ(script->steps.size(), 7u);
    EXPECT_EQ(script->steps.front(), before.front());
    std::vector<std::string> texts;
    // Indexes 1 to 3 hold the first cycle and 4 to 6 the second, which is the one read here.
    for (std::size_t i = 4; i < 7; ++i)
        texts.push_back(script->steps[i].description());
    EXPECT_EQ(texts, (std::vector<std::string>{"sleep 14.0 s", "press next", "waitFor playing (30.0 s)"}));
    // Each cycle opens with its sleep, so the wait of 14 s comes before the press and not after
    // it.
    EXPECT_EQ(script->steps[1], script->steps[4]);
}

TEST(ShellAutomationScriptTests, FixedSets)
{
    // One key for each of the 14 shell steps in the description table. A new kind of step changes
    // this count, and keys that Core decodes, such as "pressPlay", must stay out of the set.
    EXPECT_EQ(Script::skinKeys().size(), 14u);
    EXPECT_TRUE(Script::skinKeys().contains("playRow"));
    EXPECT_FALSE(Script::skinKeys().contains("pressPlay"));
    EXPECT_EQ(Script::windows(), (std::set<std::string>{"main", "equalizer", "playlist"}));
}

} // namespace
