/*
 * Builds tagged actions from genre-menu content and later refreshes them in place. The full
 * builder takes the list of the row builder and adds a favourites action and a submenu of recent
 * streams; update finds its actions by position in that layout, so the two must change together.
 * The actions get a parent but are not added to its menu, which is left to the caller. When one is
 * triggered, the target's callback receives it and can read the choice from its data. Building and
 * updating belong on the application's thread.
 */
#include "Shell/Menus/GenreMenuBuilder.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QCoreApplication>
#include <QThread>

#include "Shell/Menus/MenuItem.hpp"
#include "Shell/FrontEnd/WidgetHelpers.hpp"

namespace shell::GenreMenuBuilder {

namespace {

void assertMainThread()
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
}

void connectTarget(QAction& action, const Target& target)
{
    // An empty std::function would throw when called, so without a callback the item stays
    // unconnected.
    if (!target.action)
        return;
    // The context ends the connection when it is destroyed. Without a receiver the action itself
    // serves, and the QPointer covers a receiver that outlives the action.
    QObject* context = target.receiver != nullptr ? target.receiver : &action;
    QObject::connect(&action, &QAction::triggered, context, [run = target.action, item = QPointer<QAction>(&action)] {
        if (item)
            run(*item);
    });
}

QAction* makeItem(QObject* parent, std::string_view title)
{
    auto* action = new QAction(parent);
    MenuItem::setTitle(*action, title);
    MenuItem::setTag(*action, itemTag);
    return action;
}

// A fresh item's check mark: checkable only while checked, as MenuItem::setChecked leaves a new item.
void setCheckMark(QAction& action, bool on)
{
    if (on) {
        MenuItem::setChecked(action, true);
    } else {
        // Unchecked first, so that no checked state stays stored in an action that may become
        // checkable again.
        action.setChecked(false);
        action.setCheckable(false);
    }
}

// Shared by the builder and update, so each branch must also undo what the other one set earlier.
void showFavourites(QAction& favourites, const GenreMenuContent& content)
{
    favourites.setEnabled(content.favouritesCount > 0);
    setCheckMark(favourites, content.favouritesActive);
    if (content.favouritesCount != 0) {
        // Clearing the subtitle clears the tool tip too, so the help text has to be set after it.
        // The help is then a tool tip only, and MenuItem::subtitle still reports nothing.
        MenuItem::setSubtitle(favourites, std::nullopt);
        favourites.setToolTip(qt(GenreMenuContent::favouritesHelp(content.favouritesCount)));
    } else {
        MenuItem::setSubtitle(favourites, std::string(GenreMenuContent::noFavouritesHint));
    }
}

// Only appends: update empties the submenu before it calls this again.
void fillRecent(QMenu& submenu, const GenreMenuContent& content, const Target& target)
{
    for (const auto& row : content.recent) {
        auto* item = makeItem(&submenu, row.title + "  [" + row.tag + "]");
        connectTarget(*item, target);
        MenuItem::setKeyEquivalent(*item, QString(), 0);
        MenuItem::setRepresented(*item, GenreMenuChoice::stream(row.id).tag());
        submenu.addAction(item);
    }
    if (content.recent.empty()) {
        // The placeholder gets no data and no connection, so GenreMenuChoice::fromAction finds no
        // choice in it. It still carries itemTag and so appears in tag-filtered dumps.
        auto* nothing = makeItem(&submenu, GenreMenuContent::nothingPlayedTitle);
        nothing->setEnabled(false);
        submenu.addAction(nothing);
    }
}

} // namespace

std::vector<QAction*> items(const std::vector<playback::GenreMenuItem>& rows, QObject* parent, const Target& target,
                            bool shortcuts, bool checks)
{
    assertMainThread();
    // A disabled row says why in its subtitle, which a menu shows as the row's tool tip; QMenu
    // keeps tool tips hidden unless asked.
    if (auto* menu = qobject_cast<QMenu*>(parent))
        menu->setToolTipsVisible(true);
    std::vector<QAction*> result;
    result.reserve(rows.size());
    for (const auto& row : rows) {
        if (row.isSeparator()) {
            // Separators carry itemTag as well, which keeps them in listings filtered by tag.
            auto* separator = makeItem(parent, {});
            separator->setSeparator(true);
            result.push_back(separator);
            continue;
        }
        auto* action = makeItem(parent, row.title);
        connectTarget(*action, target);
        if (shortcuts && row.keyEquivalent && !row.keyEquivalent->empty())
            MenuItem::setKeyEquivalent(*action, qt(*row.keyEquivalent), MenuItem::command);
        else
            MenuItem::setKeyEquivalent(*action, QString(), 0);
        // A row that is neither a separator nor a genre is taken as the surprise row.
        const auto genre = row.genre();
        MenuItem::setRepresented(*action, genre ? genre->rawValue() : GenreMenuChoice::surprise().tag());
        action->setEnabled(row.isEnabled);
        // On a new action a false value leaves it non-checkable, so a plain row shows no empty
        // check box.
        MenuItem::setChecked(*action, checks && row.isChecked);
        MenuItem::setSubtitle(*action, row.subtitle);
        if (row.isSurpriseMe())
            action->setIcon(QIcon::fromTheme(QStringLiteral("media-playlist-shuffle")));
        result.push_back(action);
    }
    return result;
}

std::vector<QAction*> items(const GenreMenuContent& content, QObject* parent, const Target& target, bool shortcuts)
{
    assertMainThread();
    std::vector<QAction*> result = items(content.rows, parent, target, shortcuts, true);

    auto* favourites = makeItem(parent, GenreMenuContent::favouritesTitle);
    connectTarget(*favourites, target);
    MenuItem::setKeyEquivalent(*favourites, QString(), 0);
    MenuItem::setRepresented(*favourites, GenreMenuChoice::favourites().tag());
    showFavourites(*favourites, content);
    // Finds the place by the data set above; separators have none and are passed over. For two
    // genres, a separator and the surprise row, favourites goes in at index 3 and the surprise
    // action moves to 4. Without a surprise row it goes to the end.
    auto surprise = std::find_if(result.begin(), result.end(), [](const QAction* action) {
        const auto choice = GenreMenuChoice::fromAction(action);
        return choice && choice->isSurprise();
    });
    result.insert(surprise, favourites);

    auto* recent = makeItem(parent, GenreMenuContent::recentTitle);
    MenuItem::setKeyEquivalent(*recent, QString(), 0);
    // A QMenu cannot be the child of an action; it goes when its action goes.
    auto* submenu = new QMenu(qt(GenreMenuContent::recentTitle));
    // The QPointer turns null if the menu is destroyed before its action, and deleting null does
    // nothing.
    QObject::connect(recent, &QObject::destroyed, [menu = QPointer<QMenu>(submenu)] { delete menu.data(); });
    recent->setMenu(submenu);
    fillRecent(*submenu, content, target);
    result.push_back(recent);
    return result;
}

// Checks everything first and changes actions only afterwards, so a false result leaves the menu
// as it was. The caller must pass the content that the actions currently show as old, because only
// differences from it are applied.
bool update(const std::vector<QAction*>& made, const GenreMenuContent& old, const GenreMenuContent& fresh,
            const Target& target)
{
    assertMainThread();
    // What items(old) made: the rows with "★ Favourites" before the Surprise row, then "Recently
    // Played". Anything else is not that menu.
    const auto surprise = std::find_if(old.rows.begin(), old.rows.end(),
                                       [](const playback::GenreMenuItem& row) { return row.isSurpriseMe(); });
    // The two extra actions are favourites and the recent submenu. A size that fits also means
    // that made is not empty when back() is called below.
    if (surprise == old.rows.end() || made.size() != old.rows.size() + 2 || fresh.rows.size() != old.rows.size())
        return false;
    // Represented data and shortcuts are not rewritten below, so the kind and key of each row must
    // be unchanged.
    for (std::size_t i = 0; i < old.rows.size(); ++i) {
        if (fresh.rows[i].kind != old.rows[i].kind || fresh.rows[i].keyEquivalent != old.rows[i].keyEquivalent)
            return false;
    }
    const auto favouritesAt = static_cast<std::size_t>(surprise - old.rows.begin());
    QMenu* recent = made.back()->menu<QMenu*>();
    if (!recent)
        return false;

    for (std::size_t i = 0; i < fresh.rows.size(); ++i) {
        const auto& row = fresh.rows[i];
        if (row.isSeparator() || row == old.rows[i])
            continue;
        // Actions from the surprise row onwards sit one place later because favourites comes
        // before them. With the surprise row at 3, row 2 is made[2] and row 3 is made[4].
        QAction& action = *made[i < favouritesAt ? i : i + 1];
        MenuItem::setTitle(action, row.title);
        action.setEnabled(row.isEnabled);
        // MenuItem::setChecked would leave an unchecked row checkable, unlike a newly built one.
        setCheckMark(action, row.isChecked);
        MenuItem::setSubtitle(action, row.subtitle);
    }
    if (fresh.favouritesCount != old.favouritesCount || fresh.favouritesActive != old.favouritesActive)
        showFavourites(*made[favouritesAt], fresh);
    if (fresh.recent != old.recent) {
        // actions() returns a list of its own, so removing from the menu does not disturb the
        // loop.
        const auto items = recent->actions();
        for (QAction* item : items) {
            recent->removeAction(item);
            // Deletion waits for the event loop, so an item whose triggered signal led here still
            // exists when its handler returns.
            item->deleteLater();
        }
        fillRecent(*recent, fresh, target);
    }
    return true;
}

} // namespace shell::GenreMenuBuilder
