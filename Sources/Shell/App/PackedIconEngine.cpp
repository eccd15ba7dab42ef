/*
 * Answers Qt's icon queries from packed bitmaps. paint() and scaledPixmap() go through pixmap(),
 * which has bestMatch() choose a bitmap, unpacks that one and leaves any scaling or shading to a
 * temporary QIcon. The size queries read the stored sizes and unpack nothing. Empty bitmaps are
 * passed over when sizes are listed or matched.
 */
#include "Shell/App/PackedIconEngine.hpp"

#include <algorithm>
#include <utility>

#include <QImage>
#include <QPainter>
#include <QPaintDevice>
#include <QRect>

namespace shell {

namespace {

qint64 area(const QSize& size)
{
    // Widened before multiplying, so that large sizes cannot overflow int.
    return qint64(size.width()) * size.height();
}

} // namespace

PackedIconEngine::PackedIconEngine(PackedIcon bitmaps)
    : bitmaps_(std::move(bitmaps))
{
}

QIcon PackedIconEngine::icon(PackedIcon bitmaps)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new PackedIconEngine(std::move(bitmaps)));
}

QIconEngine* PackedIconEngine::clone() const
{
    // The packed bytes are shared, not copied.
    return new PackedIconEngine(bitmaps_);
}

QString PackedIconEngine::key() const
{
    return QStringLiteral("PackedIconEngine");
}

bool PackedIconEngine::isNull()
{
    for (std::size_t i = 0; i < bitmaps_.count(); ++i)
        if (!bitmaps_.size(i).isEmpty())
            return false;
    return true;
}

QList<QSize> PackedIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state)
{
    QList<QSize> sizes;
    // The bitmaps are listed under normal mode and off state alone; pixmap() still derives the
    // other looks from them.
    if (mode != QIcon::Normal || state != QIcon::Off)
        return sizes;
    for (std::size_t i = 0; i < bitmaps_.count(); ++i)
        if (!bitmaps_.size(i).isEmpty())
            sizes.push_back(bitmaps_.size(i));
    return sizes;
}

std::optional<std::size_t> PackedIconEngine::bestMatch(const QSize& size) const
{
    std::optional<std::size_t> best;
    const qint64 wanted = area(size);
    for (std::size_t i = 0; i < bitmaps_.count(); ++i) {
        const qint64 a = area(bitmaps_.size(i));
        if (a <= 0)
            continue;
        if (!best) {
            best = i;
            continue;
        }
        const qint64 b = area(bitmaps_.size(*best));
        // With 16, 32 and 512 px squares and 24 wanted (area 576), 32 replaces 16 because 256 is
        // too small, and 512 loses to 32 because 1024 already suffices. With 1024 wanted none
        // suffices, so the largest wins.
        const bool better = std::max(a, b) >= wanted ? (a >= wanted && (a < b || b < wanted)) : a > b;
        if (better)
            best = i;
    }
    return best;
}

QSize PackedIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State)
{
    const auto best = bestMatch(size);
    if (!best)
        return {};
    QSize actual = bitmaps_.size(*best);
    // Shrinks but never enlarges: a 512x256 bitmap asked for at 64x64 reports 64x32.
    if (actual.width() > size.width() || actual.height() > size.height())
        actual.scale(size, Qt::KeepAspectRatio);
    return actual;
}

QPixmap PackedIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    const auto best = bestMatch(size);
    if (!best)
        return {};
    QPixmap bitmap = QPixmap::fromImage(bitmaps_.unpack(*best));
    // A bitmap of the size asked for, as it is (the window icons): nothing for Qt to scale or shade.
    if (mode == QIcon::Normal && bitmaps_.size(*best) == size)
        return bitmap;
    // Anything else as Qt's own icon of that bitmap makes it (its scaling, its disabled look).
    QIcon one;
    one.addPixmap(bitmap);
    // The ratio is 1.0 because `size` already counts device pixels; paint() has multiplied by the
    // real one.
    return one.pixmap(size, 1.0, mode, state);
}

QPixmap PackedIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal)
{
    return pixmap(size, mode, state);
}

void PackedIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
    painter->drawPixmap(rect, drawn);
}

} // namespace shell
