// An icon over packed bitmaps: each pixmap asked of it is unpacked then and handed over, so that
// no decoded copy stays with the icon between uses. The application's window icon is asked for
// its pixmaps only when a window is made or the icon changes, and its 512 px bitmap alone is a
// megabyte. It gives what an icon of the unpacked bitmaps gives.
#pragma once

#include <cstddef>
#include <optional>

#include <QIcon>
#include <QIconEngine>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>

#include "Shell/App/PackedIcon.hpp"

class QPainter;
class QRect;

namespace shell {

class PackedIconEngine : public QIconEngine {
public:
    explicit PackedIconEngine(PackedIcon bitmaps);

    // An icon of the bitmaps (all in the normal mode and off state, as QIcon::addPixmap adds them).
    static QIcon icon(PackedIcon bitmaps);

    QIconEngine* clone() const override;
    QString key() const override;
    bool isNull() override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;

private:
    // The bitmap Qt's own icon would take for `size`: the smallest at least as large, else the largest.
    std::optional<std::size_t> bestMatch(const QSize& size) const;

    PackedIcon bitmaps_;
};

} // namespace shell
