// The stations card, its rows and the playing bars.
#include "ModernUI/Cards/StationsCard.hpp"

#include "../Components/Controls/ControlTestSupport.hpp"
#include "ModernUI/Cards/StationCell.hpp"
#include "ModernUI/Components/Layers/PassiveLabel.hpp"
#include "ModernUI/Components/Views/BadgeView.hpp"
#include "ModernUI/Components/Views/PlayingBars.hpp"
#include "ModernUI/Motion/FrameClock.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <vector>

namespace modernui {

namespace {

using Station = ModernPlayerState::Station;
using Tag = ModernPlayerState::SourceTag;
using testcontrols::ControlClock;
using testcontrols::ReducedMotion;

// Station i gets the title "Station i", the host "Host i" and a length of 180 + i seconds, so two
// calls with the same count give equal lists and a different count gives a list that differs.
std::vector<Station> someStations(int count)
{
    std::vector<Station> list;
    for (int i = 0; i < count; ++i)
        list.push_back({Tag::youtube, "Station " + std::to_string(i), "Host " + std::to_string(i), 180.0 + i});
    return list;
}

// Holds a shown card on a controlled clock and records what the card reports. The clock is
// declared before the card, so it is there before the card is built and outlives it. The card's
// callback captures this object's address, so a fixture must stay where it was built.
struct StationsFixture {
    StationsFixture()
    {
        card.onEvent = [this](const ModernEvent& event) { events.push_back(event); };
        // Qt holds back the resize event of a hidden widget until it is shown, so the event is
        // sent by hand here. It carries the old size, which must be read before the resize.
        const QSize old = card.size();
        card.resize(380, static_cast<int>(StationsCard::fullHeight));
        QResizeEvent event(card.size(), old);
        QCoreApplication::sendEvent(&card, &event);
        card.show(); // the list takes its size when shown
    }
    // The row view is dereferenced unchecked, so the row must exist in the list last applied.
    StationCell& cell(int row) const { return card.table().rowView(row)->cell(); }
    // Sends the one event of the given type and nothing around it: a double click comes without an
    // earlier press, and no release follows. A negative row aims below the list, at the centre of
    // the first row plus 44 points for each row; with three rows that is 132 points further down.
    void click(int row, QEvent::Type type)
    {
        QWidget& document = card.table().document();
        const QPointF at(40, StationsTable::rowRect(std::max(row, 0), document.width()).center().y()
                                 + (row < 0 ? 44.0 * card.table().numberOfRows() : 0.0));
        QMouseEvent press(type, at, at, document.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&document, &press);
    }
    // The key goes straight to the table, so the test does not depend on which widget has the
    // focus.
    void key(int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&card.table(), &press);
    }
    ControlClock clock;
    StationsCard card;
    std::vector<ModernEvent> events;
};

// Element m22 of the transform is its vertical scale. This is the value set on the layer itself,
// not the height a running bounce shows at the moment.
double barScale(const StillLayer& bar)
{
    return bar.transform().m22();
}

} // namespace

TEST(StationsCard, EmptyListAndCounts)
{
    StationsFixture f;
    EXPECT_EQ(f.card.emptyLabel().text(), "Pick a genre to see its stations");
    EXPECT_FALSE(f.card.emptyLabel().isHidden());
    EXPECT_EQ(f.card.titleLabel().text(), "Stations");
    EXPECT_EQ(f.card.countLabel().text(), "");
    EXPECT_EQ(f.card.naturalHeight(), 312);
    f.card.apply(someStations(1), std::nullopt, "Lo-fi", false);
    EXPECT_EQ(f.card.countLabel().text(), "1 station");
    EXPECT_EQ(f.card.titleLabel().text(), "Lo-fi");
    EXPECT_TRUE(f.card.emptyLabel().isHidden());
    // An empty name brings the default title back after "Lo-fi", and any count but one takes the
    // plural.
    f.card.apply(someStations(3), std::nullopt, "", false);
    EXPECT_EQ(f.card.countLabel().text(), "3 stations");
    EXPECT_EQ(f.card.titleLabel().text(), "Stations");
    // The width leaves 8 points on each side, 380 - 16 = 364. The list ends at 44 + 260 = 304,
    // which is 8 points short of the natural height of 312.
    EXPECT_EQ(f.card.table().geometry(), QRect(8, 44, 364, 260));
}

TEST(StationsCard, LiveStationsAndUntaggedStations)
{
    StationsFixture f;
    // The first station has no length, which makes it live; the second has no source tag and an
    // empty host, which hide its badge and subtitle. Its 187 seconds are 3 * 60 + 7, shown as
    // 3:07, and the spoken label leaves the absent parts out instead of reading empty ones.
    f.card.apply({{Tag::youtube, "Night Owl", "Kiko", std::nullopt}, {std::nullopt, "Plain", "", 187.0}}, std::nullopt,
                 "", false);
    EXPECT_EQ(f.cell(0).duration().text(), "LIVE");
    EXPECT_EQ(f.cell(0).accessibleLabel(), "Night Owl, Kiko, YouTube, live");
    EXPECT_FALSE(f.cell(0).badge().isHidden());
    EXPECT_TRUE(f.cell(1).badge().isHidden());
    EXPECT_TRUE(f.cell(1).subtitle().isHidden());
    EXPECT_EQ(f.cell(1).duration().text(), "3:07");
    EXPECT_EQ(f.cell(1).accessibleLabel(), "Plain, 3:07");
}

TEST(StationsCard, CurrentRowShowsTheBarsInPlaceOfTheBadge)
{
    StationsFixture f;
    f.card.apply(someStations(3), 1, "", false);
    PlayingBars& bars = f.cell(1).bars();
    EXPECT_FALSE(bars.isHidden());
    EXPECT_TRUE(f.cell(1).badge().isHidden());
    EXPECT_TRUE(f.cell(0).bars().isHidden());
    // While the current station is paused, each bar rests at its own fraction of the full height,
    // with no animation.
    const double rest[] = {0.45, 0.7, 0.35};
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(barScale(*bars.bars()[i]), rest[i]) << i;
        EXPECT_TRUE(bars.bars()[i]->animations().isEmpty());
    }
    // The same list and row with only the playing flag changed keep the row's cell, so the
    // reference to its bars taken above stays valid.
    f.card.apply(someStations(3), 1, "", true);
    for (int i = 0; i < 3; ++i) {
        const StillLayer& bar = *bars.bars()[i];
        // The bar's own scale goes to 1 while it plays; the uneven heights come from the animation
        // on top of it.
        EXPECT_EQ(barScale(bar), 1);
        const auto* bounce = dynamic_cast<const KeyframeAnimation*>(bar.animations().animation("transform.scale.y"));
        ASSERT_NE(bounce, nullptr) << i;
        EXPECT_EQ(bounce->calculation, KeyframeAnimation::Calculation::cubic);
        EXPECT_EQ(bounce->duration, PlayingBars::table()[static_cast<std::size_t>(i)].period);
        ASSERT_EQ(bounce->values.size(), 5U);
        EXPECT_TRUE(std::isinf(bounce->repeatCount));
    }
    {
        // With reduced motion a playing row keeps its bars at full height, not at the paused
        // heights. The setting ends with this scope, so the refresh after it starts the bounce
        // again without a new push of the list.
        ReducedMotion reduce(true);
        f.card.refreshMotion();
        for (const auto& bar : bars.bars()) {
            EXPECT_EQ(barScale(*bar), 1);
            EXPECT_TRUE(bar->animations().isEmpty());
        }
    }
    f.card.refreshMotion();
    EXPECT_NE(bars.bars()[0]->animations().animation("transform.scale.y"), nullptr);
}

TEST(StationsCard, PushesReconfigureReloadAndScrollAsNeeded)
{
    StationsFixture f;
    // With motion reduced a scroll lands at once, so the scroll bar can be read right after each
    // push without moving the clock.
    ReducedMotion reduce(true);
    const std::vector<Station> list = someStations(20);
    f.card.apply(list, 0, "", false);
    EXPECT_EQ(f.card.table().reloads(), 1); // the empty start is no change
    // Only the growth from this count matters: a push that changes just the playing flag must add
    // one reconfigure and no reload.
    const int configured = f.card.reconfigures();

    f.card.apply(list, 0, "", true);
    EXPECT_EQ(f.card.table().reloads(), 1);
    EXPECT_EQ(f.card.reconfigures(), configured + 1);
    EXPECT_EQ(f.card.table().verticalScrollBar()->value(), 0);

    // A new current row in an unchanged list moves the mark and scrolls, still without a reload.
    f.card.apply(list, 15, "", true);
    EXPECT_EQ(f.card.table().reloads(), 1);
    EXPECT_TRUE(f.card.table().rowView(15)->isCurrent());
    EXPECT_FALSE(f.card.table().rowView(0)->isCurrent());
    const int scrolled = f.card.table().verticalScrollBar()->value();
    EXPECT_GT(scrolled, 0);
    EXPECT_EQ(scrolled, f.card.table().scrollTarget(15));

    // One more station makes it another list, so the table reloads, and the scroll goes back up
    // from row 15 to row 2.
    f.card.apply(someStations(21), 2, "", true);
    EXPECT_FALSE(f.card.table().isScrolling());
    EXPECT_EQ(f.card.table().reloads(), 2);
    EXPECT_EQ(f.card.table().verticalScrollBar()->value(), StationsTable::rowRect(2, 0).top());
    EXPECT_TRUE(f.card.table().rowView(2)->isCurrent());
}

TEST(StationsCard, IndicesOutsideTheListMarkAndScrollNothing)
{
    StationsFixture f;
    ReducedMotion reduce(true);
    // Valid rows are 0 to 19, so these are one before the first, one past the last and one far
    // outside. The card hands the index back as it was pushed, so a reader of current() must check
    // its range.
    for (const int index : {-1, 20, 99}) {
        f.card.apply(someStations(20), index, "", true);
        EXPECT_EQ(f.card.current(), index);
        for (int row = 0; row < 20; ++row) {
            EXPECT_FALSE(f.card.table().rowView(row)->isCurrent());
            EXPECT_TRUE(f.cell(row).bars().isHidden());
        }
        EXPECT_EQ(f.card.table().verticalScrollBar()->value(), 0);
    }
}

TEST(StationsCard, ScrollingAnimatesUnlessMotionIsReduced)
{
    StationsFixture f;
    f.card.apply(someStations(20), 18, "", false);
    StationsTable& table = f.card.table();
    EXPECT_TRUE(table.isScrolling());
    // The push only starts the scroll; the position changes when the link fires, and moving the
    // clock alone does nothing.
    EXPECT_EQ(table.verticalScrollBar()->value(), 0);
    const int target = table.scrollTarget(18);
    EXPECT_GT(target, 0);
    f.clock.clock.advance(0.15);
    table.scrollLink().fire();
    const int halfway = table.verticalScrollBar()->value();
    EXPECT_GT(halfway, 0);
    EXPECT_LT(halfway, target);
    // The two steps add up to 0.31 seconds, past the end of the scroll, so this firing must land
    // exactly on the target and stop.
    f.clock.clock.advance(0.16);
    table.scrollLink().fire();
    EXPECT_FALSE(table.isScrolling());
    EXPECT_EQ(table.verticalScrollBar()->value(), target);
}

TEST(StationsCard, AListPushedWhileHiddenShowsItsCurrentRowWhenShown)
{
    // The fixture shows its card as it is built, so this test makes its own clock and card to push
    // a list before the show.
    ControlClock clock;
    StationsCard card;
    card.resize(380, 312);
    card.apply(someStations(20), 18, "", true);
    EXPECT_FALSE(card.table().isScrolling());
    // Showing the card puts the list at its target directly, even though motion is not reduced
    // here.
    card.show();
    EXPECT_FALSE(card.table().isScrolling());
    EXPECT_GT(card.table().verticalScrollBar()->value(), 0);
    EXPECT_EQ(card.table().verticalScrollBar()->value(), card.table().scrollTarget(18));
}

TEST(StationsCard, DoubleClickAndReturnActivate)
{
    StationsFixture f;
    f.card.apply(someStations(3), std::nullopt, "", false);
    // No row is selected yet, so Return has nothing to play.
    f.key(Qt::Key_Return);
    EXPECT_TRUE(f.events.empty());
    f.click(-1, QEvent::MouseButtonDblClick); // below the last row
    EXPECT_TRUE(f.events.empty());
    f.click(2, QEvent::MouseButtonDblClick);
    ASSERT_EQ(f.events.size(), 1U);
    EXPECT_EQ(f.events[0], ModernEvent(ModernEvent::PlayStation{2}));
    // A single press selects without playing, and the selected row is the one Enter then plays.
    f.click(1, QEvent::MouseButtonPress);
    EXPECT_EQ(f.card.table().selectedRow(), 1);
    EXPECT_EQ(f.events.size(), 1U);
    f.key(Qt::Key_Enter);
    ASSERT_EQ(f.events.size(), 2U);
    EXPECT_EQ(f.events[1], ModernEvent(ModernEvent::PlayStation{1}));
}

TEST(StationsCard, WashesFollowTintAndAppearance)
{
    for (const SystemAppearance appearance : {SystemAppearance::dark, SystemAppearance::light}) {
        const bool dark = appearance == SystemAppearance::dark;
        StationsFixture f;
        f.card.apply(ModernPalette(ModernTint::clear, appearance));
        f.card.apply(someStations(4), 0, "", false);
        // This reference is read again after the palette changes, which relies on a new palette
        // recolouring the row and not replacing it.
        const StillLayer& current = f.card.table().rowView(0)->wash();
        EXPECT_EQ(current.borderWidth(), 1);
        EXPECT_EQ(current.borderColor(), QColor::fromRgbF(1, 1, 1, dark ? 0.18F : 0.55F));
        EXPECT_EQ(current.backgroundColor(), QColor::fromRgbF(1, 1, 1, dark ? 0.14F : 0.4F));

        const ModernPalette blue(ModernTint::blue, appearance);
        // A coloured tint swaps the bordered white wash for a borderless one in the accent,
        // stronger in dark (0.24) than in light (0.16).
        f.card.apply(blue);
        EXPECT_EQ(current.borderWidth(), 0);
        EXPECT_EQ(current.backgroundColor(), blue.accent.cgColor(dark ? 0.24 : 0.16));
        EXPECT_EQ(f.cell(0).title().palette().color(QPalette::WindowText), blue.accent.cgColor());

        f.card.table().selectRow(1);
        EXPECT_EQ(f.card.table().rowView(1)->wash().backgroundColor(),
                  dark ? QColor::fromRgbF(1, 1, 1, 0.17F) : QColor::fromRgbF(0, 0, 0, 0.12F));
        // Hovering gives a fainter wash than selecting, 0.1 against 0.17 in dark, and row 3, which
        // is neither, keeps an invalid colour, meaning no wash.
        f.card.table().rowView(2)->setHovered(true);
        EXPECT_EQ(f.card.table().rowView(2)->wash().backgroundColor(),
                  dark ? QColor::fromRgbF(1, 1, 1, 0.1F) : QColor::fromRgbF(0, 0, 0, 0.065F));
        EXPECT_FALSE(f.card.table().rowView(3)->wash().backgroundColor().isValid());
    }
}

TEST(StationsCard, WithoutAPaletteThereIsNoWashAndTheTitleTakesTheSystemAccent)
{
    StationsFixture f;
    f.card.apply(someStations(2), 0, "", false);
    f.card.table().selectRow(1);
    EXPECT_FALSE(f.card.table().rowView(0)->wash().backgroundColor().isValid());
    EXPECT_FALSE(f.card.table().rowView(1)->wash().backgroundColor().isValid());
    const QColor accent = f.cell(0).title().palette().color(QPalette::WindowText);
    // No palette fixes the appearance here, so either of the two blues passes.
    EXPECT_TRUE(accent == QColor(0x00, 0x7A, 0xFF) || accent == QColor(0x0A, 0x84, 0xFF))
        << accent.name().toStdString();
    // The heavier weight marks the current row even where no wash does.
    EXPECT_EQ(f.cell(0).title().font().weight(), QFont::DemiBold);
    EXPECT_EQ(f.cell(1).title().font().weight(), QFont::Medium);
}

TEST(PlayingBars, ResizingRestartsTheBounceAndTheSameSizeDoesNot)
{
    ControlClock clock;
    PlayingBars bars;
    testcontrols::place(bars, QRect(0, 0, 16, 14));
    bars.setAnimating(true);
    bars.update();
    clock.clock.advance(0.5);
    const StillLayer& bar = *bars.bars()[0];
    EXPECT_DOUBLE_EQ(bar.animations().elapsed("transform.scale.y", clock.now()), 0.5);
    testcontrols::place(bars, QRect(0, 0, 16, 14));
    EXPECT_DOUBLE_EQ(bar.animations().elapsed("transform.scale.y", clock.now()), 0.5);
    // Only a changed size starts the bounce again from 0; the equal placement before it left the
    // elapsed time at 0.5.
    testcontrols::place(bars, QRect(0, 0, 20, 14));
    EXPECT_DOUBLE_EQ(bar.animations().elapsed("transform.scale.y", clock.now()), 0);
    EXPECT_EQ(bars.laidOutFor(), QRectF(0, 0, 20, 14));
    // Bars 3 points wide on the bottom edge with equal gaps.
    EXPECT_EQ(bars.bars()[2]->frame(), QRectF(17, 0, 3, 14));
}

} // namespace modernui
