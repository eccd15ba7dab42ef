// The card column's geometry and the content fade of a card move.
#include "ModernUI/Model/ModernGeometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace modernui;
using Card = ModernGeometry::Card;

namespace {

// Checks the pixel layout of the card column in three forms: the window size, the card frames and
// the opacity of content during a move. Frames can be asked for from a set of open panels, which
// yields the shown cards only, or from a presence per card between 0 and 1, which yields all three
// cards even when some are closed. The second form also takes a fraction for the mini state, so
// positions between two resting layouts can be computed.
void expectRect(const QRectF& actual, const QRectF& expected, const char* what)
{
    EXPECT_DOUBLE_EQ(actual.x(), expected.x()) << what;
    EXPECT_DOUBLE_EQ(actual.y(), expected.y()) << what;
    EXPECT_DOUBLE_EQ(actual.width(), expected.width()) << what;
    EXPECT_DOUBLE_EQ(actual.height(), expected.height()) << what;
}

} // namespace

TEST(ModernGeometry, WindowSizeFollowsTheOpenPanelsAndMini)
{
    struct Case {
        std::set<ModernPanel> open;
        double fullHeight;
    };
    // The heights add up from a margin of 40 at top and bottom, 262 for the main card, 216 for the
    // equalizer, 312 for the stations and a gap of 12 before each extra card. Both panels open
    // give 40 + 262 + 12 + 216 + 12 + 312 + 40 = 894.
    const Case cases[] = {
        {{}, 342},
        {{ModernPanel::equalizer}, 570},
        {{ModernPanel::stations}, 666},
        {{ModernPanel::equalizer, ModernPanel::stations}, 894},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModernGeometry::windowSize(c.open, false), QSizeF(460, c.fullHeight)) << c.fullHeight;
        // Mini ignores the open panels: 40 + 56 + 40 = 136.
        EXPECT_EQ(ModernGeometry::windowSize(c.open, true), QSizeF(460, 136)) << c.fullHeight;
    }
}

TEST(ModernGeometry, RestingFramesHoldOnlyTheShownCards)
{
    const auto frames = ModernGeometry::frames(std::set{ModernPanel::stations}, false);
    ASSERT_EQ(frames.size(), 2U);
    expectRect(frames.at(Card::nowPlaying), {40, 40, 380, 262}, "now playing");
    // The closed equalizer leaves no gap behind, so the stations start at 40 + 262 + 12 = 314.
    expectRect(frames.at(Card::stations), {40, 314, 380, 312}, "stations");
    EXPECT_FALSE(frames.contains(Card::equalizer));

    const auto mini = ModernGeometry::frames(std::set{ModernPanel::equalizer, ModernPanel::stations}, true);
    ASSERT_EQ(mini.size(), 1U);
    expectRect(mini.at(Card::nowPlaying), {40, 40, 380, 56}, "mini");
}

TEST(ModernGeometry, PresenceAtRestAlwaysHoldsAllCards)
{
    const auto open = ModernGeometry::presence({ModernPanel::stations}, false);
    // Closed cards stay in the map with 0 instead of being dropped, so a move has a start and an
    // end value for each card.
    EXPECT_EQ(open, (ModernGeometry::Presence{{Card::nowPlaying, 1}, {Card::equalizer, 0}, {Card::stations, 1}}));
    const auto mini = ModernGeometry::presence({ModernPanel::stations}, true);
    EXPECT_EQ(mini, (ModernGeometry::Presence{{Card::nowPlaying, 1}, {Card::equalizer, 0}, {Card::stations, 0}}));
}

TEST(ModernGeometry, InBetweenPresenceShrinksACardFromTheBottom)
{
    // At half presence the equalizer is 108 high instead of 216, and the gap below it halves too.
    // The stations therefore start at 314 + 108 + 6 = 428.
    const auto frames = ModernGeometry::frames({{Card::nowPlaying, 1}, {Card::equalizer, 0.5}, {Card::stations, 1}}, 0);
    expectRect(frames.at(Card::nowPlaying), {40, 40, 380, 262}, "now playing");
    expectRect(frames.at(Card::equalizer), {40, 314, 380, 108}, "equalizer");
    expectRect(frames.at(Card::stations), {40, 428, 380, 312}, "stations");
}

TEST(ModernGeometry, PresenceAndMininessAreClamped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Above 1 counts as 1, negative and NaN as 0, a missing card as 0.
    const auto frames = ModernGeometry::frames({{Card::nowPlaying, 3}, {Card::equalizer, -2}}, 0);
    expectRect(frames.at(Card::nowPlaying), {40, 40, 380, 262}, "above 1");
    expectRect(frames.at(Card::equalizer), {40, 314, 380, 0}, "negative");
    // With the equalizer at 0, its height and the gap after it both vanish, so the stations share
    // its top edge.
    expectRect(frames.at(Card::stations), {40, 314, 380, 0}, "missing");
    EXPECT_EQ(ModernGeometry::frames({{Card::nowPlaying, nan}}, 0).at(Card::nowPlaying).height(), 0);

    // Halfway to mini the height is the mean of 262 and 56, which is 159. Values outside 0 to 1
    // stop at the nearer end.
    EXPECT_DOUBLE_EQ(ModernGeometry::frames({{Card::nowPlaying, 1}}, 0.5).at(Card::nowPlaying).height(), 159);
    EXPECT_DOUBLE_EQ(ModernGeometry::frames({{Card::nowPlaying, 1}}, 7).at(Card::nowPlaying).height(), 56);
    EXPECT_DOUBLE_EQ(ModernGeometry::frames({{Card::nowPlaying, 1}}, -1).at(Card::nowPlaying).height(), 262);
}

// The arguments are the progress, the start value and the end value. Content coming in stays at 0
// until 0.16 and is complete by 0.58, while content going out is at half by 0.17 and gone by 0.34.
TEST(CardSpring, FadesInLateAndOutEarly)
{
    EXPECT_DOUBLE_EQ(CardSpring::fade(0.1, 0, 1), 0);
    EXPECT_DOUBLE_EQ(CardSpring::fade(0.6, 0, 1), 1);
    EXPECT_DOUBLE_EQ(CardSpring::fade(0.17, 1, 0), 0.5);
    EXPECT_DOUBLE_EQ(CardSpring::fade(0.16, 0, 1), 0);
    EXPECT_DOUBLE_EQ(CardSpring::fade(0.58, 0, 1), 1);
    EXPECT_DOUBLE_EQ(CardSpring::fade(0.34, 1, 0), 0);
    // A card whose value does not change must hold it through the whole move, even when the
    // progress overshoots 0 or 1.
    for (double progress : {-1.0, 0.0, 0.3, 1.0, 2.0}) {
        EXPECT_EQ(CardSpring::fade(progress, 0.7, 0.7), 0.7) << progress;
        EXPECT_EQ(CardSpring::fade(progress, 0, 0), 0) << progress;
    }
}
