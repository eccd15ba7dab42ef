/*
 * Pins down the script format that AutomationScript accepts: JSON text goes through parse, or a
 * file through load, and comes out either as a list of typed steps or as one
 * AutomationScriptError. Large tables pair each input with its exact step or error, so they also
 * fix which check wins when several things are wrong. The remaining tests cover the top-level
 * forms, damaged and oversized input, the text printed for steps, and the skips appended after
 * parsing. Errors count steps from zero in their data and from one in their text.
 */
#include "Core/AutomationScript.hpp"

#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <fstream>

using core::AutomationScript;
using core::AutomationScriptError;
using Control = AutomationScript::Control;
using Step = AutomationScript::Step;

namespace {

// Places the text between the array brackets unchanged, so a caller can pass several elements
// separated by commas; the rows that expect index 1 or 2 do so.
std::string steps(const std::string& element)
{
    return R"({"steps": [)" + element + "]}";
}

} // namespace

// Shows the accepted spellings of a step: a bare string, or an object whose key names the step and
// whose value is its argument. A "comment" key may hold any JSON and has no effect on the step.
TEST(AutomationScript, DecodesStepTable)
{
    // Steps are compared as whole values, so a row also fixes defaults such as the 15 second
    // time-out of a wait that names none.
    struct Case {
        std::string element;
        Step expected;
    };
    // For a press, the value in the object form is a switch that stays on for true, 1, null and
    // even the string "false"; ErrorTable has the values that are refused. surpriseMe ignores its
    // value, so false still gives the step, and the genre "surprise" turns into the same step.
    // dumpState takes a string as its label, while true or 2 gives no label. The limits themselves
    // are valid: 0 and 3600 for sleep, 0 and 100 for setVolume. An openURL text is kept as
    // written, with its spaces and capitals.
    const Case cases[] = {
        {R"("pressPlay")", AutomationScript::Press{Control::play}},
        {R"("pressPause")", AutomationScript::Press{Control::pause}},
        {R"("pressPlayPause")", AutomationScript::Press{Control::playPause}},
        {R"("pressNext")", AutomationScript::Press{Control::next}},
        {R"("pressPrevious")", AutomationScript::Press{Control::previous}},
        {R"("pressStop")", AutomationScript::Press{Control::stop}},
        {R"("pressRetry")", AutomationScript::Press{Control::retry}},
        {R"("surpriseMe")", AutomationScript::SurpriseMe{}},
        {R"("dumpState")", AutomationScript::DumpState{}},
        {R"({"pressNext": true})", AutomationScript::Press{Control::next}},
        {R"({"pressNext": 1})", AutomationScript::Press{Control::next}},
        {R"({"pressNext": null})", AutomationScript::Press{Control::next}},
        {R"({"pressNext": "false"})", AutomationScript::Press{Control::next}},
        {R"({"selectGenre": "lo-fi"})", AutomationScript::SelectGenre{"lo-fi"}},
        {R"({"selectGenre": "surprise"})", AutomationScript::SurpriseMe{}},
        {R"({"surpriseMe": false})", AutomationScript::SurpriseMe{}},
        {R"({"waitFor": "playing"})", AutomationScript::WaitFor{{"playing"}, 15}},
        {R"({"waitFor": ["buffering", "playing"], "timeout": 2.5})",
         AutomationScript::WaitFor{{"buffering", "playing"}, 2.5}},
        {R"({"sleep": 0})", AutomationScript::Sleep{0}},
        {R"({"sleep": 3600})", AutomationScript::Sleep{3600}},
        {R"({"sleep": 1.5, "comment": {"any": [1, 2]}})", AutomationScript::Sleep{1.5}},
        {R"({"dumpState": "after skip"})", AutomationScript::DumpState{"after skip"}},
        {R"({"dumpState": ""})", AutomationScript::DumpState{""}},
        {R"({"dumpState": true})", AutomationScript::DumpState{}},
        {R"({"dumpState": 2})", AutomationScript::DumpState{}},
        {R"({"openURL": "quillbox://genre/lofi"})", AutomationScript::OpenURL{"quillbox://genre/lofi"}},
        {R"({"openURL": " VARDLE:next "})", AutomationScript::OpenURL{" VARDLE:next "}},
        {R"({"setVolume": 0})", AutomationScript::SetVolume{0}},
        {R"({"setVolume": 100})", AutomationScript::SetVolume{100}},
        {R"({"waitForEngine": "ready"})", AutomationScript::WaitForEngine{"ready", 15}},
        {R"({"waitForEngine": "Ready", "timeout": 60})", AutomationScript::WaitForEngine{"Ready", 60}},
        {R"({"snapshot": "out/a.png"})", AutomationScript::Snapshot{"out/a.png"}},
        {R"({"snapshot": ".png"})", AutomationScript::Snapshot{".png"}},
    };
    for (const auto& c : cases) {
        auto script = AutomationScript::parse(steps(c.element));
        // The message reads error(), which exists only on failure; gtest evaluates the streamed
        // part only when the assertion fails.
        ASSERT_TRUE(script.has_value()) << c.element << ": " << script.error().description();
        // Guards the access to steps[0] below.
        ASSERT_EQ(script->steps.size(), 1u);
        EXPECT_EQ(script->steps[0], c.expected) << c.element;
    }
}

// Fixes one error for each bad script, including the order of the checks. A bad script-wide
// time-out is reported before missing steps, as {"timeout": 0} shows. Within a step, an unknown
// state is reported before a bad time-out, but a time-out on something that does not wait is
// refused even when the number is fine: {"bogus": 1, "timeout": 2} complains about timeout, not
// bogus.
TEST(AutomationScript, ErrorTable)
{
    // A null description means that the row checks the error value but not its text.
    struct Case {
        std::string script;
        AutomationScriptError error;
        const char* description;
    };
    // The state names appear in alphabetical order in the message, whatever the script contained.
    const std::string known = "(known: audioEngineError, buffering, failed, idle, offline, paused, playing, tuning)";
    // Where several keys compete, the result does not depend on their order in the script: "zeta"
    // and "beta" report beta, and a step with both sleep and pressNext reports "pressNext,sleep".
    // Types are strict, so the string "5" is no number for sleep or timeout, and true is not one
    // either. Matching is strict as well: "Playing", "Lo-Fi" and "a.PNG" are refused, and so is
    // "a.png " for its trailing space. An engine state with a digit, a hyphen or an accented
    // letter is refused, while the table above accepts "Ready". For a press, false, 0 and 0.0 are
    // the refused values.
    const Case cases[] = {
        {R"({"steps": ["pressNext"], "zeta": 1, "beta": 2})", AutomationScriptError::unknownKey("beta"),
         "unknown key beta"},
        {R"({"steps": ["pressNext"], "timeout": 0})", AutomationScriptError::badValue(std::nullopt, "timeout"),
         "bad value for timeout"},
        {R"({"steps": ["pressNext"], "timeout": -1})", AutomationScriptError::badValue(std::nullopt, "timeout"),
         "bad value for timeout"},
        {R"({"steps": ["pressNext"], "timeout": "5"})", AutomationScriptError::badValue(std::nullopt, "timeout"),
         "bad value for timeout"},
        {R"({"timeout": 0})", AutomationScriptError::badValue(std::nullopt, "timeout"), "bad value for timeout"},
        {R"("pressNext")", AutomationScriptError::missingSteps(),
         R"(no steps (expected {"steps": [...]} or an array of steps))"},
        {"42", AutomationScriptError::missingSteps(), nullptr},
        {R"({"name": "x"})", AutomationScriptError::missingSteps(), nullptr},
        {R"({"steps": {"pressNext": true}})", AutomationScriptError::missingSteps(), nullptr},
        {R"({"steps": []})", AutomationScriptError::missingSteps(), nullptr},
        {"[]", AutomationScriptError::missingSteps(), nullptr},
        {steps(R"("bogus")"), AutomationScriptError::unknownStep(0, "bogus"), "step 1: unknown step bogus"},
        {steps(R"("press")"), AutomationScriptError::unknownStep(0, "press"), nullptr},
        {steps("42"), AutomationScriptError::unknownStep(0, "42"), "step 1: unknown step 42"},
        {steps("null"), AutomationScriptError::unknownStep(0, "null"), nullptr},
        {steps("[1,\"a\"]"), AutomationScriptError::unknownStep(0, "[1,\"a\"]"), nullptr},
        {steps("{}"), AutomationScriptError::unknownStep(0, ""), "step 1: unknown step "},
        {steps(R"({"timeout": 3, "comment": ""})"), AutomationScriptError::unknownStep(0, ""), nullptr},
        {steps(R"({"sleep": 1, "pressNext": true})"), AutomationScriptError::unknownStep(0, "pressNext,sleep"),
         "step 1: unknown step pressNext,sleep"},
        {steps(R"({"bogus": 1})"), AutomationScriptError::unknownStep(0, "bogus"), nullptr},
        {steps(R"({"bogus": 1, "timeout": 2})"), AutomationScriptError::badValue(0, "timeout"), nullptr},
        {steps(R"({"pressNext": false})"), AutomationScriptError::badValue(0, "pressNext"),
         "step 1: bad value for pressNext"},
        {steps(R"({"pressNext": 0})"), AutomationScriptError::badValue(0, "pressNext"), nullptr},
        {steps(R"({"pressNext": 0.0})"), AutomationScriptError::badValue(0, "pressNext"), nullptr},
        {steps(R"({"waitFor": []})"), AutomationScriptError::badValue(0, "waitFor"), "step 1: bad value for waitFor"},
        {steps(R"({"waitFor": 3})"), AutomationScriptError::badValue(0, "waitFor"), nullptr},
        {steps(R"({"waitFor": ["playing", 3]})"), AutomationScriptError::badValue(0, "waitFor"), nullptr},
        {steps(R"({"waitFor": ["playing", "bogus"]})"), AutomationScriptError::unknownState(0, "bogus"), nullptr},
        {steps(R"("pressPlay", {"waitFor": "bogus", "timeout": -1})"), AutomationScriptError::unknownState(1, "bogus"),
         nullptr},
        {steps(R"({"waitFor": "Playing"})"), AutomationScriptError::unknownState(0, "Playing"), nullptr},
        {steps(R"({"waitFor": "playing", "timeout": 0})"), AutomationScriptError::badValue(0, "timeout"),
         "step 1: bad value for timeout"},
        {steps(R"({"waitFor": "playing", "timeout": true})"), AutomationScriptError::badValue(0, "timeout"), nullptr},
        {steps(R"({"sleep": 3600.001})"), AutomationScriptError::badValue(0, "sleep"), "step 1: bad value for sleep"},
        {steps(R"({"sleep": -1})"), AutomationScriptError::badValue(0, "sleep"), nullptr},
        {steps(R"({"sleep": true})"), AutomationScriptError::badValue(0, "sleep"), nullptr},
        {steps(R"({"sleep": "5"})"), AutomationScriptError::badValue(0, "sleep"), nullptr},
        {steps(R"({"sleep": 5, "timeout": 3})"), AutomationScriptError::badValue(0, "timeout"),
         "step 1: bad value for timeout"},
        {steps(R"({"selectGenre": "Lo-Fi"})"), AutomationScriptError::badValue(0, "selectGenre"), nullptr},
        {steps(R"({"selectGenre": ""})"), AutomationScriptError::badValue(0, "selectGenre"), nullptr},
        {steps(R"({"selectGenre": 3})"), AutomationScriptError::badValue(0, "selectGenre"), nullptr},
        {steps(R"({"selectGenre": ")" + std::string(33, 'a') + R"("})"),
         AutomationScriptError::badValue(0, "selectGenre"), nullptr},
        {steps(R"({"selectGenre": ")" + std::string(100000, 'a') + R"("})"),
         AutomationScriptError::badValue(0, "selectGenre"), nullptr},
        {steps(R"({"dumpState": false})"), AutomationScriptError::badValue(0, "dumpState"), nullptr},
        {steps(R"({"openURL": "https://example.org"})"), AutomationScriptError::badValue(0, "openURL"), nullptr},
        {steps(R"({"openURL": "quillbox://bogus"})"), AutomationScriptError::badValue(0, "openURL"), nullptr},
        {steps(R"({"openURL": "quillbox://play\u0007"})"), AutomationScriptError::badValue(0, "openURL"), nullptr},
        {steps(R"({"setVolume": 100.5})"), AutomationScriptError::badValue(0, "setVolume"), nullptr},
        {steps(R"({"setVolume": "50"})"), AutomationScriptError::badValue(0, "setVolume"), nullptr},
        {steps(R"({"waitForEngine": "ready-now"})"), AutomationScriptError::badValue(0, "waitForEngine"), nullptr},
        {steps(R"({"waitForEngine": "ready2"})"), AutomationScriptError::badValue(0, "waitForEngine"), nullptr},
        {steps(R"({"waitForEngine": ""})"), AutomationScriptError::badValue(0, "waitForEngine"), nullptr},
        {steps(R"({"waitForEngine": "r\u00e9ady"})"), AutomationScriptError::badValue(0, "waitForEngine"), nullptr},
        {steps(R"({"snapshot": "a.PNG"})"), AutomationScriptError::badValue(0, "snapshot"),
         "step 1: bad value for snapshot"},
        {steps(R"({"snapshot": "a.png "})"), AutomationScriptError::badValue(0, "snapshot"), nullptr},
        {steps(R"("pressPlay", "pressNext", {"sleep": "x"})"), AutomationScriptError::badValue(2, "sleep"),
         "step 3: bad value for sleep"},
        // The first failure ends the parse.
        {steps(R"("bogus", {"sleep": "x"})"), AutomationScriptError::unknownStep(0, "bogus"), nullptr},
    };
    for (const auto& c : cases) {
        auto script = AutomationScript::parse(c.script);
        // Messages are cut to 200 characters because one of the scripts holds a genre of 100000
        // letters.
        ASSERT_FALSE(script.has_value()) << c.script.substr(0, 200);
        EXPECT_EQ(script.error(), c.error)
            << c.script.substr(0, 200) << " -> " << script.error().description().substr(0, 200);
        if (c.description) {
            EXPECT_EQ(script.error().description(), c.description);
        }
    }
    // Checked outside the table because the expected text is built at run time, while the table's
    // description is a plain char pointer. Index 1 in the error becomes "step 2" in the text.
    EXPECT_EQ(AutomationScriptError::unknownState(1, "bogus").description(), "step 2: unknown state bogus " + known);
}

TEST(AutomationScript, ReadsTopLevelForms)
{
    // A bare array has no place for a name or a script-wide time-out, so the name stays empty and
    // the wait gets the default.
    auto bare = AutomationScript::parse(R"(["pressPlay", {"waitFor": "playing"}])");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->name, std::nullopt);
    EXPECT_EQ(bare->steps[1], Step(AutomationScript::WaitFor{{"playing"}, AutomationScript::defaultTimeout}));

    // The script-wide 40 seconds reach both waits that name no time-out of their own, for a state
    // and for the engine; the third wait keeps its 2. The description may be any JSON value.
    auto object = AutomationScript::parse(
        R"({"name": "smoke", "description": {"any": true}, "timeout": 40,
            "steps": [{"waitFor": "playing"}, {"waitForEngine": "ready"}, {"waitFor": "paused", "timeout": 2}]})");
    ASSERT_TRUE(object) << object.error().description();
    EXPECT_EQ(object->name, "smoke");
    EXPECT_EQ(object->steps, (std::vector<Step>{AutomationScript::WaitFor{{"playing"}, 40},
                                                AutomationScript::WaitForEngine{"ready", 40},
                                                AutomationScript::WaitFor{{"paused"}, 2}}));

    // A name that is not a string is ignored and does not fail the script, unlike a time-out of
    // the wrong type.
    auto numberName = AutomationScript::parse(R"({"name": 7, "steps": ["pressStop"]})");
    ASSERT_TRUE(numberName);
    EXPECT_EQ(numberName->name, std::nullopt);

    // The runner's one-step form: the script-wide time-out becomes the wait's.
    auto wrapped = AutomationScript::parse(R"({"timeout": 9, "steps": [{"waitFor": ["idle", "failed"]}]})");
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->steps, (std::vector<Step>{AutomationScript::WaitFor{{"idle", "failed"}, 9}}));
}

TEST(AutomationScript, RefusesBrokenAndHostileJSON)
{
    // The inputs are a document cut short, nothing at all, a byte that is not valid UTF-8, arrays
    // nested 100000 deep, and a valid script with text after it. The deep nesting has to come back
    // as an ordinary error and must not exhaust the stack.
    for (const std::string& bytes :
         {std::string("{\"steps\": ["), std::string(""), std::string("\xff"),
          std::string(100000, '[') + std::string(100000, ']'), std::string("{\"steps\": [\"pressNext\"]} trailing")}) {
        auto script = AutomationScript::parse(bytes);
        ASSERT_FALSE(script);
        EXPECT_EQ(script.error().kind, AutomationScriptError::Kind::invalidJSON);
        // Only the start of the text is fixed; what follows the prefix may vary.
        EXPECT_TRUE(script.error().description().starts_with("not JSON: ")) << script.error().description();
    }
    // A huge non-string element is named in a short form.
    std::string many = "[[";
    // The outer array is the step list and the inner one its first element, a single step of
    // 100001 ones.
    for (int i = 0; i < 100000; ++i)
        many += "1,";
    many += "1]]";
    auto big = AutomationScript::parse(many);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().kind, AutomationScriptError::Kind::unknownStep);
    // The element alone is over 200000 characters long, so the description cannot be quoting it in
    // full.
    EXPECT_LT(big.error().description().size(), 200u);
}

// Fixes the readable form of each step, which differs in places from the script's own spelling:
// "pressPlayPause" prints as "press playPause".
TEST(AutomationScript, StepTexts)
{
    struct Case {
        Step step;
        const char* text;
    };
    // Whole numbers keep one decimal, so 15 prints as 15.0 and 42 as 42.0, while 33.25 keeps both
    // of its digits. Several awaited states are joined with a bar. A dumpState without a label
    // prints no trailing space.
    const Case cases[] = {
        {AutomationScript::SelectGenre{"lo-fi"}, "selectGenre lo-fi"},
        {AutomationScript::Press{Control::playPause}, "press playPause"},
        {AutomationScript::WaitFor{{"playing"}, 15}, "waitFor playing (15.0 s)"},
        {AutomationScript::WaitFor{{"buffering", "playing"}, 2.5}, "waitFor buffering|playing (2.5 s)"},
        {AutomationScript::Sleep{0}, "sleep 0.0 s"},
        {AutomationScript::Sleep{0.1}, "sleep 0.1 s"},
        {AutomationScript::Sleep{3600}, "sleep 3600.0 s"},
        {AutomationScript::DumpState{}, "dumpState"},
        {AutomationScript::DumpState{"after"}, "dumpState after"},
        {AutomationScript::OpenURL{"vardle:next"}, "openURL vardle:next"},
        {AutomationScript::SetVolume{42}, "setVolume 42.0"},
        {AutomationScript::SetVolume{33.25}, "setVolume 33.25"},
        {AutomationScript::WaitForEngine{"ready", 30}, "waitForEngine ready (30.0 s)"},
        {AutomationScript::Snapshot{"a.png"}, "snapshot a.png"},
        {AutomationScript::SurpriseMe{}, "surpriseMe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.step.description(), c.text);
}

TEST(AutomationScript, ControlsAndConstants)
{
    // Collects the names in the order of allControls, so the comparison below fixes that order as
    // well as the spelling.
    std::vector<std::string> raw;
    for (auto control : AutomationScript::allControls) {
        raw.emplace_back(AutomationScript::toString(control));
        // Each name has to lead back to the control it came from.
        EXPECT_EQ(AutomationScript::controlFromString(raw.back()), control);
    }
    EXPECT_EQ(raw, (std::vector<std::string>{"play", "pause", "playPause", "next", "previous", "stop", "retry"}));
    // Lookup is case-sensitive, and an unknown name gives an empty result, not an error.
    EXPECT_EQ(AutomationScript::controlFromString("Play"), std::nullopt);
    EXPECT_EQ(AutomationScript::defaultTimeout, 15);
    EXPECT_EQ(AutomationScript::defaultSkipDwell, 14);
    // The same eight states are spelled out in the message text of ErrorTable; a new state changes
    // both places.
    EXPECT_EQ(AutomationScript::knownStates().size(), 8u);
}

TEST(AutomationScript, AppendsSkips)
{
    // value() throws if the parse fails, which gtest reports as a failure of this test.
    auto script = AutomationScript::parse(R"(["pressPlay"])").value();
    // A count of zero or less appends nothing, so the script still has its one step after both
    // calls.
    script.appendSkips(0, 14, 30);
    script.appendSkips(-3, 14, 30);
    EXPECT_EQ(script.steps.size(), 1u);
    // Each skip adds three steps: a sleep for the dwell time, a press of next, and a wait for
    // playing with the given time-out. Two skips turn 1 step into 1 + 2 * 3 = 7, with the second
    // skip at indexes 4 to 6.
    script.appendSkips(2, AutomationScript::defaultSkipDwell, 30);
    ASSERT_EQ(script.steps.size(), 7u);
    EXPECT_EQ(script.steps[1], Step(AutomationScript::Sleep{14}));
    EXPECT_EQ(script.steps[2], Step(AutomationScript::Press{Control::next}));
    EXPECT_EQ(script.steps[3], Step(AutomationScript::WaitFor{{"playing"}, 30}));
    EXPECT_EQ(script.steps[6], Step(AutomationScript::WaitFor{{"playing"}, 30}));
}

TEST(AutomationScript, LoadsFiles)
{
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "ok.json", R"({"name": "file", "steps": ["pressNext"]})");
    auto loaded = AutomationScript::load(dir / "ok.json");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->name, "file");

    // The error carries the full path as it was passed in, not just the file name.
    auto missing = AutomationScript::load(dir / "missing.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), AutomationScriptError::unreadable((dir / "missing.json").string()));
    EXPECT_EQ(missing.error().description(), "cannot read " + (dir / "missing.json").string());

    // A folder counts as unreadable, the same as a missing file, and does not end up as a JSON
    // error.
    auto directory = AutomationScript::load(dir.path());
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error(), AutomationScriptError::unreadable(dir.path().string()));

    // About 10 MB of steps still parses; 10 MB of garbage is refused as JSON.
    std::string large = "[";
    const std::string padding(10'000, 'p');
    // Each round adds 10028 characters, so the loop ends after 998 steps, just over the 10,000,000
    // mark.
    while (large.size() < 10'000'000)
        large += R"({"sleep": 1, "comment": ")" + padding + R"("},)";
    // Supplies the element that the last comma in the loop calls for. It is also a marker: finding
    // it as the last step shows that the file was read to its end.
    large += R"("pressNext"])";
    testsupport::writeFile(dir / "large.json", large);
    auto big = AutomationScript::load(dir / "large.json");
    ASSERT_TRUE(big) << big.error().description();
    EXPECT_EQ(big->steps.back(), Step(AutomationScript::Press{Control::next}));

    // Control bytes cannot start a JSON value, so a file of about the same size fails as invalid
    // JSON and not as unreadable.
    testsupport::writeFile(dir / "garbage.json", std::string(10'000'000, '\x01'));
    auto garbage = AutomationScript::load(dir / "garbage.json");
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().kind, AutomationScriptError::Kind::invalidJSON);
}
