// The device pixels Qt painted beneath a view, kept from its paint events so that a frame of the
// view can be written straight into the window's backing store over them. Each paint event of the
// view copies what of its region lies in the kept area, as the store holds it when the view's turn
// comes (everything under the view drawn, nothing of it or above it yet): whatever changes under
// the view is repainted by Qt, and so passes through here first.
// Thread: main thread only.
#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <cstdint>
#include <optional>

class QPainter;
class QWidget;

namespace modernui {

class StoreUnderlay {
public:
    // From the start of `view`'s paint event: `painter` is open on the view, `region` is the
    // event's, `keep` the part of the view (its coordinates) to keep. A paint that does not go into
    // the window's backing store at whole device pixels (a grab, an off-screen effect) only forgets
    // what it covers.
    void capture(QPainter& painter, const QRegion& region, const QRect& keep, QWidget& view);
    // A paint event that kept nothing: what it covers is no longer known.
    void forget(const QRegion& region);
    void clear();

    // Where the store's pixels lie for a view's coordinates: the view's origin in its window
    // (`origin`, its coordinates) in device pixels and the window's whole device pixel ratio; none
    // at a fractional ratio.
    struct Placement {
        QPoint offset; // the view's origin in device pixels
        int scale = 1;
    };
    static std::optional<Placement> placement(QPoint origin, const QImage& store);

    // Copies the kept pixels of `area` (the view's coordinates) into `store`: false, with nothing
    // copied, unless all of them were kept for this placement and store.
    bool restore(QImage& store, const Placement& placement, const QRect& area) const;

    // The kept pixels restore() would copy, for a host that writes its frame over them in the same
    // pass: `pixels`' pixel (x, y) belongs at (x, y) + `offset` in the store, and `device` is the
    // area in the store's device pixels (inside the store). None unless restore() would copy them.
    struct Rows {
        const QImage* pixels = nullptr;
        QPoint offset;
        QRect device;
        const std::uint32_t* row(int storeY) const
        {
            return reinterpret_cast<const std::uint32_t*>(pixels->constScanLine(storeY - offset.y())) - offset.x();
        }
    };
    std::optional<Rows> rows(const QImage& store, const Placement& placement, const QRect& area) const;

private:
    struct Key {
        QRect device; // the kept area in the store's device pixels
        int scale = 0;
        QSize storeSize;
        QImage::Format format = QImage::Format_Invalid;
        bool operator==(const Key&) const = default;
    };

    std::optional<Key> key_;
    QImage pixels_;
    void noteKept();

    QRegion kept_; // in the view's coordinates
    // kept_ while it is one rectangle, as a tick's paint leaves it: its frames then ask no region.
    std::optional<QRect> keptRect_;
    QRect keep_;
};

} // namespace modernui
