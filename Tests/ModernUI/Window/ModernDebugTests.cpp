// The preview's off-line sheets: a scene sheet's errors and picture, and the artwork sheet's
// frame and views.
#include "ModernUI/Window/ModernDebug.hpp"

#include "ModernUI/Components/Artwork/ArtworkView.hpp"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace modernui;

namespace {

std::expected<ModernDebug::SceneSheetResult, std::string> debugSheet(const std::optional<QByteArray>& frames,
                                                                     const std::string& style)
{
    // Only the frames and the style vary between the tests, so a differing result comes from one
    // of these two.
    return ModernDebug::sceneSheet(ModernPlayerState::Visualizer::spectrum, frames, style, ModernTint::teal, 0.1, 2, 3,
                                   1, 7, ModernPlayerState::VisualizerEffect::none, "Caption");
}

} // namespace

TEST(ModernDebug, SceneSheetErrorsAreValues)
{
    const auto unknown = debugSheet(std::nullopt, "plaid");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "unknown style plaid");

    // Bad frame data is the decoder's message, checked before the style.
    const auto bad = debugSheet(QByteArray(R"([{"bars": [0.5]}])"), "plaid");
    // Both arguments are wrong here, so getting the frame's message rather than the style's is
    // what proves the order of the checks.
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "frame 0: missing \"scope\"");
    // The style is not the unknown one this time; the unfinished JSON has to fail by itself.
    EXPECT_FALSE(debugSheet(QByteArray("{"), "dark"));
}

TEST(ModernDebug, SceneSheetRendersOverNoFramesOrRecordedOnes)
{
    // The first pass has no frames at all, the second a single recorded one with both bars and
    // scope, the field whose absence is an error above.
    for (const auto& frames : {std::optional<QByteArray>(), std::optional<QByteArray>(R"([{"bars": [0.9, 0.4],
             "scope": [0.1, -0.1]}])")}) {
        const auto sheet = debugSheet(frames, "genre:house");
        ASSERT_TRUE(sheet) << sheet.error();
        ASSERT_TRUE(sheet->png);
        QImage image;
        ASSERT_TRUE(image.loadFromData(*sheet->png, "PNG"));
        // Two cells of 92 points in one row of eight columns, at 1x.
        EXPECT_GT(image.width(), 2 * 92);
        EXPECT_GE(image.height(), 92);
        // This holds for any set of measured values, so the check does not depend on the speed of
        // the machine.
        EXPECT_GE(sheet->worst, sheet->mean);
    }
}

TEST(ModernDebug, ArtworkSheetHoldsALightAndADarkViewPerKey)
{
    const double size = 100;
    const auto sheet = ModernDebug::artworkSheet({std::string("house"), std::nullopt}, ModernTint::pink, size);
    ASSERT_TRUE(sheet);
    // Each side is 24 + 100 + 24 + 100 + 24 = 272: two pictures with a margin of 24 around and
    // between them.
    EXPECT_EQ(sheet->size(), QSize(2 * 100 + 72, 2 * 100 + 72));
    const QList<ArtworkView*> views = sheet->findChildren<ArtworkView*>();
    ASSERT_EQ(views.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const ArtworkView& view = *views[i];
        // The views are expected key by key, light before dark. View 2 is thus row 1, column 0:
        // the light picture for the missing genre, at (24, 148).
        const int row = i / 2;
        const int column = i % 2;
        // A view is larger than its picture by its overhang, which has to come off before the grid
        // positions can be compared.
        EXPECT_EQ(view.geometry().marginsRemoved(view.overhang()), QRect(24 + column * 124, 24 + row * 124, 100, 100))
            << i;
        EXPECT_EQ(view.paletteKey().dark, column == 1) << i;
        EXPECT_EQ(view.paletteKey().genreKey, row == 0 ? std::optional<std::string>("house") : std::nullopt) << i;
        EXPECT_EQ(view.paletteKey().colors, ArtworkColors::genre);
        EXPECT_EQ(view.paletteKey().tint, ModernTint::pink);
        EXPECT_EQ(view.cornerRadius(), 16);
    }
    // The sheet is saved for looking at only when the variable names a folder; no check depends on
    // it.
    if (const char* folder = std::getenv("VARDLE_MODERNDEBUG_PNG"))
        sheet->grab().save(QString::fromUtf8(folder) + "/artwork-sheet.png");
}
