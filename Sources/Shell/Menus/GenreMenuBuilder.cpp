#include "Shell/Menus/GenreMenuBuilder.hpp"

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
    if (!target.action)
        return;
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
        const auto genre = row.genre();
        MenuItem::setRepresented(*action, genre ? genre->rawValue() : GenreMenuChoice::surprise().tag());
        action->setEnabled(row.isEnabled);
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
    favourites->setEnabled(content.favouritesCount > 0);
    MenuItem::setChecked(*favourites, content.favouritesActive);
    if (content.favouritesCount != 0) {
        favourites->setToolTip(qt(GenreMenuContent::favouritesHelp(content.favouritesCount)));
    } else {
        MenuItem::setSubtitle(*favourites, std::string(GenreMenuContent::noFavouritesHint));
    }
    auto surprise = std::find_if(result.begin(), result.end(), [](const QAction* action) {
        const auto choice = GenreMenuChoice::fromAction(action);
        return choice && choice->isSurprise();
    });
    result.insert(surprise, favourites);

    auto* recent = makeItem(parent, GenreMenuContent::recentTitle);
    MenuItem::setKeyEquivalent(*recent, QString(), 0);
    // A QMenu cannot be the child of an action; it goes when its action goes.
    auto* submenu = new QMenu(qt(GenreMenuContent::recentTitle));
    QObject::connect(recent, &QObject::destroyed, [menu = QPointer<QMenu>(submenu)] { delete menu.data(); });
    recent->setMenu(submenu);
    for (const auto& row : content.recent) {
        auto* item = makeItem(submenu, row.title + "  [" + row.tag + "]");
        connectTarget(*item, target);
        MenuItem::setKeyEquivalent(*item, QString(), 0);
        MenuItem::setRepresented(*item, GenreMenuChoice::stream(row.id).tag());
        submenu->addAction(item);
    }
    if (content.recent.empty()) {
        auto* nothing = makeItem(submenu, GenreMenuContent::nothingPlayedTitle);
        nothing->setEnabled(false);
        submenu->addAction(nothing);
    }
    result.push_back(recent);
    return result;
}

} // namespace shell::GenreMenuBuilder
