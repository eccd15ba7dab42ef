#include "ModernUI/Components/Views/LiveBarLight.hpp"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace modernui {

namespace {

QGradientStops sweepStops()
{
    return {
        {0, QColor::fromRgbF(1, 1, 1, 0)}, {0.5, QColor::fromRgbF(1, 1, 1, 0.55F)}, {1, QColor::fromRgbF(1, 1, 1, 0)}};
}

struct Case {
    double scale;
    double barWidth; // the light is 30 % of it
    double left;     // the light's left edge, in points from the bar's
};

// Where the bar's picture lies: a pixel of margin round the bar.
QTransform placing(double scale)
{
    QTransform matrix = QTransform::fromScale(scale, scale) * QTransform::fromTranslate(1, 1);
    matrix.translate(0, 0);
    return matrix;
}

// Qt's fill of the light, as the bar drew it with a painter.
QImage qtFill(const Case& c, const QRectF& lit, const QSize& size, const QGradientStops& stops)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setTransform(placing(c.scale));
    QLinearGradient gradient(QPointF(lit.left(), lit.center().y()), QPointF(lit.right(), lit.center().y()));
    gradient.setStops(stops);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRect(lit);
    painter.fillPath(path, gradient);
    return image;
}

// The first pixel of `image` that differs from the rows `row` gives (rows of the light) or from
// transparency (the margin rows), or empty.
std::string firstDifference(const QImage& image, const std::vector<std::uint32_t>& row, int top, int bottom)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const std::uint32_t expected = y >= top && y < bottom ? row[static_cast<std::size_t>(x)] : 0;
            if (pixels[x] != expected) {
                std::ostringstream text;
                text << "pixel " << x << "," << y << ": Qt " << std::hex << pixels[x] << ", own " << expected;
                return text.str();
            }
        }
    }
    return {};
}

} // namespace

// The own row of the light is Qt's fill to the byte: at whole and quarter and random positions,
// partly off either end, at one to four device pixels a point, for bars of several widths.
TEST(LiveBarLight, RowsAreQtsGradientFill)
{
    const QGradientStops stops = sweepStops();
    LiveBarLight light;
    light.setStops(stops);
    std::vector<Case> cases;
    std::mt19937_64 random(159);
    std::uniform_real_distribution<double> along(0, 1);
    for (const double scale : {1.0, 2.0, 3.0, 4.0}) {
        for (const double bar : {341.0, 348.0, 240.0, 57.3, 9.0}) {
            const double light = 0.3 * bar;
            for (int k = 0; k < 24; ++k) // from parked left of the bar onwards, in small steps
                cases.push_back({scale, bar, -light - 0.5 + k * 0.37});
            for (int k = 0; k < 16; ++k) // on whole and quarter points
                cases.push_back({scale, bar, std::round(bar * along(random)) - light / 2 + 0.25 * (k % 4)});
            for (int k = 0; k < 80; ++k) // anywhere, to past the right end
                cases.push_back({scale, bar, -light + (bar + light) * along(random)});
        }
    }
    constexpr double height = 6;
    for (const Case& c : cases) {
        const QRectF lit(c.left, 0, 0.3 * c.barWidth, height);
        const QTransform matrix = placing(c.scale);
        ASSERT_TRUE(LiveBarLight::fills(matrix, lit));
        const QSize size(static_cast<int>(std::ceil(c.barWidth * c.scale)) + 2, static_cast<int>(height * c.scale) + 2);
        const QImage filled = qtFill(c, lit, size, stops);
        std::vector<std::uint32_t> row(static_cast<std::size_t>(size.width()));
        light.fill(row, 0, matrix, lit.left(), lit.width());
        const std::string difference = firstDifference(filled, row, 1, 1 + static_cast<int>(height * c.scale));
        ASSERT_EQ(difference, "") << "scale " << c.scale << ", bar " << c.barWidth << ", light at " << c.left;
        // A part of the row is that part of the whole.
        const int from = size.width() / 3;
        std::vector<std::uint32_t> part(static_cast<std::size_t>(size.width() / 4));
        light.fill(part, from, matrix, lit.left(), lit.width());
        ASSERT_TRUE(std::equal(part.begin(), part.end(), row.begin() + from))
            << "scale " << c.scale << ", bar " << c.barWidth << ", light at " << c.left;
    }
}

// Where the own fill could not promise Qt's bytes, it says so, and the bar lets Qt fill.
TEST(LiveBarLight, RefusesWhatItCannotMatch)
{
    const QRectF lit(10.3, 0, 30, 6);
    EXPECT_TRUE(LiveBarLight::fills(placing(1), lit));
    EXPECT_TRUE(LiveBarLight::fills(placing(2), lit));
    EXPECT_FALSE(LiveBarLight::fills(placing(1.5), QRectF(10.3, 0, 30, 5))) << "a fractional scale";
    EXPECT_FALSE(LiveBarLight::fills(placing(1), QRectF(10.3, 0.5, 30, 6))) << "rows cut through";
    EXPECT_FALSE(LiveBarLight::fills(QTransform().rotate(10), lit)) << "turned";
    EXPECT_FALSE(LiveBarLight::fills(placing(1), QRectF(10.3, 0, 4000, 6))) << "a run Qt fetches in pieces";
    EXPECT_FALSE(LiveBarLight::fills(placing(1), QRectF(std::nan(""), 0, 30, 6)));
    // Without stops there is no light.
    LiveBarLight dark;
    std::vector<std::uint32_t> row(64, 7);
    dark.fill(row, 0, placing(1), 10.3, 30);
    EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](std::uint32_t pixel) { return pixel == 0; }));
}

} // namespace modernui
