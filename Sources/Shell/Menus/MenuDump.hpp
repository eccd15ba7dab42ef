// Menus as data for automation: a tree record of a menu item, the genre part of a menu, the modern
// genre popover in the same shape, key equivalents with modifier glyphs, and finding an item by a
// "/"-separated path of titles.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ModernUI/Model/GenreChoices.hpp"

class QAction;
class QMenu;

namespace shell {

struct MenuNode {
    std::string title; // "-" for a separator
    bool enabled = true;
    bool checked = false;
    bool separator = false;
    std::optional<std::string> key;
    std::optional<std::string> subtitle;
    std::optional<std::vector<MenuNode>> children; // absent without a submenu

    // The same tree with every key removed.
    MenuNode withoutKeys() const;

    // Keys named as the fields; key, subtitle and children only when present.
    nlohmann::json encode() const;
    // title, enabled, checked and separator are required; the message names what is wrong.
    static std::expected<MenuNode, std::string> decode(const nlohmann::json& json);

    bool operator==(const MenuNode&) const = default;
};

namespace MenuDump {

// One item and its submenu; the tag filter applies to the children only.
MenuNode node(const QAction& item, std::optional<int> tag = std::nullopt);
// The items the genre-menu builder made, without key equivalents.
std::vector<MenuNode> genreNodes(const QMenu& menu);
// The modern genre popover in the genre menu's shape.
std::vector<MenuNode> genreNodes(const modernui::GenreChoices& choices);
// "⌃⌥⇧⌘" as set, then the key ("⌫", "⌦", "↑", "↓" for the special keys); nothing without a key.
std::optional<std::string> key(const QAction& item);
// The item at a path of titles, compared without case, outer blanks and a final ellipsis.
QAction* find(std::string_view path, const QMenu& menu);

} // namespace MenuDump
} // namespace shell
