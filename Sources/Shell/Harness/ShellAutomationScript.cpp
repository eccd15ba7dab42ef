/*
 * Turns the bytes of an automation script into a list of steps, each either a UI step decoded here
 * or a step decoded by Core. parse() reads the top level first, since its timeout is the default
 * for the steps, then offers each entry to skinStep(). That has three outcomes: a UI step, an
 * error that ends the parse, or an empty optional, which passes the entry on to coreStep(). Core
 * then sees it as a one-step document, and its errors get the entry's real index back. The
 * descriptions at the end give each step's one-line text.
 */
#include "Shell/Harness/ShellAutomationScript.hpp"

#include "Core/Json.hpp"
#include "Core/Numbers.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

namespace shell {

namespace {

using ScriptJson = nlohmann::json;
using ScriptError = core::AutomationScriptError;
using ScriptSkinStep = ShellAutomationScript::SkinStep;
using ScriptSkinStepResult = std::expected<std::optional<ScriptSkinStep>, ScriptError>;

constexpr std::array<std::string_view, 5> topLevelKeys = {"name", "timeout", "steps", "description", "style"};
// Keys that may stand beside a step key without counting as a step themselves. "comment" is the
// one that modifierError() has no rule for, so it may go with any UI step.
constexpr std::array<std::string_view, 5> modifierKeys = {"timeout", "comment", "window", "value", "expect"};

template <std::size_t N>
bool isOneOf(std::string_view key, const std::array<std::string_view, N>& keys)
{
    for (std::string_view known : keys) {
        if (known == key)
            return true;
    }
    return false;
}

// Only JSON numbers count: true, false and texts of digits do not.
std::optional<double> scriptNumber(const ScriptJson& value)
{
    if (!value.is_number())
        return std::nullopt;
    return value.get<double>();
}

// Written as !(x > 0) rather than x <= 0 so that a NaN is refused too. Zero is refused, so a
// timeout of 0 is an error and not "do not wait".
std::optional<double> positiveNumber(const ScriptJson& value)
{
    auto seconds = scriptNumber(value);
    if (!seconds || !(*seconds > 0))
        return std::nullopt;
    return seconds;
}

// true and 1 read as true, false and 0 as false; anything else is no boolean.
bool readsAsFalse(const ScriptJson& value)
{
    if (value.is_boolean())
        return !value.get<bool>();
    if (value.is_number())
        return value.get<double>() == 0;
    return false;
}

// The pointer refers to the text inside `value`, so it is good only while that JSON lives. Null
// stands for both "not a text" and "empty text", which callers treat alike.
const std::string* nonEmptyText(const ScriptJson& value)
{
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
        return nullptr;
    return &value.get_ref<const std::string&>();
}

// A whole number from 0 to 2^63 - 1; 3 and 3.0 are both 3.
std::optional<std::int64_t> rowNumber(const ScriptJson& value)
{
    // This test must come first: is_number_integer() is also true for unsigned numbers, and
    // reading 9223372036854775808 as signed would wrap to a negative row. Here it is compared as
    // unsigned and refused.
    if (value.is_number_unsigned()) {
        const auto row = value.get<std::uint64_t>();
        if (row > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<std::int64_t>(row);
    }
    if (value.is_number_integer()) {
        const auto row = value.get<std::int64_t>();
        return row < 0 ? std::nullopt : std::optional(row);
    }
    // The checks come before the cast because converting a double outside the range of int64_t is
    // undefined. 3.0 passes and gives 3; 3.5 fails since its truncation, 3, differs from it.
    if (value.is_number_float()) {
        const double row = value.get<double>();
        // 2^63 itself is already out of range.
        if (!std::isfinite(row) || row < 0 || std::trunc(row) != row || row >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(row);
    }
    return std::nullopt;
}

// The object's one step key once the modifiers are left out; none when it is not a UI step.
std::optional<std::string> skinKeyOf(const ScriptJson& object)
{
    std::optional<std::string> found;
    for (const auto& [key, _] : object.items()) {
        if (isOneOf(key, modifierKeys))
            continue;
        // A second key that is no modifier makes the object ambiguous, so it is not taken as a UI
        // step even when both keys are UI keys. It then goes to Core's decoder, which decides on
        // the step or the error.
        if (found)
            return std::nullopt;
        found = key;
    }
    if (!found || !ShellAutomationScript::skinKeys().contains(*found))
        return std::nullopt;
    return found;
}

// The modifiers each step key allows, tested before the step's own rule.
std::optional<ScriptError> modifierError(const ScriptJson& object, const std::string& key, std::size_t index)
{
    const auto has = [&](const char* modifier) { return object.contains(modifier); };
    // The first misplaced modifier in the order window, value, timeout, expect is the one
    // reported. {"playRow": 3, "window": "main"} fails with "window", although the row itself is
    // fine.
    if (has("window") && key != "pressControl" && key != "dragSlider")
        return ScriptError::badValue(index, "window");
    if (has("value") && key != "dragSlider")
        return ScriptError::badValue(index, "value");
    if (has("timeout") && key != "waitForMenu")
        return ScriptError::badValue(index, "timeout");
    if (has("expect") && key != "loadSkin")
        return ScriptError::badValue(index, "expect");
    return std::nullopt;
}

ScriptSkinStepResult readSkinObject(const ScriptJson& object, const std::string& key, std::size_t index,
                                    double defaultTimeout)
{
    std::string window = "main";
    if (auto found = object.find("window"); found != object.end() && found->is_string())
        window = found->get<std::string>();
    if (auto error = modifierError(object, key, index))
        return std::unexpected(*error);
    // Tested after modifierError(), so a window on a step that takes none is reported as misplaced
    // whatever its name. Steps without the modifier carry "main", which passes.
    if (!ShellAutomationScript::windows().contains(window))
        return std::unexpected(ScriptError::badValue(index, "window"));

    const ScriptJson& value = object.at(key);
    // Each error carries the step's index and the key at fault, which is either the step key or
    // one of its modifiers.
    const auto bad = [&](const std::string& badKey) { return std::unexpected(ScriptError::badValue(index, badKey)); };
    const std::string* text = nonEmptyText(value);

    if (key == "openGenreMenu") {
        const auto anchor = text ? genreMenuAnchorFromString(*text) : std::nullopt;
        // An empty optional differs from every anchor, so this one test refuses a missing text, an
        // unknown name and any anchor other than these three. Past it, *anchor holds a value.
        if (anchor != GenreMenuAnchor::marquee && anchor != GenreMenuAnchor::options
            && anchor != GenreMenuAnchor::contextMenu)
            return bad(key);
        return ScriptSkinStep(ScriptSkinStep::OpenGenreMenu{*anchor});
    }
    if (key == "waitForMenu") {
        const auto kind = text ? ShellAutomationScript::menuKindFromString(*text) : std::nullopt;
        if (!kind)
            return bad(key);
        // The step's own timeout wins over the script's. With a script timeout of 5,
        // {"waitForMenu": "genre"} waits up to 5 seconds; with "timeout": 20 added it waits up to
        // 20. A timeout that is present but bad is an error and does not fall back to the default.
        double timeout = defaultTimeout;
        if (auto found = object.find("timeout"); found != object.end()) {
            auto seconds = positiveNumber(*found);
            if (!seconds)
                return bad("timeout");
            timeout = *seconds;
        }
        return ScriptSkinStep(ScriptSkinStep::WaitForMenu{*kind, timeout});
    }
    if (key == "cancelMenu")
        return ScriptSkinStep(ScriptSkinStep::CancelMenu{});
    if (key == "dragSlider") {
        auto found = object.find("value");
        auto slider = found == object.end() ? std::nullopt : scriptNumber(*found);
        // The value is checked before the control's name, so a step with both wrong reports
        // "value". Any finite number passes and is kept unclamped, as no slider's range is known
        // here.
        if (!slider || !std::isfinite(*slider))
            return bad("value");
        if (!text)
            return bad(key);
        return ScriptSkinStep(ScriptSkinStep::DragSlider{*text, *slider, window});
    }
    if (key == "loadSkin") {
        bool expectRejection = false;
        if (auto found = object.find("expect"); found != object.end() && found->is_string()) {
            const auto& expect = found->get_ref<const std::string&>();
            if (expect != "loaded" && expect != "rejected")
                return bad("expect");
            expectRejection = expect == "rejected";
        }
        if (!text)
            return bad(key);
        return ScriptSkinStep(ScriptSkinStep::LoadSkin{*text, expectRejection});
    }
    if (key == "dumpMenus") {
        // A text is the label, kept even when empty. Of the other values only false and 0 are
        // refused; true gives a dump without a label.
        if (value.is_string())
            return ScriptSkinStep(ScriptSkinStep::DumpMenus{value.get<std::string>()});
        if (readsAsFalse(value))
            return bad(key);
        return ScriptSkinStep(ScriptSkinStep::DumpMenus{});
    }
    if (key == "showWindows") {
        if (readsAsFalse(value))
            return bad(key);
        return ScriptSkinStep(ScriptSkinStep::ShowWindows{});
    }
    if (key == "playRow") {
        auto row = rowNumber(value);
        if (!row)
            return bad(key);
        return ScriptSkinStep(ScriptSkinStep::PlayRow{*row});
    }
    // The rest take one non-empty text.
    if (!text)
        return bad(key);
    if (key == "selectMenuItem")
        return ScriptSkinStep(ScriptSkinStep::SelectMenuItem{*text});
    if (key == "selectMenuBarItem")
        return ScriptSkinStep(ScriptSkinStep::SelectMenuBarItem{*text});
    if (key == "pressControl")
        return ScriptSkinStep(ScriptSkinStep::PressControl{*text, window});
    if (key == "saveEQF")
        return ScriptSkinStep(ScriptSkinStep::SaveEQF{*text});
    if (key == "loadEQF")
        return ScriptSkinStep(ScriptSkinStep::LoadEQF{*text});
    // Reached by elimination: skinKeyOf() lets in only the keys of skinKeys(), and "openStreamURL"
    // is the one left. A key added to that set without a branch above would end up here as a
    // stream URL.
    return ScriptSkinStep(ScriptSkinStep::OpenStreamURL{*text});
}

// A UI step, none when the value is some other step, or the error of a bad UI step.
ScriptSkinStepResult skinStep(const ScriptJson& value, std::size_t index, double defaultTimeout)
{
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text == "cancelMenu")
            return ScriptSkinStep(ScriptSkinStep::CancelMenu{});
        if (text == "dumpMenus")
            return ScriptSkinStep(ScriptSkinStep::DumpMenus{});
        if (text == "showWindows")
            return ScriptSkinStep(ScriptSkinStep::ShowWindows{});
        // Only the three steps that need no argument may be written as a bare text. Any other
        // text, "playRow" included, is left to Core's decoder.
        return std::nullopt;
    }
    if (!value.is_object())
        return std::nullopt;
    auto key = skinKeyOf(value);
    if (!key)
        return std::nullopt;
    return readSkinObject(value, *key, index, defaultTimeout);
}

// Core's error for its one-step document, numbered for this step.
ScriptError renumbered(ScriptError error, std::size_t index)
{
    // Core counts within a document of one step, so its number says nothing about the script. An
    // error in the entry at index 2 comes back numbered for that small document and leaves here as
    // 2; kinds not listed pass through unchanged.
    switch (error.kind) {
    case ScriptError::Kind::unknownStep:
    case ScriptError::Kind::unknownState:
        error.step = index;
        break;
    case ScriptError::Kind::badValue:
        // A bad value without a step number belongs to a top-level key, so it must stay without
        // one.
        if (error.step)
            error.step = index;
        break;
    default:
        break;
    }
    return error;
}

// Core's decoder reads the step inside a one-step document of its own format.
std::expected<core::AutomationScript::Step, ScriptError> coreStep(const ScriptJson& value, std::size_t index,
                                                                  double defaultTimeout)
{
    // ScriptJson::array() makes the one-element list explicit, since a bare {value} can be taken
    // as the value itself instead of an array around it. The script's timeout goes along so that
    // Core's steps get the same default as the UI steps.
    const ScriptJson document = {{"timeout", defaultTimeout}, {"steps", ScriptJson::array({value})}};
    auto bytes = core::Json::write(document);
    // A step that cannot be written is reported as unknown, with its own text. The replace handler
    // puts U+FFFD where the text is not valid UTF-8; the default handler would throw here.
    if (!bytes)
        return std::unexpected(
            ScriptError::unknownStep(index, value.dump(-1, ' ', false, ScriptJson::error_handler_t::replace)));
    auto parsed = core::AutomationScript::parse(*bytes);
    if (!parsed)
        return std::unexpected(renumbered(parsed.error(), index));
    return parsed->steps.front();
}

// The top level's own keys, in the order they are checked; the steps array on success.
std::expected<const ScriptJson*, ScriptError> readTopLevel(const ScriptJson& top, ShellAutomationScript& script,
                                                           double& defaultTimeout)
{
    // A bare array is a whole script by itself: name and style stay unset and the caller's default
    // timeout stands. The returned pointer leads into `top`, which must outlive it.
    if (top.is_array())
        return &top;
    if (!top.is_object())
        return std::unexpected(ScriptError::missingSteps());
    // Members iterate in byte order, so the first unknown one is the first in ascending order.
    for (const auto& [key, _] : top.items()) {
        if (!isOneOf(key, topLevelKeys))
            return std::unexpected(ScriptError::unknownKey(key));
    }
    if (auto name = top.find("name"); name != top.end() && name->is_string())
        script.name = name->get<std::string>();
    if (auto style = top.find("style"); style != top.end()) {
        const std::string* text = style->is_string() ? &style->get_ref<const std::string&>() : nullptr;
        if (!text || (*text != "modern" && *text != "classic"))
            return std::unexpected(ScriptError::badValue(std::nullopt, "style"));
        script.style = *text;
    }
    if (auto timeout = top.find("timeout"); timeout != top.end()) {
        auto seconds = positiveNumber(*timeout);
        if (!seconds)
            return std::unexpected(ScriptError::badValue(std::nullopt, "timeout"));
        defaultTimeout = *seconds;
    }
    // Looked up last, so an unknown key, a bad style or a bad timeout is reported before missing
    // steps. An empty array still passes here and is refused in parse().
    auto steps = top.find("steps");
    if (steps == top.end() || !steps->is_array())
        return std::unexpected(ScriptError::missingSteps());
    return &*steps;
}

} // namespace

std::string_view ShellAutomationScript::toString(MenuKind kind)
{
    // The enumerator cannot be called `auto`, a C++ keyword, so its text differs from its name.
    // The return after the switch is reached only by a value outside the enumerators.
    switch (kind) {
    case MenuKind::genre:
        return "genre";
    case MenuKind::presets:
        return "presets";
    case MenuKind::context:
        return "context";
    case MenuKind::any:
        return "any";
    case MenuKind::autoKind:
        return "auto";
    }
    return "any";
}

std::optional<ShellAutomationScript::MenuKind> ShellAutomationScript::menuKindFromString(std::string_view raw)
{
    // Searches by comparing with toString(), so the two directions cannot disagree. A new kind
    // must also be added to allMenuKinds, or a script cannot name it.
    for (MenuKind kind : allMenuKinds) {
        if (toString(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

std::string ShellAutomationScript::SkinStep::description() const
{
    // One overload for each alternative of Value; std::visit does not compile when one is missing,
    // so a new step type needs its text here.
    struct Text {
        std::string operator()(const OpenGenreMenu& s) const
        {
            // The shell:: is needed: inside this class a plain toString finds the member that
            // takes a MenuKind and hides the namespace's function for anchors.
            return "openGenreMenu " + std::string(shell::toString(s.anchor));
        }
        std::string operator()(const WaitForMenu& s) const
        {
            return "waitForMenu " + std::string(ShellAutomationScript::toString(s.kind)) + " ("
                   + core::Numbers::decimal(s.timeout) + " s)";
        }
        std::string operator()(const SelectMenuItem& s) const { return "selectMenuItem " + s.path; }
        std::string operator()(const SelectMenuBarItem& s) const { return "selectMenuBarItem " + s.path; }
        std::string operator()(const PressControl& s) const
        {
            return "pressControl " + s.control + " [" + s.window + "]";
        }
        std::string operator()(const DragSlider& s) const
        {
            return "dragSlider " + s.control + " \u2192 " + core::Numbers::decimal(s.value) + " [" + s.window + "]";
        }
        std::string operator()(const LoadSkin& s) const
        {
            return "loadSkin " + s.path + (s.expectRejection ? " (expect rejected)" : "");
        }
        std::string operator()(const DumpMenus& s) const
        {
            return s.label ? "dumpMenus " + *s.label : std::string("dumpMenus");
        }
        std::string operator()(const SaveEQF& s) const { return "saveEQF " + s.path; }
        std::string operator()(const LoadEQF& s) const { return "loadEQF " + s.path; }
        std::string operator()(const OpenStreamURL& s) const { return "openStreamURL " + s.url; }
        std::string operator()(const PlayRow& s) const { return "playRow " + core::Numbers::format(s.row); }
        std::string operator()(const CancelMenu&) const { return "cancelMenu"; }
        std::string operator()(const ShowWindows&) const { return "showWindows"; }
    };
    return std::visit(Text{}, value);
}

std::string ShellAutomationScript::Step::description() const
{
    if (const auto* step = core())
        return step->description();
    return std::get<SkinStep>(value).description();
}

const std::set<std::string>& ShellAutomationScript::skinKeys()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // C++ makes this initialisation safe for concurrent first calls, which matters because parsing
    // may run on any thread.
    static const std::set<std::string> keys = {
        "openGenreMenu", "waitForMenu", "selectMenuItem", "selectMenuBarItem", "cancelMenu",
        "pressControl",  "dragSlider",  "loadSkin",       "dumpMenus",         "showWindows",
        "saveEQF",       "loadEQF",     "openStreamURL",  "playRow",
    };
    return keys;
}

const std::set<std::string>& ShellAutomationScript::windows()
{
    static const std::set<std::string> names = {"main", "equalizer", "playlist"};
    return names;
}

std::expected<ShellAutomationScript, core::AutomationScriptError> ShellAutomationScript::parse(std::string_view bytes)
{
    auto parsed = core::Json::parse(bytes);
    if (!parsed)
        return std::unexpected(ScriptError::invalidJSON(core::description(parsed.error())));

    ShellAutomationScript script;
    // Starts as Core's default and is replaced by readTopLevel() when the script has a timeout, so
    // it must be settled before the first step is read.
    double defaultTimeout = core::AutomationScript::defaultTimeout;
    auto steps = readTopLevel(*parsed, script, defaultTimeout);
    if (!steps)
        return std::unexpected(steps.error());
    if ((*steps)->empty())
        return std::unexpected(ScriptError::missingSteps());

    script.steps.reserve((*steps)->size());
    for (std::size_t index = 0; index < (*steps)->size(); ++index) {
        // `steps` is an expected that holds a pointer into *parsed, hence the two dereferences.
        // `parsed` has to stay alive and unchanged until the loop is done.
        const ScriptJson& value = (**steps)[index];
        auto skin = skinStep(value, index, defaultTimeout);
        if (!skin)
            return std::unexpected(skin.error());
        // The outer test has ruled out an error; this one asks whether there is a UI step at all.
        // When there is none, the same entry goes to Core.
        if (*skin) {
            script.steps.emplace_back(std::move(**skin));
            continue;
        }
        auto step = coreStep(value, index, defaultTimeout);
        if (!step)
            return std::unexpected(step.error());
        script.steps.emplace_back(std::move(*step));
    }
    return script;
}

void ShellAutomationScript::appendSkips(int count, double dwell)
{
    // Core writes the cycles into a scratch script, and its steps are then moved behind the ones
    // already here, each wrapped as a core step. Existing steps and their order are left alone.
    core::AutomationScript scratch;
    scratch.appendSkips(count, dwell, skipTimeout);
    for (auto& step : scratch.steps)
        steps.emplace_back(std::move(step));
}

} // namespace shell
