// Scene sheets: the frames file, style names, the still artwork and the contact sheet.
#include "ModernUI/Drawing/Png.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"
#include "ModernUI/Theme/TintColors.hpp"
#include "ModernUI/Visualizer/SceneSheet.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;
using Visualizer = ModernPlayerState::Visualizer;

namespace {

// Paints the whole area in a colour that spells how many updates it has had (red the low byte,
// green the high one), and records the first bar of every input.
class SheetTickScene final : public VisualizerScene {
public:
    // The glow is fixed for the life of the scene, so two sheets can differ in this value alone.
    explicit SheetTickScene(double glow = 0)
        : glowValue(glow)
    {
    }
    void update(const VisualizerInput& input, double) override
    {
        ++updates;
        // An input without bars is recorded as -1, which keeps it apart from a silent input whose
        // bars are 0.
        firstBars.push_back(input.bars.empty() ? -1 : input.bars[0]);
        levels.push_back(input.level);
    }
    void draw(DrawContext& context, QSizeF size, const SceneStyle&) override
    {
        // The dot leaves the rest of the area transparent, so light around the scene can be seen.
        // The full fill below would cover it.
        if (dot) {
            context.setFillColor(QColor(255, 255, 255));
            context.fillEllipse(QRectF(size.width() / 2 - 4, size.height() / 2 - 4, 8, 8));
            return;
        }
        // Turns a pixel of the finished sheet into a counter: after 121 updates the colour is
        // (121, 0, 0), after 300 it would be (44, 1, 0).
        context.setFillColor(QColor(updates % 256, updates / 256, 0));
        context.fill(QRectF(QPointF(0, 0), size));
    }
    double glow() const override { return glowValue; }

    double glowValue;
    bool dot = false;
    int updates = 0;
    std::vector<float> firstBars;
    std::vector<float> levels;
};

// Byte order is red, green, blue, alpha, and the coordinates are pixels of the image passed in,
// which the caller must keep in range.
std::array<int, 4> sheetPixel(const QImage& image, int x, int y)
{
    const uchar* p = image.constScanLine(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Hands out the same scene on each call and ignores mode and seed. The function and the test share
// ownership, so the counts can still be read after render has returned.
SceneRenderer::SceneFactory sheetFactoryFor(std::shared_ptr<SheetTickScene> scene)
{
    return [scene](Visualizer, std::uint64_t) { return scene; };
}

// All 19 bars have the same height, so the first bar alone tells which frame an update came from.
ModernVisualizerFrame sheetFrameOf(float bar)
{
    return ModernVisualizerFrame(std::vector<float>(19, bar), std::nullopt, std::vector<float>(76, 0.0f));
}

} // namespace

TEST(SceneSheetTest, HarnessCallGeometryTicksAndSnapshots)
{
    const SceneSheet::Options options; // columns 8, size 92, scale 2, 16 snapshots every 6 after 2 s
    auto scene = std::make_shared<SheetTickScene>();
    const auto result =
        SceneSheet::render(Visualizer::spectrum, {}, SH::palette(SH::Look::dark), options, sheetFactoryFor(scene));
    ASSERT_TRUE(result.image);
    // A cell is 92 x 2 = 184 pixels and a gap 6: 8 x 190 + 6 = 1526 wide, and 2 x 190 + 6 = 386
    // high for 16 cells in 8 columns.
    EXPECT_EQ(result.image->size(), QSize(1526, 386));
    // 120 warm-up ticks and 16 x 6 more. The last snapshot is taken after 211 updates, and the
    // remaining 5 ticks of its interval still run.
    EXPECT_EQ(scene->updates, 216);
    for (int k = 0; k < 16; ++k) {
        const int x = 6 + (k % 8) * 190 + 92;
        const int y = 6 + (k / 8) * 190 + 92;
        // Cell 0 shows 121 and cell 15 shows 211, so a snapshot taken one tick early or late
        // changes the red byte.
        const int ticks = 120 + 6 * k + 1; // the snapshot of tick i follows i + 1 updates
        EXPECT_EQ(sheetPixel(*result.image, x, y), (std::array<int, 4>{ticks % 256, ticks / 256, 0, 255})) << k;
    }
    EXPECT_EQ(sheetPixel(*result.image, 2, 2), (std::array<int, 4>{41, 41, 41, 255}));
    // This pixel lies inside the cell, which starts at 6, but the rounded corner cuts it away and
    // the background remains.
    EXPECT_EQ(sheetPixel(*result.image, 8, 8), (std::array<int, 4>{41, 41, 41, 255})) << "outside the 27.6 px corner";
    // The first cell covers columns 6 to 189 and the next begins at 196, so 195 is the last column
    // of the gap.
    EXPECT_EQ(sheetPixel(*result.image, 195, 100), (std::array<int, 4>{41, 41, 41, 255})) << "the gap between cells";
    EXPECT_GT(result.mean, 0);
    EXPECT_GE(result.worst, result.mean);
}

TEST(SceneSheetTest, CellsWithoutASceneHoldTheArtwork)
{
    const auto palette = SH::palette(SH::Look::dark);
    const auto result = SceneSheet::render(Visualizer::off, {}, palette, {});
    ASSERT_TRUE(result.image);
    const auto art = SceneSheet::artwork(palette, QSizeF(92, 92), 2);
    ASSERT_TRUE(art);
    EXPECT_EQ(sheetPixel(*result.image, 20, 20), sheetPixel(*art, 14, 14));
    // The cell in the second column and second row starts at (196, 196), so taking that away leads
    // to (100, 60) in the artwork.
    EXPECT_EQ(sheetPixel(*result.image, 6 + 190 + 100, 6 + 190 + 60), sheetPixel(*art, 100, 60));
    EXPECT_NE(sheetPixel(*result.image, 20, 20), (std::array<int, 4>{41, 41, 41, 255}));
}

TEST(SceneSheetTest, DegenerateOptions)
{
    const auto palette = SH::palette(SH::Look::light);
    SceneSheet::Options none;
    none.snapshots = 0;
    auto scene = std::make_shared<SheetTickScene>();
    auto result = SceneSheet::render(Visualizer::spectrum, {}, palette, none, sheetFactoryFor(scene));
    ASSERT_TRUE(result.image);
    // No snapshots means no rows: only the 6-pixel border is left in height, while the width still
    // follows the 8 columns.
    EXPECT_EQ(result.image->size(), QSize(1526, 6));
    EXPECT_EQ(scene->updates, 120) << "the warm-up still runs";
    for (int x = 0; x < 1526; x += 7)
        ASSERT_EQ(sheetPixel(*result.image, x, 3), (std::array<int, 4>{41, 41, 41, 255}));

    SceneSheet::Options single;
    single.columns = 0;
    single.snapshots = 3;
    single.every = 0;
    single.start = 0;
    scene = std::make_shared<SheetTickScene>();
    result = SceneSheet::render(Visualizer::spectrum, {}, palette, single, sheetFactoryFor(scene));
    ASSERT_TRUE(result.image);
    EXPECT_EQ(result.image->size(), QSize(196, 3 * 190 + 6)) << "columns 0 acts as 1";
    // With no warm-up, three snapshots at one tick each make three updates.
    EXPECT_EQ(scene->updates, 3) << "every 0 acts as 1";
    EXPECT_EQ(result.mean, 0) << "10 ticks or fewer give no times";
    EXPECT_EQ(result.worst, 0);

    // Ten ticks are the largest run that still gives no times. No factory is passed here, so
    // render falls back on its own scenes.
    SceneSheet::Options ten = single;
    ten.snapshots = 10;
    result = SceneSheet::render(Visualizer::spectrum, {}, palette, ten);
    EXPECT_EQ(result.mean, 0);
    EXPECT_EQ(result.worst, 0);

    SceneSheet::Options broken;
    // A size that is not a number, and below one far too large, must lead to a result without an
    // image.
    broken.size = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(SceneSheet::render(Visualizer::spectrum, {}, palette, broken).image);
    broken.size = 1e12;
    EXPECT_FALSE(SceneSheet::render(Visualizer::spectrum, {}, palette, broken).image);
}

TEST(SceneSheetTest, FramesRepeatAndAnEmptyListIsSilence)
{
    const auto palette = SH::palette(SH::Look::dark);
    SceneSheet::Options options;
    options.start = 0;
    options.snapshots = 5;
    options.every = 1;
    auto scene = std::make_shared<SheetTickScene>();
    const SceneSheet::Frames frames{sheetFrameOf(0.2f), sheetFrameOf(0.7f)};
    SceneSheet::render(Visualizer::spectrum, frames, palette, options, sheetFactoryFor(scene));
    // Tick i takes frame i modulo 2, so five ticks over two frames end on the first one again.
    EXPECT_EQ(scene->firstBars, (std::vector<float>{0.2f, 0.7f, 0.2f, 0.7f, 0.2f}));

    scene = std::make_shared<SheetTickScene>();
    SceneSheet::render(Visualizer::spectrum, {}, palette, options, sheetFactoryFor(scene));
    // The bars are present and zero. Had the scene been given an input without bars, it would have
    // recorded -1.
    EXPECT_EQ(scene->firstBars, std::vector<float>(5, 0.0f));
    EXPECT_EQ(scene->levels, std::vector<float>(5, 0.0f));
}

TEST(SceneSheetTest, GlowShinesAroundTheSceneOnlyWhenAboveZero)
{
    const auto palette = SH::palette(SH::Look::dark);
    SceneSheet::Options options;
    options.start = 0;
    options.snapshots = 1;
    // Builds a fresh scene for each sheet, so the update count and the recorded inputs start equal
    // and only the glow differs.
    const auto sheetWith = [&](double glow) {
        auto scene = std::make_shared<SheetTickScene>(glow);
        scene->dot = true;
        return *SceneSheet::render(Visualizer::spectrum, {}, palette, options, sheetFactoryFor(scene)).image;
    };
    const QImage dim = sheetWith(0);
    const QImage bright = sheetWith(1);
    // Just outside the 8-point dot (16 pixels) in the middle of the cell.
    EXPECT_GT(SH::difference(dim, bright), 20);
    // The middle of the only cell, which starts at 6 and is 184 wide. Equal pixels here show that
    // the glow lies under the scene and does not tint it.
    EXPECT_EQ(sheetPixel(dim, 6 + 92, 6 + 92), sheetPixel(bright, 6 + 92, 6 + 92)) << "the dot itself is opaque";
}

TEST(SceneSheetTest, StyleNames)
{
    const ModernTint tint = ModernTint::teal;
    EXPECT_EQ(SceneSheet::palette("source:radio", tint),
              ArtworkPalette::branded(color(ModernPlayerState::SourceTag::radio), true));
    EXPECT_EQ(SceneSheet::palette("source:youtube", tint),
              ArtworkPalette::branded(color(ModernPlayerState::SourceTag::youtube), true));
    // A source needs a known name after the colon, names are case-sensitive, and a number must be
    // set off by a colon: "cycle0.5" is an unknown word, not a cycle.
    for (const char* none : {"source", "source:", "source:tidal", "Dark", "", "plaid", "cycle0.5", ":"})
        EXPECT_FALSE(SceneSheet::palette(none, tint)) << none;
    EXPECT_EQ(SceneSheet::palette("dark", tint), ArtworkPalette::window(tint, true));
    // For this style, whatever follows the colon is ignored.
    EXPECT_EQ(SceneSheet::palette("light:anything", tint), ArtworkPalette::window(tint, false));
    EXPECT_EQ(SceneSheet::palette("genre:house", tint), ArtworkPalette::make(std::string("house"), tint, true));
    // An empty genre counts as no genre, not as a genre with an empty name.
    EXPECT_EQ(SceneSheet::palette("genre:", tint), SceneSheet::palette("genre", tint));
    EXPECT_EQ(SceneSheet::palette("genre", tint), ArtworkPalette::make(std::nullopt, tint, true));
    // Only the position within one turn counts, also below zero: 1.25 and -0.75 both come to 0.25.
    EXPECT_EQ(SceneSheet::palette("cycle:1.25", tint), SceneSheet::palette("cycle:0.25", tint));
    EXPECT_EQ(SceneSheet::palette("cycle:-0.75", tint), SceneSheet::palette("cycle:0.25", tint));
    // Text that is no number, and a number that is not finite, fall back to the plain cycle; the
    // style is not refused.
    EXPECT_EQ(SceneSheet::palette("cycle:x", tint), SceneSheet::palette("cycle", tint));
    EXPECT_EQ(SceneSheet::palette("cycle:inf", tint), SceneSheet::palette("cycle", tint));
    // Makes sure that the number is used at all. If it were ignored, the equalities above would
    // hold as well.
    EXPECT_NE(SceneSheet::palette("cycle:0.25", tint), SceneSheet::palette("cycle", tint));
    // The number is an offset from the hue of the tint, so the same style name gives other colours
    // under another tint.
    EXPECT_EQ(SceneSheet::palette("cycle:0.25", tint), ArtworkPalette::vivid(0.25 + hue(tint), 1, true));
    // Graphite starts from the fixed hue 0.6, and a cycle without a number adds nothing to it.
    EXPECT_EQ(SceneSheet::palette("cycle", ModernTint::graphite), ArtworkPalette::vivid(0.6, 1, true));
}

TEST(SceneSheetTest, ArtworkSizesAndLayers)
{
    const auto palette = SH::palette(SH::Look::dark);
    const auto art = SceneSheet::artwork(palette, QSizeF(10.7, 20), 2);
    ASSERT_TRUE(art);
    EXPECT_EQ(art->size(), QSize(21, 40)) << "sides are truncated";
    EXPECT_EQ(sheetPixel(*art, 0, 0)[3], 255);
    EXPECT_EQ(sheetPixel(*art, 20, 39)[3], 255);
    // Opposite corners differ, so the artwork is more than a flat colour.
    EXPECT_NE(sheetPixel(*art, 0, 0), sheetPixel(*art, 20, 39));
    // 0.4 x 2 is 0.8, which is cut to 0 pixels and refused. Rounding would have made it 1.
    EXPECT_FALSE(SceneSheet::artwork(palette, QSizeF(0.4, 10), 2));
    EXPECT_FALSE(SceneSheet::artwork(palette, QSizeF(10, 10), std::numeric_limits<double>::infinity()));
}

TEST(SceneFramesTest, DecodesElements)
{
    const auto frames = SceneSheet::frames(R"([
        {"bars": [0.5, 1], "peaks": [0.75, 1], "scope": [-1, 0.25], "extra": true},
        {"bars": [0.25], "scope": []},
        {"bars": [0.125], "peaks": null, "scope": [1e300]}
    ])");
    ASSERT_TRUE(frames) << frames.error().description();
    ASSERT_EQ(frames->size(), 3u);
    // Compares the whole frame, so the unknown "extra" member must have been skipped without a
    // fault.
    EXPECT_EQ(*(*frames)[0], ModernVisualizerFrame({0.5f, 1}, std::vector<float>{0.75f, 1}, {-1, 0.25f}));
    EXPECT_EQ((*frames)[1]->peaks, (std::vector<float>{0.25f})) << "missing peaks are the bars";
    EXPECT_EQ((*frames)[2]->peaks, (std::vector<float>{0.125f})) << "null peaks are the bars";
    // 1e300 is a valid number in the file but too large for a float. It becomes infinity and does
    // not fail the element.
    EXPECT_EQ((*frames)[2]->scope[0], std::numeric_limits<float>::infinity());
    // An empty list is a valid file with no frames, not a fault.
    EXPECT_EQ(SceneSheet::frames("[]")->size(), 0u);
}

TEST(SceneFramesTest, FaultsFailTheWholeFile)
{
    // Elements are counted from 0, and one bad element fails the file even when good ones come
    // before it, as in the first case. A null for peaks is allowed, but a list holding anything
    // but numbers is not.
    const struct {
        const char* json;
        const char* description;
    } cases[] = {
        {R"([{"bars":[],"scope":[]},{"bars":[],"scope":[]},{"bars":[1]}])", "frame 2: missing \"scope\""},
        {R"([{"scope":[]}])", "frame 0: missing \"bars\""},
        {R"([{"bars":[1,"2"],"scope":[]}])", "frame 0: \"bars\" is not a list of numbers"},
        {R"([{"bars":[],"scope":{}}])", "frame 0: \"scope\" is not a list of numbers"},
        {R"([{"bars":[],"scope":[],"peaks":[true]}])", "frame 0: \"peaks\" is not a list of numbers"},
        {R"([{"bars":[],"scope":[]},[]])", "frame 1: not an object"},
        {R"({"bars":[],"scope":[]})", "frames file: not an array"},
    };
    for (const auto& c : cases) {
        const auto frames = SceneSheet::frames(c.json);
        ASSERT_FALSE(frames) << c.json;
        EXPECT_EQ(frames.error().description(), c.description);
    }
    // Text that cannot be read as JSON: nothing, an open list, a trailing comma, and lists nested
    // many levels deep. The last is refused while reading, so it does not get as far as "not an
    // object".
    for (const char* broken : {"", "[", "[{\"bars\":[],\"scope\":[]},]", "[[[[[[[[[[[[]]]]]]]]]]]]"}) {
        const auto frames = SceneSheet::frames(broken);
        ASSERT_FALSE(frames) << broken;
        EXPECT_EQ(frames.error().kind, SceneSheetError::Kind::json);
        // Only the beginning is fixed, so the rest of the message may change without breaking the
        // test.
        EXPECT_TRUE(frames.error().description().starts_with("frames file: ")) << frames.error().description();
    }
}

TEST(SceneSheetPicture, WritesTheHarnessSheet)
{
    // For the eye: the preview harness's sheet of the test scene through the VHS pass over
    // steady-120, with glow. Written to <build>/Tests/ModernUI/scene-sheet.png.
    SceneSheet::Options options;
    options.effect = ModernPlayerState::VisualizerEffect::vhs;
    // The frames are passed as they are; render turns them into inputs itself, starting from the
    // first and going round again if they run out.
    const auto frames = SH::frames(SH::Script::steady120);
    const auto result =
        SceneSheet::render(Visualizer::spectrum, frames, SH::palette(SH::Look::dark), options,
                           [](Visualizer, std::uint64_t seed) { return std::make_shared<SH::TestScene>(seed); });
    ASSERT_TRUE(result.image);
    // The file goes one level above the shots folder, so it stays apart from what is kept there.
    ASSERT_TRUE(Png::write(*result.image, SH::shotsFolder().parent_path() / "scene-sheet.png"));
}
