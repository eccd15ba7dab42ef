// Automation scripts (--automation <script.json>): the JSON grammar, the steps and their texts.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace core {

struct AutomationScriptError {
    enum class Kind {
        unreadable,   // text: the file's path
        invalidJSON,  // text: the JSON reader's message
        unknownKey,   // text: the offending top-level key
        unknownStep,  // step, text: the offending text
        unknownState, // step, text: the offending state word
        badValue,     // step (absent for a top-level key), text: the key
        missingSteps,
    };

    Kind kind = Kind::missingSteps;
    std::optional<std::size_t> step; // 0-based position of the step
    std::string text;

    static AutomationScriptError unreadable(std::string path);
    static AutomationScriptError invalidJSON(std::string message);
    static AutomationScriptError unknownKey(std::string key);
    static AutomationScriptError unknownStep(std::size_t index, std::string text);
    static AutomationScriptError unknownState(std::size_t index, std::string word);
    static AutomationScriptError badValue(std::optional<std::size_t> step, std::string key);
    static AutomationScriptError missingSteps();

    std::string description() const;

    bool operator==(const AutomationScriptError&) const = default;
};

struct AutomationScript {
    enum class Control {
        play,
        pause,
        playPause,
        next,
        previous,
        stop,
        retry,
    };
    static constexpr std::array<Control, 7> allControls = {Control::play, Control::pause,    Control::playPause,
                                                           Control::next, Control::previous, Control::stop,
                                                           Control::retry};
    static std::string_view toString(Control control);
    static std::optional<Control> controlFromString(std::string_view raw);

    struct SelectGenre {
        std::string id;
        bool operator==(const SelectGenre&) const = default;
    };
    struct Press {
        Control control;
        bool operator==(const Press&) const = default;
    };
    struct WaitFor {
        std::vector<std::string> states;
        double timeout;
        bool operator==(const WaitFor&) const = default;
    };
    struct Sleep {
        double seconds;
        bool operator==(const Sleep&) const = default;
    };
    struct DumpState {
        std::optional<std::string> label;
        bool operator==(const DumpState&) const = default;
    };
    struct OpenURL {
        std::string url; // as written in the script
        bool operator==(const OpenURL&) const = default;
    };
    struct SetVolume {
        double volume;
        bool operator==(const SetVolume&) const = default;
    };
    struct WaitForEngine {
        std::string status;
        double timeout;
        bool operator==(const WaitForEngine&) const = default;
    };
    struct Snapshot {
        std::string path;
        bool operator==(const Snapshot&) const = default;
    };
    struct SurpriseMe {
        bool operator==(const SurpriseMe&) const = default;
    };

    struct Step {
        using Value = std::variant<SelectGenre, Press, WaitFor, Sleep, DumpState, OpenURL, SetVolume, WaitForEngine,
                                   Snapshot, SurpriseMe>;
        Value value;

        template <typename T>
        requires std::is_constructible_v<Value, T> Step(T v)
            : value(std::move(v))
        {
        }

        // The one-line text the runner prints, e.g. "waitFor playing (15.0 s)".
        std::string description() const;

        template <typename T>
        const T* as() const
        {
            return std::get_if<T>(&value);
        }

        bool operator==(const Step&) const = default;
    };

    std::optional<std::string> name;
    std::vector<Step> steps;

    static constexpr double defaultTimeout = 15;
    static constexpr double defaultSkipDwell = 14;
    // State words that waitFor accepts, in byte order.
    static const std::set<std::string>& knownStates();

    static std::expected<AutomationScript, AutomationScriptError> load(const std::filesystem::path& file);
    static std::expected<AutomationScript, AutomationScriptError> parse(std::string_view bytes);

    // Appends, per skip, a sleep of `dwell`, a press of next and a wait for "playing".
    void appendSkips(int count, double dwell, double timeout);

    bool operator==(const AutomationScript&) const = default;
};

} // namespace core
