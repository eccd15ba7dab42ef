// The preview's own pictures: the colourful backdrop behind the modern window and the demo cover
// of the found song.
#include "Shell/Harness/ModernPreviewController.hpp"

#include "Core/AtomicFile.hpp"
#include "Core/PrivateFolder.hpp"
#include "Core/ProcessEnvironment.hpp"
#include "Core/ScreenFlip.hpp"
#include "ModernUI/Drawing/Png.hpp"
#include "ModernUI/Window/ModernWindow.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <sys/stat.h>

#include <array>
#include <cmath>

namespace shell {

namespace {

// The backdrop reaches this far past the modern window on every side, so its width and height each
// grow by twice this, 40.
constexpr double backdropMargin = 20;

// Everything is placed as the picture was laid out, from the view's lower left (y-up).
QRectF backdropRect(double x, double yUp, double width, double height, double viewHeight)
{
    return {x, core::ScreenFlip::topYDown(yUp, height, viewHeight), width, height};
}

void paintBackdrop(QPainter& painter, QSizeF size)
{
    const double width = size.width();
    const double height = size.height();
    painter.setRenderHint(QPainter::Antialiasing);
    // From the top left corner to the bottom right one.
    QLinearGradient gradient(QPointF(0, 0), QPointF(width, height));
    gradient.setColorAt(0, QColor::fromRgbF(0.98f, 0.55f, 0.36f));
    gradient.setColorAt(0.5, QColor::fromRgbF(0.85f, 0.28f, 0.52f));
    gradient.setColorAt(1, QColor::fromRgbF(0.22f, 0.3f, 0.75f));
    painter.fillRect(QRectF(QPointF(0, 0), size), gradient);

    const std::array<const char*, 6> discColours{"yellow", "teal", "white", "purple", "black", "green"};
    // The disc positions below are taken modulo these whole sizes, so they are held to at least 1:
    // a view narrower or lower than one unit would otherwise divide by zero.
    const auto wholeWidth = std::max<long long>(1, static_cast<long long>(width));
    const auto wholeHeight = std::max<long long>(1, static_cast<long long>(height));
    painter.setPen(Qt::NoPen);
    // Sizes and places come from the index alone, so the same view size gives the same picture
    // each time. Disc 3 has side 90 + 111 % 120 = 201, while disc 4 wraps to 90 + 148 % 120 = 118.
    // In a view 400 wide, disc 3 starts at 453 % 400 = 53. The place is the disc's lower left
    // corner, so a disc may run past the right or top edge.
    for (int i = 0; i < 6; ++i) {
        QColor colour(discColours[static_cast<std::size_t>(i)]);
        colour.setAlphaF(0.85f);
        const double side = 90 + (37 * i) % 120;
        const auto x = static_cast<double>((151LL * i) % wholeWidth);
        const auto y = static_cast<double>((211LL * i) % wholeHeight);
        painter.setBrush(colour);
        painter.drawEllipse(backdropRect(x, y, side, side, height));
    }

    QFont font = QApplication::font();
    font.setPixelSize(46);
    font.setWeight(QFont::Black);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.7f));
    // Rows stand 130 apart, starting 20 above the bottom. Even rows start 30 left of the edge and
    // odd ones 30 right of it, which staggers the words; the extra 100 of width still covers the
    // view after the shift to the left.
    for (int j = 0; j < 6; ++j) {
        const double x = j % 2 == 1 ? 30 : -30;
        painter.drawText(backdropRect(x, 130.0 * j + 20, width + 100, 60, height), Qt::AlignLeft | Qt::AlignTop,
                         QStringLiteral("QUILLBOX  QUILLBOX  QUILLBOX"));
    }
}

class ModernPreviewBackdropView final : public QWidget {
public:
    // A window of its own, without a parent. Refusing focus here and showing without activating
    // below keep the modern window the active one when the backdrop appears.
    ModernPreviewBackdropView()
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        // Qt then doesn't clear the widget before painting. This holds only as long as
        // paintBackdrop() fills the whole rectangle first, as its gradient does; otherwise old
        // pixels would stay.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintBackdrop(painter, QSizeF(size()));
    }
};

// Draws in a fixed 240 by 240 space, the size coverImage() gives its picture. The disc is centred
// across: 67.2 + 105.6 + 67.2 = 240.
void paintCover(QPainter& painter)
{
    constexpr double side = 240;
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(QPointF(0, 0), QPointF(0, side));
    sky.setColorAt(0, QColor::fromRgbF(0.11f, 0.07f, 0.3f));
    sky.setColorAt(0.62, QColor::fromRgbF(0.85f, 0.25f, 0.5f));
    sky.setColorAt(1, QColor::fromRgbF(1.0f, 0.66f, 0.35f));
    painter.fillRect(QRectF(0, 0, side, side), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1.0f, 0.88f, 0.6f));
    painter.drawEllipse(backdropRect(67.2, 72, 105.6, 105.6, side));
    const QColor band = QColor::fromRgbF(0.08f, 0.05f, 0.2f);
    // Pairs of lower edge and height, y-up. Each of the first six bands starts 9 lower and is 1
    // thicker than the one above, so the visible gaps shrink: 72 down to 68, 63 to 60, 54 to 52.
    // Below 52 the bands and the last one, 0 to 48, run together into solid colour.
    const std::array<std::pair<double, double>, 7> bands{
        {{72, 4}, {63, 5}, {54, 6}, {45, 7}, {36, 8}, {27, 9}, {0, 48}}};
    for (const auto& [y, height] : bands)
        painter.fillRect(backdropRect(0, y, side, height, side), band);
}

} // namespace

// Paints the same picture as the live backdrop, but into an image with no window involved.
QImage ModernPreviewController::backdropImage(QSizeF size)
{
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    // An empty size gives a null image, which a painter can't draw on, so it goes back to the
    // caller as it is.
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintBackdrop(painter, size);
    return image;
}

// Works out the grown frame in y-up coordinates and turns it to Qt's y-down only for
// setGeometry(). A window of 300 by 400 with its origin at (100, 200) gives a frame at (80, 180)
// of 340 by 440.
void ModernPreviewController::showBackdrop(QWidget& behind)
{
    // A modern window reports its own y-up origin; another widget has its Qt position flipped
    // instead, so both branches give the lower left corner.
    const auto* modern = dynamic_cast<modernui::ModernWindow*>(&behind);
    const double screenHeight =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry().height() : 0.0;
    // The modern window's frame, y-up, grown on every side.
    const QPointF origin =
        modern ? modern->frameOrigin()
               : QPointF(behind.x(), core::ScreenFlip::bottomYUp(behind.y(), behind.height(), screenHeight));
    const QRectF frame(origin.x() - backdropMargin, origin.y() - backdropMargin, behind.width() + 2 * backdropMargin,
                       behind.height() + 2 * backdropMargin);
    auto view = std::make_unique<ModernPreviewBackdropView>();
    view->setGeometry(
        QRect(static_cast<int>(std::lround(frame.x())),
              static_cast<int>(std::lround(core::ScreenFlip::topYDown(frame.y(), frame.height(), screenHeight))),
              static_cast<int>(std::lround(frame.width())), static_cast<int>(std::lround(frame.height()))));
    view->show();
    // Directly below the modern window.
    behind.raise();
    // The controller owns the backdrop from here on. That backdrop_ is set also matters to
    // capture() and captureBurst(), which pass it to the player as a flag.
    backdrop_ = std::move(view);
}

QImage ModernPreviewController::coverImage()
{
    QImage image(240, 240, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintCover(painter);
    return image;
}

// Gives the URL of the written cover, or nothing when the path is a symbolic link, the encoding
// fails or the write fails. lstat() looks at the link itself, where stat() would follow it. The
// file is for its owner alone (0600).
std::optional<QUrl> ModernPreviewController::writeCover(const std::filesystem::path& folder)
{
    const auto path = folder / "quillbox-preview-cover.png";
    struct stat existing { };
    if (::lstat(path.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode))
        return std::nullopt;
    const auto png = modernui::Png::encode(coverImage());
    if (!png || !core::AtomicFile::write(path, *png, 0600))
        return std::nullopt;
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

const std::optional<QUrl>& ModernPreviewController::coverURL()
{
    // Runs at the first call only, and the result is kept for the rest of the process. A failure
    // is kept as well, so it isn't tried again and found songs then have no cover.
    static const std::optional<QUrl> url = []() -> std::optional<QUrl> {
        const auto folder = core::PrivateFolder::harness(core::processEnvironment());
        return folder ? writeCover(*folder) : std::nullopt;
    }();
    return url;
}

} // namespace shell
