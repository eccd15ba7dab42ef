// Automatic scene changes: the regular timer, breakdowns, drops and the genre-suited choice.
#include "ModernUI/Visualizer/VisualizerRotation.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace modernui;
using Visualizer = ModernPlayerState::Visualizer;

namespace {

// Starting from silence leaves the breakdown level and the drop as the only inputs that can ask
// for a change. The drop defaults to false, so the breakdown tests cannot set off the drop rule by
// accident.
VisualizerInput rotationInput(float breakdown, bool drop = false)
{
    VisualizerInput input = VisualizerInput::silence();
    input.breakdown = breakdown;
    input.drop = drop;
    return input;
}

} // namespace

TEST(VisualizerRotationTest, RegularChangesFollowTheInterval)
{
    VisualizerRotation rotation;
    Visualizer showing = Visualizer::spectrum;
    std::vector<int> changes;
    for (int tick = 1; tick <= 200; ++tick) {
        // The rotation is told on each call which scene is showing, so the test has to feed every
        // choice back through showing; otherwise each change would be chosen from spectrum again.
        if (auto next = rotation.advance(0.25, VisualizerInput::silence(), showing)) {
            changes.push_back(tick);
            EXPECT_EQ(*next, nextScene(showing));
            showing = *next;
        }
    }
    // 80 ticks of 0.25 s make the expected default interval of 20 s, and the second change at 160
    // shows that the count starts over after a change. A quarter is exact in binary, so the sum
    // reaches 20 without rounding error.
    EXPECT_EQ(changes, (std::vector<int>{80, 160}));

    VisualizerRotation quick;
    // Taken literally, this interval would change the scene on every tick. With the lower limit of
    // 1 s it takes four ticks of 0.25 s.
    quick.interval = 0.25;
    changes.clear();
    for (int tick = 1; tick <= 8; ++tick) {
        if (quick.advance(0.25, VisualizerInput::silence(), Visualizer::spectrum))
            changes.push_back(tick);
    }
    EXPECT_EQ(changes, (std::vector<int>{4, 8})) << "an interval of 1 s or less acts as 1 s";
}

TEST(VisualizerRotationTest, BadTickLengthsAddNothing)
{
    VisualizerRotation rotation;
    // NaN fails every ordered comparison, and an infinite length would pass any interval at once.
    // Each value must leave elapsed at 0, which is also what lets the three share one rotation.
    for (double dt : {-1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(rotation.advance(dt, VisualizerInput::silence(), Visualizer::spectrum), std::nullopt);
        EXPECT_EQ(rotation.elapsed, 0) << dt;
    }
}

TEST(VisualizerRotationTest, BreakdownHasHysteresis)
{
    VisualizerRotation rotation;
    // The order matters, as each step starts from the state the one before left. 0.5 gives false
    // on the way up but true on the way down, so the level for entering lies above the one for
    // leaving. NaN keeps the current state, and 0.1 ends the breakdown.
    const struct {
        float breakdown;
        bool inBreakdown;
    } steps[] = {{0.1f, false}, {0.5f, false}, {0.7f, true},
                 {0.5f, true},  {0.3f, true},  {std::numeric_limits<float>::quiet_NaN(), true},
                 {0.1f, false}};
    for (const auto& step : steps) {
        // Seven ticks of 0.01 s add up to 0.07 s, far too little for a scene change to play a part
        // here.
        rotation.advance(0.01, rotationInput(step.breakdown), Visualizer::oscilloscope);
        EXPECT_EQ(rotation.inBreakdown, step.inBreakdown) << step.breakdown;
    }
}

TEST(VisualizerRotationTest, BreakdownLeavesALivelySceneEarlyOnlyAfterFourSeconds)
{
    VisualizerRotation early;
    // Setting elapsed directly and passing a tick of 0 tests the limit without running up to it.
    // At 3 s the scene stays, yet the turn into the breakdown is recorded and so cannot cause an
    // early change later.
    early.elapsed = 3;
    EXPECT_EQ(early.advance(0, rotationInput(0.7f), Visualizer::spectrum), std::nullopt);
    EXPECT_TRUE(early.inBreakdown);
    // The regular change then picks a calm scene.
    std::optional<Visualizer> change;
    // From 3 s the default interval of 20 s is 17 s away, or 68 ticks, so 100 ticks are enough and
    // still end the loop if no change comes.
    for (int tick = 0; tick < 100 && !change; ++tick)
        change = early.advance(0.25, rotationInput(0.7f), Visualizer::spectrum);
    EXPECT_EQ(change, Visualizer::starfield);

    VisualizerRotation late;
    late.elapsed = 5;
    EXPECT_EQ(late.advance(0, rotationInput(0.7f), Visualizer::spectrum), Visualizer::starfield);
    EXPECT_EQ(late.elapsed, 0);

    // Only the turn into the breakdown counts, and never for a calm scene.
    VisualizerRotation already = late;
    // The copy keeps late's inBreakdown flag, so the same level is no new turn, although 6 s is
    // past the limit and whirlpool is not calm.
    already.elapsed = 6;
    EXPECT_EQ(already.advance(0, rotationInput(0.7f), Visualizer::whirlpool), std::nullopt);
    VisualizerRotation calm;
    calm.elapsed = 6;
    EXPECT_EQ(calm.advance(0, rotationInput(0.7f), Visualizer::starfield), std::nullopt);
    VisualizerRotation nothingShown;
    nothingShown.elapsed = 6;
    EXPECT_EQ(nothingShown.advance(0, rotationInput(0.7f), std::nullopt), std::nullopt);
}

TEST(VisualizerRotationTest, DropLeavesACalmScene)
{
    VisualizerRotation rotation;
    // Exactly 4 s is enough for a drop, while the 3.9 s further down is not: the limit itself is
    // included.
    rotation.elapsed = 4;
    EXPECT_EQ(rotation.advance(0, rotationInput(0, true), Visualizer::oscilloscope), Visualizer::spectrum);
    EXPECT_EQ(rotation.elapsed, 0);

    VisualizerRotation lively;
    lively.elapsed = 4;
    EXPECT_EQ(lively.advance(0, rotationInput(0, true), Visualizer::spectrum), std::nullopt);

    VisualizerRotation tooSoon;
    tooSoon.elapsed = 3.9;
    EXPECT_EQ(tooSoon.advance(0, rotationInput(0, true), Visualizer::oscilloscope), std::nullopt);

    VisualizerRotation suited;
    // From the same oscilloscope the rotation without a genre went to spectrum, so the genre alone
    // makes the difference here.
    suited.genre = "deep-house";
    suited.elapsed = 4;
    EXPECT_EQ(suited.advance(0, rotationInput(0, true), Visualizer::oscilloscope), Visualizer::pixelDJ)
        << "the first suited lively scene after it";
}

TEST(VisualizerRotationTest, NextChoice)
{
    VisualizerRotation plain;
    VisualizerRotation chill;
    chill.genre = "chill";
    VisualizerRotation deepHouse;
    deepHouse.genre = "deep-house";
    // An empty current means that no scene is showing, and an empty calm accepts either kind. From
    // spectrum, the plain rotation goes to whirlpool without a wish but to starfield when a calm
    // scene is wanted, and the chill genre turns that into rain. From oscilloscope the choice
    // wraps round to spectrum.
    const struct {
        // A reference, so the rotations above must outlive the table. Being const, it also shows
        // that next() only chooses and leaves the rotation as it is, so the cases can run in any
        // order.
        const VisualizerRotation& rotation;
        std::optional<Visualizer> current;
        std::optional<bool> calm;
        Visualizer expected;
    } cases[] = {
        {plain, Visualizer::spectrum, std::nullopt, Visualizer::whirlpool},
        {plain, Visualizer::oscilloscope, std::nullopt, Visualizer::spectrum},
        {plain, std::nullopt, std::nullopt, Visualizer::spectrum},
        {plain, Visualizer::rotate, std::nullopt, Visualizer::spectrum},
        {plain, Visualizer::spectrum, true, Visualizer::starfield},
        {chill, Visualizer::spectrum, true, Visualizer::rain},
        {plain, Visualizer::lava, true, Visualizer::oscilloscope},
        {deepHouse, Visualizer::lava, true, Visualizer::turntable},
        {plain, Visualizer::oscilloscope, false, Visualizer::spectrum},
        {plain, std::nullopt, false, Visualizer::spectrum},
        {plain, std::nullopt, true, Visualizer::starfield},
        {chill, Visualizer::rain, true, Visualizer::aurora},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.rotation.next(c.current, c.calm), c.expected)
            << (c.current ? toString(*c.current) : "none") << " calm "
            << (c.calm ? (*c.calm ? "true" : "false") : "none") << " genre " << c.rotation.genre.value_or("none");
    }
}
