// The Pixel DJ: creation, the tick and its drop detector, the wall and booth, the crowd, the light
// rig and confetti, the DJ's sprites and routines, the mascot's cameo, and what a frame shows.
#include "ModernUI/Visualizer/Scenes/PixelDJScene.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

// Kept in a namespace of its own, so the using-directives stay out of the other tests of the batch.
namespace pixeldjtests {

using namespace modernui;
using namespace modernui::pixeldj;
namespace SH = testsupport::SceneHarness;
using Visualizer = ModernPlayerState::Visualizer;

namespace {

constexpr double djTick = 1.0 / 60;

// The low value goes to the bass and to the first four bars, the band the drop detector listens
// to, and the other bars stay silent. Groove is the position within the beat from 0 to 1, and a
// beat is counted when it wraps round.
VisualizerInput djSound(float level, double groove = 0.5, bool beat = false, float low = 0.5)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = level;
    input.groove = groove;
    input.beat = beat;
    input.bass = low;
    for (std::size_t i = 0; i < 4; ++i)
        input.bars[i] = low;
    return input;
}

std::uint32_t djAt(const PixelCanvas& canvas, int x, int y)
{
    // Pixels are stored row by row, so the index is y times the width plus x.
    return canvas.pixels()[static_cast<std::size_t>(y * canvas.width() + x)];
}

// The word a blank pixel holds after one blend.
std::uint32_t djWord(const RGB& colour, double alpha = 1)
{
    // Blending on a canvas of one pixel gives the expected word the same rounding as the scene's
    // own painting, which a hand-computed value might miss.
    PixelCanvas canvas(1, 1);
    canvas.set(0, 0, colour, alpha);
    return canvas.pixels()[0];
}

// A copy of a scene's state with a blank canvas and the palette of a look.
DJState djBlank(std::uint64_t seed, SH::Look look = SH::Look::dark)
{
    // Working on a bare state lets the paint and update functions be called one at a time. The
    // palette must be filled by restyle first, as the painters take their colours from it.
    DJState s(seed);
    restyle(s, SH::style(look));
    s.canvas.clear();
    return s;
}

// Both end rows are included. Empty means the whole word is 0, so even a faint trace of alpha
// counts as painted.
bool djRowsEmpty(const PixelCanvas& canvas, int from, int to)
{
    for (int y = from; y <= to; ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (djAt(canvas, x, y) != 0)
                return false;
    return true;
}

} // namespace

TEST(PixelDJScene, CreationFollowsTheSeed)
{
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        const DJState a(seed);
        const DJState b(seed);
        EXPECT_EQ(a, b);
        EXPECT_GE(a.blinkIn, 1.5);
        EXPECT_LT(a.blinkIn, 4.0);
        ASSERT_GE(a.dancers.size(), 7u);
        ASSERT_LE(a.dancers.size(), 8u);
        // The row starts a little beyond the left edge, and with steps of 6 or 7 its 7 or 8
        // dancers reach across the picture.
        EXPECT_TRUE(a.dancers[0].x == -4 || a.dancers[0].x == -5);
        for (std::size_t i = 0; i < a.dancers.size(); ++i) {
            const Dancer& d = a.dancers[i];
            // Heads differ in height, so top alone says little. Adding the rows of the head gives
            // the shoulder line, which stays within 44 to 46 for all shapes: a top of 39 and a
            // head of 5 rows give 44.
            const int shoulder = d.top + headShapes()[static_cast<std::size_t>(d.shape)].rows;
            EXPECT_GE(shoulder, 44);
            EXPECT_LE(shoulder, 46);
            if (i > 0) {
                EXPECT_TRUE(d.x - a.dancers[i - 1].x == 6 || d.x - a.dancers[i - 1].x == 7);
            }
        }
        // The generator has made exactly the creation draws, none for the cameo.
        SceneRandom expected(seed);
        // That is 136 draws for 7 dancers and 142 for 8. A draw added to or taken from creation
        // changes the look of every seed and fails here.
        for (std::size_t k = 0; k < 94 + 6 * a.dancers.size(); ++k)
            expected.next();
        EXPECT_EQ(a.random, expected) << seed;
        // The cameo has a generator of its own, started from the seed mixed with a salt, and has
        // used four draws. Its doings therefore cannot shift the scene's sequence.
        EXPECT_EQ(a.cameo.random, [&] {
            SceneRandom own(seed ^ QuillCameo::salt);
            for (int k = 0; k < 4; ++k)
                own.next();
            return own;
        }());
    }
    EXPECT_NE(DJState(1).look, DJState(2).look);
}

TEST(PixelDJScene, FreshSilentSceneInTheDark)
{
    PixelDJScene scene(3);
    scene.update(VisualizerInput::silence(), djTick);
    // A copy, so that the painters below can be run on it singly and with a cleared canvas.
    DJState s = scene.state();
    EXPECT_EQ(s.flash, 0);
    // The lamps mirror each other, the first with the last and the two inner ones together.
    EXPECT_EQ(s.beamAngles, (std::array<double, 4>{0.3078898079710153, 0.16176346703712793, -0.16176346703712793,
                                                   -0.3078898079710153}));
    EXPECT_EQ(s.meter, (std::array<double, 7>{}));
    // One tick of 1/60 s cannot add up to 10, so a new scene starts out as one that has long been
    // silent.
    EXPECT_GE(s.silentFor, 10);

    const SceneStyle style = SH::style(SH::Look::dark);
    restyle(s, style);
    s.canvas.clear();
    paintBackdrop(s, style);
    // Alpha sits in the top byte, and half of 255 is rounded up to 128.
    for (const std::uint32_t word : s.canvas.pixels())
        EXPECT_EQ(word >> 24, 128u); // alpha 0.5

    s.canvas.clear();
    paintRig(s, style);
    // Lamp 0's beam on its first row, full coverage: strength 0.07 faded by 1/35.
    const std::int64_t o = s.look.lightShift;
    const RGB beam = spark(style, o).mixed(RGB::white, 0.3);
    // 0.07 x 34/35 = 0.068: a beam already loses one part in 35 on the first row it is painted.
    EXPECT_EQ(djAt(s.canvas, 7, 4), djWord(beam, 0.07 * (1 - 1.0 / 35)));
    // Its lens at brightness 0.4865 over the housing.
    PixelCanvas lens(1, 1);
    // The outline has to go down first, because the lens is less than half opaque and the housing
    // shows through it.
    lens.set(0, 0, s.colors[Ink::outline], 1);
    lens.set(0, 0, spark(style, o).mixed(RGB::white, 0.5), 0.4865);
    EXPECT_EQ(djAt(s.canvas, 7, 2), lens.pixels()[0]);
}

TEST(PixelDJScene, LightStyle)
{
    const SceneStyle style = SH::style(SH::Look::light);
    DJState s = djBlank(4, SH::Look::light);
    EXPECT_EQ(s.colors, palette(style, s.look));
    EXPECT_EQ(s.colors[Ink::crowdFront], RGB(style.ink.r * 0.62, style.ink.g * 0.62, style.ink.b * 0.62));
    EXPECT_EQ(s.colors[Ink::deck], style.ink.mixed(RGB::white, 0.6));

    paintBackdrop(s, style);
    EXPECT_TRUE(djRowsEmpty(s.canvas, 0, 45));
    // In the light look the wall itself leaves rows 0 to 45 blank. Only a flash tints them, here
    // with the accent at alpha 0.06.
    s.flash = 0.5;
    paintBackdrop(s, style);
    EXPECT_EQ(djAt(s.canvas, 10, 10), djWord(style.accent, 0.06));

    // Specks follow the accent and not the ink.
    const auto specks = [&](const SceneStyle& with) {
        // A fresh state from the same seed on each call leaves the style passed in as the only
        // difference between the canvases.
        DJState t = djBlank(4, SH::Look::light);
        t.activity = 1;
        paintSpecks(t, with);
        return t.canvas;
    };
    SceneStyle otherInk = style;
    otherInk.ink = RGB(1, 0, 0);
    SceneStyle otherAccent = style;
    otherAccent.accent = RGB(1, 0, 0);
    // Rules out that the equality in the next line holds merely because nothing was painted.
    EXPECT_FALSE(djRowsEmpty(specks(style), 0, 45));
    EXPECT_EQ(specks(style), specks(otherInk));
    EXPECT_NE(specks(style), specks(otherAccent));

    // No rim on the crowd.
    DJState a = djBlank(4, SH::Look::light);
    a.activity = 1;
    // Copied before anything is painted, so both states start with the same dancers and a blank
    // canvas.
    DJState b = a;
    paintCrowd(a, style);
    // Even dancers form the back row and are painted first, then the odd ones over them. They
    // stand 6 or 7 pixels apart and overlap, so painting in plain index order would give another
    // picture.
    for (std::size_t i = 0; i < b.dancers.size(); i += 2)
        paintDancer(b, b.dancers[i], b.colors[Ink::crowdBack], RGB::white, 0);
    for (std::size_t i = 1; i < b.dancers.size(); i += 2)
        paintDancer(b, b.dancers[i], b.colors[Ink::crowdFront], RGB::white, 0);
    EXPECT_EQ(a.canvas, b.canvas);
}

namespace {

// A low band pulsing between two levels every quarter second; counts the drops that fire.
struct DJBass {
    DJState s{5};
    int drops = 0;
    void play(double seconds, float high, float low)
    {
        // The groove is held at one value during play, so no beats are counted and the low band
        // alone decides what happens.
        const int ticks = static_cast<int>(seconds * 60);
        for (int k = 0; k < ticks; ++k) {
            const double before = s.hype;
            // Fifteen ticks are a quarter second. The count starts anew with each call, so a
            // passage opens on its high level.
            const float b = (k / 15) % 2 == 0 ? high : low;
            tick(s, djSound(0.3, 0.5, false, b), djTick);
            // Hype going up within a tick is taken as the sign of a drop, as the detector reports
            // none directly.
            if (s.hype > before)
                ++drops;
        }
    }
};

} // namespace

TEST(PixelDJScene, FlatLowBandNeverDrops)
{
    DJBass flat;
    flat.play(30, 0.6f, 0.6f);
    EXPECT_EQ(flat.drops, 0);
    DJBass pulsing;
    // The swing from 0.7 to 0.5 stands for an ordinary bass line, whose gaps between notes must
    // not pass for a lull.
    pulsing.play(30, 0.7f, 0.5f);
    EXPECT_EQ(pulsing.drops, 0);
}

TEST(PixelDJScene, LullThenReturnDropsOnce)
{
    DJBass bass;
    // Six seconds first teach the detector what the usual low band is, against which the quieter
    // passage can be judged.
    bass.play(6, 0.7f, 0.5f);
    // A little over three seconds at 0.3 and 0.2 carry the lull past 2.5 s. The fall needs some
    // time to be noticed, so the counter runs behind the clock.
    bass.play(3.2, 0.3f, 0.2f);
    EXPECT_GT(bass.s.lull, 2.5);
    EXPECT_GT(bass.s.calm, 0.3);
    bass.play(6, 0.7f, 0.5f);
    EXPECT_EQ(bass.drops, 1);
    // The lull is back at zero after the drop, so the same quiet passage cannot set off a second
    // one.
    EXPECT_EQ(bass.s.lull, 0);

    // A lull too short to count winds down without a drop.
    DJBass brief;
    brief.play(6, 0.7f, 0.5f);
    brief.play(1.5, 0.3f, 0.2f);
    brief.play(6, 0.7f, 0.5f);
    EXPECT_EQ(brief.drops, 0);
}

TEST(PixelDJScene, DropLaunchesConfettiThatSilenceClears)
{
    DJState s(6);
    // A tick with sound comes first, because a new state already counts as long silent and would
    // clear the flakes at once.
    tick(s, djSound(0.3), djTick);
    drop(s);
    EXPECT_EQ(s.hype, 1);
    EXPECT_EQ(s.flash, 1);
    // Flakes are alive from the moment of the drop but set off at different times within half a
    // second, so they do not fall as one block.
    for (const Confetto& flake : s.confetti) {
        EXPECT_TRUE(flake.alive);
        EXPECT_GE(flake.delay, 0);
        EXPECT_LT(flake.delay, 0.5);
    }
    for (int k = 0; k < 12; ++k) // 0.2 s
        tick(s, VisualizerInput::silence(), djTick);
    EXPECT_GT(std::count_if(s.confetti.begin(), s.confetti.end(), [](const Confetto& f) { return f.alive; }), 0);
    // Twelve ticks make 0.2 s of silence, which the confetti still survives. The thirteenth goes
    // past it and clears the flakes together.
    tick(s, VisualizerInput::silence(), djTick);
    EXPECT_EQ(std::count_if(s.confetti.begin(), s.confetti.end(), [](const Confetto& f) { return f.alive; }), 0);
}

TEST(PixelDJScene, WallFlashOnBeats)
{
    struct Case {
        std::int64_t before;
        double calm;
        double flash;
    };
    // The beat reached matters, not the one before it: 3 leads to beat 4 and 7 to beat 8, which
    // get the strong 0.32, while 5 and 9 get 0.16. A calm of 0.5 scales both by 0.65, so beat 8
    // flashes at 0.208.
    for (const Case& c : {Case{3, 0, 0.32}, Case{4, 0, 0.16}, Case{7, 0.5, 0.32 * 0.65}, Case{8, 0.5, 0.16 * 0.65}}) {
        DJState s(7);
        s.beatIndex = c.before;
        s.calm = c.calm;
        s.groove = 0.95;
        // The groove falls from 0.95 to 0.01, which counts as a new beat. The step of zero keeps
        // the flash from fading before it is read.
        tick(s, djSound(0.3, 0.01, true), 0); // the phase wraps: one beat more
        EXPECT_EQ(s.beatIndex, c.before + 1);
        EXPECT_DOUBLE_EQ(s.flash, c.flash);
    }
    DJState quiet(7);
    quiet.groove = 0.95;
    // Level 0 makes this silence, so neither the beat flag nor the wrap of the groove may flash
    // the wall or move the beat count.
    VisualizerInput silent = djSound(0.0, 0.01, true);
    tick(quiet, silent, djTick);
    EXPECT_EQ(quiet.flash, 0);
    EXPECT_EQ(quiet.beatIndex, 0);
}

TEST(PixelDJScene, ProgrammeChangesEverySixteenBeats)
{
    DJState s(8);
    // Values on both sides of a change: 15 is still in the first programme and 16 in the second.
    // 64 comes round to the first again, and 100 / 16 = 6 falls on the third.
    for (const std::int64_t beat : {0, 15, 16, 31, 32, 48, 64, 100}) {
        s.beatIndex = beat;
        EXPECT_EQ(program(s), s.look.programs[static_cast<std::size_t>((beat / 16) % 4)]);
    }
    std::set<Rig::Program> all(s.look.programs.begin(), s.look.programs.end());
    // The four slots hold different programmes, so a change of slot is a change on stage.
    EXPECT_EQ(all.size(), 4u);
}

TEST(PixelDJScene, CrowdArms)
{
    DJState s(9);
    s.activity = 1;
    // Enough hype raises all hands, whatever the dancers' own thresholds. Two seconds are ample
    // for the easing to get above 0.99.
    s.hype = 0.5;
    for (int k = 0; k < 120; ++k)
        updateCrowd(s, djTick);
    for (const Dancer& d : s.dancers)
        EXPECT_GT(d.hand, 0.99);

    DJState loud(9);
    loud.activity = 1;
    loud.energy = 1;
    // An energy equal to the threshold is not enough to lift a hand, so a dancer at 1.0 keeps it
    // down at full energy as long as there is no hype.
    loud.dancers[0].threshold = 1.0;
    for (int k = 0; k < 120; ++k)
        updateCrowd(loud, djTick);
    EXPECT_EQ(loud.dancers[0].hand, 0);
}

TEST(PixelDJScene, DancersJumpAfterADrop)
{
    DJState s = djBlank(10);
    s.activity = 1;
    s.hype = 0.5;
    Dancer d = s.dancers[1];
    // A raised arm could be the topmost pixel in place of the head, so the hand is kept down.
    d.hand = 0;
    d.x = 18;
    const auto topRow = [&](double beat) {
        DJState t = s;
        // Takes off the dancer's own phase, so that the painter arrives at exactly the beat
        // position asked for.
        t.groove = beat - d.phase;
        paintDancer(t, d, RGB::white, RGB::white, 0);
        for (int y = 0; y < side; ++y)
            if (djAt(t.canvas, d.x + 4, y) != 0)
                return y;
        return side;
    };
    EXPECT_EQ(topRow(0.2), d.top);
    EXPECT_EQ(topRow(0.44), d.top);
    // The dancer stands at 0.44 and is up two rows at 0.46, with nothing in between, and is still
    // in the air at 0.9.
    EXPECT_EQ(topRow(0.46), d.top - 2);
    EXPECT_EQ(topRow(0.9), d.top - 2);
}

TEST(PixelDJScene, DancerArm)
{
    DJState s = djBlank(11);
    Dancer d = s.dancers[1];
    d.x = 18;
    d.top = 39;
    d.shape = 0;
    d.side = 1;
    d.phase = 0;
    s.groove = 0.25; // sin(2 pi p) > 0: the top swings to the side
    const auto painted = [&](double hand) {
        DJState t = s;
        Dancer e = d;
        e.hand = hand;
        paintDancer(t, e, RGB::white, RGB::white, 0);
        return t.canvas;
    };
    // A hand hardly raised paints nothing, so an arm that is easing down does not end as a stray
    // pixel.
    EXPECT_EQ(painted(0.05), painted(0));
    const PixelCanvas arm = painted(1);
    const int shoulder = 39 + 5;
    // The arm runs from row 45 up to row 38. The lower five pixels stand in column 25 and the
    // upper three in 26, as the top leans to the side by one.
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(djAt(arm, i > 4 ? 26 : 25, shoulder + 1 - i), 0u) << i;
    // Column 25 has to be blank at row 38, which shows that the arm moved over there and did not
    // just grow wider.
    EXPECT_EQ(djAt(arm, 25, shoulder - 6), 0u);
    EXPECT_NE(djAt(arm, 26, shoulder - 8), 0u);
    EXPECT_NE(djAt(arm, 27, shoulder - 7), 0u);
}

TEST(PixelDJScene, LampsRestAndLenses)
{
    DJState s = djBlank(12);
    s.beamAngles = {1, -1, 0.5, -0.5};
    // Ten seconds without activity let the lamps ease from far-off angles to rest, close enough
    // for a tolerance of 1e-9.
    for (int k = 0; k < 600; ++k)
        updateLights(s, djTick);
    for (std::size_t j = 0; j < 4; ++j)
        EXPECT_NEAR(s.beamAngles[j], restAngles[j], 1e-9);

    const RGB outline = s.colors[Ink::outline];
    const auto lensColumn = [&](double angle) {
        DJState t = s;
        t.beamAngles[2] = angle;
        paintRig(t, SH::style(SH::Look::dark));
        // Column 30 is used as the probe: if it holds the bare housing colour, the lens has been
        // painted at 31.
        return djAt(t.canvas, 30, 2) == djWord(outline) ? 31 : 30;
    };
    EXPECT_EQ(lensColumn(-0.2), 31);
    // The next smaller double already moves the lens, so exactly -0.2 still belongs to the middle
    // position.
    EXPECT_EQ(lensColumn(std::nextafter(-0.2, -1.0)), 30);
}

TEST(PixelDJScene, BeamsEndAtRow34AndCalmLasersWaitForHype)
{
    const SceneStyle style = SH::style(SH::Look::dark);
    DJState s = djBlank(13);
    s.flash = 1;
    paintRig(s, style);
    EXPECT_FALSE(djRowsEmpty(s.canvas, 34, 34));
    // The rows below the beams stay free, and the laser check further down uses them to tell
    // lasers from beams.
    EXPECT_TRUE(djRowsEmpty(s.canvas, 35, 45));

    // Find the lasers programme; lasers reach below the beams.
    DJState l = djBlank(13);
    // Moves on one programme, 16 beats, at a time. The loop ends because lasers are among the four
    // programmes of this seed.
    for (l.beatIndex = 0; program(l) != Rig::Program::lasers; l.beatIndex += 16) {
    }
    l.activity = 1;
    const auto lasersShow = [&](double calm, double hype) {
        DJState t = l;
        t.calm = calm;
        t.hype = hype;
        paintRig(t, style);
        return !djRowsEmpty(t.canvas, 35, 45);
    };
    EXPECT_TRUE(lasersShow(0, 0));
    // Full calm alone turns the lasers off, and a hype of 0.5 brings them back even then.
    EXPECT_FALSE(lasersShow(1, 0));
    EXPECT_TRUE(lasersShow(1, 0.5));
}

TEST(PixelDJScene, SpritesAndElbow)
{
    struct Case {
        Look::Hair hair;
        int rows;
    };
    for (const Case& c : {Case{Look::Hair::short_, 9}, Case{Look::Hair::afro, 9}, Case{Look::Hair::bun, 9},
                          Case{Look::Hair::mohawk, 6}, Case{Look::Hair::long_, 14}}) {
        EXPECT_EQ(Look::hairSprite(c.hair).height, c.rows);
        EXPECT_EQ(Look::hairSprite(c.hair).width, 12);
    }
    EXPECT_EQ(Look::torsoSprite().width, 14);
    EXPECT_EQ(Look::shadesSprite().at(3, 8), Ink::glint);
    EXPECT_EQ(Look::shadesSprite().at(0, 0), Ink::clear);
    EXPECT_EQ(Ink::of('o'), Ink::outline);
    EXPECT_EQ(Ink::of('G'), Ink::glint);
    EXPECT_EQ(Ink::of('.'), Ink::clear);

    // Both points are the same, so there is no line between them to bend away from. The elbow must
    // still be a finite point, 2.449 outward and 0.5 down, which is 2.5 away. The other arm
    // mirrors it.
    const Point left = Pose::elbow({18, 25}, {18, 25}, 0);
    const Point right = Pose::elbow({28, 25}, {28, 25}, 1);
    EXPECT_NEAR(left.x, 18 - 2.449, 0.001);
    EXPECT_NEAR(left.y, 25.5, 1e-12);
    EXPECT_NEAR(right.x, 28 + 2.449, 0.001);
    EXPECT_NEAR(right.y, 25.5, 1e-12);
}

TEST(PixelDJScene, HandsRestWithoutMusic)
{
    DJState s(14);
    // Four seconds at two beats a second set hands and platters in motion, so that coming to rest
    // is a real change.
    for (int k = 0; k < 240; ++k)
        tick(s, djSound(0.4, std::fmod(k / 30.0, 1.0), k % 30 == 0), djTick);
    for (int k = 0; k < 240; ++k)
        tick(s, VisualizerInput::silence(), djTick);
    EXPECT_NEAR(s.hands[0].x, 16, 1e-3);
    // The resting hands lie at x 16 and 30, mirrored about 23, the same axis as in the test of the
    // rising hand.
    EXPECT_NEAR(s.hands[0].y, 30, 1e-3);
    EXPECT_NEAR(s.hands[1].x, 30, 1e-3);
    EXPECT_NEAR(s.hands[1].y, 30, 1e-3);
    EXPECT_EQ(bob(s).total(), 0);
    const auto spins = s.spins;
    // Four more seconds of silence must not turn the platters any further, which shows that they
    // stopped and did not merely slow down.
    for (int k = 0; k < 240; ++k)
        tick(s, VisualizerInput::silence(), djTick);
    EXPECT_NEAR(s.spins[0], spins[0], 1e-6);
    EXPECT_NEAR(s.spins[1], spins[1], 1e-6);
}

TEST(PixelDJScene, PlattersAndRoutines)
{
    DJState s(15);
    s.activity = 1;
    s.hype = 0.6; // both hands cheer: no scratching
    VisualizerInput input = djSound(0.4);
    // Without a beat interval there is no tempo to follow, and the platters turn at a fixed 2.5 a
    // second: 0.1 s gives 0.25.
    input.beatInterval = 0;
    updateDJ(s, input, 0.1);
    EXPECT_DOUBLE_EQ(s.spins[0], 0.25);
    EXPECT_DOUBLE_EQ(s.spins[1], 0.25);

    DJState right(15);
    right.look.leftHanded = false;
    // Copied from the other state, so the handedness is the only difference and the roles must be
    // an exact swap.
    DJState left = right;
    left.look.leftHanded = true;
    for (DJState* t : {&right, &left})
        t->activity = 1;
    for (std::int64_t beat = 0; beat < 48; beat += 8) {
        right.beatIndex = left.beatIndex = beat;
        const auto r = currentRoles(right);
        const auto l = currentRoles(left);
        EXPECT_EQ(r.first, l.second);
        EXPECT_EQ(r.second, l.first);
    }

    // A long breakdown: the free hand climbs over three seconds.
    for (DJState* t : {&right, &left}) {
        t->calm = 0.8;
        t->groove = 0.6; // no bob
    }
    // The climb runs from a lull of 5 s to one of 8 s. At 6.5 s the hand is halfway between (15,
    // 22) and (13.5, 12), at (14.25, 17), and after 8 s it stays at the top.
    const std::array<double, 4> lulls{5.0, 6.5, 8.0, 20.0};
    const std::array<Point, 4> targets{Point{15, 22}, Point{14.25, 17}, Point{13.5, 12}, Point{13.5, 12}};
    for (std::size_t k = 0; k < 4; ++k) {
        // The climb begins only beyond 5 s, so the first case is moved just past the limit.
        left.lull = right.lull = lulls[k] + (k == 0 ? 1e-9 : 0);
        EXPECT_EQ(currentRoles(left), std::pair(Pose::Role::rise, Pose::Role::ride));
        EXPECT_EQ(currentRoles(right), std::pair(Pose::Role::ride, Pose::Role::rise));
        const Point l = aim(left, Pose::Role::rise, 0).target;
        const Point r = aim(right, Pose::Role::rise, 1).target;
        EXPECT_NEAR(l.x, targets[k].x, 1e-6);
        EXPECT_NEAR(l.y, targets[k].y, 1e-6);
        // The right hand's path is the left one's mirrored about x 23, hence 46 - x at the same
        // height.
        EXPECT_NEAR(r.x, 46 - targets[k].x, 1e-6);
        EXPECT_NEAR(r.y, targets[k].y, 1e-6);
    }
}

TEST(PixelDJScene, EyesAndBlinks)
{
    const std::uint32_t eye = djWord(RGB(0.1, 0.07, 0.1));
    for (const bool shades : {false, true}) {
        for (const double blink : {0.0, 0.1}) {
            DJState s = djBlank(16);
            s.look.shades = shades;
            s.blinkFor = blink;
            s.silentFor = 0;
            paintDJ(s);
            // An open eye shows in row 17 and a closed lid one row lower, so two pixels tell the
            // states apart. Shades cover both, whether or not a blink is running.
            const bool open = djAt(s.canvas, 21, 17) == eye;
            const bool closed = djAt(s.canvas, 21, 18) == djWord(s.colors[Ink::skinShade]);
            EXPECT_EQ(open, !shades && blink == 0);
            EXPECT_EQ(closed, !shades && blink > 0);
        }
    }

    DJState s(17);
    std::vector<double> starts;
    std::vector<double> lengths;
    bool blinking = false;
    double at = 0;
    for (int k = 0; k < 6000; ++k) { // 60 s at 0.01 s
        updateDJ(s, VisualizerInput::silence(), 0.01);
        at += 0.01;
        // A blink starts where blinkFor turns positive and ends where it is back at zero, so times
        // are known only to one step of 0.01 s. The tolerances below allow for that.
        if (s.blinkFor > 0 && !blinking)
            starts.push_back(at);
        if (s.blinkFor <= 0 && blinking)
            lengths.push_back(at - starts.back());
        blinking = s.blinkFor > 0;
    }
    // The longest gap is 5.14 s, so 60 s hold at least 10 starts.
    ASSERT_GE(starts.size(), 10u);
    for (const double length : lengths)
        EXPECT_NEAR(length, 0.14, 0.0101);
    for (std::size_t i = 1; i < starts.size(); ++i) {
        // From start to start there is the blink of 0.14 s and a wait of 2.2 to 5 s.
        EXPECT_GE(starts[i] - starts[i - 1], 2.2 + 0.14 - 0.011);
        EXPECT_LE(starts[i] - starts[i - 1], 5 + 0.14 + 0.011);
    }
}

TEST(PixelDJScene, CameoWalksAndSurfs)
{
    struct Case {
        QuillCameo::Act act;
        double speed;
    };
    for (const Case& c : {Case{QuillCameo::Act::walk, 6}, Case{QuillCameo::Act::surf, 11}}) {
        for (std::uint64_t seed = 1; seed <= 6; ++seed) {
            QuillCameo cameo(seed);
            cameo.start(c.act);
            const double x0 = cameo.x;
            // The side is left to the seed, but the heading has to point into the picture from
            // whichever edge is used.
            EXPECT_TRUE((x0 == -10 && cameo.heading == 1) || (x0 == 54 && cameo.heading == -1));
            cameo.update(0.5, false, true);
            // Half a second moves a walker by 3 and a surfer by 5.5, in the direction of the
            // heading.
            EXPECT_DOUBLE_EQ(cameo.x, x0 + 0.5 * c.speed * cameo.heading);
            double last = cameo.x;
            while (cameo.act) {
                last = cameo.x;
                // The music is not steady here. An act already begun runs to its end all the same,
                // as steadiness matters only for setting off.
                cameo.update(0.1, false, false);
            }
            EXPECT_TRUE(cameo.x < -12 || cameo.x > 58);
            // The position before the last step was still within the limits, so the act ended at
            // the first step beyond them and not later.
            EXPECT_TRUE(last >= -12 && last <= 58);
            EXPECT_GE(cameo.strollIn, 40);
            EXPECT_LT(cameo.strollIn, 90);
        }
    }
}

TEST(PixelDJScene, CameoWaitsForSteadyMusic)
{
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        QuillCameo cameo(seed);
        EXPECT_GE(cameo.strollIn, 6);
        EXPECT_LT(cameo.strollIn, 50);
        const double wait = cameo.strollIn;
        QuillCameo unsteady = cameo;
        // 200 s, far beyond the longest wait of 50, in which unsteady music must not start a
        // stroll.
        for (int k = 0; k < 2000; ++k)
            unsteady.update(0.1, false, false);
        EXPECT_FALSE(unsteady.act);
        double played = 0;
        // 60 s is more than the longest wait, so the loop ends even if the cameo never sets off.
        while (!cameo.act && played < 60) {
            cameo.update(0.01, false, true);
            played += 0.01;
        }
        EXPECT_EQ(cameo.act, QuillCameo::Act::walk);
        // The wait runs down in played time, and the start can be late by no more than a step.
        EXPECT_NEAR(played, wait, 0.011);
    }
}

TEST(PixelDJScene, CameoSilenceAndDrops)
{
    QuillCameo cameo(21);
    cameo.start(QuillCameo::Act::walk);
    cameo.surfIn = 0.3;
    const double x = cameo.x;
    // In silence the figure stands still and fades by 8 a second, so 0.05 s takes 0.4. A surf that
    // was waiting is given up, for which -1 stands.
    cameo.update(0.05, true, true);
    EXPECT_DOUBLE_EQ(cameo.alpha, 0.6);
    EXPECT_EQ(cameo.x, x);
    EXPECT_EQ(cameo.surfIn, -1);
    // Sound brings it back at half that rate, 0.2 in 0.05 s.
    cameo.update(0.05, false, true);
    EXPECT_DOUBLE_EQ(cameo.alpha, 0.8);
    // At 8 a second this takes away up to 1, more than the 0.8 left, so the act is over by the
    // tiny step that follows.
    cameo.update(0.125, true, true);
    cameo.update(0.001, true, true);
    EXPECT_FALSE(cameo.act);

    const SceneStyle style = SH::style(SH::Look::dark);
    const auto paints = [&](double alpha) {
        QuillCameo shown(21);
        shown.start(QuillCameo::Act::surf);
        shown.x = 20;
        shown.alpha = alpha;
        PixelCanvas canvas(side, side);
        shown.paint(canvas, QuillCameo::Act::surf, 0, style);
        const bool surfing = !djRowsEmpty(canvas, 0, 45);
        // The assignment puts in a blank canvas before the call. Asked for the walk while surfing,
        // paint must leave it blank, so the scene can call it at two depths and get the figure
        // only once.
        shown.paint(canvas = PixelCanvas(side, side), QuillCameo::Act::walk, 0, style);
        EXPECT_TRUE(djRowsEmpty(canvas, 0, 45));
        return surfing;
    };
    EXPECT_FALSE(paints(0.01));
    EXPECT_TRUE(paints(0.02));

    std::set<bool> branches;
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        DJState s(seed);
        // A copy of the cameo's generator foretells the choice that the drop makes with its next
        // draw.
        SceneRandom own = s.cameo.random;
        const bool surfs = own.unit() < 0.65;
        branches.insert(surfs);
        drop(s);
        EXPECT_EQ(s.cameo.surfIn, surfs ? 0.5 : -1);
        // 29 ticks are 0.483 s, short of the 0.5 s wait. Two more make 0.517 s and start the surf.
        for (int k = 0; k < 29; ++k)
            tick(s, djSound(0.3), djTick);
        EXPECT_FALSE(s.cameo.act);
        for (int k = 0; k < 2; ++k)
            tick(s, djSound(0.3), djTick);
        EXPECT_EQ(s.cameo.act.has_value(), surfs);
    }
    EXPECT_EQ(branches.size(), 2u);
}

TEST(PixelDJScene, TicksAndStyles)
{
    DJState a(22);
    DJState b(22);
    // A long tick is cut to 0.25 s, so the whole state, generator included, has to come out the
    // same.
    tick(a, djSound(0.4), 10);
    tick(b, djSound(0.4), 0.25);
    EXPECT_EQ(a, b);

    tick(a, djSound(0.4), djTick);
    const DJState before = a;
    // Infinity belongs with the bad steps and counts as no time at all; it is not cut to 0.25 like
    // the 10 above.
    for (const double dt :
         {std::numeric_limits<double>::quiet_NaN(), -1.0, 0.0, std::numeric_limits<double>::infinity()}) {
        tick(a, djSound(0.4), dt);
        EXPECT_EQ(a.activity, before.activity);
        EXPECT_EQ(a.energy, before.energy);
        EXPECT_EQ(a.bass, before.bass);
        EXPECT_EQ(a.calm, before.calm);
        EXPECT_EQ(a.hype, before.hype);
        EXPECT_EQ(a.flash, before.flash);
        EXPECT_EQ(a.hands, before.hands);
        EXPECT_EQ(a.beamAngles, before.beamAngles);
        EXPECT_EQ(a.time, before.time);
    }

    DJState s(23);
    const SceneStyle style = SH::style(SH::Look::dark);
    restyle(s, style);
    // A false colour is planted as a marker. It survives as long as restyle sees an equal style
    // and leaves the palette alone, and the equality is one of value, since a separate copy is
    // passed.
    s.colors[Ink::skin] = RGB(1, 0, 1);
    const SceneStyle same = style;
    restyle(s, same);
    EXPECT_EQ(s.colors[Ink::skin], RGB(1, 0, 1));
    restyle(s, SH::style(SH::Look::light));
    EXPECT_EQ(s.colors, palette(SH::style(SH::Look::light), s.look));

    PixelDJScene scene(24);
    auto bitmap = BitmapContext::make(10, 10);
    ASSERT_TRUE(bitmap);
    // A size of zero still brings the style up to date but must not put a pixel on the bitmap.
    scene.draw(bitmap->context(), QSizeF(0, 0), style);
    EXPECT_TRUE(scene.state().styled.has_value());
    EXPECT_EQ(SH::coverage(bitmap->makeImage(), 1), 0);
}

TEST(PixelDJScene, FramesFollowTheSeedAndTheScripts)
{
    for (const SH::Script script : SH::scripts) {
        const auto a = SH::run(Visualizer::pixelDJ, 7, script, SH::Look::dark);
        const auto b = SH::run(Visualizer::pixelDJ, 7, script, SH::Look::dark);
        ASSERT_EQ(a.shots.size(), b.shots.size());
        for (std::size_t i = 0; i < a.shots.size(); ++i) {
            ASSERT_FALSE(a.shots[i].image.isNull());
            EXPECT_EQ(SH::difference(a.shots[i].image, b.shots[i].image), 0);
            // In the dark look the backdrop reaches every pixel, so full coverage holds in loud
            // and quiet shots alike.
            EXPECT_EQ(SH::coverage(a.shots[i].image), 1);
        }
    }
    const auto one = SH::run(Visualizer::pixelDJ, 1, SH::Script::steady120, SH::Look::dark);
    const auto two = SH::run(Visualizer::pixelDJ, 2, SH::Script::steady120, SH::Look::dark);
    EXPECT_GT(SH::difference(one.shots[0].image, two.shots[0].image), 0);
}

TEST(PixelDJScene, ScriptedDropFiresOnce)
{
    // The scene hears the drop in the low bars alone, once the floor has climbed back.
    PixelDJScene scene(25);
    // The whole script is played, so a false drop before the breakdown or a repeat after the
    // return would be counted too.
    const auto inputs = SH::inputs(SH::Script::breakdownDrop);
    std::vector<std::size_t> drops;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const double before = scene.state().hype;
        scene.update(inputs[k], SH::tick);
        if (scene.state().hype > before)
            drops.push_back(k);
    }
    ASSERT_EQ(drops.size(), 1u);
    // Not before the scripted drop and less than 90 ticks after it: the detector needs some time
    // to be sure that the bass is back.
    EXPECT_GE(drops[0], static_cast<std::size_t>(SH::dropTick));
    EXPECT_LT(drops[0], static_cast<std::size_t>(SH::dropTick) + 90);
}

TEST(PixelDJScene, Sheets)
{
    // One sheet for the dark look and one for the light.
    EXPECT_EQ(SH::writeSheets(Visualizer::pixelDJ).size(), 2u);
}

} // namespace pixeldjtests
