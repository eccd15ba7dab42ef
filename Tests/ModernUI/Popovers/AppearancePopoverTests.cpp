/*
 * Drives the appearance popover with synthetic mouse events and compares its layout, its selection
 * state and the events it emits with fixed values. A small holder builds the popover and records
 * what it emits in order; the click helpers deliver a press and a release straight to a control,
 * so a test can look at the outcome on the next line. The popover keeps its own tints, and a pick
 * changes either the main tint or the override of one area. The last tests compare an icon pixel
 * by pixel and write pictures in both appearances.
 */
#include "ModernUI/Popovers/AppearancePopover.hpp"

#include "../Components/Controls/ControlTestSupport.hpp"
#include "../Components/Views/ViewShots.hpp"
#include "ModernUI/Components/Controls/SegmentedControl.hpp"
#include "ModernUI/Components/Layers/PassiveImageView.hpp"
#include "ModernUI/Components/Layers/PassiveLabel.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "ModernUI/Popovers/TintSwatch.hpp"
#include "ModernUI/Popovers/VisualizerTile.hpp"
#include "ModernUI/Theme/TintColors.hpp"
#include "ModernUI/Visualizer/Scenes/QuillScene.hpp"

#include <QPushButton>

#include <gtest/gtest.h>

namespace modernui {

namespace {

// The handler captures this, so an instance must stay where it was built; a copy or move would
// leave it writing to the old object's list.
struct Appearance {
    explicit Appearance(ModernTints tints = ModernTints(ModernTint::teal))
        : popover(ModernAppearance::automatic, std::move(tints), ModernPlayerState::Visualizer::spectrum, 20,
                  ArtworkColors::genre, ModernPlayerState::VisualizerEffect::none)
    {
        popover.onEvent = [this](const ModernEvent& event) { events.push_back(event); };
        popover.view();
    }
    AppearancePopover popover;
    std::vector<ModernEvent> events;
};

// sendEvent() runs the handlers before it returns, so no event loop is needed. The release names
// the left button as its cause but reports no button held, which is the state Qt gives after the
// last button goes up.
void click(QWidget& widget, QPointF at)
{
    const QPointF global = widget.mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &release);
}

void clickSegment(SegmentedControl& control, int index)
{
    click(control, control.segmentRect(index).center());
}

// Counts the colour discs alone; the Same as All swatch is kept apart from this list, so 0 means
// the area follows the main tint.
int ringedSwatches(const AppearancePopover& popover)
{
    int ringed = 0;
    for (const TintSwatch* swatch : popover.swatches())
        ringed += swatch->isSelected() ? 1 : 0;
    return ringed;
}

} // namespace

TEST(AppearancePopover, Geometry)
{
    Appearance a;
    EXPECT_EQ(a.popover.preferredContentSize(), QSize(320, 590));
    EXPECT_EQ(a.popover.separator().geometry().y(), 536);
    EXPECT_EQ(a.popover.classicButton().geometry(), QRect(12, 548, 296, 30));
    ASSERT_EQ(a.popover.tiles().size(), 40U);
    // The samples are the first tile, one in the second row and the last. Tile 9 is column 1, row
    // 1, at x 16 + 36.5 = 52.5 and y 228 + 34 = 262; tile 39 is column 7, row 4, ending at x 271.5
    // + 32.5 = 304, 16 short of the right edge.
    for (const std::size_t i : {std::size_t{0}, std::size_t{9}, std::size_t{39}}) {
        // The frame is read as a property because the half points would be lost in a widget's
        // integer geometry.
        const QRectF frame = a.popover.tiles()[i]->property("frame").toRectF();
        EXPECT_EQ(frame,
                  QRectF(16 + 36.5 * static_cast<double>(i % 8), 228 + 34 * static_cast<double>(i / 8), 32.5, 30))
            << i;
    }
    ASSERT_EQ(a.popover.intervals().count(), 4);
    const std::array<const char*, 4> titles{"10s", "20s", "30s", "1m"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(a.popover.intervals().segment(i).title, titles[static_cast<std::size_t>(i)]);
    EXPECT_EQ(a.popover.intervals().selectedIndex(), 1);
}

TEST(AppearancePopover, NearestInterval)
{
    struct Case {
        double seconds;
        int index;
    };
    // Ties go to the shorter interval: 45 is 15 away from both 30 and 60 and gives index 2, and 15
    // gives index 0. Values below 10 or above 60 end at the first or last interval.
    for (const Case c : {Case{45, 2}, Case{50, 3}, Case{0, 0}, Case{-5, 0}, Case{15, 0}, Case{16, 1}, Case{600, 3}})
        EXPECT_EQ(AppearancePopover::nearestInterval(c.seconds), c.index) << c.seconds;
}

TEST(AppearancePopover, AreasAndSwatches)
{
    Appearance a;
    EXPECT_TRUE(a.popover.followSwatch().isHidden()) << "hidden under All";
    a.popover.followSwatch().onPick();
    EXPECT_TRUE(a.events.empty()) << "Same as All does nothing under All";
    EXPECT_EQ(ringedSwatches(a.popover), 1);
    EXPECT_EQ(a.popover.tintName().text(), "Teal");

    clickSegment(a.popover.areas(), 1);
    EXPECT_TRUE(a.events.empty()) << "choosing an area emits nothing";
    EXPECT_EQ(a.popover.area(), TintArea::window);
    EXPECT_EQ(ringedSwatches(a.popover), 0);
    EXPECT_FALSE(a.popover.followSwatch().isHidden());
    EXPECT_TRUE(a.popover.followSwatch().isSelected());
    EXPECT_EQ(a.popover.tintName().text(), QString::fromUtf8("Same as All \u00B7 Teal"));

    // A disc under an area sets its override; the tiles keep the controls area's tint.
    click(*a.popover.swatches()[4], QPointF(14, 14));
    ASSERT_EQ(a.events.size(), 1U);
    EXPECT_EQ(a.events[0], ModernEvent(ModernEvent::SetAreaTint{TintArea::window, allCases<ModernTint>[4]}));
    EXPECT_EQ(a.popover.tints().overrides.at(TintArea::window), allCases<ModernTint>[4]);
    EXPECT_EQ(a.popover.tiles()[0]->tint(), ModernTint::teal);
    a.popover.followSwatch().onPick();
    // Clearing an override is sent as an empty tint, and the map entry is removed, not set to the
    // main tint.
    EXPECT_EQ(a.events.back(), ModernEvent(ModernEvent::SetAreaTint{TintArea::window, std::nullopt}));
    EXPECT_TRUE(a.popover.tints().overrides.empty());

    clickSegment(a.popover.areas(), 2);
    click(*a.popover.swatches()[5], QPointF(14, 14));
    EXPECT_EQ(a.popover.tiles()[0]->tint(), allCases<ModernTint>[5]) << "the controls tint";

    // Under All a disc changes only the main tint.
    clickSegment(a.popover.areas(), 0);
    click(*a.popover.swatches()[11], QPointF(14, 14));
    EXPECT_EQ(a.events.back(), ModernEvent(ModernEvent::SetTint{allCases<ModernTint>[11]}));
    EXPECT_EQ(a.popover.tints().main, allCases<ModernTint>[11]);
    EXPECT_EQ(a.popover.tints().overrides.at(TintArea::controls), allCases<ModernTint>[5]) << "overrides stay";

    const int updates = a.popover.selectionUpdates();
    a.popover.setTints(a.popover.tints());
    EXPECT_EQ(a.popover.selectionUpdates(), updates) << "the same tints redraw nothing";
    a.popover.setTints(ModernTints(ModernTint::pink));
    EXPECT_EQ(a.popover.selectionUpdates(), updates + 1);
    EXPECT_TRUE(a.popover.swatches()[14]->isSelected());
}

TEST(AppearancePopover, ControlsEmitTheirEvents)
{
    Appearance a;
    clickSegment(a.popover.segmented(), 2);
    clickSegment(a.popover.intervals(), 3);
    clickSegment(a.popover.backgrounds(), 2);
    clickSegment(a.popover.effects(), 1);
    click(*a.popover.tiles()[5], QPointF(10, 10));
    a.popover.classicButton().click();
    const std::vector<ModernEvent> expected{
        ModernEvent::SetAppearance{ModernAppearance::dark},
        ModernEvent::SetVisualizerInterval{60},
        ModernEvent::SetArtworkColors{ArtworkColors::cycle},
        ModernEvent::SetVisualizerEffect{ModernPlayerState::VisualizerEffect::vhs},
        ModernEvent::SetVisualizer{allCases<ModernPlayerState::Visualizer>[5]},
        ModernEvent::SwitchToClassic{},
    };
    EXPECT_EQ(a.events, expected);
    // The popover marks its own choice at the click; the test passes nothing back to it.
    EXPECT_TRUE(a.popover.tiles()[5]->isSelected());
    EXPECT_FALSE(a.popover.tiles()[0]->isSelected());
    EXPECT_EQ(a.popover.visualizerName().text(),
              QString::fromUtf8(title(allCases<ModernPlayerState::Visualizer>[5]).data()));
}

TEST(AppearancePopover, QuillIconIsTheSpriteWithAFace)
{
    const QuillSprite sprite = QuillScene::sprite(24, 26);
    QImage expected(16, 16, QImage::Format_Alpha8);
    expected.fill(0);
    // Runs through the cells row by row. It advances in the inner loop's header, so empty cells
    // are counted too and the index stays in step with row and column.
    std::size_t at = 0;
    for (int r = sprite.rows.lowerBound; r <= sprite.rows.upperBound; ++r) {
        for (int c = sprite.columns.lowerBound; c <= sprite.columns.upperBound; ++c, ++at) {
            // Sprite coordinates are shifted by 8 across and 15 down: column -8 lands at x 0 and
            // row 0 at y 15, the bottom line of the image. Alpha8 has one byte per pixel, so x
            // indexes the line directly.
            if (sprite.cells[at] != 0)
                expected.scanLine(r + 15)[c + 8] = 255;
        }
    }
    // The face is cut out of the silhouette as transparent pixels, placed relative to the crown so
    // that it moves with the sprite. It is mirrored about the middle: 5 + 10, 6 + 9 and 7 + 8 all
    // give 15.
    const int k = sprite.crown;
    for (const QPoint face : {QPoint(5, k + 19), QPoint(10, k + 19), QPoint(5, k + 20), QPoint(10, k + 20),
                              QPoint(6, k + 22), QPoint(9, k + 22), QPoint(7, k + 23), QPoint(8, k + 23)})
        expected.scanLine(face.y())[face.x()] = 0;
    EXPECT_EQ(VisualizerTile::quillIcon(), expected);
    VisualizerTile quill(ModernPlayerState::Visualizer::quill);
    EXPECT_EQ(quill.symbolName(), "quill");
    EXPECT_TRUE(quill.icon().isTemplate());
}

TEST(AppearancePopover, Pictures)
{
    for (const SystemAppearance appearance : {SystemAppearance::dark, SystemAppearance::light}) {
        AppearancePopover popover(
            ModernAppearance::automatic, ModernTints(ModernTint::blue, {{TintArea::controls, ModernTint::pink}}),
            ModernPlayerState::Visualizer::quill, 30, ArtworkColors::genre, ModernPlayerState::VisualizerEffect::none);
        QWidget& view = popover.view();
        AppearanceProvider::shared().setAppearance(
            &view, appearance == SystemAppearance::dark ? ModernAppearance::dark : ModernAppearance::light);
        // The popover was built before its view had an appearance, so the selection is brought up
        // to date before the grab.
        popover.updateSelection();
        const QImage image = viewshots::grab(view, appearance);
        EXPECT_TRUE(viewshots::write(image, "appearance-popover", appearance));
    }
}

} // namespace modernui
