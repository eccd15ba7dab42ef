// A picture of the pixel kit for the eye: every glyph filled at 2x into a scene bitmap, and a
// canvas with text and blended rectangles drawn enlarged. Written to
// <build>/Tests/ModernUI/pixel-kit.png.
#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Drawing/DrawContext.hpp"
#include "ModernUI/Drawing/Png.hpp"
#include "ModernUI/Visualizer/PixelCanvas.hpp"
#include "ModernUI/Visualizer/PixelFont.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace modernui;

TEST(PixelKitPicture, WritesThePixelKitSheet)
{
    auto bitmap = BitmapContext::make(368, 240);
    ASSERT_TRUE(bitmap);
    DrawContext& context = bitmap->context();
    context.scaleBy(2, 2); // points at 2x, as the renderer draws
    const SceneStyle& style = SceneStyle::standard();
    context.setFillColor(style.deep.cgColor());
    context.fill(QRectF(0, 0, 184, 120));

    context.setFillColor(style.ink.cgColor());
    PixelFont::fill("0123456789 ABCDEFG", context, QPointF(4, 4), 2, 1);
    PixelFont::fill("HIJKLMNOPQRSTUVWXY", context, QPointF(4, 16), 2, 1);
    PixelFont::fill("Z -.,:!?/'+=()&#%<", context, QPointF(4, 28), 2, 1);
    PixelFont::fill(">* play ~$ 12:05", context, QPointF(4, 40), 2, 1);

    PixelCanvas canvas(46, 16);
    canvas.rect(0, 0, 46, 16, style.mid, 1);
    for (int i = 0; i < 6; ++i)
        canvas.rect(2 + i * 7, 9, 6, 6, style.spark(i), 0.5 + i * 0.1);
    PixelFont::draw("PIXEL 46", canvas, 2, 2, style.ink, 1, 1);
    PixelFont::draw("X", canvas, 39, 10, RGB(1, 1, 1), 0.5, 1);
    canvas.draw(context, QRectF(0, 56, 184, 64)); // 4 x 4 points a pixel

    const std::filesystem::path folder = std::filesystem::path(VARDLE_BINARY_DIR) / "Tests" / "ModernUI";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(Png::write(bitmap->makeImage(), folder / "pixel-kit.png"));
}
