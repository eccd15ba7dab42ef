// The saved arrangement of the three skinned windows, "layout.json": the scale, the floating
// flag and, per window, its left and top edge (y-up screen points) and whether it is open and
// shaded. A file that cannot be read, is malformed, newer or out of range counts as no layout;
// a save reports its error text. Main thread.
//
//   if (auto layout = WindowLayout::load(path)) use(layout->entry(SkinWindowRole::main));
//   if (auto saved = layout.save(path); !saved) keep(saved.error());
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "SkinUI/SkinWindowRole.hpp"

namespace skinui {

struct WindowLayout {
    struct Entry {
        double x = 0;
        double top = 0;
        bool open = false;
        bool shaded = false;

        bool operator==(const Entry&) const = default;
    };

    static constexpr std::int64_t currentVersion = 1;
    // Files larger than this are refused unread.
    static constexpr std::uint64_t maxFileBytes = 1024 * 1024;
    // Positions must stay below this in magnitude.
    static constexpr double positionLimit = 1'000'000;

    std::int64_t version = currentVersion;
    double scale = 1;
    bool alwaysOnTop = false;
    // Keyed by the role's raw value; other keys read from a file are kept but never used.
    std::map<std::string, Entry> windows;

    WindowLayout() = default;
    WindowLayout(std::int64_t version, double scale, bool alwaysOnTop, std::map<std::string, Entry> windows);
    // The current version, each entry under its role's raw value.
    WindowLayout(double scale, bool alwaysOnTop, const std::map<SkinWindowRole, Entry>& windows);

    std::optional<Entry> entry(SkinWindowRole role) const;

    static std::optional<WindowLayout> load(const std::filesystem::path& path);
    // Creates the folder, then replaces the file atomically.
    std::expected<void, std::string> save(const std::filesystem::path& path) const;

    bool operator==(const WindowLayout&) const = default;
};

} // namespace skinui
