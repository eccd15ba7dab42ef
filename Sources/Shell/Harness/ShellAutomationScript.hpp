// The application's reading of an automation script (--automation <script.json>): Core's steps
// plus the UI steps a front end performs, in file order. The top level may also name a "style".
//
//   auto script = ShellAutomationScript::parse(bytes);  // or the error, with its text
//   script->appendSkips(launch.skips, launch.skipDwell.value_or(14));
//
// Parsing is a pure function of the bytes and may run on any thread.
#pragma once

#include "Core/AutomationScript.hpp"
#include "Shell/Menus/GenreMenuAnchor.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace shell {

struct ShellAutomationScript {
    // The menus a script can wait for.
    enum class MenuKind {
        genre,
        presets,
        context,
        any,
        autoKind, // "auto"
    };
    static constexpr std::array<MenuKind, 5> allMenuKinds = {MenuKind::genre, MenuKind::presets, MenuKind::context,
                                                             MenuKind::any, MenuKind::autoKind};
    static std::string_view toString(MenuKind kind);
    // Exact, case-sensitive.
    static std::optional<MenuKind> menuKindFromString(std::string_view raw);

    struct SkinStep {
        struct OpenGenreMenu {
            GenreMenuAnchor anchor;
            bool operator==(const OpenGenreMenu&) const = default;
        };
        struct WaitForMenu {
            MenuKind kind;
            double timeout; // seconds
            bool operator==(const WaitForMenu&) const = default;
        };
        struct SelectMenuItem {
            std::string path;
            bool operator==(const SelectMenuItem&) const = default;
        };
        struct SelectMenuBarItem {
            std::string path;
            bool operator==(const SelectMenuBarItem&) const = default;
        };
        struct PressControl {
            std::string control;
            std::string window;
            bool operator==(const PressControl&) const = default;
        };
        struct DragSlider {
            std::string control;
            double value;
            std::string window;
            bool operator==(const DragSlider&) const = default;
        };
        struct LoadSkin {
            std::string path;
            bool expectRejection = false;
            bool operator==(const LoadSkin&) const = default;
        };
        struct DumpMenus {
            std::optional<std::string> label;
            bool operator==(const DumpMenus&) const = default;
        };
        struct SaveEQF {
            std::string path;
            bool operator==(const SaveEQF&) const = default;
        };
        struct LoadEQF {
            std::string path;
            bool operator==(const LoadEQF&) const = default;
        };
        struct OpenStreamURL {
            std::string url;
            bool operator==(const OpenStreamURL&) const = default;
        };
        struct PlayRow {
            std::int64_t row; // never negative
            bool operator==(const PlayRow&) const = default;
        };
        struct CancelMenu {
            bool operator==(const CancelMenu&) const = default;
        };
        struct ShowWindows {
            bool operator==(const ShowWindows&) const = default;
        };

        using Value =
            std::variant<OpenGenreMenu, WaitForMenu, SelectMenuItem, SelectMenuBarItem, PressControl, DragSlider,
                         LoadSkin, DumpMenus, SaveEQF, LoadEQF, OpenStreamURL, PlayRow, CancelMenu, ShowWindows>;
        Value value;

        template <typename T>
        requires std::is_constructible_v<Value, T> SkinStep(T v)
            : value(std::move(v))
        {
        }

        // The one-line text of the step, e.g. "waitForMenu genre (15.0 s)".
        std::string description() const;

        template <typename T>
        const T* as() const
        {
            return std::get_if<T>(&value);
        }

        bool operator==(const SkinStep&) const = default;
    };

    // One step of the script: Core's own, or a UI step.
    struct Step {
        using Value = std::variant<core::AutomationScript::Step, SkinStep>;
        Value value;

        Step(core::AutomationScript::Step step)
            : value(std::move(step))
        {
        }
        Step(SkinStep step)
            : value(std::move(step))
        {
        }

        // Null when the step is of the other kind.
        const core::AutomationScript::Step* core() const { return std::get_if<core::AutomationScript::Step>(&value); }
        const SkinStep* skin() const { return std::get_if<SkinStep>(&value); }

        // Core's text for a core step, the UI step's text otherwise.
        std::string description() const;

        bool operator==(const Step&) const = default;
    };

    std::optional<std::string> name;
    std::vector<Step> steps;          // never empty after a successful parse
    std::optional<std::string> style; // "modern" or "classic"

    // Each skip cycle waits this long for "playing".
    static constexpr double skipTimeout = 30;

    // The fourteen UI step keys, and the windows a control step may name.
    static const std::set<std::string>& skinKeys();
    static const std::set<std::string>& windows();

    // The script file's bytes; stops at the first error.
    static std::expected<ShellAutomationScript, core::AutomationScriptError> parse(std::string_view bytes);

    // Appends `count` cycles of sleep `dwell`, press next, wait for "playing" (skipTimeout); none
    // when count is 0 or less.
    void appendSkips(int count, double dwell);

    bool operator==(const ShellAutomationScript&) const = default;
};

} // namespace shell
