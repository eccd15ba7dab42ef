/*
 * Checks how Qt menus and the genre choices of the modern popover are turned into MenuNode trees,
 * and how those trees are written as JSON, read back and searched. Each test builds its own menu
 * or choices in memory and never pops a menu up. Both sources end in the same node type, so
 * expectations are whole nodes or exact JSON text. A QMenu is a widget, so a QApplication must
 * exist before these tests run.
 */
#include <gtest/gtest.h>

#include <memory>

#include <QAction>
#include <QMenu>

#include "Core/Json.hpp"
#include "Shell/Menus/GenreMenuBuilder.hpp"
#include "Shell/Menus/MenuDump.hpp"
#include "Shell/Menus/MenuItem.hpp"

using namespace shell;
using modernui::GenreChoices;
using Tag = modernui::ModernPlayerState::SourceTag;

namespace {

// The menu is made the action's parent because addAction does not take ownership. A tag of 0 marks
// an item that is not a genre item, which the genre filter relies on.
QAction* add(QMenu& menu, const std::string& title, int tag = 0)
{
    auto* action = new QAction(&menu);
    MenuItem::setTitle(*action, title);
    MenuItem::setTag(*action, tag);
    menu.addAction(action);
    return action;
}

// addMenu does not take ownership either, so the parent passed to the constructor is what deletes
// the submenu. To tag or dump the submenu as a row of its parent, go through its menuAction().
QMenu* submenu(QMenu& menu, const std::string& title)
{
    auto* sub = new QMenu(QString::fromStdString(title), &menu);
    menu.addMenu(sub);
    return sub;
}

// The result of write is dereferenced unchecked, so the node must be one that can be written. Keys
// come out in alphabetical order, which the literal strings in the tests depend on.
std::string nodeJSON(const MenuNode& node)
{
    return *core::Json::write(node.encode());
}

// Turns a null result into text, so a failed lookup can be compared with and printed like any
// title.
std::string titleOf(const QAction* action)
{
    return action ? MenuItem::title(*action) : "<none>";
}

// The id "tag" and the help text "help" are the same for every item, and neither shows up in the
// expected nodes.
GenreChoices::Item item(GenreChoices::Item::Kind kind, std::string title, bool enabled = true, bool current = false,
                        std::optional<std::string> note = std::nullopt)
{
    return GenreChoices::Item{std::move(kind), "tag", std::move(title), enabled, current, std::move(note), "help"};
}

} // namespace

TEST(MenuDump, NodesAndTheirJSON)
{
    QMenu menu;
    QAction* separator = menu.addSeparator();
    // A separator is given the title "-", and its absent key, subtitle and children are left out
    // of the JSON rather than written as null.
    EXPECT_EQ(nodeJSON(MenuDump::node(*separator)), R"({"checked":false,"enabled":true,"separator":true,"title":"-"})");

    QAction* plain = add(menu, "Plain");
    plain->setEnabled(false);
    EXPECT_EQ(nodeJSON(MenuDump::node(*plain)),
              R"({"checked":false,"enabled":false,"separator":false,"title":"Plain"})");

    QMenu* empty = submenu(menu, "Empty");
    // A submenu with no items has an empty list of children, written as [], while a plain item has
    // no list at all and gets no "children" field. The two must stay distinct through encoding and
    // decoding.
    const MenuNode emptyNode = MenuDump::node(*empty->menuAction());
    ASSERT_TRUE(emptyNode.children);
    EXPECT_TRUE(emptyNode.children->empty());
    EXPECT_EQ(nodeJSON(emptyNode),
              R"({"checked":false,"children":[],"enabled":true,"separator":false,"title":"Empty"})");

    QAction* full = add(menu, "Full");
    MenuItem::setChecked(*full, true);
    MenuItem::setSubtitle(*full, std::string("under"));
    MenuItem::setKeyEquivalent(*full, QStringLiteral("k"), MenuItem::command | MenuItem::shift);
    const MenuNode fullNode = MenuDump::node(*full);
    EXPECT_EQ(nodeJSON(fullNode),
              R"({"checked":true,"enabled":true,"key":"⇧⌘k","separator":false,"subtitle":"under","title":"Full"})");

    // Round trip, and what decoding refuses.
    for (const MenuNode& node : {MenuDump::node(*separator), emptyNode, fullNode})
        EXPECT_EQ(MenuNode::decode(node.encode()), node);
    // All of these are well-formed JSON, so the parser accepts them and the refusal comes from
    // decode. In turn: title missing, enabled missing, enabled not a boolean, children not an
    // array, a malformed child that fails its parent too, a key that is not a string, and a top
    // level that is not an object.
    const char* refused[] = {
        R"({"enabled":true,"checked":false,"separator":false})",
        R"({"title":"x","checked":false,"separator":false})",
        R"({"title":"x","enabled":"yes","checked":false,"separator":false})",
        R"({"title":"x","enabled":true,"checked":false,"separator":false,"children":{}})",
        R"({"title":"x","enabled":true,"checked":false,"separator":false,"children":[{"title":1}]})",
        R"({"title":"x","enabled":true,"checked":false,"separator":false,"key":3})",
        R"([])",
    };
    for (const char* text : refused)
        EXPECT_FALSE(MenuNode::decode(nlohmann::json::parse(text))) << text;
}

TEST(MenuDump, KeysRenderWithGlyphs)
{
    // One key and modifier mask, with the text the dump shows for it and the shortcut Qt really
    // binds.
    struct Case {
        QString key;
        std::uint8_t mask;
        std::optional<std::string> expected;
        QKeySequence bound;
    };
    using namespace MenuItem;
    // Modifier glyphs come out as control, option, shift, command, whatever the key. Control binds
    // as Qt::META and command as Qt::CTRL. The text follows the key and mask as given, not the
    // bound shortcut: "R" with command shows as ⌘R with no shift glyph, yet binds Ctrl+Shift+R,
    // while "r" binds Ctrl+R. An empty key gives neither text nor shortcut, even with modifiers
    // set.
    const Case cases[] = {
        {"k", control | option | shift | command, "\u2303\u2325\u21E7\u2318k",
         QKeySequence(Qt::META | Qt::ALT | Qt::SHIFT | Qt::CTRL | Qt::Key_K)},
        {QString(QChar(0xF701)), command, "\u2318\u2193", QKeySequence(Qt::CTRL | Qt::Key_Down)},
        {QString(QChar(0xF700)), command, "\u2318\u2191", QKeySequence(Qt::CTRL | Qt::Key_Up)},
        {QString(QChar(0x0008)), command, "\u2318\u232B", QKeySequence(Qt::CTRL | Qt::Key_Backspace)},
        {QString(QChar(0x007F)), 0, "\u2326", QKeySequence(Qt::Key_Delete)},
        {"x", 0, "x", QKeySequence(Qt::Key_X)},
        {"r", command, "\u2318r", QKeySequence(Qt::CTRL | Qt::Key_R)},
        {"R", command, "\u2318R", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)},
        {"1", command, "\u23181", QKeySequence(Qt::CTRL | Qt::Key_1)},
        {",", command, "\u2318,", QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {"", command | shift, std::nullopt, QKeySequence()},
    };
    for (const auto& c : cases) {
        QAction action;
        setKeyEquivalent(action, c.key, c.mask);
        EXPECT_EQ(MenuDump::key(action), c.expected) << c.key.toStdString();
        EXPECT_EQ(action.shortcut(), c.bound) << c.key.toStdString();
    }
    QAction none;
    EXPECT_EQ(MenuDump::key(none), std::nullopt);
}

TEST(MenuDump, WithoutKeysAtEveryLevel)
{
    // The fields run title, enabled, checked, separator, key, subtitle, children. Keys are set on
    // three nested levels so that stripping only the top one would fail.
    MenuNode leaf{"leaf", true, false, false, "\u2318l", "sub", std::nullopt};
    MenuNode inner{"inner", true, false, false, "\u2318i", std::nullopt, std::vector<MenuNode>{leaf}};
    MenuNode top{"top",
                 false,
                 true,
                 false,
                 "\u2318t",
                 "s",
                 std::vector<MenuNode>{
                     inner, MenuNode{"e", true, false, false, std::nullopt, std::nullopt, std::vector<MenuNode>{}}}};
    const MenuNode stripped = top.withoutKeys();
    EXPECT_EQ(stripped.key, std::nullopt);
    EXPECT_EQ(stripped.subtitle, "s");
    EXPECT_FALSE(stripped.enabled);
    EXPECT_EQ((*stripped.children)[0].key, std::nullopt);
    // Comparing the whole leaf shows that only its key went and its subtitle stayed.
    EXPECT_EQ((*(*stripped.children)[0].children)[0],
              (MenuNode{"leaf", true, false, false, std::nullopt, "sub", std::nullopt}));
    // The empty list must not turn into an absent one when the children are copied.
    EXPECT_TRUE((*stripped.children)[1].children && (*stripped.children)[1].children->empty());
}

TEST(MenuDump, GenrePartLeavesOutOtherAndHiddenItems)
{
    QMenu menu;
    add(menu, "Song Item");
    QAction* genre = add(menu, "House", GenreMenuBuilder::itemTag);
    // The key is set only to be dropped: the expected House node below has none.
    MenuItem::setKeyEquivalent(*genre, QStringLiteral("1"), MenuItem::command);
    add(menu, "Hidden", GenreMenuBuilder::itemTag)->setVisible(false);
    QMenu* recent = submenu(menu, "Recently Played");
    // The submenu's own action needs the tag as well, or the filter would drop it along with
    // everything in it.
    MenuItem::setTag(*recent->menuAction(), GenreMenuBuilder::itemTag);
    add(*recent, "A  [YT]", GenreMenuBuilder::itemTag);
    add(*recent, "Foreign");
    add(*recent, "Hidden too", GenreMenuBuilder::itemTag)->setVisible(false);
    add(menu, "Skins");

    const auto nodes = MenuDump::genreNodes(menu);
    // Of the five top-level items, "Song Item" and "Skins" lack the tag and "Hidden" is invisible,
    // which leaves House and Recently Played. The same test applies one level down, where only "A
    // [YT]" survives.
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0], (MenuNode{"House", true, false, false, std::nullopt, std::nullopt, std::nullopt}));
    ASSERT_TRUE(nodes[1].children);
    ASSERT_EQ(nodes[1].children->size(), 1u);
    EXPECT_EQ((*nodes[1].children)[0].title, "A  [YT]");

    // The filter never applies to the item passed in.
    const MenuNode unfiltered = MenuDump::node(*recent->menuAction());
    // Without a tag "Foreign" is kept, so there are two children; "Hidden too" stays out because
    // invisible items are skipped even when nothing is filtered by tag.
    EXPECT_EQ(unfiltered.children->size(), 2u);
    const MenuNode filtered = MenuDump::node(*menu.actions()[0], GenreMenuBuilder::itemTag);
    EXPECT_EQ(filtered.title, "Song Item");
}

TEST(MenuDump, ModernPopover)
{
    GenreChoices choices;
    choices.favourites = item(GenreChoices::Item::Favourites{}, "Favourites (3)", false, true, "None yet");
    choices.surprise = item(GenreChoices::Item::Surprise{}, "Surprise Me", true, false, std::nullopt);
    // With no genres there is no leading separator, and Recently Played is still present with an
    // empty list.
    auto bare = MenuDump::genreNodes(choices);
    ASSERT_EQ(bare.size(), 3u);
    // The count in "Favourites (3)" does not reach the node, and a star is put in front. Current
    // becomes checked and the note becomes the subtitle.
    EXPECT_EQ(bare[0], (MenuNode{"\u2605 Favourites", false, true, false, std::nullopt, "None yet", std::nullopt}));
    EXPECT_EQ(bare[1].title, "Surprise Me");
    EXPECT_EQ(bare[2],
              (MenuNode{"Recently Played", true, false, false, std::nullopt, std::nullopt, std::vector<MenuNode>{}}));

    choices.genres = {item(GenreChoices::Item::Genre{"house"}, "House", true, true),
                      item(GenreChoices::Item::Genre{"jazz"}, "Jazz", false, false, "No streams yet")};
    choices.recent = {item(GenreChoices::Item::Recent{Tag::radio}, "FIP", false, true, "note"),
                      item(GenreChoices::Item::Recent{Tag::mixcloud}, "Mix"),
                      item(GenreChoices::Item::Recent{std::nullopt}, "Nothing played yet", false, false, "n")};
    const auto nodes = MenuDump::genreNodes(choices);
    // Two genres, a separator, then Favourites, Surprise Me and Recently Played make six, so the
    // recent list sits at index 5.
    ASSERT_EQ(nodes.size(), 6u);
    EXPECT_EQ(nodes[0], (MenuNode{"House", true, true, false, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(nodes[1], (MenuNode{"Jazz", false, false, false, std::nullopt, "No streams yet", std::nullopt}));
    EXPECT_EQ(nodes[2], (MenuNode{"-", true, false, true, std::nullopt, std::nullopt, std::nullopt}));
    const auto& recent = *nodes[5].children;
    ASSERT_EQ(recent.size(), 3u);
    // A recent item with a source gets a suffix for it, [FM] for radio and [MC] for mixcloud. Its
    // enabled, current and note values are ignored: FIP goes in disabled, current and with a note,
    // and comes out enabled, unchecked and without a subtitle. The item with no source keeps its
    // disabled state and note.
    EXPECT_EQ(recent[0], (MenuNode{"FIP  [FM]", true, false, false, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(recent[1].title, "Mix  [MC]");
    EXPECT_EQ(recent[2], (MenuNode{"Nothing played yet", false, false, false, std::nullopt, "n", std::nullopt}));
}

TEST(MenuDump, FindByTitlePath)
{
    QMenu bar;
    QMenu* file = submenu(bar, "File");
    // "Close Window" stands before "Close" so that an exact match and the first prefix match give
    // different answers.
    add(*file, "Open Stream URL\u2026");
    add(*file, "Open Skin...");
    add(*file, "Close Window");
    add(*file, "Close");
    add(*file, "Spaced \u2026");
    file->addSeparator();
    QMenu* controls = submenu(bar, "Controls");
    add(*controls, "Play");
    add(*controls, "Never Play This");
    add(*controls, "  Hidden Match  ")->setVisible(false);

    struct Case {
        const char* path;
        const char* expected;
    };
    // Case, outer blanks and a trailing ellipsis, as one character or three dots, do not count in
    // a match. Empty parts between slashes are skipped, so "///" has nothing to look for and finds
    // nothing, whereas a part made of blanks still counts as a step. A path may end on a submenu,
    // in which case its own action is returned.
    const Case cases[] = {
        {"File/open stream url", "Open Stream URL\u2026"},
        {"file/OPEN SKIN", "Open Skin..."},
        {"  File  /Close", "Close"},      // exact beats an earlier prefix match
        {"File/Clos", "Close Window"},    // prefix: first in menu order
        {"File/Spaced", "Spaced \u2026"}, // the blank before the ellipsis stays: prefix only
        {"File/Spaced ", "Spaced \u2026"},
        {"//Controls//Never//", "Never Play This"},
        {"Controls/hidden match", "  Hidden Match  "}, // hidden items can still be found
        {"File", "File"},
        {"Controls/ ", "Play"},            // blanks only: matches the first item by prefix
        {"Controls/Play/Deeper", nullptr}, // Play has no submenu
        {"Nope", nullptr},
        {"File/Nope", nullptr},
        {"", nullptr},
        {"///", nullptr},
    };
    for (const auto& c : cases) {
        QAction* found = MenuDump::find(c.path, bar);
        EXPECT_EQ(titleOf(found), c.expected ? c.expected : "<none>") << c.path;
    }
}
