// The symbols stand-in glyphs; a contact sheet goes to <build>/Tests/ModernUI/symbols.png.
#include "ModernUI/Components/Layers/SymbolImages.hpp"

#include "ModernUI/Drawing/Png.hpp"
#include "ModernUI/Model/ModernPlayerState.hpp"

#include <QPainter>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <vector>
#include <string>

namespace modernui {

namespace {

// Coverage of a template image: how many pixels are clearly drawn and how many are clear.
std::pair<int, int> symbolCoverage(const QImage& image)
{
    // Alpha from 1 to 160, the soft edge of a glyph, goes into neither count, so the two need not
    // add up to the whole picture.
    int drawn = 0;
    int clear = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            drawn += alpha > 160 ? 1 : 0;
            clear += alpha == 0 ? 1 : 0;
        }
    }
    return {drawn, clear};
}

} // namespace

// Shows that each name gives a real glyph: a blank picture fails the bound on drawn pixels and a
// solid block the one on clear pixels.
TEST(SymbolImages, EveryCatalogueSymbolAndTheChevronHaveVisibleAlpha)
{
    ASSERT_TRUE(SymbolImages::fontAvailable()) << "fonts-material-design-icons-iconfont is not installed";
    std::vector<std::string> names;
    for (auto visualizer : allCases<ModernPlayerState::Visualizer>)
        names.emplace_back(symbol(visualizer));
    names.emplace_back("chevron.down");
    // The chevron and 40 visualizer symbols. Names are not made unique, so a new visualizer raises
    // the count even if it shares a symbol.
    ASSERT_EQ(names.size(), 41u);
    for (const std::string& name : names) {
        const auto image = SymbolImages::image(name, 13, QFont::DemiBold, 2);
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->devicePixelRatio(), 2);
        const auto [drawn, clear] = symbolCoverage(*image);
        EXPECT_GT(drawn, 20) << name;
        EXPECT_GT(clear, 20) << name;
    }
}

// A refusal is an empty optional, not a blank picture: for a name outside the table, a point size
// of zero or a negative scale.
TEST(SymbolImages, UnknownNamesAndBadSizesGiveNone)
{
    EXPECT_FALSE(SymbolImages::image("no.such.symbol", 13));
    EXPECT_FALSE(SymbolImages::has("no.such.symbol"));
    EXPECT_FALSE(SymbolImages::image("play.fill", 0));
    EXPECT_FALSE(SymbolImages::image("play.fill", 12, QFont::Bold, -1));
}

// Name, size and scale are the same in both pictures, so only the weight can account for the
// larger count of clearly drawn pixels.
TEST(SymbolImages, HeavierWeightsCoverMore)
{
    const auto regular = SymbolImages::image("heart", 20, QFont::Normal, 2);
    const auto bold = SymbolImages::image("heart", 20, QFont::Bold, 2);
    ASSERT_TRUE(regular && bold);
    EXPECT_GT(symbolCoverage(*bold).first, symbolCoverage(*regular).first);
}

// Symbols drawn ahead on the preparing thread are the very pictures this thread draws, and a
// batch with names, sizes or weights the table refuses still ends.
TEST(SymbolImages, PreparedSymbolsMatchThoseDrawnHere)
{
    // Sizes no other test asks for, so that the cache holds none of them yet.
    const std::vector<SymbolImages::Request> requests{
        {"play.fill", 21.75, QFont::Bold, 2},
        {"heart", 14.75, QFont::DemiBold, 2},
        {"speaker.wave.3.fill", 10.75, QFont::DemiBold, 3},
        {"sparkles", 10.25, QFont::Normal, 1},
        {"no.such.symbol", 12, QFont::Normal, 2},
        {"ellipsis", -1, QFont::Bold, 2},
    };
    // The task holds the requests by reference. They outlive it, because the future is declared
    // after them and waits for the task when it is destroyed.
    auto batch = std::async(std::launch::async, [&requests] { SymbolImages::prepare(requests); });
    // The deadline only ends a hung start.
    ASSERT_EQ(batch.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    for (const SymbolImages::Request& request : requests) {
        SCOPED_TRACE(std::string(request.name) + " " + std::to_string(request.pointSize));
        const std::optional<QImage> prepared =
            SymbolImages::image(request.name, request.pointSize, request.weight, request.scale);
        const std::optional<QImage> here = SymbolImages::draw(request);
        // Both ways must refuse the same requests. Once they agree, testing one of them is enough
        // to make both dereferences below valid.
        ASSERT_EQ(prepared.has_value(), here.has_value());
        if (!here)
            continue;
        // Compared on its own, because equality of two QImages covers size, format and pixels but
        // not the device pixel ratio.
        EXPECT_EQ(prepared->devicePixelRatio(), here->devicePixelRatio());
        EXPECT_EQ(*prepared, *here);
    }
    // The wait for a batch returns, with one drawn, one still drawing or none.
    auto finished = std::async(std::launch::async, [&requests] {
        SymbolImages::finishPreparing();
        SymbolImages::prepare(requests);
        SymbolImages::finishPreparing();
        // An empty batch must return as well.
        SymbolImages::prepare({});
    });
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

// Draws a sheet to be looked at; the test itself only asks that the file can be written. A name
// without a picture leaves its cell empty.
TEST(SymbolImages, ContactSheet)
{
    const auto names = SymbolImages::names();
    constexpr int cell = 86;
    constexpr int columns = 10;
    // Rounds up so that a part row still gets its space: 41 names give 50 / 10 = 5 rows.
    const int rows = static_cast<int>((names.size() + columns - 1) / columns);
    // Twice the logical size, 1720 pixels for 860 units across, so with the ratio of 2 all the
    // drawing below is in logical units.
    QImage sheet(columns * cell * 2, rows * cell * 2, QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(2);
    sheet.fill(QColor(28, 28, 32));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font;
    font.setPixelSize(8);
    painter.setFont(font);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Cells fill row by row: index 23 lands in column 3 of row 2, at x 258 and y 172.
        const int x = static_cast<int>(i % columns) * cell;
        const int y = static_cast<int>(i / columns) * cell;
        auto image = SymbolImages::image(names[i], 24, QFont::DemiBold, 2);
        if (!image)
            continue;
        // Painting on this copy detaches it, so the picture handed out by SymbolImages keeps its
        // pixels.
        QImage tinted = *image;
        QPainter tint(&tinted);
        // SourceIn keeps the alpha of the glyph and replaces its colour, which turns the template
        // into a tinted symbol.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(QRectF(QPointF(0, 0), tinted.deviceIndependentSize()), QColor(120, 220, 200));
        tint.end();
        const QSizeF size = tinted.deviceIndependentSize();
        painter.drawImage(QPointF(x + (cell - size.width()) / 2, y + 12), tinted);
        painter.setPen(QColor(200, 200, 205));
        // The names have dots but no spaces, so the caption may wrap at any character to stay
        // inside its cell.
        painter.drawText(QRectF(x + 2, y + cell - 22, cell - 4, 20), Qt::AlignHCenter | Qt::TextWrapAnywhere,
                         QString::fromUtf8(names[i].data(), static_cast<qsizetype>(names[i].size())));
    }
    painter.end();
    const std::filesystem::path folder = std::filesystem::path(VARDLE_BINARY_DIR) / "Tests" / "ModernUI";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(Png::write(sheet, folder / "symbols.png"));
}

} // namespace modernui
