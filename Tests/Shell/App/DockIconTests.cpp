/*
 * Pins down the byte arithmetic behind the application's icons and the table of tray and taskbar
 * choices. The byte tests cover measuring, compositing and converting on small buffers. The set
 * tests build on them: icons compares the system's drawing with the resting image, then either
 * lays the dance over that drawing or falls back to the raw images.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QImage>
#include <QPainter>

#include "Shell/App/DockIcon.hpp"
#include "Shell/App/ShowIn.hpp"
#include "Support/TempDir.hpp"

namespace DockIcon = shell::DockIcon;
using DockIcon::Bytes;

namespace {

// A field with a centred spot half as wide, for 64 pixels from 16 to 48. Images with the same fill
// differ in the spot alone, as a resting and a dancing frame do.
QImage square(QColor fill, QColor spot, int side = 64)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    QPainter painter(&image);
    painter.fillRect(side / 4, side / 4, side / 2, side / 2, spot);
    return image;
}

} // namespace

TEST(DockIconBytes, RestyleMeasuresOnlyWhereTheDancingFrameDiffers)
{
    struct Case {
        Bytes system, resting, dancing;
        int expected;
    };
    // The result is the largest gap between system and resting among the bytes where resting and
    // dancing differ. In the second case byte 1 gives 40 - 10 = 30, and the gap of 80 at byte 0 is
    // ignored. Buffers of unequal length give 255, the largest gap a byte can have.
    const Case cases[] = {
        {{10, 10, 10, 10}, {10, 10, 10, 10}, {10, 10, 10, 10}, 0}, // identical frames
        {{90, 40, 10, 10},
         {10, 10, 10, 10},
         {10, 20, 10, 10},
         30}, // byte 0 differs but the frame does not change there
        {{0, 255}, {255, 0}, {254, 1}, 255},
        {{1, 2, 3}, {1, 2}, {1, 2}, 255}, // lengths differ
    };
    for (const auto& c : cases)
        EXPECT_EQ(DockIcon::restyle(c.system, c.resting, c.dancing), c.expected);
}

TEST(DockIconBytes, CompositeTransplantsTheDifferenceAndClamps)
{
    // Each byte is system + dancing - resting, held to 0..255: 100 + 30 = 130, 250 + 40 = 290
    // becomes 255, and 5 - 40 = -35 becomes 0.
    EXPECT_EQ(DockIcon::composite({100, 100, 250, 5}, {50, 50, 50, 50}, {50, 80, 90, 10}), (Bytes{100, 130, 255, 0}));
    EXPECT_EQ(DockIcon::composite({7, 8}, {1, 2}, {1, 2}), (Bytes{7, 8}));
    EXPECT_FALSE(DockIcon::composite({1}, {1, 2}, {1, 2}));
}

TEST(DockIconBytes, RenderAndRepresentationRoundTrip)
{
    const QImage image = square(Qt::red, Qt::blue);
    const Bytes bytes = DockIcon::rgba(image, 256);
    // Four bytes a pixel in the order red, green, blue, alpha; the corner lies outside the spot
    // and is opaque red.
    ASSERT_EQ(bytes.size(), 256u * 256 * 4);
    EXPECT_EQ((Bytes{bytes[0], bytes[1], bytes[2], bytes[3]}), (Bytes{255, 0, 0, 255}));

    const QImage rep = DockIcon::rep(bytes, 256);
    EXPECT_EQ(rep.width(), 256);
    EXPECT_DOUBLE_EQ(rep.devicePixelRatio(), 2.0); // 128 points
    EXPECT_EQ(DockIcon::rgba(rep, 256), bytes);
    // A buffer of the wrong length leaves the bitmap blank.
    EXPECT_EQ(DockIcon::rep({1, 2, 3}, 4).pixel(0, 0), 0u);
}

TEST(DockIconSet, SameDrawingGivesTheSystemStyleAndAComposite)
{
    const QImage resting = square(Qt::darkBlue, Qt::yellow);
    const QImage dancing = square(Qt::darkBlue, Qt::magenta);
    // The third image is the system's drawing. Here it equals the resting one, so adding the
    // difference gives exactly the dancing image, and no resting image of its own is needed.
    const auto set = DockIcon::icons(resting, dancing, resting);
    EXPECT_EQ(set.style, "system");
    EXPECT_FALSE(set.resting);
    ASSERT_EQ(set.dancing.size(), 2u);
    EXPECT_EQ(set.dancing[0].width(), 512);
    EXPECT_EQ(set.dancing[1].width(), 256);
    EXPECT_EQ(DockIcon::rgba(set.dancing[1], 256), DockIcon::rgba(dancing, 256));

    // Byte-identical frames: the composite is the system's drawing.
    const auto still = DockIcon::icons(resting, resting, dancing);
    EXPECT_EQ(still.style, "system");
    EXPECT_EQ(DockIcon::rgba(still.dancing[0], 512), DockIcon::rgba(dancing, 512));
}

TEST(DockIconSet, ADifferentSystemDrawingKeepsTheRawImages)
{
    const QImage resting = square(QColor(100, 100, 100), QColor(200, 0, 0));
    const QImage dancing = square(QColor(100, 100, 100), QColor(0, 200, 0));
    // Only red in the spot is off, 225 against 200. That is 25, one more than the threshold
    // allows, so both raw images are kept, one size each.
    const QImage system = square(QColor(100, 100, 100), QColor(225, 0, 0));
    const auto set = DockIcon::icons(resting, dancing, system);
    EXPECT_EQ(set.style, "raw: the system draws the icon differently (by up to 25 at 512 px)");
    ASSERT_TRUE(set.resting);
    EXPECT_EQ(set.resting->size(), 1u);
    EXPECT_EQ(set.dancing.size(), 1u);

    // 24 is still within the threshold.
    const auto within = DockIcon::icons(resting, dancing, square(QColor(100, 100, 100), QColor(224, 0, 0)));
    EXPECT_EQ(within.style, "system");
}

TEST(DockIconSet, ShippedIconsLoadAndMissingOnesGiveNoSet)
{
    const auto shipped = DockIcon::icons(std::filesystem::path(VARDLE_SOURCE_DIR) / "Resources" / "icons");
    ASSERT_TRUE(shipped);
    EXPECT_EQ(shipped->style, "system");
    EXPECT_EQ(shipped->dancing.size(), 2u);

    testsupport::TempDir dir;
    // An empty folder gives no set, and neither does one with the resting image alone: both files
    // are needed.
    EXPECT_FALSE(DockIcon::icons(dir.path()));
    std::filesystem::copy_file(std::filesystem::path(VARDLE_SOURCE_DIR) / "Resources/icons/AppIcon.png",
                               dir / "AppIcon.png");
    EXPECT_FALSE(DockIcon::icons(dir.path()));
}

TEST(ShowIn, RawValuesAndTheirLinuxMeaning)
{
    using shell::ShowIn;
    struct Case {
        const char* raw;
        ShowIn value;
        bool tray;
        bool taskbar;
        const char* title;
    };
    const Case cases[] = {
        {"menuBarAndDock", ShowIn::menuBarAndDock, true, true, "Tray and Taskbar"},
        {"menuBar", ShowIn::menuBar, true, false, "Tray Only"},
        {"dock", ShowIn::dock, false, true, "Taskbar Only"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::showInFromString(c.raw), c.value);
        EXPECT_EQ(shell::toString(c.value), c.raw);
        EXPECT_EQ(shell::showsStatusItem(c.value), c.tray);
        EXPECT_EQ(shell::showsInTaskbar(c.value), c.taskbar);
        EXPECT_EQ(shell::menuTitle(c.value), c.title);
    }
    // Matching is exact: case and blanks count, and the word used in the menu title is not a raw
    // value.
    for (const char* bad : {"", "Dock", "menubar", " dock", "tray"})
        EXPECT_FALSE(shell::showInFromString(bad)) << bad;
}
