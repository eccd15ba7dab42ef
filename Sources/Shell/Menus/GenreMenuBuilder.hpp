// Turns genre-menu content into menu actions, the same for every menu that offers genres: the
// menu bar, the status item, the Dock menu, the front ends' pickers and the plain window.
// Every action it makes carries the tag itemTag and its choice as the tag text in its data.
#pragma once

#include <functional>
#include <vector>

#include "Playback/GenreMenuModel.hpp"
#include "Shell/Menus/GenreMenuContent.hpp"

class QAction;
class QObject;

namespace shell::GenreMenuBuilder {

inline constexpr int itemTag = 24090;

// Where a chosen item goes. `receiver` scopes the connection (it ends when the receiver goes);
// `action` gets the triggered action, from which GenreMenuChoice::fromAction reads the choice.
struct Target {
    QObject* receiver = nullptr;
    std::function<void(QAction& sender)> action;
};

// One action per row, in row order, each a child of `parent`. With `shortcuts` rows keep their
// key equivalents (with Command); with `checks` checked rows show a check mark. A row's subtitle
// is its tool tip, and a QMenu parent is set to show tool tips, so a grey row says why on hover.
std::vector<QAction*> items(const std::vector<playback::GenreMenuItem>& rows, QObject* parent, const Target& target,
                            bool shortcuts, bool checks);

// The whole genre menu: the rows, "★ Favourites" before Surprise Me, and "Recently Played" with
// its submenu (owned by its action) at the end.
std::vector<QAction*> items(const GenreMenuContent& content, QObject* parent, const Target& target, bool shortcuts);

// Brings `made`, what items(old, …) made, to what items(fresh, …) would make, in place: the same
// actions with fresh titles, enabled states, check marks and subtitles, and a fresh "Recently
// Played" list. Only when both have the same rows in the same order with the same key
// equivalents; false, with nothing changed, otherwise (the caller builds the menu again). A large
// catalogue's menu holds thousands of rows, and a refresh changes a few of them.
bool update(const std::vector<QAction*>& made, const GenreMenuContent& old, const GenreMenuContent& fresh,
            const Target& target);

} // namespace shell::GenreMenuBuilder
