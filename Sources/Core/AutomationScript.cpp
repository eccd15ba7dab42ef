/*
 * Turns the JSON text of an automation script into a list of typed steps, and puts both steps and
 * errors into words. load() reads the bytes and hands them to parse(), which settles the top level
 * and the default wait, then runs decodeStep() on the elements in order; objects go on to
 * decodeObject(). The first error ends the parse and is returned in place of the script, so a
 * caller never gets a partly decoded one. Steps are plain values here; nothing in this code
 * carries them out.
 */
#include "Core/AutomationScript.hpp"

#include "Core/FileBytes.hpp"

#include "Core/Graphemes.hpp"
#include "Core/Json.hpp"
#include "Core/Numbers.hpp"
#include "Core/RemoteCommand.hpp"

#include <cerrno>
#include <cmath>
#include <map>

#include <fcntl.h>
#include <unistd.h>

namespace core {

AutomationScriptError AutomationScriptError::unreadable(std::string path)
{
    return {Kind::unreadable, std::nullopt, std::move(path)};
}

AutomationScriptError AutomationScriptError::invalidJSON(std::string message)
{
    return {Kind::invalidJSON, std::nullopt, std::move(message)};
}

AutomationScriptError AutomationScriptError::unknownKey(std::string key)
{
    return {Kind::unknownKey, std::nullopt, std::move(key)};
}

AutomationScriptError AutomationScriptError::unknownStep(std::size_t index, std::string text)
{
    return {Kind::unknownStep, index, std::move(text)};
}

AutomationScriptError AutomationScriptError::unknownState(std::size_t index, std::string word)
{
    return {Kind::unknownState, index, std::move(word)};
}

// Without a step the error is about a top-level key, and description() leaves out the "step N: "
// prefix.
AutomationScriptError AutomationScriptError::badValue(std::optional<std::size_t> step, std::string key)
{
    return {Kind::badValue, step, std::move(key)};
}

AutomationScriptError AutomationScriptError::missingSteps()
{
    return {Kind::missingSteps, std::nullopt, {}};
}

std::string AutomationScriptError::description() const
{
    // Positions are stored from 0 but shown from 1: step 0 reads "step 1: ".
    const auto stepPrefix = [this] {
        return "step " + Numbers::format(static_cast<std::uint64_t>(step.value_or(0) + 1)) + ": ";
    };
    switch (kind) {
    case Kind::unreadable:
        return "cannot read " + text;
    case Kind::invalidJSON:
        return "not JSON: " + text;
    case Kind::unknownKey:
        return "unknown key " + text;
    case Kind::unknownStep:
        return stepPrefix() + "unknown step " + text;
    // The braces give `known` its own scope; without them the later case labels would jump past
    // its initialization, which does not compile.
    case Kind::unknownState: {
        std::string known;
        for (const auto& word : AutomationScript::knownStates()) {
            if (!known.empty())
                known += ", ";
            known += word;
        }
        return stepPrefix() + "unknown state " + text + " (known: " + known + ")";
    }
    case Kind::badValue:
        return (step ? stepPrefix() : std::string()) + "bad value for " + text;
    case Kind::missingSteps:
        return R"(no steps (expected {"steps": [...]} or an array of steps))";
    }
    // Every enumerator has returned above; this serves only a value outside the enum.
    return text;
}

namespace {

using JsonValue = nlohmann::json;
using Control = AutomationScript::Control;

// The words a script uses, which differ from the names toString() gives: "pressPlay" here, "play"
// there. A new control needs an entry here as well as in toString() and allControls.
constexpr std::pair<std::string_view, Control> controlSteps[] = {
    {"pressPlay", Control::play},   {"pressPause", Control::pause},       {"pressPlayPause", Control::playPause},
    {"pressNext", Control::next},   {"pressPrevious", Control::previous}, {"pressStop", Control::stop},
    {"pressRetry", Control::retry},
};

// The match is exact, including case; nullopt tells the callers to try the other step names.
std::optional<Control> controlStep(std::string_view name)
{
    for (const auto& [stepName, control] : controlSteps) {
        if (stepName == name)
            return control;
    }
    return std::nullopt;
}

// Only JSON numbers count; booleans and strings of digits do not.
std::optional<double> number(const JsonValue& value)
{
    if (!value.is_number())
        return std::nullopt;
    const double d = value.get<double>();
    // NaN must not get through: every ordered comparison with it is false, so range checks such as
    // `*seconds <= 0` would accept it.
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

// True for false and for any zero, such as 0 or 0.0. Null, strings (even "false"), arrays and
// objects do not count as false.
bool isFalse(const JsonValue& value)
{
    if (value.is_boolean())
        return !value.get<bool>();
    if (value.is_number())
        return value.get<double>() == 0;
    return false;
}

// A short text form of an element that is neither a string nor an object.
std::string textualForm(const JsonValue& value)
{
    // Keeps a large nested array from flooding the error message. The limit counts graphemes, not
    // bytes, so the cut does not split a character; a cut text is 80 of them plus the ellipsis.
    constexpr std::size_t limit = 80;
    std::string text = Json::write(value).value_or("?");
    if (Graphemes::count(text) > limit)
        text = Graphemes::prefix(text, limit) + "\u2026";
    return text;
}

// Compares ranges directly because isalpha depends on the locale and is undefined for negative
// char values. The empty text, digits, spaces and non-ASCII letters are refused.
bool isASCIIWord(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

using StepResult = std::expected<AutomationScript::Step, AutomationScriptError>;

// A null pointer means the step has no "timeout" key, and the fallback applies. A key that is
// present must hold a number above 0, so a JSON null there is a bad value, not a request for the
// default.
std::expected<double, AutomationScriptError> stepTimeout(const JsonValue* timeout, double fallback, std::size_t index)
{
    if (!timeout)
        return fallback;
    auto seconds = number(*timeout);
    if (!seconds || *seconds <= 0)
        return std::unexpected(AutomationScriptError::badValue(index, "timeout"));
    return *seconds;
}

// Decodes a step written as an object: one key names the step, its value is the argument, and
// "timeout" and "comment" may stand beside it. {"waitFor": "playing", "timeout": 5, "comment":
// "x"} leaves just "waitFor" in `keys`.
StepResult decodeObject(const JsonValue& element, std::size_t index, double defaultWait)
{
    // Points into `element`, so it is valid only while that value lives unchanged.
    const JsonValue* timeout = nullptr;
    std::vector<std::string> keys; // nlohmann keeps object members in byte order
    for (const auto& [key, _] : element.items()) {
        if (key == "timeout")
            timeout = &element.at("timeout");
        else if (key != "comment")
            keys.push_back(key);
    }
    // None or several step names are refused, since members of an object carry no order to run
    // them in. {"sleep": 1, "dumpState": true} is reported as "dumpState,sleep"; an object with
    // only a comment gives an empty text.
    if (keys.size() != 1) {
        std::string joined;
        for (const auto& key : keys) {
            if (!joined.empty())
                joined += ",";
            joined += key;
        }
        return std::unexpected(AutomationScriptError::unknownStep(index, joined));
    }
    const std::string& key = keys.front();
    // A timeout on a step that cannot use it is an error rather than silently ignored. This comes
    // before the key is looked up, so an unknown key with a timeout is reported as a bad timeout.
    if (timeout && key != "waitFor" && key != "waitForEngine")
        return std::unexpected(AutomationScriptError::badValue(index, "timeout"));

    const JsonValue& value = element.at(key);
    // Blames the step's own key; a wrong timeout is reported by stepTimeout() under "timeout"
    // instead.
    const auto bad = [&] { return std::unexpected(AutomationScriptError::badValue(index, key)); };

    if (auto control = controlStep(key)) {
        // The value only has to be something other than false or zero: true, 1, null or a string
        // all make the press.
        if (isFalse(value))
            return bad();
        return AutomationScript::Press{*control};
    }
    if (key == "selectGenre") {
        if (!value.is_string())
            return bad();
        const auto& id = value.get_ref<const std::string&>();
        // Tested before the genre check, so this word selects the surprise step whatever
        // isValidGenreID() says of it.
        if (id == "surprise")
            return AutomationScript::SurpriseMe{};
        if (!RemoteCommand::isValidGenreID(id))
            return bad();
        return AutomationScript::SelectGenre{id};
    }
    if (key == "surpriseMe")
        return AutomationScript::SurpriseMe{};
    if (key == "waitFor") {
        std::vector<std::string> states;
        // One word and a list of words end up in the same vector. An empty list is refused because
        // it names no state to wait for.
        if (value.is_string()) {
            states.push_back(value.get<std::string>());
        } else if (value.is_array() && !value.empty()) {
            for (const auto& word : value) {
                if (!word.is_string())
                    return bad();
                states.push_back(word.get<std::string>());
            }
        } else {
            return bad();
        }
        // Runs after all types are checked, so ["nope", 3] is a bad value for waitFor, not an
        // unknown state "nope".
        for (const auto& word : states) {
            if (!AutomationScript::knownStates().contains(word))
                return std::unexpected(AutomationScriptError::unknownState(index, word));
        }
        auto seconds = stepTimeout(timeout, defaultWait, index);
        if (!seconds)
            return std::unexpected(seconds.error());
        return AutomationScript::WaitFor{std::move(states), *seconds};
    }
    if (key == "sleep") {
        auto seconds = number(value);
        // Both ends are allowed: 0 and 3600 pass.
        if (!seconds || *seconds < 0 || *seconds > 3600)
            return bad();
        return AutomationScript::Sleep{*seconds};
    }
    if (key == "dumpState") {
        // Any string becomes the label, even an empty one; other values except false and zero give
        // a dump without a label.
        if (value.is_string())
            return AutomationScript::DumpState{value.get<std::string>()};
        if (isFalse(value))
            return bad();
        return AutomationScript::DumpState{};
    }
    if (key == "openURL") {
        // The address is parsed only to check it; the result is dropped and the step keeps the
        // script's own text.
        if (!value.is_string() || !RemoteCommand::fromString(value.get_ref<const std::string&>()))
            return bad();
        return AutomationScript::OpenURL{value.get<std::string>()};
    }
    if (key == "setVolume") {
        auto volume = number(value);
        // Both ends are allowed, and fractions such as 12.5 are kept.
        if (!volume || *volume < 0 || *volume > 100)
            return bad();
        return AutomationScript::SetVolume{*volume};
    }
    if (key == "waitForEngine") {
        // Unlike the words of waitFor, this one is checked for its form only, not against a list.
        if (!value.is_string() || !isASCIIWord(value.get_ref<const std::string&>()))
            return bad();
        auto seconds = stepTimeout(timeout, defaultWait, index);
        if (!seconds)
            return std::unexpected(seconds.error());
        return AutomationScript::WaitForEngine{value.get<std::string>(), *seconds};
    }
    if (key == "snapshot") {
        // The ending is compared with case, so "shot.PNG" is refused.
        if (!value.is_string() || !value.get_ref<const std::string&>().ends_with(".png"))
            return bad();
        return AutomationScript::Snapshot{value.get<std::string>()};
    }
    return std::unexpected(AutomationScriptError::unknownStep(index, key));
}

// A bare string works only for steps that need no argument: the controls, surpriseMe and
// dumpState. "sleep" as a string is an unknown step, although it exists in object form.
StepResult decodeStep(const JsonValue& element, std::size_t index, double defaultWait)
{
    if (element.is_string()) {
        const auto& text = element.get_ref<const std::string&>();
        if (auto control = controlStep(text))
            return AutomationScript::Press{*control};
        if (text == "surpriseMe")
            return AutomationScript::SurpriseMe{};
        if (text == "dumpState")
            return AutomationScript::DumpState{};
        return std::unexpected(AutomationScriptError::unknownStep(index, text));
    }
    if (!element.is_object())
        return std::unexpected(AutomationScriptError::unknownStep(index, textualForm(element)));
    return decodeObject(element, index, defaultWait);
}

} // namespace

std::string_view AutomationScript::toString(Control control)
{
    switch (control) {
    case Control::play:
        return "play";
    case Control::pause:
        return "pause";
    case Control::playPause:
        return "playPause";
    case Control::next:
        return "next";
    case Control::previous:
        return "previous";
    case Control::stop:
        return "stop";
    case Control::retry:
        return "retry";
    }
    return "";
}

// Inverts toString() by trying each entry of allControls, so a control left out of that array is
// not found here.
std::optional<AutomationScript::Control> AutomationScript::controlFromString(std::string_view raw)
{
    for (auto control : allControls) {
        if (toString(control) == raw)
            return control;
    }
    return std::nullopt;
}

// Built on the first call and kept until the program ends, so callers may hold the reference. Both
// waitFor's check and the error text that lists the known words use this set.
const std::set<std::string>& AutomationScript::knownStates()
{
    static const std::set<std::string> states = {"idle",   "tuning",  "buffering", "playing",
                                                 "paused", "offline", "failed",    "audioEngineError"};
    return states;
}

// The visitor has one overload for each step type; a type added to the variant does not compile
// until it has one here. Waiting for playing or paused reads "waitFor playing|paused (15.0 s)".
std::string AutomationScript::Step::description() const
{
    struct Describe {
        std::string operator()(const SelectGenre& s) const { return "selectGenre " + s.id; }
        std::string operator()(const Press& s) const { return "press " + std::string(toString(s.control)); }
        std::string operator()(const WaitFor& s) const
        {
            std::string words;
            for (const auto& word : s.states) {
                if (!words.empty())
                    words += "|";
                words += word;
            }
            return "waitFor " + words + " (" + Numbers::decimal(s.timeout) + " s)";
        }
        std::string operator()(const Sleep& s) const { return "sleep " + Numbers::decimal(s.seconds) + " s"; }
        std::string operator()(const DumpState& s) const { return s.label ? "dumpState " + *s.label : "dumpState"; }
        std::string operator()(const OpenURL& s) const { return "openURL " + s.url; }
        std::string operator()(const SetVolume& s) const { return "setVolume " + Numbers::decimal(s.volume); }
        std::string operator()(const WaitForEngine& s) const
        {
            return "waitForEngine " + s.status + " (" + Numbers::decimal(s.timeout) + " s)";
        }
        std::string operator()(const Snapshot& s) const { return "snapshot " + s.path; }
        std::string operator()(const SurpriseMe&) const { return "surpriseMe"; }
    };
    return std::visit(Describe{}, value);
}

std::expected<AutomationScript, AutomationScriptError> AutomationScript::parse(std::string_view bytes)
{
    auto parsed = Json::parse(bytes);
    if (!parsed)
        return std::unexpected(AutomationScriptError::invalidJSON(core::description(parsed.error())));
    const nlohmann::json& top = *parsed;

    AutomationScript script;
    // The wait for steps without their own timeout. With a top-level timeout of 30, {"waitFor":
    // "playing"} waits 30, and adding "timeout": 5 to that step makes it 5. A script that is a
    // bare array has no place for the key and keeps 15.
    double defaultWait = defaultTimeout;
    const nlohmann::json* steps = nullptr;
    if (top.is_array()) {
        steps = &top;
    } else if (top.is_object()) {
        // Comes before the search for "steps", so a misspelled "step" is reported as an unknown
        // key, not as missing steps. "description" is accepted but not stored.
        for (const auto& [key, _] : top.items()) {
            if (key != "name" && key != "timeout" && key != "steps" && key != "description")
                return std::unexpected(AutomationScriptError::unknownKey(key));
        }
        // A name that is not a string is passed over without an error.
        if (auto name = top.find("name"); name != top.end() && name->is_string())
            script.name = name->get<std::string>();
        if (auto timeout = top.find("timeout"); timeout != top.end()) {
            auto seconds = number(*timeout);
            if (!seconds || *seconds <= 0)
                return std::unexpected(AutomationScriptError::badValue(std::nullopt, "timeout"));
            defaultWait = *seconds;
        }
        auto found = top.find("steps");
        if (found == top.end() || !found->is_array())
            return std::unexpected(AutomationScriptError::missingSteps());
        // Points into `parsed`, as does the array case above, so `parsed` must outlive the loop
        // below.
        steps = &*found;
    } else {
        return std::unexpected(AutomationScriptError::missingSteps());
    }
    // Covers both forms: [] and {"steps": []} are equally without steps.
    if (steps->empty())
        return std::unexpected(AutomationScriptError::missingSteps());

    script.steps.reserve(steps->size());
    for (std::size_t index = 0; index < steps->size(); ++index) {
        auto step = decodeStep((*steps)[index], index, defaultWait);
        if (!step)
            return std::unexpected(step.error());
        script.steps.push_back(std::move(*step));
    }
    return script;
}

// Any failure to read becomes the same error, which carries the path but not the cause.
std::expected<AutomationScript, AutomationScriptError> AutomationScript::load(const std::filesystem::path& file)
{
    auto bytes = FileBytes::read(file);
    if (!bytes)
        return std::unexpected(AutomationScriptError::unreadable(file.string()));
    return parse(*bytes);
}

// Adds to the end of the steps already there. A count of 2 with dwell 14 and timeout 15 appends
// six: sleep 14, next, wait 15, then the same three again. A count of zero or less appends
// nothing. The numbers are taken as given, without the range checks parse() makes.
void AutomationScript::appendSkips(int count, double dwell, double timeout)
{
    for (int i = 0; i < count; ++i) {
        steps.emplace_back(Sleep{dwell});
        steps.emplace_back(Press{Control::next});
        steps.emplace_back(WaitFor{{"playing"}, timeout});
    }
}

} // namespace core
