/*
 * Turns live menus and the modern genre choices into the same MenuNode tree, and finds actions by
 * a path of titles. Both genreNodes overloads aim at one shape without keys, so that their results
 * can be compared; texts and order here therefore follow what GenreMenuBuilder produces. encode
 * and decode carry the tree through JSON. The functions that read menus or create actions belong
 * on the application's thread.
 */
#include "Shell/Menus/MenuDump.hpp"

#include <QAction>
#include <QMenu>
#include <QString>
#include <QCoreApplication>
#include <QThread>

#include "Shell/Menus/GenreMenuBuilder.hpp"
#include "Shell/Menus/GenreMenuContent.hpp"
#include "Shell/Menus/MenuItem.hpp"

namespace shell {

// Copies the whole tree, then replaces each child by its own keyless copy, so the original stays
// untouched at every depth.
MenuNode MenuNode::withoutKeys() const
{
    MenuNode copy = *this;
    copy.key.reset();
    if (copy.children)
        for (auto& child : *copy.children)
            child = child.withoutKeys();
    return copy;
}

nlohmann::json MenuNode::encode() const
{
    nlohmann::json json = {{"title", title}, {"enabled", enabled}, {"checked", checked}, {"separator", separator}};
    if (key)
        json["key"] = *key;
    if (subtitle)
        json["subtitle"] = *subtitle;
    // An empty submenu is written as an empty list, while an item without a submenu has no
    // "children" at all; decode keeps that difference.
    if (children) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& child : *children)
            list.push_back(child.encode());
        json["children"] = std::move(list);
    }
    return json;
}

// Stops at the first problem and returns its message. Names it does not know are ignored. An error
// inside a child is passed up as it is, without saying which child it came from.
std::expected<MenuNode, std::string> MenuNode::decode(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::unexpected(std::string("menu node is not an object"));
    MenuNode node;
    // The outer expected tells whether reading worked, the inner optional whether the name was
    // there. A JSON null counts as present and fails as not a string.
    const auto text = [&](const char* name, bool required) -> std::expected<std::optional<std::string>, std::string> {
        const auto found = json.find(name);
        if (found == json.end()) {
            if (required)
                return std::unexpected(std::string("missing \"") + name + "\"");
            return std::optional<std::string>();
        }
        if (!found->is_string())
            return std::unexpected(std::string("\"") + name + "\" is not a string");
        return std::optional<std::string>(found->get<std::string>());
    };
    const auto flag = [&](const char* name) -> std::expected<bool, std::string> {
        const auto found = json.find(name);
        if (found == json.end())
            return std::unexpected(std::string("missing \"") + name + "\"");
        if (!found->is_boolean())
            return std::unexpected(std::string("\"") + name + "\" is not a Boolean");
        return found->get<bool>();
    };
    auto title = text("title", true);
    if (!title)
        return std::unexpected(title.error());
    // The first dereference opens the expected, the second the optional, which is set because the
    // title is required.
    node.title = **title;
    // Each name is paired with a pointer to its field, so the three flags share one check.
    for (auto [name, field] : {std::pair{"enabled", &node.enabled}, std::pair{"checked", &node.checked},
                               std::pair{"separator", &node.separator}}) {
        auto value = flag(name);
        if (!value)
            return std::unexpected(value.error());
        *field = *value;
    }
    auto key = text("key", false);
    if (!key)
        return std::unexpected(key.error());
    node.key = *key;
    auto subtitle = text("subtitle", false);
    if (!subtitle)
        return std::unexpected(subtitle.error());
    node.subtitle = *subtitle;
    if (const auto children = json.find("children"); children != json.end()) {
        if (!children->is_array())
            return std::unexpected(std::string("\"children\" is not a list"));
        std::vector<MenuNode> list;
        for (const auto& child : *children) {
            auto decoded = decode(child);
            if (!decoded)
                return std::unexpected(decoded.error());
            list.push_back(std::move(*decoded));
        }
        node.children = std::move(list);
    }
    return node;
}

namespace MenuDump {

namespace {

// Reduces a title to its comparison form: "  Open… " is trimmed to "Open…", loses the ellipsis and
// becomes "open". The blanks must go first, or a trailing one would hide the ellipsis. A blank in
// front of the ellipsis stays.
QString normalised(const QString& title)
{
    qsizetype begin = 0;
    qsizetype end = title.size();
    const auto blank = [](QChar c) {
        // The Unicode category also covers the no-break space.
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
    };
    while (begin < end && blank(title[begin]))
        ++begin;
    while (end > begin && blank(title[end - 1]))
        --end;
    QString text = title.mid(begin, end - begin);
    if (text.endsWith(QChar(0x2026)))
        text.chop(1);
    if (text.endsWith(QStringLiteral("...")))
        text.chop(3);
    return text.toLower();
}

// Tries the whole menu for an equal title before it accepts a beginning. With "Jazz Fusion" listed
// above "Jazz", the text "jazz" still finds "Jazz", while "jazz f" finds "Jazz Fusion". Among
// several fits the first in menu order wins. Hidden items are not skipped.
QAction* match(const QString& wanted, const QMenu& menu)
{
    const QString key = normalised(wanted);
    const auto actions = menu.actions();
    for (QAction* action : actions)
        if (!action->isSeparator() && normalised(QString::fromStdString(MenuItem::title(*action))) == key)
            return action;
    for (QAction* action : actions)
        if (!action->isSeparator() && normalised(QString::fromStdString(MenuItem::title(*action))).startsWith(key))
            return action;
    return nullptr;
}

std::string_view badge(modernui::ModernPlayerState::SourceTag source)
{
    return modernui::toString(source);
}

// The note takes the subtitle's place, as a disabled row's reason does in the real menu; key and
// children stay absent.
MenuNode choiceNode(const modernui::GenreChoices::Item& item, std::string title)
{
    return MenuNode{std::move(title), item.isEnabled, item.isCurrent, false, std::nullopt, item.note, std::nullopt};
}

} // namespace

MenuNode node(const QAction& item, std::optional<int> tag)
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    MenuNode result;
    result.separator = item.isSeparator();
    result.title = result.separator ? std::string("-") : MenuItem::title(item);
    result.enabled = item.isEnabled();
    // Both are tested so that a checked state kept by a non-checkable action is not reported.
    result.checked = item.isCheckable() && item.isChecked();
    result.key = key(item);
    result.subtitle = MenuItem::subtitle(item);
    // The list is set even when the filters leave nothing, so an item with an empty submenu
    // differs from one without a submenu.
    if (const QMenu* submenu = item.menu<QMenu*>()) {
        std::vector<MenuNode> children;
        for (const QAction* child : submenu->actions()) {
            if (!child->isVisible())
                continue;
            // The filter is handed down through all levels. An untagged action reads as tag 0, so
            // it drops out when the filter is itemTag.
            if (tag && MenuItem::tag(*child) != *tag)
                continue;
            children.push_back(node(*child, tag));
        }
        result.children = std::move(children);
    }
    return result;
}

std::vector<MenuNode> genreNodes(const QMenu& menu)
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    std::vector<MenuNode> result;
    for (const QAction* action : menu.actions()) {
        if (!action->isVisible() || MenuItem::tag(*action) != GenreMenuBuilder::itemTag)
            continue;
        // The tag is passed on so that foreign actions inside submenus are left out too. Keys go
        // because the popover version has none.
        result.push_back(node(*action, GenreMenuBuilder::itemTag).withoutKeys());
    }
    return result;
}

std::vector<MenuNode> genreNodes(const modernui::GenreChoices& choices)
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    std::vector<MenuNode> result;
    for (const auto& item : choices.genres)
        result.push_back(choiceNode(item, item.title));
    // Without genres there is nothing to divide, so no separator is made.
    if (!choices.genres.empty()) {
        // A temporary action goes through node(), which gives the same record as a separator in a
        // real menu.
        QAction separator;
        separator.setSeparator(true);
        result.push_back(node(separator));
    }
    result.push_back(choiceNode(choices.favourites, std::string(GenreMenuContent::favouritesTitle)));
    result.push_back(choiceNode(choices.surprise, choices.surprise.title));
    // The children start as an empty list, not as absent, which the dereferences in the loop below
    // rely on.
    MenuNode recent{std::string(GenreMenuContent::recentTitle),
                    true,
                    false,
                    false,
                    std::nullopt,
                    std::nullopt,
                    std::vector<MenuNode>{}};
    for (const auto& item : choices.recent) {
        const auto* kind = std::get_if<modernui::GenreChoices::Item::Recent>(&item.kind);
        // An entry with a known source gets the same title pattern as the builder's recent items
        // and counts as enabled. Any other entry keeps its own title, enabled state and note.
        if (kind != nullptr && kind->source) {
            recent.children->push_back(MenuNode{item.title + "  [" + std::string(badge(*kind->source)) + "]", true,
                                                false, false, std::nullopt, std::nullopt, std::nullopt});
        } else {
            recent.children->push_back(choiceNode(item, item.title));
        }
    }
    result.push_back(std::move(recent));
    return result;
}

// Reads the stored key equivalent, not the Qt shortcut, so a key that Qt could not map is still
// reported. The letter keeps its stored case: "f" with command gives "⌘f".
std::optional<std::string> key(const QAction& item)
{
    const QString equivalent = MenuItem::keyEquivalent(item);
    if (equivalent.isEmpty())
        return std::nullopt;
    const std::uint8_t mask = MenuItem::keyModifiers(item);
    std::string text;
    if (mask & MenuItem::control)
        text += "\u2303";
    if (mask & MenuItem::option)
        text += "\u2325";
    if (mask & MenuItem::shift)
        text += "\u21E7";
    if (mask & MenuItem::command)
        text += "\u2318";
    const auto codePoints = equivalent.toUcs4();
    // Special keys are single code points; a longer text is appended unchanged.
    if (codePoints.size() == 1) {
        switch (codePoints.front()) {
        case MenuItem::backspaceKey:
            return text + "\u232B";
        case MenuItem::deleteKey:
            return text + "\u2326";
        case MenuItem::upArrowKey:
            return text + "\u2191";
        case MenuItem::downArrowKey:
            return text + "\u2193";
        default:
            break;
        }
    }
    return text + equivalent.toStdString();
}

// Walks one submenu per part: "Genres/Jazz" matches "Genres" in the given menu and then "Jazz" in
// its submenu. Empty parts are dropped, so "/Genres//Jazz/" means the same. The last part may name
// an item with or without a submenu.
QAction* find(std::string_view path, const QMenu& menu)
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    const QStringList parts =
        QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return nullptr;
    const QMenu* current = &menu;
    QAction* found = nullptr;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (current == nullptr)
            return nullptr;
        found = match(parts[i], *current);
        if (found == nullptr)
            return nullptr;
        current = found->menu<QMenu*>();
        // Parts remain but the item found opens no submenu, so the path cannot be followed.
        if (current == nullptr && i + 1 < parts.size())
            return nullptr;
    }
    return found;
}

} // namespace MenuDump
} // namespace shell
