// The modern window's saved layout, "modern-layout.json": the window frame's left and top edge
// (y-up screen points, including the 40-point transparent margin), the open panels, the floating
// flag and the mini state. A file that cannot be read, is malformed or holds a position beyond
// ±1,000,000 counts as no layout; a save reports its error text. Main thread.
//
//   if (auto layout = ModernLayout::load(path)) open(layout->openPanels(), layout->isMini());
//   (void)ModernLayout{x, top, {"equalizer"}, false, true}.save(path);
#pragma once

#include "ModernUI/Model/ModernPanel.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace modernui {

struct ModernLayout {
    // Files larger than this are refused unread.
    static constexpr std::uint64_t maxFileBytes = 1024 * 1024;
    // "x" and "top" must stay within this in magnitude: the window turns them into whole pixels.
    static constexpr double positionLimit = 1'000'000;

    double x = 0;
    double top = 0;
    // Raw values of the open panels, equalizer first.
    std::vector<std::string> panels;
    bool alwaysOnTop = false;
    std::optional<bool> mini;

    static std::optional<ModernLayout> load(const std::filesystem::path& path);
    // The file's bytes as a layout, or none.
    static std::optional<ModernLayout> decode(std::string_view bytes);
    // Creates the folder, then replaces the file atomically; pretty-printed with sorted keys.
    std::expected<void, std::string> save(const std::filesystem::path& path) const;

    // The panels named in `panels`; unknown names are skipped.
    std::set<ModernPanel> openPanels() const;
    bool isMini() const { return mini.value_or(false); }

    bool operator==(const ModernLayout&) const = default;
};

} // namespace modernui
