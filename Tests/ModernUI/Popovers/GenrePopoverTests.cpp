/*
 * Exercises the genre popover from both ends: genre choices go in through its constructor and
 * update(), and mouse, key and accessibility input must come out as highlight and pick events. A
 * helper records those events in order and counts dismissals. Whether the recent section is open
 * is static state shared by the popovers of the process, so the helper closes it before and after
 * use, and tests that need it open set it themselves. Type selection depends on time, which a test
 * clock advances by hand. Further tests build tiles and rows alone, without a popover.
 */
#include "ModernUI/Popovers/GenrePopover.hpp"

#include "../Components/Controls/ControlTestSupport.hpp"
#include "../Components/Views/ViewShots.hpp"
#include "ModernUI/Components/Layers/PassiveImageView.hpp"
#include "ModernUI/Components/Layers/PassiveLabel.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "ModernUI/Components/Views/BadgeView.hpp"
#include "ModernUI/Popovers/GenreChoiceCell.hpp"
#include "ModernUI/Theme/TintColors.hpp"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace modernui {

namespace {

using Item = GenreChoices::Item;

// The tag is the title behind a "genre:" prefix; picks and highlight events are compared by that
// tag, not by the title.
Item genreItem(const std::string& title, bool current = false)
{
    Item item{Item::Genre{title}, "genre:" + title, title, true, current, std::nullopt, "Play " + title};
    return item;
}

// Without a source the row shows no badge, and without a help text its tooltip falls back to the
// title.
Item recentItem(const std::string& title, std::optional<ModernPlayerState::SourceTag> source,
                std::optional<std::string> help = std::nullopt)
{
    return Item{Item::Recent{source}, "recent:" + title, title, true, false, std::nullopt, std::move(help)};
}

// Twelve genres fill four rows of three, at indices 0 to 11 with Funk, the current one, at 6.
// Favourites and Surprise Me follow as tiles 12 and 13. Five recent entries exist; a larger count
// is cut to that.
GenreChoices sampleChoices(std::size_t recent = 5)
{
    GenreChoices choices;
    for (const char* title : {"Ambient", "Blues", "Bossa Nova", "Breakbeat", "Disco", "Electro", "Funk", "Hip Hop",
                              "House", "Jazz", "Lounge", "Metal"})
        choices.genres.push_back(genreItem(title, std::string(title) == "Funk"));
    choices.favourites.tag = "favourites";
    choices.favourites.title = "Favourites";
    choices.surprise.tag = "surprise";
    choices.surprise.title = "Surprise Me";
    const std::vector<Item> recents{recentItem("Radio Paradise", ModernPlayerState::SourceTag::radio, "Played today"),
                                    recentItem("Night Drive", std::nullopt),
                                    recentItem("Lofi Beats", ModernPlayerState::SourceTag::youtube),
                                    recentItem("Soma Groove", ModernPlayerState::SourceTag::radio),
                                    recentItem("Deep Focus", ModernPlayerState::SourceTag::soundcloud)};
    choices.recent.assign(recents.begin(),
                          recents.begin() + static_cast<std::ptrdiff_t>(std::min(recent, recents.size())));
    return choices;
}

// Every event, the recent section closed before and after.
struct Popover {
    explicit Popover(GenreChoices choices = sampleChoices(), ModernTint tint = ModernTint::teal)
        : popover(std::move(choices), tint)
    {
        // Runs before view(), so the layout starts from the closed section whatever an earlier
        // popover left behind.
        GenrePopover::setRecentExpanded(false);
        popover.onEvent = [this](const ModernEvent& event) { events.push_back(event); };
        popover.onDismiss = [this] { ++dismissed; };
        popover.view();
    }
    ~Popover() { GenrePopover::setRecentExpanded(false); }

    bool key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString())
    {
        const QKeyEvent event(QEvent::KeyPress, code, modifiers, text);
        return popover.handleKey(event);
    }
    // Takes lower-case letters only: the offset from 'a' gives the key code, so 'h' becomes
    // Qt::Key_A + 7.
    bool letter(char c) { return key(Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QChar(c))); }
    std::string highlightedTitle() const { return popover.highlighted() ? popover.highlighted()->title() : ""; }
    GenreChoiceCell* cellTitled(const std::string& title) const
    {
        for (GenreChoiceCell* cell : popover.cells()) {
            if (cell->title() == title)
                return cell;
        }
        return nullptr;
    }

    GenrePopover popover;
    std::vector<ModernEvent> events;
    int dismissed = 0;
};

// An empty tag reports that no choice is highlighted; it is also sent when the highlight moves to
// the recent header.
ModernEvent highlightOf(std::optional<std::string> tag)
{
    return ModernEvent::HighlightGenre{std::move(tag)};
}

} // namespace

TEST(GenrePopover, Geometry)
{
    {
        Popover p;
        EXPECT_EQ(p.popover.preferredContentSize(), QSize(384, 262));
        EXPECT_EQ(p.popover.view().size(), QSize(384, 262));
        // Three columns share 384 - 2 * 16 = 352 less two gaps of 4, so a tile is 344 / 3 wide and
        // the step is 356 / 3. Tile 4 is column 1, row 1: one step right of 16 and 34 below the
        // first row at 36.
        const QRectF tile4 = p.popover.tiles()[4]->frame();
        EXPECT_DOUBLE_EQ(tile4.x(), 16 + 356.0 / 3);
        EXPECT_DOUBLE_EQ(tile4.y(), 70);
        EXPECT_DOUBLE_EQ(tile4.width(), 344.0 / 3);
        EXPECT_DOUBLE_EQ(tile4.height(), 30);
        // Four genre rows of 34 from y 36 end at 172; 6 further down the Favourites row starts at
        // 178 and ends at 208, and the header follows after 20. Its height of 24 and a margin of
        // 10 make 262. The recent rows have frames even while the section is closed.
        EXPECT_EQ(p.popover.recentHeader()->frame(), QRectF(10, 228, 364, 24));
        EXPECT_EQ(p.popover.recentRows()[1]->frame(), QRectF(10, 278, 364, 26));
        QSize followed;
        QObject::connect(&p.popover, &GenrePopover::preferredContentSizeChanged, [&](QSize size) { followed = size; });
        p.popover.pick(std::string());
        testcontrols::sendMouse(*p.popover.recentHeader(), QEvent::MouseButtonPress, QPointF(50, 12));
        testcontrols::sendMouse(*p.popover.recentHeader(), QEvent::MouseButtonRelease, QPointF(50, 12));
        EXPECT_EQ(p.popover.preferredContentSize(), QSize(384, 396));
        EXPECT_EQ(followed, QSize(384, 396)) << "the host is told";
        EXPECT_TRUE(p.events.empty()) << "opening the section emits nothing";
    }
    GenreChoices none = sampleChoices(0);
    none.genres.clear();
    Popover p(none);
    EXPECT_EQ(p.popover.preferredContentSize(), QSize(384, 126));
    ASSERT_EQ(p.popover.tiles().size(), 2U);
    // With no genres the two remaining tiles share the width: (352 - 4) / 2 = 174, the second at
    // 16 + 174 + 4 = 194. The height is the earlier 262 less four rows of 34.
    EXPECT_EQ(p.popover.tiles()[0]->frame(), QRectF(16, 42, 174, 30));
    EXPECT_EQ(p.popover.tiles()[1]->frame().topLeft(), QPointF(194, 42));
}

TEST(GenrePopover, RecentHeader)
{
    {
        Popover p(sampleChoices(0));
        RecentHeader& header = *p.popover.recentHeader();
        EXPECT_FALSE(header.emptyLabel().isHidden());
        EXPECT_EQ(header.emptyLabel().text(), "Nothing played yet");
        EXPECT_TRUE(header.chevron().isHidden());
        EXPECT_TRUE(header.toolTip().isEmpty());
        EXPECT_FALSE(header.isChoiceEnabled());
        EXPECT_FALSE(header.isAccessibleEnabled());
        testcontrols::sendEnter(header, QPointF(50, 12));
        EXPECT_EQ(p.popover.highlighted(), nullptr) << "never highlighted";
        testcontrols::sendMouse(header, QEvent::MouseButtonPress, QPointF(50, 12));
        testcontrols::sendMouse(header, QEvent::MouseButtonRelease, QPointF(50, 12));
        EXPECT_FALSE(GenrePopover::recentExpanded()) << "ignores clicks";
        EXPECT_EQ(p.popover.preferredContentSize().height(), 262);
    }
    Popover p;
    RecentHeader& header = *p.popover.recentHeader();
    EXPECT_TRUE(header.emptyLabel().isHidden());
    EXPECT_EQ(header.chevronSymbol(), "chevron.right");
    EXPECT_EQ(header.toolTip(), "Show the streams played lately");
    EXPECT_EQ(header.accessibleExpanded(), std::optional<bool>(false));
    // accessiblePress() hands out the action and the second pair of parentheses runs it; true
    // means it acted. The press toggles the section like a click.
    EXPECT_TRUE(header.accessiblePress()());
    EXPECT_EQ(header.chevronSymbol(), "chevron.down");
    EXPECT_EQ(header.toolTip(), "Hide the streams played lately");
    EXPECT_EQ(header.accessibleValue(), "1");

    // The next popover of the run opens expanded.
    Popover next;
    // Building the helper above has closed the shared section again, so it is reopened by hand.
    // The popover below is a bare GenrePopover for the same reason: the helper would close the
    // section before asking for the view.
    GenrePopover::setRecentExpanded(true);
    GenrePopover later(sampleChoices(), ModernTint::teal);
    EXPECT_EQ(later.view().size(), QSize(384, 396));
    EXPECT_FALSE(later.recentRows()[0]->isHidden());

    // Collapsing with a recent row highlighted moves the highlight to the header.
    p.events.clear();
    p.popover.highlight(p.popover.recentRows()[2]);
    header.accessiblePress()();
    EXPECT_EQ(p.popover.highlighted(), &header);
    // Event 0 is the highlight of the row; the move to the header sends an empty tag, though
    // highlighted() is not null.
    ASSERT_EQ(p.events.size(), 2U);
    EXPECT_EQ(p.events[1], highlightOf(std::nullopt));
    EXPECT_TRUE(p.popover.recentRows()[2]->isHidden());
}

TEST(GenrePopover, KeysReturnEscapeAndShortcuts)
{
    Popover p;
    EXPECT_TRUE(p.key(Qt::Key_Return));
    EXPECT_TRUE(p.events.empty()) << "Return with nothing highlighted";
    EXPECT_TRUE(p.key(Qt::Key_Escape));
    EXPECT_EQ(p.dismissed, 1);
    EXPECT_FALSE(p.key(Qt::Key_B, Qt::ControlModifier, QStringLiteral("\x02")));
    // The text is a plain b here, so it is the modifier that keeps the key out of the search.
    EXPECT_FALSE(p.key(Qt::Key_B, Qt::MetaModifier, QStringLiteral("b")));
    EXPECT_FALSE(p.key(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"))) << "a control character passes on";
    EXPECT_FALSE(p.key(Qt::Key_F5)) << "no text passes on";
    EXPECT_TRUE(p.events.empty());

    // Through the view, as the window delivers keys.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&p.popover.view(), &escape);
    EXPECT_EQ(p.dismissed, 2);
    EXPECT_EQ(p.popover.view().focusPolicy(), Qt::StrongFocus);
}

TEST(GenrePopover, TypeSelect)
{
    // Time moves only through advance(), so the pauses between letters are exact on a slow machine
    // too.
    testcontrols::ControlClock clock;
    Popover p;
    p.letter('h');
    clock.clock.advance(0.5);
    p.letter('o');
    // An h alone would stop at Hip Hop; a pause of 0.5 keeps the search going, and "ho" reaches
    // House.
    EXPECT_EQ(p.highlightedTitle(), "House");
    clock.clock.advance(1.0);
    p.letter('j');
    EXPECT_EQ(p.highlightedTitle(), "Jazz") << "a pause starts a new search";

    clock.clock.advance(1.5);
    // No title starts with "bb", so repeating the letter steps through the titles with b and wraps
    // from Breakbeat to Blues.
    for (const char* expected : {"Blues", "Bossa Nova", "Breakbeat", "Blues"}) {
        p.letter('b');
        EXPECT_EQ(p.highlightedTitle(), expected);
        clock.clock.advance(0.4);
    }

    clock.clock.advance(1.5);
    p.events.clear();
    for (const char c : std::string("hip")) {
        p.letter(c);
        clock.clock.advance(0.2);
    }
    // Space comes 0.2 after the last letter, so it belongs to the search, which then reads "hip
    // h".
    EXPECT_TRUE(p.key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
    p.letter('h');
    EXPECT_EQ(p.highlightedTitle(), "Hip Hop");
    for (const ModernEvent& event : p.events)
        EXPECT_FALSE(std::holds_alternative<ModernEvent::PickGenre>(event)) << "the space extended the search";
    clock.clock.advance(1.5);
    p.key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(p.events.back(), ModernEvent(ModernEvent::PickGenre{"genre:Hip Hop"})) << "later, Space picks";
}

TEST(GenrePopover, ArrowNavigation)
{
    Popover p;
    p.key(Qt::Key_Down);
    EXPECT_EQ(p.highlightedTitle(), "Funk") << "the first arrow starts at the current genre";
    p.popover.highlight(p.popover.tiles()[1]);
    p.key(Qt::Key_Down);
    EXPECT_EQ(p.highlightedTitle(), "Disco") << "down keeps the column";
    // The row below the genres has two wide cells. Metal, in the last column, has its centre at
    // about 311 and falls under Surprise Me (194 to 368); Jazz, in the first, has its centre at
    // about 73 and falls under Favourites (16 to 190).
    p.popover.highlight(p.popover.tiles()[11]);
    p.key(Qt::Key_Down);
    EXPECT_EQ(p.highlightedTitle(), "Surprise Me");
    p.popover.highlight(p.popover.tiles()[9]);
    p.key(Qt::Key_Down);
    EXPECT_EQ(p.highlightedTitle(), "Favourites");
    p.key(Qt::Key_Right);
    EXPECT_EQ(p.highlightedTitle(), "Surprise Me");
    p.key(Qt::Key_Right);
    EXPECT_EQ(p.highlightedTitle(), "Recently Played");
    // The section is closed, so the recent rows are left out and the header ends the walk.
    p.key(Qt::Key_Right);
    EXPECT_EQ(p.highlightedTitle(), "Recently Played") << "the last reachable cell";
    // The header spans 10 to 374 with its centre at 192. Favourites is centred at 103 and Surprise
    // Me at 281, both 89 away.
    p.key(Qt::Key_Up);
    EXPECT_EQ(p.highlightedTitle(), "Favourites") << "centred between both: the earlier cell";
    p.popover.highlight(p.popover.tiles()[0]);
    p.key(Qt::Key_Left);
    EXPECT_EQ(p.highlightedTitle(), "Ambient") << "the first reachable cell";
    p.key(Qt::Key_Up);
    EXPECT_EQ(p.highlightedTitle(), "Ambient");
    p.key(Qt::Key_Return);
    EXPECT_EQ(p.events.back(), ModernEvent(ModernEvent::PickGenre{"genre:Ambient"}));

    GenreChoices noCurrent = sampleChoices();
    noCurrent.genres[6].isCurrent = false;
    Popover q(noCurrent);
    q.key(Qt::Key_Left);
    EXPECT_EQ(q.highlightedTitle(), "Recently Played") << "left and up start at the last cell";
}

TEST(GenrePopover, EventsAndPicks)
{
    Popover p;
    p.popover.highlight(p.popover.tiles()[2]);
    EXPECT_EQ(p.events.back(), highlightOf("genre:Bossa Nova"));
    testcontrols::sendMouse(*p.popover.tiles()[3], QEvent::MouseButtonPress, QPointF(20, 15));
    testcontrols::sendMouse(*p.popover.tiles()[3], QEvent::MouseButtonRelease, QPointF(20, 15));
    EXPECT_EQ(p.events.back(), ModernEvent(ModernEvent::PickGenre{"genre:Breakbeat"}));
    testcontrols::sendMouse(*p.popover.tiles()[3], QEvent::MouseButtonPress, QPointF(20, 15));
    // The tile is 30 high, so y 60 lies well below it. The count stays at the highlight and the
    // one pick.
    testcontrols::sendMouse(*p.popover.tiles()[3], QEvent::MouseButtonRelease, QPointF(20, 60));
    EXPECT_EQ(p.events.size(), 2U) << "a release outside cancels";

    EXPECT_FALSE(p.popover.pick("unknown"));
    GenreChoices disabled = sampleChoices();
    disabled.genres[0].isEnabled = false;
    disabled.genres[0].note = "Not available offline";
    disabled.recent[1].tag = disabled.genres[5].tag;
    p.popover.update(disabled);
    p.events.clear();
    EXPECT_FALSE(p.popover.pick("genre:Ambient"));
    EXPECT_TRUE(p.events.empty());
    EXPECT_TRUE(p.popover.pick("genre:Electro")) << "a tag shared with a recent row picks through the tile";
    ASSERT_EQ(p.events.size(), 1U);
    EXPECT_EQ(p.events[0], ModernEvent(ModernEvent::PickGenre{"genre:Electro"}));
}

TEST(GenrePopover, Updates)
{
    Popover p;
    // Highlighted before the counts are taken, so that any restyling it causes is left out of the
    // difference below.
    p.popover.highlight(p.popover.tiles()[8]);
    EXPECT_EQ(p.popover.currentName().text(), "Funk");
    std::vector<int> before;
    for (GenreTile* tile : p.popover.tiles())
        before.push_back(tile->restyleCount());
    GenreChoices moved = sampleChoices();
    moved.genres[6].isCurrent = false;
    moved.genres[9].isCurrent = true;
    GenreTile* highlighted = p.popover.tiles()[8];
    // The tags are the same, so the tiles are kept and changed in place: Funk loses the mark, Jazz
    // gains it, and the highlighted tile is still the same object.
    p.popover.update(moved);
    int restyled = 0;
    for (std::size_t i = 0; i < p.popover.tiles().size(); ++i)
        restyled += p.popover.tiles()[i]->restyleCount() - before[i];
    EXPECT_EQ(restyled, 2) << "two tiles restyle";
    EXPECT_EQ(p.popover.highlighted(), highlighted);
    EXPECT_EQ(p.popover.currentName().text(), "Jazz");
    p.popover.update(moved);
    EXPECT_EQ(p.popover.tiles()[9]->restyleCount(), before[9] + 1) << "an equal value does nothing";

    GenreChoices added = moved;
    added.genres.push_back(genreItem("Opera"));
    p.events.clear();
    p.popover.update(added);
    // Thirteen genres and the two fixed tiles. Opera, at index 12, opens a fifth row at 36 + 4 *
    // 34 = 172 and adds 34 to the height.
    EXPECT_EQ(p.popover.tiles().size(), 15U);
    EXPECT_EQ(p.popover.preferredContentSize(), QSize(384, 262 + 34));
    ASSERT_NE(p.popover.highlighted(), nullptr);
    EXPECT_EQ(p.popover.highlighted()->title(), "House") << "the highlight is restored by tag";
    EXPECT_EQ(p.popover.tiles()[12]->frame().top(), 36 + 4 * 34);

    GenreChoices disabling = added;
    disabling.genres[8].isEnabled = false;
    p.events.clear();
    p.popover.update(disabling);
    // A highlight cannot rest on a disabled tile, so the update drops it and says so with one
    // empty tag.
    EXPECT_EQ(p.popover.highlighted(), nullptr);
    ASSERT_EQ(p.events.size(), 1U);
    EXPECT_EQ(p.events[0], highlightOf(std::nullopt));
}

TEST(GenrePopover, HoverNotes)
{
    GenreChoices choices = sampleChoices();
    choices.genres[2].isEnabled = false;
    choices.genres[2].note = "Needs the engine";
    Popover p(choices);
    GenreTile& disabled = *p.popover.tiles()[2];
    const QColor secondary = p.popover.currentNameColor();
    testcontrols::sendEnter(disabled, QPointF(20, 15));
    EXPECT_EQ(p.popover.currentName().text(), "Needs the engine");
    EXPECT_NE(p.popover.currentNameColor(), secondary) << "the tertiary colour";
    EXPECT_EQ(p.popover.highlighted(), nullptr);
    testcontrols::sendLeave(disabled);
    EXPECT_EQ(p.popover.currentName().text(), "Funk");
    EXPECT_EQ(p.popover.currentNameColor(), secondary);
    testcontrols::sendEnter(*p.popover.tiles()[0], QPointF(20, 15));
    EXPECT_EQ(p.highlightedTitle(), "Ambient");
    testcontrols::sendLeave(*p.popover.tiles()[0]);
    EXPECT_EQ(p.popover.highlighted(), nullptr);
}

TEST(GenreChoiceCell, Tiles)
{
    Item disabledItem = genreItem("Opera");
    disabledItem.isEnabled = false;
    disabledItem.note = "Not in this catalogue";
    GenreTile disabled(disabledItem);
    testcontrols::place(disabled, QRect(0, 0, 114, 30));
    EXPECT_DOUBLE_EQ(disabled.alpha(), 0.4);
    EXPECT_EQ(disabled.toolTip(), "Not in this catalogue");
    int hovers = 0;
    int activations = 0;
    // With no popover around it the cell reports through these callbacks, so the counters show
    // what a popover would receive.
    disabled.onHover = [&](GenreChoiceCell&, bool) { ++hovers; };
    disabled.onActivate = [&](GenreChoiceCell&) { ++activations; };
    testcontrols::sendEnter(disabled, QPointF(10, 10));
    EXPECT_EQ(hovers, 1) << "still reports hover";
    EXPECT_FALSE(disabled.accessiblePress()());
    EXPECT_EQ(activations, 0);
    EXPECT_EQ(disabled.accessibleRole(), AccessibleRole::radioButton);
    EXPECT_EQ(disabled.label().geometry().x(), 31);

    // The current tile is filled with the accent; a pale accent gets a near-black label.
    for (const ModernTint tint : {ModernTint::blue, ModernTint::yellow}) {
        GenreTile current(genreItem("Funk", true));
        current.setTint(tint);
        // The call is qualified because the variable hides the function of the same name from its
        // own initialiser on.
        const RGB accent = modernui::accent(tint, false);
        EXPECT_EQ(current.plate().backgroundColor(), accent.cgColor());
        // A contrast against white below 2.2 counts as pale; white text would be hard to read
        // there.
        const bool pale = accent.contrast(RGB::white) < 2.2;
        EXPECT_EQ(current.labelColor(), pale ? QColor::fromRgbF(0.1F, 0.1F, 0.1F, 1) : QColor::fromRgbF(1, 1, 1, 1))
            << title(tint);
        EXPECT_EQ(current.accessibleValue(), "1");
    }

    Item unknown = genreItem("Mystery");
    GenreTile tile(unknown);
    const int restyles = tile.restyleCount();
    tile.setItem(unknown);
    EXPECT_EQ(tile.restyleCount(), restyles) << "an equal item restyles nothing";
    GenreTile favourites(Item{Item::Favourites{}, "f", "Favourites", true, false, std::nullopt, std::nullopt});
    EXPECT_EQ(favourites.accessibleRole(), AccessibleRole::button);
}

TEST(GenreChoiceCell, RecentRows)
{
    RecentRow plain(recentItem("Night Drive", std::nullopt));
    testcontrols::place(plain, QRect(0, 0, 364, 26));
    EXPECT_TRUE(plain.badge().isHidden());
    EXPECT_EQ(plain.label().geometry().x(), 6);
    EXPECT_EQ(plain.toolTip(), "Night Drive");
    QWidget holder;
    auto* sourced =
        new RecentRow(recentItem("Radio Paradise", ModernPlayerState::SourceTag::radio, "Played today"), &holder);
    testcontrols::place(*sourced, QRect(0, 0, 364, 26));
    EXPECT_FALSE(sourced->badge().isHidden());
    EXPECT_EQ(sourced->badge().geometry(), QRect(6, 5, 30, 16));
    // The badge ends at 6 + 30 = 36 and the label follows 10 later; without a badge the label
    // takes the badge's place at 6.
    EXPECT_EQ(sourced->label().geometry().x(), 46);
    EXPECT_EQ(sourced->toolTip(), "Played today");
}

TEST(GenrePopover, Pictures)
{
    for (const SystemAppearance appearance : {SystemAppearance::dark, SystemAppearance::light}) {
        // Set before the popover is built, so it opens with the recent rows in the picture. The
        // helper is not used here, so the end of the loop closes the section for later tests.
        GenrePopover::setRecentExpanded(true);
        GenreChoices choices = sampleChoices();
        choices.genres[4].isEnabled = false;
        choices.genres[4].note = "Not available";
        GenrePopover popover(choices, ModernTint::blue);
        AppearanceProvider::shared().setAppearance(
            &popover.view(), appearance == SystemAppearance::dark ? ModernAppearance::dark : ModernAppearance::light);
        popover.update(choices);
        // The update above carries equal choices and restyles no tile, so the cells' colours are
        // refreshed here for the appearance just chosen.
        for (GenreChoiceCell* cell : popover.cells())
            cell->updateColors();
        popover.highlight(popover.tiles()[8]);
        QImage image = viewshots::grab(popover.view(), appearance);
        EXPECT_TRUE(viewshots::write(image, "genre-popover", appearance));
        GenrePopover::setRecentExpanded(false);
    }
}

} // namespace modernui
