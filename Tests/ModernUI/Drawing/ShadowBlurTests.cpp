// The shadow blur against three box passes each way that round to 16 bits after every pass:
// every channel within one level, in both formats, for narrow and wide blurs, clipped by the
// target, and nothing written outside the shadow.
#include "ModernUI/Drawing/ShadowBlur.hpp"
#include "Support/Drawing/SpectrumBars.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace modernui {

namespace {

// The object's alpha times `unit`, in a grid `margin` cells wider on every side, row by row.
template <class Cell>
std::vector<Cell> shadowBlurGrid(const QImage& object, int margin, Cell unit)
{
    const int width = object.width() + 2 * margin;
    const int height = object.height() + 2 * margin;
    std::vector<Cell> cells(static_cast<std::size_t>(width * height), 0);
    for (int y = 0; y < object.height(); ++y) {
        for (int x = 0; x < object.width(); ++x)
            cells[static_cast<std::size_t>((y + margin) * width + x + margin)] =
                static_cast<Cell>(qAlpha(object.pixel(x, y))) * unit;
    }
    return cells;
}

// Each cell's sum over the box of `radius` along rows or columns, zero outside the grid.
template <class Cell>
std::vector<Cell> shadowBlurBoxSums(const std::vector<Cell>& cells, int width, int height, int radius, bool alongRows)
{
    std::vector<Cell> out(cells.size(), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Cell sum = 0;
            for (int k = -radius; k <= radius; ++k) {
                const int sx = alongRows ? x + k : x;
                const int sy = alongRows ? y : y + k;
                if (sx >= 0 && sx < width && sy >= 0 && sy < height)
                    sum += cells[static_cast<std::size_t>(sy * width + sx)];
            }
            out[static_cast<std::size_t>(y * width + x)] = sum;
        }
    }
    return out;
}

// The grid's pixels laid into `target` with its top-left at `at`: `bytes(cell)` gives a cell's red,
// green, blue and alpha.
template <class Cell, class Bytes>
QImage shadowBlurPaint(const std::vector<Cell>& cells, int width, int height, QImage target, QPoint at, Bytes bytes)
{
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QPoint p(x + at.x(), y + at.y());
            if (!target.rect().contains(p))
                continue;
            const std::array<std::uint8_t, 4> channels = bytes(cells[static_cast<std::size_t>(y * width + x)]);
            auto* line = target.scanLine(p.y());
            if (target.format() == QImage::Format_ARGB32_Premultiplied) {
                reinterpret_cast<QRgb*>(line)[p.x()] = qRgba(channels[0], channels[1], channels[2], channels[3]);
            } else {
                for (int i = 0; i < 4; ++i)
                    line[4 * p.x() + i] = channels[static_cast<std::size_t>(i)];
            }
        }
    }
    return target;
}

// Each pass divides its box sum by the box size and rounds, on coverage x 257.
QImage shadowBlurReference(const QImage& object, double blur, const QColor& color, QImage target, QPoint at)
{
    const int margin = ShadowBlur::spread(blur);
    const int width = object.width() + 2 * margin;
    const int height = object.height() + 2 * margin;
    std::vector<std::int64_t> alpha = shadowBlurGrid<std::int64_t>(object, margin, 257);
    for (const bool alongRows : {true, false}) {
        for (const int radius : ShadowBlur::boxRadii(blur)) {
            if (radius <= 0)
                continue;
            const std::int64_t size = 2 * radius + 1;
            alpha = shadowBlurBoxSums(alpha, width, height, radius, alongRows);
            for (std::int64_t& cell : alpha)
                cell = (cell + size / 2) / size;
        }
    }
    const QRgb shade = qPremultiply(color.rgba());
    const auto scaled = [](int channel, std::int64_t value) {
        return static_cast<std::uint8_t>((channel * value + 32767) / 65535);
    };
    return shadowBlurPaint(alpha, width, height, std::move(target), at, [&](std::int64_t v) {
        return std::array<std::uint8_t, 4>{scaled(qRed(shade), v), scaled(qGreen(shade), v), scaled(qBlue(shade), v),
                                           scaled(qAlpha(shade), v)};
    });
}

// The cast's own arithmetic, one cell at a time: undivided box sums (brought to a full scale of
// 65535 before a pass that would pass 31 bits), then each channel as the float product with the
// colour over the full scale, plus a half, truncated. The bytes a cast must write.
QImage shadowBlurExact(const QImage& object, double blur, const QColor& color, QImage target, QPoint at)
{
    const int margin = ShadowBlur::spread(blur);
    const int width = object.width() + 2 * margin;
    const int height = object.height() + 2 * margin;
    std::vector<std::uint64_t> cells = shadowBlurGrid<std::uint64_t>(object, margin, 1);
    std::uint64_t scale = 255;
    for (const bool alongRows : {true, false}) {
        for (const int radius : ShadowBlur::boxRadii(blur)) {
            if (radius <= 0)
                continue;
            const auto size = static_cast<std::uint64_t>(2 * radius + 1);
            if (scale * size > 0x7fffffffu) {
                for (std::uint64_t& c : cells)
                    c = (2 * c * 65535 + scale) / (2 * scale);
                scale = 65535;
            }
            scale *= size;
            cells = shadowBlurBoxSums(cells, width, height, radius, alongRows);
        }
    }
    const QRgb shade = qPremultiply(color.rgba());
    const auto scaled = [&](int channel, std::uint64_t value) {
        const float by = static_cast<float>(channel) / static_cast<float>(scale);
        const volatile float product = static_cast<float>(static_cast<std::int32_t>(value)) * by;
        return static_cast<std::uint8_t>(static_cast<std::int32_t>(product + 0.5f));
    };
    return shadowBlurPaint(cells, width, height, std::move(target), at, [&](std::uint64_t v) {
        return std::array<std::uint8_t, 4>{scaled(qRed(shade), v), scaled(qGreen(shade), v), scaled(qBlue(shade), v),
                                           scaled(qAlpha(shade), v)};
    });
}

QImage shadowBlurBars(QImage::Format format)
{
    return testsupport::spectrumBars(format);
}

QImage shadowBlurDisc(QImage::Format format)
{
    QImage image(23, 17, format);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QRectF(1.3, 0.6, 20.1, 15.7));
    return image;
}

// Every alpha from 0 to 255 somewhere, in an order without runs.
QImage shadowBlurNoise(QImage::Format format)
{
    QImage image(31, 29, format);
    std::uint32_t state = 7;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            const int a = static_cast<int>(state >> 24);
            image.setPixel(x, y, qRgba(a / 2, a / 3, a, a));
        }
    }
    return image;
}

} // namespace

TEST(ShadowBlur, StaysWithinOneLevelOfPassesRoundedEachTime)
{
    struct Case {
        std::string name;
        std::function<QImage(QImage::Format)> object;
        double blur;
        QColor color;
        QSize targetSize;
        QPoint at;
    };
    const QColor glow = QColor::fromRgbF(0.3f, 0.8f, 0.7f, 0.55f);
    const std::vector<Case> cases{
        {"bars, 3.5 (a scene's glow at scale 1)", shadowBlurBars, 3.5, glow, QSize(100, 100), QPoint(11, 50)},
        {"bars, 7 (at scale 2)", shadowBlurBars, 7, glow, QSize(100, 100), QPoint(0, 40)},
        {"bars, cut by the target's edges", shadowBlurBars, 3.5, glow, QSize(40, 30), QPoint(-12, -9)},
        {"disc, 0.5 (one narrow box)", shadowBlurDisc, 0.5, Qt::black, QSize(40, 40), QPoint(3, 4)},
        {"disc, 28 (a card's shadow at scale 2)", shadowBlurDisc, 28, QColor(20, 40, 90, 200), QSize(150, 150),
         QPoint(0, 0)},
        {"disc, 80 (sums past 31 bits)", shadowBlurDisc, 80, QColor(255, 255, 255, 128), QSize(300, 300), QPoint(0, 0)},
        {"noise, 1", shadowBlurNoise, 1, QColor(255, 128, 0), QSize(40, 40), QPoint(1, 1)},
        {"noise, 13", shadowBlurNoise, 13, QColor(10, 200, 30, 77), QSize(80, 80), QPoint(0, 0)},
        {"disc, no blur", shadowBlurDisc, 0, Qt::black, QSize(30, 30), QPoint(2, 2)},
    };
    for (const Case& c : cases) {
        for (const QImage::Format format :
             {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBA8888_Premultiplied}) {
            SCOPED_TRACE(c.name + (format == QImage::Format_ARGB32_Premultiplied ? ", ARGB32" : ", RGBA8888"));
            const QImage object = c.object(format);
            // A target already painted: what the shadow does not reach stays.
            QImage target(c.targetSize, format);
            target.fill(QColor(1, 2, 3, 4));
            const QImage expected = shadowBlurReference(object, c.blur, c.color, target, c.at);
            ShadowBlur::cast(object, c.blur, c.color, target, c.at);
            int differing = 0;
            int worst = 0;
            for (int y = 0; y < target.height(); ++y) {
                const std::uint8_t* got = target.constScanLine(y);
                const std::uint8_t* want = expected.constScanLine(y);
                for (int i = 0; i < 4 * target.width(); ++i) {
                    const int difference = std::abs(got[i] - want[i]);
                    worst = std::max(worst, difference);
                    differing += difference > 0 ? 1 : 0;
                }
            }
            EXPECT_LE(worst, 1);
            // Off by one only where the exact value lies next to a half level.
            EXPECT_LE(differing, target.width() * target.height() / 20) << differing << " channels differ";
        }
    }
}

// The same cases cast bit for bit as the cells' own arithmetic says, whatever the widths of the
// passes, the object's width against the cells' lanes, and where the target cuts the shadow; in
// the processor's widest lanes and in SSE2's four.
TEST(ShadowBlur, ACastHasTheBytesOfItsUndividedBoxSums)
{
    struct Case {
        std::string name;
        std::function<QImage(QImage::Format)> object;
        double blur;
        QSize targetSize;
        QPoint at;
    };
    const auto bars = [](int scale) {
        return [scale](QImage::Format format) { return testsupport::spectrumBars(format, scale); };
    };
    const auto narrow = [](int width) {
        return [width](QImage::Format format) { return shadowBlurNoise(format).copy(0, 0, width, 7); };
    };
    const std::vector<Case> cases{
        {"bars, 3.5", bars(1), 3.5, QSize(100, 100), QPoint(11, 50)},
        {"bars at scale 2, 7", bars(2), 7, QSize(160, 100), QPoint(0, 10)},
        {"bars, 5.25", bars(1), 5.25, QSize(100, 100), QPoint(0, 0)},
        {"bars, cut by the target's edges", bars(1), 3.5, QSize(40, 30), QPoint(-12, -9)},
        {"disc, 0.5", shadowBlurDisc, 0.5, QSize(40, 40), QPoint(3, 4)},
        {"disc, 28", shadowBlurDisc, 28, QSize(150, 150), QPoint(0, 0)},
        {"disc, 80 (sums past 31 bits)", shadowBlurDisc, 80, QSize(300, 300), QPoint(0, 0)},
        {"noise, 1", shadowBlurNoise, 1, QSize(40, 40), QPoint(1, 1)},
        {"noise, 2.5 (two passes each way)", shadowBlurNoise, 2.5, QSize(40, 40), QPoint(0, 0)},
        {"noise, 13", shadowBlurNoise, 13, QSize(80, 80), QPoint(0, 0)},
        {"noise, no blur", shadowBlurNoise, 0, QSize(40, 40), QPoint(2, 2)},
        {"one column, 3.5", narrow(1), 3.5, QSize(20, 20), QPoint(0, 0)},
        {"two columns, 9", narrow(2), 9, QSize(50, 50), QPoint(0, 0)},
        {"three columns, 2", narrow(3), 2, QSize(20, 20), QPoint(0, 0)},
        {"five columns, 3.5", narrow(5), 3.5, QSize(20, 20), QPoint(1, 0)},
    };
    ASSERT_EQ(ShadowBlur::boxRadii(2.5), (std::array<int, 3>{0, 1, 1}));
    const QColor colors[] = {QColor::fromRgbF(0.3f, 0.8f, 0.7f, 0.55f), QColor(255, 255, 255), QColor(20, 40, 90, 200)};
    for (const Case& c : cases) {
        for (const QColor& color : colors) {
            for (const QImage::Format format :
                 {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBA8888_Premultiplied}) {
                SCOPED_TRACE(c.name + ", " + color.name(QColor::HexArgb).toStdString()
                             + (format == QImage::Format_ARGB32_Premultiplied ? ", ARGB32" : ", RGBA8888"));
                const QImage object = c.object(format);
                QImage target(c.targetSize, format);
                target.fill(QColor(1, 2, 3, 4));
                const QImage expected = shadowBlurExact(object, c.blur, color, target, c.at);
                for (const int lanes : {16, 8, 4}) {
                    QImage cast = target;
                    ShadowBlur::useLanesUpTo(lanes);
                    ShadowBlur::cast(object, c.blur, color, cast, c.at);
                    ShadowBlur::useLanesUpTo(16);
                    EXPECT_EQ(cast, expected) << "up to " << lanes << " lanes";
                }
            }
        }
    }
}

// A narrow blur takes its passes each way at once and passes over clear rows and rows the same as
// the one before: its casts, and the rows of parts of an image it casts, have the bytes of the
// passes taken in turn, on every width of lanes, for pixels at the object's edges, an empty and a
// full object, odd and single-pixel sizes and rows that repeat past the blur's reach or not.
TEST(ShadowBlur, ANarrowBlurTakenAtOnceHasTheBytesOfItsPassesInTurn)
{
    const auto blank = [](QSize size, QImage::Format format) {
        QImage image(size, format);
        image.fill(Qt::transparent);
        return image;
    };
    const auto smoothed = [&](QSize size, const std::vector<QRectF>& rects) {
        return [=](QImage::Format format) {
            QImage image = blank(size, format);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            for (const QRectF& rect : rects)
                painter.fillRect(rect, QColor(240, 200, 90, 230));
            return image;
        };
    };
    // Rows of one pattern and another, by run: {pattern, rows}, pattern 0 clear.
    const auto runs = [&](const std::vector<std::pair<int, int>>& rowRuns) {
        return [=](QImage::Format format) {
            int height = 0;
            for (const auto& run : rowRuns)
                height += run.second;
            QImage image = blank(QSize(33, height), format);
            int y = 0;
            for (const auto& [pattern, count] : rowRuns) {
                for (int i = 0; i < count; ++i, ++y) {
                    for (int x = 0; pattern != 0 && x < image.width(); ++x) {
                        if ((x / pattern) % 2 == 0)
                            image.setPixelColor(x, y, QColor(255, 255, 255, 40 + 50 * pattern));
                    }
                }
            }
            return image;
        };
    };
    struct Case {
        std::string name;
        std::function<QImage(QImage::Format)> object;
    };
    const std::vector<Case> cases{
        {"bars at every edge", smoothed(QSize(23, 17), {QRectF(0, 0, 1, 17), QRectF(22, 0.5, 1, 16.5),
                                                        QRectF(3.4, 0, 9.2, 1.6), QRectF(6.3, 8.7, 3.1, 8.3)})},
        {"an empty object", [&](QImage::Format format) { return blank(QSize(20, 10), format); }},
        {"a full object",
         [](QImage::Format format) {
             QImage image(19, 13, format);
             image.fill(QColor(30, 90, 200));
             return image;
         }},
        {"one pixel", smoothed(QSize(1, 1), {QRectF(0, 0, 1, 1)})},
        {"one row", [](QImage::Format format) { return shadowBlurNoise(format).copy(0, 3, 31, 1); }},
        {"one column", [](QImage::Format format) { return shadowBlurNoise(format).copy(5, 0, 1, 29); }},
        {"rows repeating past the reach, then clear, then again",
         runs({{3, 24}, {0, 3}, {3, 22}, {5, 2}, {3, 1}, {0, 1}, {5, 21}})},
        {"rows repeating a few times", runs({{2, 3}, {4, 2}, {2, 4}, {0, 2}, {4, 1}, {2, 5}})},
        {"bars at fractional places, odd size",
         smoothed(QSize(41, 27), {QRectF(1.3, 10.6, 2.05, 16.4), QRectF(5.8, 4.25, 2.05, 22.75),
                                  QRectF(10.3, 19.5, 2.05, 7.5), QRectF(36.6, 0.3, 4.4, 2.2)})},
        {"spectrum bars", shadowBlurBars},
        {"noise", shadowBlurNoise},
    };
    // Radii from none to 2, 2, 3 and 2, 3, 3 (the widest taken at once); 3, 3, 3 is taken in turn.
    const double blurs[] = {0, 2, 2.5, 3, 3.5, 4.5, 5.25, 6.5, 7};
    const QColor color = QColor::fromRgbF(0.3f, 0.8f, 0.7f, 0.55f);
    const auto inTurnAndAtOnce = [](const auto& cast) {
        ShadowBlur::usePassesInTurnOnly(true);
        const auto inTurn = cast();
        ShadowBlur::usePassesInTurnOnly(false);
        return std::pair(inTurn, cast());
    };
    for (const Case& c : cases) {
        for (const QImage::Format format :
             {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBA8888_Premultiplied}) {
            const QImage object = c.object(format);
            for (const double blur : blurs) {
                for (const int lanes : {16, 8, 4}) {
                    SCOPED_TRACE(c.name + ", blur " + std::to_string(blur) + ", up to " + std::to_string(lanes)
                                 + " lanes"
                                 + (format == QImage::Format_ARGB32_Premultiplied ? ", ARGB32" : ", RGBA8888"));
                    ShadowBlur::useLanesUpTo(lanes);
                    const auto [inTurn, atOnce] = inTurnAndAtOnce([&] {
                        QImage target(object.size() + QSize(9, 7) * 2, format);
                        target.fill(QColor(1, 2, 3, 4));
                        ShadowBlur::cast(object, blur, color, target, QPoint(1, 2));
                        return target;
                    });
                    EXPECT_EQ(atOnce, inTurn);
                    const int spread = ShadowBlur::spread(blur);
                    // The whole image, and but its left, right and top pixels where it has more.
                    std::vector<QRect> parts{object.rect()};
                    if (const QRect inner = object.rect().adjusted(1, 1, -1, 0); !inner.isEmpty())
                        parts.push_back(inner);
                    for (const QRect& part : parts) {
                        const int height = part.height() + 2 * spread;
                        for (const auto& [first, end] : {std::pair(0, height), std::pair(height / 2, height),
                                                         std::pair(spread + 1, spread + 3), std::pair(-5, 3)}) {
                            const auto [rowsInTurn, rowsAtOnce] = inTurnAndAtOnce([&] {
                                std::vector<std::pair<int, std::vector<QRgb>>> rows;
                                const auto row = [&](int y, const QRgb* pixels) {
                                    rows.emplace_back(y, std::vector<QRgb>(pixels, pixels + part.width() + 2 * spread));
                                };
                                ShadowBlur::castRows(object, part, blur, color, first, end, row);
                                return rows;
                            });
                            EXPECT_EQ(rowsAtOnce, rowsInTurn) << "part " << part.width() << " x " << part.height()
                                                              << ", rows " << first << " to " << end;
                        }
                    }
                }
            }
        }
    }
    ShadowBlur::useLanesUpTo(16);
}

TEST(ShadowBlur, ASolidBlockKeepsTheFullColourInsideAndFadesOutside)
{
    QImage object(40, 40, QImage::Format_ARGB32_Premultiplied);
    object.fill(Qt::black);
    const int margin = ShadowBlur::spread(7);
    QImage target(40 + 2 * margin, 40 + 2 * margin, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    const QColor color(200, 100, 50, 255);
    ShadowBlur::cast(object, 7, color, target, QPoint());
    EXPECT_EQ(target.pixel(target.width() / 2, target.height() / 2), qRgba(200, 100, 50, 255));
    EXPECT_EQ(target.pixel(0, 0), qRgba(0, 0, 0, 0));
    // Across the edge the shadow fades out.
    const auto alphaAt = [&](int x) { return qAlpha(target.pixel(x, target.height() / 2)); };
    EXPECT_GT(alphaAt(margin), 127);
    EXPECT_LT(alphaAt(margin - 1), alphaAt(margin));
    EXPECT_GT(alphaAt(margin - 1), 0);
}

// The cells are kept from cast to cast on a thread: what an earlier, wider or larger cast left
// there changes no pixel of the next one, exactly.
TEST(ShadowBlur, ACastPaintsTheSameWhateverWasCastBeforeItOnItsThread)
{
    struct Cast {
        std::function<QImage(QImage::Format)> object;
        double blur;
        QSize targetSize;
        QPoint at;
    };
    const std::vector<Cast> casts{
        {shadowBlurBars, 3.5, QSize(100, 100), QPoint(11, 50)}, {shadowBlurDisc, 80, QSize(300, 300), QPoint()},
        {shadowBlurNoise, 1, QSize(40, 40), QPoint(1, 1)},      {shadowBlurBars, 7, QSize(40, 30), QPoint(-12, -9)},
        {shadowBlurNoise, 13, QSize(80, 80), QPoint()},         {shadowBlurDisc, 0.5, QSize(40, 40), QPoint(3, 4)},
    };
    const QColor color(30, 200, 180, 140);
    const auto cast = [&](const Cast& c) {
        const QImage object = c.object(QImage::Format_RGBA8888_Premultiplied);
        QImage target(c.targetSize, QImage::Format_RGBA8888_Premultiplied);
        target.fill(QColor(1, 2, 3, 4));
        ShadowBlur::cast(object, c.blur, color, target, c.at);
        return target;
    };
    std::vector<QImage> alone;
    for (const Cast& c : casts) {
        // A new thread starts with nothing kept.
        std::thread fresh([&] { alone.push_back(cast(c)); });
        fresh.join();
    }
    std::vector<QImage> inTurn;
    std::thread oneThread([&] {
        for (const Cast& c : casts)
            inTurn.push_back(cast(c));
    });
    oneThread.join();
    for (std::size_t i = 0; i < casts.size(); ++i)
        EXPECT_EQ(inTurn[i], alone[i]) << "cast " << i;
}

} // namespace modernui
