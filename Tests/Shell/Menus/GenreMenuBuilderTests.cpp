/*
 * Checks how stream menu items are built, read back and updated in place, against real QAction and
 * QMenu objects. Genre lists pass through the menu model to become rows, rows plus favourites and
 * history make up a content value, and the builder turns that content into actions whose data
 * holds a text tag. Triggering an action parses the tag back into a choice, which the Built
 * fixture records. The last tests compare an in-place update with a fresh build through a text
 * dump of the whole menu. An update needs the actions and the content they were built from, and it
 * refuses when the shape of the menu differs.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>

#include "Catalog/StreamRef.hpp"
#include "ControllerTestSupport.hpp"
#include "Picker/Ineligibility.hpp"
#include "Shell/Menus/GenreMenuBuilder.hpp"
#include "Shell/Menus/GenreMenuChoice.hpp"
#include "Shell/Menus/GenreMenuContent.hpp"
#include "Shell/Menus/MenuDump.hpp"
#include "Shell/Menus/MenuItem.hpp"

using namespace shell;
using catalog::GenreID;
using catalog::StreamID;
using playback::GenreAvailability;
using playback::GenreMenuItem;

namespace {

// The text must be a valid genre ID, because the result is dereferenced unchecked and an empty
// optional would be undefined behaviour.
GenreID menuGid(const char* text)
{
    return *GenreID::fromRawValue(text);
}

// Has the same precondition as menuGid: only pass text that parses, such as "radio:fip".
StreamID sid(const char* text)
{
    return *StreamID::fromRawValue(text);
}

catalog::Genre genre(const char* id, const char* name)
{
    return catalog::Genre{menuGid(id), name, 0, true, std::nullopt};
}

// Goes through the real model, so the result also holds what the model adds, such as the Surprise
// Me row. Even an empty genre list yields that row. The defaults mean no availability known, no
// current genre and number shortcuts on.
std::vector<GenreMenuItem> rows(const std::vector<catalog::Genre>& genres,
                                const std::map<GenreID, GenreAvailability>& availability = {},
                                std::optional<GenreID> current = std::nullopt, bool shortcuts = true)
{
    return playback::GenreMenuModel::items(genres, availability, current, shortcuts);
}

// Radio becomes a station and takes two further arguments; any other source, live YouTube
// included, becomes a mix. Both carry the single genre "house".
catalog::StreamRef ref(catalog::SourceKind source, const char* id, const char* refText, const char* title,
                       const char* creator)
{
    if (source == catalog::SourceKind::radio)
        return playbacktest::stream(source, id, refText, catalog::StreamKind::station, {"house"}, title, creator,
                                    std::nullopt, "https://radio.quillbox-e2e.net/");
    return playbacktest::stream(source, id, refText, catalog::StreamKind::mix, {"house"}, title, creator);
}

// The actions in a menu that owns them, as the menus hold them.
struct Built {
    // Exists from the start, because the builder needs the menu as a parent before add() can
    // receive the actions.
    std::unique_ptr<QMenu> menu = std::make_unique<QMenu>();
    // Plain pointers that own nothing; they dangle once the menu has destroyed its actions.
    std::vector<QAction*> actions;
    std::vector<std::string> chosen;

    // The callback captures this, so a Built must stay where it is, neither copied nor moved, for
    // as long as its actions can fire.
    GenreMenuBuilder::Target target()
    {
        return {menu.get(), [this](QAction& sender) {
                    const auto choice = GenreMenuChoice::fromAction(&sender);
                    chosen.push_back(choice ? choice->tag() : "<none>");
                }};
    }
    // Appends in the given order to a menu that starts empty, so actions[i] and menu->actions()[i]
    // are the same item. Call it once per Built, as a second call would replace the list but keep
    // the earlier actions in the menu.
    void add(std::vector<QAction*> made)
    {
        actions = std::move(made);
        for (QAction* action : actions)
            menu->addAction(action);
    }
    // Returns the first match, or null when no title matches. Callers dereference the result
    // directly, so a wrong title crashes the test rather than failing it.
    QAction* titled(const std::string& title) const
    {
        for (QAction* action : actions)
            if (MenuItem::title(*action) == title)
                return action;
        return nullptr;
    }
};

std::vector<std::string> titles(const std::vector<MenuNode>& nodes)
{
    std::vector<std::string> result;
    for (const auto& node : nodes)
        result.push_back(node.title);
    return result;
}

} // namespace

TEST(GenreMenuChoice, TagsParseInOrder)
{
    // An empty parsedBack means that the tag must be refused; otherwise parsing and writing the
    // tag again must give the same text.
    struct Case {
        const char* tag;
        std::optional<std::string> parsedBack; // the tag of the parsed choice
    };
    const Case cases[] = {
        {"surprise", "surprise"},
        {"favourites", "favourites"},
        {"stream:yt:dQw4w9WgXcQ", "stream:yt:dQw4w9WgXcQ"},
        {"stream:radio:fip", "stream:radio:fip"},
        {"deep-house", "deep-house"},
        {"stream:", std::nullopt},
        {"stream:not a stream", std::nullopt}, // falls back to the genre rule, which refuses the colon
        {"Deep-House", std::nullopt},
        {"", std::nullopt},
        {"Surprise", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto choice = GenreMenuChoice::fromTag(c.tag);
        // Has to be an ASSERT: it guarantees that parsedBack holds a value before the branch below
        // dereferences it.
        ASSERT_EQ(choice.has_value(), c.parsedBack.has_value()) << c.tag;
        if (choice) {
            EXPECT_EQ(choice->tag(), *c.parsedBack) << c.tag;
        }
    }
    // The round trip above can't tell the kinds apart, since a genre's tag is simply its ID. A
    // "surprise" wrongly parsed as a genre would still write "surprise", so the kind is checked
    // here.
    EXPECT_TRUE(GenreMenuChoice::fromTag("surprise")->isSurprise());
    EXPECT_EQ(GenreMenuChoice::fromTag("stream:yt:dQw4w9WgXcQ"), GenreMenuChoice::stream(sid("yt:dQw4w9WgXcQ")));
}

TEST(GenreMenuChoice, ReadsOnlyATextFromTheAction)
{
    // A new action has an invalid QVariant as its data, which must read as no choice, just like a
    // null action.
    QAction action;
    EXPECT_FALSE(GenreMenuChoice::fromAction(&action));
    EXPECT_FALSE(GenreMenuChoice::fromAction(nullptr));
    // QVariant can convert 42 to the text "42", yet a number must still give no choice.
    action.setData(42);
    EXPECT_FALSE(GenreMenuChoice::fromAction(&action));
    action.setData(QStringLiteral("lofi"));
    EXPECT_EQ(GenreMenuChoice::fromAction(&action), GenreMenuChoice::genre(menuGid("lofi")));
    // Being text is not enough: it must also parse as a tag.
    action.setData(QStringLiteral("no such thing!"));
    EXPECT_FALSE(GenreMenuChoice::fromAction(&action));
}

TEST(GenreMenuContent, StreamRowsAndTexts)
{
    using catalog::SourceKind;
    // The row title is the creator, " - " and the stream title, here "DJ" and "Set".
    const auto video =
        GenreMenuContent::streamRow(ref(SourceKind::youtube, "yt:dQw4w9WgXcQ", "dQw4w9WgXcQ", "Set", "DJ"));
    EXPECT_EQ(video, (GenreMenuContent::StreamRow{sid("yt:dQw4w9WgXcQ"), "DJ - Set", "YT"}));
    // An empty stream title keeps the separator, which leaves "Girl - " with a trailing space.
    // Live and ordinary YouTube streams share the tag "YT".
    const auto live =
        GenreMenuContent::streamRow(ref(SourceKind::youtubeLive, "ytl:@lofigirl", "@lofigirl", "", "Girl"));
    EXPECT_EQ(live.title, "Girl - ");
    EXPECT_EQ(live.tag, "YT");
    // For radio the creator alone is the title: "FIP" is expected although the stream's own title
    // is "fip".
    const auto radio = GenreMenuContent::streamRow(
        ref(SourceKind::radio, "radio:fip", "https://radio.quillbox-e2e.net/live", "fip", "FIP"));
    EXPECT_EQ(radio.title, "FIP");
    EXPECT_EQ(radio.tag, "FM");

    // The singular is for exactly 1; 0 takes the plural like 2.
    EXPECT_EQ(GenreMenuContent::favouritesHelp(1), "List your 1 favourite in the playlist");
    EXPECT_EQ(GenreMenuContent::favouritesHelp(0), "List your 0 favourites in the playlist");
    EXPECT_EQ(GenreMenuContent::favouritesHelp(2), "List your 2 favourites in the playlist");

    // Titles are looked up in what the content lists: genres in rows, streams in recent. That is
    // why jazz and the radio stream, valid choices both, have no title here.
    GenreMenuContent content;
    content.rows = rows({genre("house", "House")});
    content.recent = {video};
    EXPECT_EQ(content.title(GenreMenuChoice::genre(menuGid("house"))), "House");
    EXPECT_EQ(content.title(GenreMenuChoice::genre(menuGid("jazz"))), std::nullopt);
    // The menu form adds two spaces and the source tag in brackets to the row title.
    EXPECT_EQ(content.title(GenreMenuChoice::stream(video.id)), "DJ - Set  [YT]");
    EXPECT_EQ(content.title(GenreMenuChoice::stream(radio.id)), std::nullopt);
    EXPECT_EQ(content.title(GenreMenuChoice::favourites()), "\u2605 Favourites");
    EXPECT_EQ(content.title(GenreMenuChoice::surprise()), "Surprise Me");
    // Surprise Me has a title only through its row. The content above got that row from the model,
    // while a default content has no rows.
    EXPECT_EQ(GenreMenuContent{}.title(GenreMenuChoice::surprise()), std::nullopt);
}

TEST(GenreMenuBuilder, NoGenresNoFavouritesNothingPlayed)
{
    GenreMenuContent content;
    // No genres still means one row, Surprise Me, which is why it appears in the titles below.
    content.rows = rows({});
    Built built;
    built.add(GenreMenuBuilder::items(content, built.menu.get(), built.target(), true));

    const auto nodes = MenuDump::genreNodes(*built.menu);
    // Without genres there is no separator at the top either, so Favourites is action 0, Surprise
    // Me action 1 and Recently Played action 2. The indexes below rely on this.
    EXPECT_EQ(titles(nodes), (std::vector<std::string>{"\u2605 Favourites", "Surprise Me", "Recently Played"}));
    for (QAction* action : built.actions)
        EXPECT_EQ(MenuItem::tag(*action), GenreMenuBuilder::itemTag);

    // With a count of 0 and no favourites playing, the item is disabled and explains how to add
    // one, both as subtitle and as tooltip.
    const MenuNode& favourites = nodes[0];
    EXPECT_FALSE(favourites.enabled);
    EXPECT_FALSE(favourites.checked);
    EXPECT_EQ(favourites.subtitle, "Press Ctrl+F while a stream plays to add it");
    EXPECT_EQ(built.actions[0]->toolTip(), QStringLiteral("Press Ctrl+F while a stream plays to add it"));

    EXPECT_FALSE(nodes[1].enabled);
    EXPECT_EQ(nodes[1].subtitle, "Nothing can play right now");

    // The submenu is never left empty: without history it holds one disabled placeholder, which
    // carries the builder's tag like the top-level items. The ASSERTs protect the dereference and
    // the index that follow.
    ASSERT_TRUE(nodes[2].children);
    ASSERT_EQ(nodes[2].children->size(), 1u);
    EXPECT_EQ((*nodes[2].children)[0].title, "Nothing played yet");
    EXPECT_FALSE((*nodes[2].children)[0].enabled);
    const QMenu* recent = built.actions[2]->menu<QMenu*>();
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(MenuItem::tag(*recent->actions().front()), GenreMenuBuilder::itemTag);
}

TEST(GenreMenuBuilder, FullMenuOrderShortcutsAndChoices)
{
    using catalog::SourceKind;
    std::vector<catalog::Genre> genres;
    // Ten genres, one more than the digits 1 to 9 can serve. Their names start with a to j, so
    // sorting by name keeps this order and the indexes below hold.
    const char* ids[] = {"a1", "b2", "c3", "d4", "e5", "f6", "g7", "h8", "i9", "j10"};
    for (const char* id : ids)
        genres.push_back(genre(id, id));
    // Only b2 gets an entry. The genres missing from the map count as available.
    std::map<GenreID, GenreAvailability> availability{{menuGid("b2"), {0, 0, std::nullopt}}};

    GenreMenuContent content;
    content.rows = rows(genres, availability, menuGid("c3"));
    content.favouritesCount = 2;
    content.favouritesActive = true;
    content.recent = {
        GenreMenuContent::streamRow(ref(SourceKind::soundcloud, "sc:artist/track", "artist/track", "T", "A")),
        GenreMenuContent::streamRow(
            ref(SourceKind::radio, "radio:fip", "https://radio.quillbox-e2e.net/live", "", "FIP"))};

    Built built;
    built.add(GenreMenuBuilder::items(content, built.menu.get(), built.target(), true));
    // Checked first because the code below indexes up to 13, the last of these 14 actions.
    ASSERT_EQ(built.actions.size(), 10u + 1 + 1 + 1 + 1); // genres, separator, favourites, surprise, recent

    struct Expect {
        std::size_t index;
        std::string title;
        std::optional<std::string> key;
        bool enabled;
        bool checked;
        std::optional<std::string> tag;
    };
    // Numbers follow position, not availability: b2 is disabled but keeps 2, so c3 still gets 3.
    // The tenth genre has no key, and Surprise Me takes 0. The separator and the Recently Played
    // parent carry no choice, so their tag is empty.
    const Expect expected[] = {
        {0, "a1", "\u23181", true, false, "a1"},
        {1, "b2", "\u23182", false, false, "b2"},
        {2, "c3", "\u23183", true, true, "c3"},
        {8, "i9", "\u23189", true, false, "i9"},
        {9, "j10", std::nullopt, true, false, "j10"},
        {10, "-", std::nullopt, true, false, std::nullopt},
        {11, "\u2605 Favourites", std::nullopt, true, true, "favourites"},
        {12, "Surprise Me", "\u23180", true, false, "surprise"},
        {13, "Recently Played", std::nullopt, true, false, std::nullopt},
    };
    for (const auto& e : expected) {
        const QAction& action = *built.actions[e.index];
        const MenuNode node = MenuDump::node(action);
        EXPECT_EQ(node.title, e.title) << e.index;
        EXPECT_EQ(node.key, e.key) << e.index;
        EXPECT_EQ(node.enabled, e.enabled) << e.index;
        EXPECT_EQ(node.checked, e.checked) << e.index;
        EXPECT_EQ(MenuItem::represented(action), e.tag) << e.index;
        EXPECT_EQ(MenuItem::tag(action), GenreMenuBuilder::itemTag) << e.index;
    }
    EXPECT_TRUE(built.actions[10]->isSeparator());
    EXPECT_EQ(built.actions[1]->toolTip(), QStringLiteral("No streams yet"));
    EXPECT_EQ(MenuItem::subtitle(*built.actions[1]), "No streams yet");
    EXPECT_EQ(built.actions[11]->toolTip(), QStringLiteral("List your 2 favourites in the playlist"));
    // An enabled Favourites item has its help in the tooltip alone, whereas a disabled item such
    // as b2 repeats its reason as a subtitle.
    EXPECT_EQ(MenuItem::subtitle(*built.actions[11]), std::nullopt);
    // The dump writes the Command sign where the action itself holds Qt::CTRL, which Qt maps to
    // the Command key on macOS. Both forms are therefore checked.
    EXPECT_EQ(built.actions[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_1));
    EXPECT_EQ(built.actions[12]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));

    const QMenu* recent = built.actions[13]->menu<QMenu*>();
    ASSERT_NE(recent, nullptr);
    ASSERT_EQ(recent->actions().size(), 2);
    EXPECT_EQ(MenuItem::title(*recent->actions()[0]), "A - T  [SC]");
    EXPECT_EQ(MenuItem::title(*recent->actions()[1]), "FIP  [FM]");
    EXPECT_EQ(MenuItem::represented(*recent->actions()[1]), "stream:radio:fip");

    // Triggering reads the choice back from the item.
    built.actions[0]->trigger();
    // QAction::trigger() flips a checkable action, and Favourites is checked at this point. Check
    // marks must therefore be compared before the triggers, as above.
    built.actions[11]->trigger();
    built.actions[12]->trigger();
    recent->actions()[0]->trigger();
    EXPECT_EQ(built.chosen, (std::vector<std::string>{"a1", "favourites", "surprise", "stream:sc:artist/track"}));
}

TEST(GenreMenuBuilder, ShortcutsAndChecksOff)
{
    GenreMenuContent content;
    // These rows are built with shortcuts on, so it is the builder's own false argument below that
    // has to remove them.
    content.rows = rows({genre("house", "House"), genre("jazz", "Jazz")}, {}, menuGid("jazz"));
    content.favouritesActive = true;

    Built built;
    built.add(GenreMenuBuilder::items(content, built.menu.get(), built.target(), false));
    for (QAction* action : built.actions) {
        EXPECT_EQ(MenuDump::key(*action), std::nullopt) << MenuItem::title(*action);
        EXPECT_TRUE(action->shortcut().isEmpty());
    }
    // The checks come from the rows here: Jazz is current.
    EXPECT_TRUE(built.titled("Jazz")->isChecked());

    Built rowsOnly;
    // The overload for bare rows takes two flags, shortcuts and then check marks. With true and
    // false House keeps its key, but Jazz stays unchecked although its row is current.
    rowsOnly.add(GenreMenuBuilder::items(content.rows, rowsOnly.menu.get(), rowsOnly.target(), true, false));
    for (QAction* action : rowsOnly.actions)
        EXPECT_FALSE(action->isChecked()) << MenuItem::title(*action);
    EXPECT_EQ(MenuDump::key(*rowsOnly.titled("House")), "\u23181");
    // Without a check mark allowed, the favourites item still follows favouritesActive.
    Built whole;
    whole.add(GenreMenuBuilder::items(content, whole.menu.get(), whole.target(), false));
    EXPECT_TRUE(whole.titled("\u2605 Favourites")->isChecked());
}

TEST(GenreMenuBuilder, FavouritesGoLastWithoutSurpriseRow)
{
    GenreMenuContent content;
    // Written by hand instead of through the model, which would add a Surprise Me row. Favourites
    // normally goes just before that row; without it, the item follows the last row and still
    // precedes Recently Played.
    content.rows = {
        GenreMenuItem{GenreMenuItem::Genre{menuGid("house")}, "House", std::nullopt, true, false, std::nullopt}};
    content.favouritesCount = 1;
    Built built;
    built.add(GenreMenuBuilder::items(content, built.menu.get(), built.target(), true));
    EXPECT_EQ(titles(MenuDump::genreNodes(*built.menu)),
              (std::vector<std::string>{"House", "\u2605 Favourites", "Recently Played"}));
    EXPECT_EQ(built.titled("\u2605 Favourites")->toolTip(), QStringLiteral("List your 1 favourite in the playlist"));
}

TEST(GenreMenuBuilder, AmpersandInAGenreNameIsShownLiterally)
{
    Built built;
    built.add(
        GenreMenuBuilder::items(rows({genre("dnb", "Drum & Bass")}), built.menu.get(), built.target(), true, true));
    // Qt reads a single ampersand in an action's text as a mnemonic marker, so the builder must
    // double it. Reading the title back has to undo that.
    EXPECT_EQ(built.actions[0]->text(), QStringLiteral("Drum && Bass"));
    EXPECT_EQ(MenuDump::node(*built.actions[0]).title, "Drum & Bass");
}

TEST(GenreMenuBuilder, RecentSubmenuGoesWithItsAction)
{
    GenreMenuContent content;
    // A QPointer becomes null when its object is destroyed, so it can be tested after the menu is
    // gone, where a plain pointer would dangle.
    QPointer<QMenu> submenu;
    {
        Built built;
        built.add(GenreMenuBuilder::items(content, built.menu.get(), built.target(), true));
        // Recently Played is the last action even when the content is empty. QAction::setMenu()
        // does not take ownership of the submenu, so something else must tie its lifetime to the
        // menu, or it would leak.
        submenu = built.actions.back()->menu<QMenu*>();
        ASSERT_TRUE(submenu);
    }
    EXPECT_FALSE(submenu);
}

namespace {

// Everything an item shows or carries, its submenu's items included.
std::string describe(const QAction& action)
{
    // Joins the fields with "|" in a fixed order, so two items compare as one string. An icon
    // counts only as present or absent; two different icons look equal here.
    std::string text = MenuItem::title(action) + "|" + action.toolTip().toStdString() + "|"
                       + MenuItem::subtitle(action).value_or("<none>") + "|" + (action.isEnabled() ? "on" : "off") + "|"
                       + (action.isCheckable() ? "checkable" : "plain") + "|" + (action.isChecked() ? "checked" : "-")
                       + "|" + (action.isSeparator() ? "separator" : "-") + "|"
                       + action.shortcut().toString().toStdString() + "|"
                       + MenuItem::represented(action).value_or("<none>") + "|" + (action.icon().isNull() ? "" : "icon")
                       + "|" + std::to_string(MenuItem::tag(action));
    // Submenu items are described by the same function and placed in braces, so a difference in
    // the history shows up in the parent's text.
    if (const QMenu* submenu = action.menu<QMenu*>()) {
        text += " {";
        for (const QAction* child : submenu->actions())
            text += describe(*child) + "; ";
        text += "}";
    }
    return text;
}

// Gives one text per action in menu order, so a failed comparison points to the item that differs.
std::vector<std::string> describe(const QMenu& menu)
{
    std::vector<std::string> result;
    for (const QAction* action : menu.actions())
        result.push_back(describe(*action));
    return result;
}

} // namespace

// For each case, builds a menu from old content, updates it to the fresh content and expects the
// same dump as a menu built from that content directly. The top-level actions must also remain the
// same objects. Eleven cases with two starting states make 22 runs.
TEST(GenreMenuBuilder, AnUpdateInPlaceShowsWhatAFreshBuildShows)
{
    using catalog::SourceKind;
    std::vector<catalog::Genre> genres;
    // Eleven genres, so that jazz and krautrock, tenth and eleventh, lie beyond the number keys.
    // Ambient appears in neither availability map, so it stays enabled and can be triggered in
    // each run.
    for (const char* id :
         {"ambient", "blues", "chill", "disco", "electro", "funk", "garage", "house", "indie", "jazz", "krautrock"})
        genres.push_back(genre(id, id));
    const auto mix =
        GenreMenuContent::streamRow(ref(SourceKind::soundcloud, "sc:artist/track", "artist/track", "T", "A"));
    const auto station = GenreMenuContent::streamRow(
        ref(SourceKind::radio, "radio:fip", "https://radio.quillbox-e2e.net/live", "", "FIP"));
    const std::map<GenreID, GenreAvailability> someOut{{menuGid("blues"), {0, 4, picker::Ineligibility::banned}},
                                                       {menuGid("chill"), {2, 2, std::nullopt}}};
    // Compared with someOut, blues goes from 0 to 3, chill loses its entry, and jazz and krautrock
    // gain entries starting with 0. One update thus has to switch items in both directions.
    const std::map<GenreID, GenreAvailability> othersOut{{menuGid("blues"), {3, 4, std::nullopt}},
                                                         {menuGid("jazz"), {0, 0, std::nullopt}},
                                                         {menuGid("krautrock"), {0, 1, std::nullopt}}};
    GenreMenuContent base;
    base.rows = rows(genres, someOut, menuGid("chill"));
    base.favouritesCount = 0;
    base.recent = {mix};

    // Each case changes its own copy of base, so no case can affect another.
    const auto with = [&](auto change) {
        GenreMenuContent content = base;
        change(content);
        return content;
    };
    std::vector<catalog::Genre> renamed = genres;
    // The new name brings an ampersand, so the update path must escape it as a fresh build does.
    // Its place holds only if the capital D does not sort ahead of the lower-case names.
    renamed[3].name = "Disco & Soul"; // still between chill and electro
    struct Case {
        std::string name;
        GenreMenuContent fresh;
    };
    const std::vector<Case> cases = {
        {"other genres out", with([&](auto& c) { c.rows = rows(genres, othersOut, menuGid("chill")); })},
        {"no availability yet", with([&](auto& c) { c.rows = rows(genres, {}, menuGid("chill")); })},
        {"the check mark moves", with([&](auto& c) { c.rows = rows(genres, someOut, menuGid("krautrock")); })},
        {"no current genre", with([&](auto& c) { c.rows = rows(genres, someOut, std::nullopt); })},
        {"a disabled genre is current", with([&](auto& c) { c.rows = rows(genres, someOut, menuGid("blues")); })},
        {"favourites come", with([&](auto& c) { c.favouritesCount = 2; })},
        {"favourites play", with([&](auto& c) {
             c.favouritesCount = 1;
             c.favouritesActive = true;
             c.rows = rows(genres, someOut, std::nullopt);
         })},
        {"a stream played", with([&](auto& c) {
             // The submenu grows from one entry to two while the number of top-level actions stays
             // the same, so this remains an update in place.
             c.recent = {station, mix};
         })},
        {"history cleared", with([&](auto& c) { c.recent.clear(); })},
        {"a genre renamed in place", with([&](auto& c) { c.rows = rows(renamed, someOut, menuGid("chill")); })},
        {"nothing changed", base},
    };
    for (const auto& c : cases) {
        // The second round starts from playing favourites and an empty history, so the update must
        // also undo things: for most cases the count falls from 3 to 0, the check goes and the
        // placeholder gives way to real entries.
        for (const bool favouritesBefore : {false, true}) {
            GenreMenuContent old = base;
            if (favouritesBefore) {
                old.favouritesCount = 3;
                old.favouritesActive = true;
                old.recent.clear();
            }
            Built built;
            built.add(GenreMenuBuilder::items(old, built.menu.get(), built.target(), true));
            // A deleted action turns its QPointer null. The comparison below therefore notices a
            // replaced item even if the new one reuses the old address.
            const std::vector<QPointer<QAction>> kept(built.actions.begin(), built.actions.end());
            // The old content must be the one the actions were built from, because the update is
            // given both contents along with the actions.
            ASSERT_TRUE(GenreMenuBuilder::update(built.actions, old, c.fresh, built.target())) << c.name;

            Built fresh;
            fresh.add(GenreMenuBuilder::items(c.fresh, fresh.menu.get(), fresh.target(), true));
            EXPECT_EQ(describe(*built.menu), describe(*fresh.menu))
                << c.name << ", favourites before " << favouritesBefore;
            const auto now = built.menu->actions();
            ASSERT_EQ(static_cast<std::size_t>(now.size()), kept.size()) << c.name;
            for (std::size_t i = 0; i < kept.size(); ++i)
                EXPECT_EQ(now[static_cast<qsizetype>(i)], kept[i].data()) << c.name << ", item " << i;

            // The kept items still choose, the fresh recent ones too.
            built.chosen.clear();
            built.titled("ambient")->trigger();
            // Looked up after the update, since the entries inside the submenu need not be the
            // same objects as before.
            QMenu* recent = built.actions.back()->menu<QMenu*>();
            ASSERT_NE(recent, nullptr);
            // With an empty history this triggers the disabled placeholder. Qt ignores a trigger
            // on a disabled action, so nothing is recorded.
            recent->actions().front()->trigger();
            std::vector<std::string> expected{"ambient"};
            if (!c.fresh.recent.empty()) // else the one item is the disabled "Nothing played yet"
                expected.push_back(GenreMenuChoice::stream(c.fresh.recent.front().id).tag());
            EXPECT_EQ(built.chosen, expected) << c.name;
        }
    }
}

TEST(GenreMenuBuilder, AnUpdateLeavesAnotherShapeOfMenuToAFreshBuild)
{
    std::vector<catalog::Genre> genres{genre("house", "House"), genre("jazz", "Jazz"), genre("soul", "Soul")};
    GenreMenuContent old;
    old.rows = rows(genres);
    std::vector<catalog::Genre> more = genres;
    // Sorted by name, Ambient comes before House, so this changes the positions of the existing
    // genres as well as the count.
    more.push_back(genre("ambient", "Ambient"));
    std::vector<catalog::Genre> reordered = genres;
    reordered[2].name = "Acid Soul"; // now first
    struct Case {
        std::string name;
        std::vector<GenreMenuItem> rows;
    };
    const std::vector<Case> cases = {
        {"a genre more", rows(more)},
        {"a genre fewer", rows({genres[0], genres[1]})},
        {"a rename that reorders", rows(reordered)},
        {"no key equivalents", rows(genres, {}, std::nullopt, false)},
        {"no genres", rows({})},
    };
    for (const auto& c : cases) {
        Built built;
        built.add(GenreMenuBuilder::items(old, built.menu.get(), built.target(), true));
        const auto before = describe(*built.menu);
        GenreMenuContent fresh = old;
        fresh.rows = c.rows;
        // A changed count alone could be applied in place. Adding it here means that an update
        // which altered Favourites before refusing would show up in the dump, so a refusal has to
        // leave the menu untouched.
        fresh.favouritesCount = 4;
        EXPECT_FALSE(GenreMenuBuilder::update(built.actions, old, fresh, built.target())) << c.name;
        EXPECT_EQ(describe(*built.menu), before) << c.name;
    }
    // Not the items that content made.
    Built built;
    built.add(GenreMenuBuilder::items(old, built.menu.get(), built.target(), true));
    // Drops the last action, Recently Played. Old and fresh content are identical here, so the
    // refusal can come only from the actions not matching what that content makes.
    std::vector<QAction*> fewer(built.actions.begin(), built.actions.end() - 1);
    EXPECT_FALSE(GenreMenuBuilder::update(fewer, old, old, built.target()));
}
