// The scene kit: seeded random numbers, styles, the input's band reading, the pixel canvas and the
// scene factory.
#include "ModernUI/Visualizer/PixelCanvas.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/Scenes/ScopeScene.hpp"
#include "ModernUI/Visualizer/Scenes/SpectrumScene.hpp"
#include "ModernUI/Visualizer/VisualizerInput.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include "ModernUI/Theme/ArtworkPalette.hpp"
#include "ModernUI/Drawing/BitmapContext.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

using namespace modernui;

namespace {

// Tests the parts that scenes are built from: a seeded generator, styles, the audio input, a small
// pixel canvas, and the factory that turns a choice and a seed into a scene. The generator is held
// to exact outputs and to one step per draw, since a changed sequence would change every seeded
// picture. The canvas is checked word by word, first in its own memory and then after being drawn
// enlarged into a bitmap. Many cases sit at the limits, such as NaN, infinity and the int
// extremes, where the result must stay defined. This constant is the generator's output
// multiplier, needed here to run it backwards.
constexpr std::uint64_t sceneKitMultiplier = 0x2545F4914F6CDD1Dull;

// The multiplicative inverse modulo 2^64 of an odd number, by Newton's iteration.
constexpr std::uint64_t kitInverseOf(std::uint64_t odd)
{
    std::uint64_t x = odd;
    // An odd number is its own inverse modulo 8, which gives 3 correct low bits, and each round
    // doubles them: 6, 12, 24, 48, 96. Six rounds are therefore more than enough for 64 bits. An
    // even number has no such inverse.
    for (int i = 0; i < 6; ++i)
        x *= 2 - odd * x;
    return x;
}

// A generator whose next output is `output`: the generator's steps undone.
SceneRandom kitGeneratorBefore(std::uint64_t output)
{
    // The steps are undone last first: the multiplication, then the shift by 27, the one by 25 and
    // the one by 12.
    std::uint64_t s = output * kitInverseOf(sceneKitMultiplier);
    // Undoing an xor with a shifted copy takes every multiple of the shift below 64: 27 and 54
    // here, 25 and 50 next, and 12 to 60 last.
    s ^= (s >> 27) ^ (s >> 54);
    s ^= (s << 25) ^ (s << 50);
    s ^= (s >> 12) ^ (s >> 24) ^ (s >> 36) ^ (s >> 48) ^ (s >> 60);
    // The seed does not matter, because the state is overwritten on the next line.
    SceneRandom random(1);
    random.state = s;
    return random;
}

// Only the sparks and the lightness vary; the other five colours are fixed, so two styles made
// here differ in nothing else.
SceneStyle kitStyleWith(std::vector<RGB> sparks, bool isLight)
{
    return SceneStyle(RGB(0.1, 0.2, 0.3), RGB(0.4, 0.5, 0.6), RGB(0.7, 0.8, 0.9), std::move(sparks), RGB(0, 0, 0.1),
                      RGB(0, 0.1, 0), isLight);
}

// Gives the stored word with red in the low byte and alpha in the top one. The coordinates must
// lie inside the canvas.
std::uint32_t kitWord(const PixelCanvas& canvas, int x, int y)
{
    return canvas.pixels()[static_cast<std::size_t>(y * canvas.width() + x)];
}

} // namespace

TEST(SceneRandomTest, SeedsAndFirstDraws)
{
    SceneRandom zero(0);
    // Shifts and xors turn a zero state into zero again, so seed 0 has to start from some other
    // value.
    EXPECT_EQ(zero.state, 0x9E3779B97F4A7C15ull);
    EXPECT_EQ(zero.next(), 0x0D83B3E29A21487Aull);

    SceneRandom one(1);
    EXPECT_EQ(one.state, 0x2545F4914F6CDD1Dull);
    EXPECT_EQ(one.next(), 0xAD5DB60B4C5D45D4ull);
    EXPECT_EQ(one.next(), 0xBEDAF65D8707906Eull);

    EXPECT_NEAR(SceneRandom(1).unit(), 0.677211, 1e-6);
    // 0.677211 x 8 is about 5.42, which is cut to 5.
    EXPECT_EQ(SceneRandom(1).integer(8), 5);

    SceneRandom a(12345), b(12345);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(a.next(), b.next());
    EXPECT_EQ(SceneRandom(2).state & 1, 1u) << "an even product gets its low bit set";
}

TEST(SceneRandomTest, EveryOperationTakesOneStep)
{
    const SceneRandom start(7);
    SceneRandom reference = start;
    reference.next();
    SceneRandom r = start;
    r.unit();
    EXPECT_EQ(r, reference);
    r = start;
    r.range(-3, 3);
    EXPECT_EQ(r, reference);
    r = start;
    r.chance(0.5);
    EXPECT_EQ(r, reference);
    // Even 0 and -5, whose result is fixed, use up a draw, so the later sequence does not depend
    // on the range asked for.
    for (int n : {1, 8, 0, -5}) {
        r = start;
        r.integer(n);
        EXPECT_EQ(r, reference) << n;
    }
}

TEST(SceneRandomTest, IntegerStaysInsideItsRange)
{
    SceneRandom r(99);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(r.integer(1), 0);
        EXPECT_EQ(r.integer(0), 0);
        EXPECT_EQ(r.integer(-3), 0);
        EXPECT_EQ(r.integer(INT_MIN), 0);
        const int drawn = r.integer(8);
        EXPECT_GE(drawn, 0);
        EXPECT_LT(drawn, 8);
    }
    // unit() as close to 1 as it gets.
    for (int n : {1, 2, 3, 7, 1000, 1 << 30, INT_MAX}) {
        // The generator is rebuilt for each n, because a draw moves it past the all-ones output.
        SceneRandom top = kitGeneratorBefore(~std::uint64_t{0});
        EXPECT_EQ(kitGeneratorBefore(~std::uint64_t{0}).unit(), 1 - 0x1p-53);
        // The largest unit() times n must still be cut to n - 1; a product rounded up to n would
        // fall outside the range.
        EXPECT_EQ(top.integer(n), n - 1) << n;
    }
}

TEST(SceneStyleTest, SparksWrapBothWays)
{
    const SceneStyle style = kitStyleWith({RGB(1, 0, 0), RGB(0, 1, 0), RGB(0, 0, 1)}, false);
    // In C++ -1 % 3 is -1, so a bare remainder would index before the first spark.
    EXPECT_EQ(style.spark(-1), RGB(0, 0, 1));
    EXPECT_EQ(style.spark(3), RGB(1, 0, 0));
    EXPECT_EQ(style.spark(-3), RGB(1, 0, 0));
    EXPECT_EQ(style.spark(4), RGB(0, 1, 0));
    // INT_MIN % 3 is -2, and adding 3 gives spark 1. Negating INT_MIN instead would overflow.
    EXPECT_EQ(style.spark(INT_MIN), style.spark(INT_MIN % 3 + 3));
}

TEST(SceneStyleTest, ClosenessNeedsTheSameShape)
{
    const SceneStyle base = kitStyleWith({RGB(1, 0, 0)}, false);
    const double huge = std::numeric_limits<double>::infinity();
    // An infinite tolerance accepts any colours, so only the number of sparks, and below it the
    // lightness, can cause the refusal.
    EXPECT_FALSE(base.isClose(kitStyleWith({RGB(1, 0, 0), RGB(1, 0, 0)}, false), huge));
    EXPECT_FALSE(base.isClose(kitStyleWith({RGB(1, 0, 0)}, true), huge));
    EXPECT_TRUE(base.isClose(base, 0));

    SceneStyle nudged = base;
    nudged.mid.g += 0.015;
    EXPECT_TRUE(base.isClose(nudged, 0.02));
    EXPECT_FALSE(base.isClose(nudged, 0.01));
    nudged = base;
    nudged.sparks[0].b = 0.03;
    // The tolerance is inclusive: a difference of 0.03 is still close at 0.03.
    EXPECT_TRUE(base.isClose(nudged, 0.03));
    EXPECT_FALSE(base.isClose(nudged, 0.02));
    EXPECT_NE(base, nudged);
}

TEST(SceneStyleTest, FromPalettesAndTheStandardStyle)
{
    const ArtworkPalette palette = ArtworkPalette::make(std::nullopt, ModernTint::teal, true);
    const SceneStyle style(palette);
    EXPECT_EQ(SceneStyle::standard(), style);
    EXPECT_EQ(style.ink, palette.ink);
    EXPECT_EQ(style.glow, palette.glow);
    EXPECT_EQ(style.accent, palette.accent);
    EXPECT_EQ(style.sparks, palette.sparks);
    EXPECT_EQ(style.deep, palette.base.first);
    EXPECT_EQ(style.mid, palette.base.second);
    EXPECT_FALSE(style.isLight);

    // No blobs and no sparks: the ink is the one spark.
    const ArtworkPalette bare({RGB(0, 0, 0), RGB(0.2, 0.2, 0.2)}, {}, RGB(0.9, 0.8, 0.7), RGB(1, 1, 1), std::nullopt,
                              std::nullopt, true);
    ASSERT_TRUE(bare.sparks.empty());
    // The fallback keeps the list from being empty, which a wrapping index needs in order to have
    // a count to divide by.
    EXPECT_EQ(SceneStyle(bare).sparks, std::vector<RGB>{RGB(0.9, 0.8, 0.7)});
    EXPECT_TRUE(SceneStyle(bare).isLight);
}

TEST(VisualizerInputTest, SilenceHasItsShape)
{
    const VisualizerInput& silence = VisualizerInput::silence();
    EXPECT_EQ(silence.bars, std::vector<float>(19, 0.0f));
    EXPECT_EQ(silence.peaks, std::vector<float>(19, 0.0f));
    EXPECT_EQ(silence.scope, std::vector<float>(76, 0.0f));
    EXPECT_EQ(silence.beatInterval, 0.5);
    EXPECT_EQ(silence.beats, 0);
    EXPECT_FALSE(silence.beat);
    EXPECT_TRUE(silence.caption.empty());
    // Equal addresses show that every call hands out the same shared object.
    EXPECT_EQ(&silence, &VisualizerInput::silence());
}

TEST(VisualizerInputTest, BandReadsBetweenBars)
{
    VisualizerInput input = VisualizerInput::silence();
    // The bars climb from 0.05 to 0.95 and all differ, so a reading from the wrong bar shows up.
    for (std::size_t i = 0; i < input.bars.size(); ++i)
        input.bars[i] = static_cast<float>(i) / 18 * 0.9f + 0.05f;
    // Positions from 0 to 1 spread over the 18 gaps between 19 bars: 0.5 falls on bar 9, and 1/36
    // halfway between bars 0 and 1. Positions outside go to the nearest end, and NaN reads the
    // first bar.
    const struct {
        double x;
        float expected;
    } cases[] = {
        {0, input.bars[0]},
        {0.5, input.bars[9]},
        {1, input.bars[18]},
        {-1, input.bars[0]},
        {2, input.bars[18]},
        {std::numeric_limits<double>::quiet_NaN(), input.bars[0]},
        {1.0 / 36, (input.bars[0] + input.bars[1]) / 2},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(input.band(c.x), c.expected) << c.x;
    EXPECT_EQ(input.band(0.5), input.bars[9]) << "exactly bar 9";

    VisualizerInput empty = input;
    // No bars read as 0, and a single bar answers for any position, as there is no neighbour to
    // blend with.
    empty.bars.clear();
    EXPECT_EQ(empty.band(0.5), 0.0f);
    VisualizerInput single = input;
    single.bars = {0.3f};
    EXPECT_EQ(single.band(0.7), 0.3f);
}

TEST(PixelCanvasTest, BlendsOnePixel)
{
    PixelCanvas canvas(4, 3);
    EXPECT_EQ(canvas.pixels().size(), 12u);
    canvas.set(1, 1, RGB(1, 0, 0), 0.5);
    // 0.5 x 255 is 127.5 and rounds to 128, so the red and alpha bytes are both 0x80.
    EXPECT_EQ(kitWord(canvas, 1, 1), 0x80000080u);

    canvas.set(1, 1, RGB(0, 0.5, 1), 1);
    EXPECT_EQ(kitWord(canvas, 1, 1), 0xFFFF8000u);
    canvas.set(1, 1, RGB(0.2, 0.2, 0.2), 7);
    EXPECT_EQ(kitWord(canvas, 1, 1) >> 24, 255u) << "alpha above 1 counts as 1";

    // 0.5 red over the stored half red: 0.5 + 0.5 x 128/255.
    canvas.set(2, 0, RGB(1, 0, 0), 0.5);
    canvas.set(2, 0, RGB(1, 0, 0), 0.5);
    // The sum comes to 191.5 of 255, which rounds to 192, or 0xC0.
    EXPECT_EQ(kitWord(canvas, 2, 0), 0xC00000C0u);
}

TEST(PixelCanvasTest, IgnoresWhatLiesOutside)
{
    PixelCanvas canvas(4, 3);
    // A partly transparent fill comes first, so that a stray blend of white would change the word
    // it hits.
    canvas.rect(0, 0, 4, 3, RGB(0.2, 0.4, 0.6), 0.3);
    const PixelCanvas before = canvas;
    const struct {
        int x, y;
        double alpha;
    } cases[] = {
        {4, 0, 1},
        {0, 3, 1},
        {0, -1, 1},
        {-1, 0, 1},
        {1, 1, 0},
        {1, 1, -1},
        {1, 1, std::numeric_limits<double>::quiet_NaN()},
        {INT_MAX, INT_MIN, 1},
    };
    // The last case has to be turned away before y x width + x is worked out, as that product does
    // not fit an int.
    for (const auto& c : cases) {
        canvas.set(c.x, c.y, RGB(1, 1, 1), c.alpha);
        EXPECT_EQ(canvas, before) << c.x << "," << c.y << " alpha " << c.alpha;
    }
    canvas.rect(1, 1, 2, 2, RGB(1, 1, 1), 0);
    // A negative width means an empty rectangle, not one that reaches back to the left.
    canvas.rect(1, 1, -2, 2, RGB(1, 1, 1), 1);
    canvas.rect(4, 0, 5, 5, RGB(1, 1, 1), 1);
    // Here x + width does not fit an int; a wrapped sum could look like an edge on the canvas.
    canvas.rect(INT_MAX, INT_MAX, INT_MAX, INT_MAX, RGB(1, 1, 1), 1);
    EXPECT_EQ(canvas, before);
}

TEST(PixelCanvasTest, RectanglesAreClipped)
{
    PixelCanvas canvas(5, 5);
    // Starting at -2 with a width of 4, the square ends at 2, so only a 2 x 2 corner remains.
    canvas.rect(-2, -2, 4, 4, RGB(1, 1, 1), 1);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(kitWord(canvas, x, y), x < 2 && y < 2 ? 0xFFFFFFFFu : 0u) << x << "," << y;
    }
    canvas.rect(INT_MIN, 3, INT_MAX, 1, RGB(1, 1, 1), 1);
    EXPECT_EQ(kitWord(canvas, 0, 3), 0u) << "INT_MIN + INT_MAX ends left of the canvas";
    // 3 + INT_MAX overflows an int too, but this rectangle starts inside and must reach the far
    // corner.
    canvas.rect(3, 3, INT_MAX, INT_MAX, RGB(0, 0, 0), 1);
    EXPECT_EQ(kitWord(canvas, 4, 4), 0xFF000000u);
    canvas.clear();
    EXPECT_EQ(canvas, PixelCanvas(5, 5));
    // A negative size makes an empty canvas; multiplied out as unsigned, it would ask for a huge
    // buffer.
    EXPECT_TRUE(PixelCanvas(-3, 4).pixels().empty());
}

TEST(PixelCanvasTest, DrawsCrispBlocksTopDown)
{
    PixelCanvas canvas(46, 46);
    for (int y = 0; y < 46; ++y) {
        // Blue alternates like a chessboard, so neighbours always differ and any smoothing or
        // one-pixel shift is caught.
        for (int x = 0; x < 46; ++x)
            canvas.set(x, y, RGB(x / 45.0, y / 45.0, (x + y) % 2), 1);
    }
    const QImage image = canvas.makeImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(image.size(), QSize(46, 46));

    auto bitmap = BitmapContext::make(184, 184);
    ASSERT_TRUE(bitmap);
    DrawContext& context = bitmap->context();
    context.scaleBy(2, 2);
    // 46 pixels over 92 points at scale 2 fill 184 device pixels, so each canvas pixel becomes a 4
    // x 4 block.
    canvas.draw(context, QRectF(0, 0, 92, 92));
    for (int y = 0; y < 184; ++y) {
        for (int x = 0; x < 184; ++x) {
            const std::uint8_t* p = bitmap->bytes() + y * bitmap->bytesPerRow() + x * 4;
            // The bytes are put together in the canvas's own order. Alpha is widened to unsigned
            // first, as shifting a large byte by 24 in an int would reach the sign bit.
            const std::uint32_t drawn = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
            ASSERT_EQ(drawn, kitWord(canvas, x / 4, y / 4)) << x << "," << y;
        }
    }
    EXPECT_EQ(context.deviceScale(), 2) << "the state is restored";

    // An empty canvas has no image and draws nothing.
    auto blank = BitmapContext::make(8, 8);
    ASSERT_TRUE(blank);
    PixelCanvas(0, 4).draw(blank->context(), QRectF(0, 0, 8, 8));
    // The comparison is with an untouched bitmap, so any mark at all would fail.
    EXPECT_EQ(blank->makeImage(), BitmapContext::make(8, 8)->makeImage());
}

TEST(SceneFactoryTest, EverySceneChoiceMakesItsScene)
{
    using Visualizer = ModernPlayerState::Visualizer;
    int made = 0;
    for (Visualizer choice : allCases<Visualizer>) {
        const auto scene = makeScene(choice, 42);
        // Choices that are not scenes must give null, and the loop then skips the scene checks for
        // them.
        if (!isScene(choice)) {
            EXPECT_EQ(scene, nullptr) << toString(choice);
            continue;
        }
        ASSERT_NE(scene, nullptr) << toString(choice);
        ++made;
        EXPECT_EQ(scene->framesPerSecond(), choice == Visualizer::spiral ? 60 : 30) << toString(choice);
        // The first scene is still alive here, so the second cannot just have been given the same
        // address again.
        EXPECT_NE(makeScene(choice, 42), scene) << "a new object every time";
    }
    // The total is fixed, so adding or removing a scene choice means updating it.
    EXPECT_EQ(made, 38);
    EXPECT_EQ(makeScene(Visualizer::rotate, 1), nullptr);
    EXPECT_EQ(makeScene(Visualizer::off, 1), nullptr);
}

TEST(SceneFactoryTest, UnseededScenesStartFromZeros)
{
    using Visualizer = ModernPlayerState::Visualizer;
    // The cast gives null if the factory made some other type, and the check after it stops the
    // test before the state is read.
    const auto spectrum = std::dynamic_pointer_cast<SpectrumScene>(makeScene(Visualizer::spectrum, 77));
    ASSERT_NE(spectrum, nullptr);
    EXPECT_EQ(spectrum->state().levels, std::vector<float>(19, 0.0f));
    EXPECT_EQ(spectrum->state().caps, std::vector<float>(19, 0.0f));

    const auto scope = std::dynamic_pointer_cast<ScopeScene>(makeScene(Visualizer::oscilloscope, 77));
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(scope->state().samples, std::vector<float>(76, 0.0f));
    // The trail history starts empty instead of filled with flat traces, and its counter starts at
    // 0.
    EXPECT_TRUE(scope->state().history.empty());
    EXPECT_EQ(scope->state().sinceTrail, 0);
}
