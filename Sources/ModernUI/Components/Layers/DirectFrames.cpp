#include "ModernUI/Components/Layers/DirectFrames.hpp"

#include "ModernUI/Components/Layers/LayerHost.hpp"

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsEffect>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <array>

namespace modernui {

namespace {

DirectFrames* openFrames = nullptr;
// The window's frames, for the paints of its views.
std::vector<DirectFrames*> allFrames;

QRect inWindow(const QWidget& widget, const QWidget& window)
{
    return QRect(widget.mapTo(&window, QPoint()), widget.size());
}

bool hasEffect(const QWidget& host, const QWidget& window)
{
    for (const QWidget* view = &host; view; view = view->parentWidget()) {
        if (view->graphicsEffect() && view->graphicsEffect()->isEnabled())
            return true;
        if (view == &window)
            break;
    }
    return false;
}

// Pixels a rectangle more is worth: sending them costs about as much as another put_image.
constexpr int flushRectanglePixels = 4096;

// Merges rectangles while that costs fewer pixels than another request would.
void mergeNear(std::vector<QRect>& rects)
{
    for (bool merged = true; merged && rects.size() > 1;) {
        merged = false;
        for (std::size_t i = 0; i < rects.size() && !merged; ++i) {
            for (std::size_t j = i + 1; j < rects.size() && !merged; ++j) {
                const QRect both = rects[i] | rects[j];
                const auto area = [](const QRect& r) { return static_cast<qint64>(r.width()) * r.height(); };
                if (area(both) <= area(rects[i]) + area(rects[j]) + flushRectanglePixels
                    || rects[i].intersects(rects[j])) {
                    rects[i] = both;
                    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                }
            }
        }
    }
}

} // namespace

DirectFrames::DirectFrames(QWidget& window, PaintsNothing paintsNothing)
    : window_(window)
    , paintsNothing_(std::move(paintsNothing))
{
    window_.installEventFilter(this);
    allFrames.push_back(this);
}

DirectFrames::~DirectFrames()
{
    if (openFrames == this)
        openFrames = nullptr;
    allFrames.erase(std::remove(allFrames.begin(), allFrames.end(), this), allFrames.end());
    window_.removeEventFilter(this);
}

void DirectFrames::begin()
{
    open_ = true;
    openFrames = this;
}

DirectFrames* DirectFrames::openFor(const QWidget& host)
{
    return openFrames && openFrames->open_ && host.window() == &openFrames->window_ ? openFrames : nullptr;
}

void DirectFrames::collect(LayerHost& host, const QRegion& area)
{
    if (area.isEmpty())
        return;
    for (Item& item : items_) {
        if (item.host == &host) {
            item.area += area;
            return;
        }
    }
    items_.push_back({&host, area});
}

bool DirectFrames::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &window_) {
        if (event->type() == QEvent::UpdateRequest) {
            windowPaint_.reset();
            // Qt paints the window in this pass: the tick's frames join it.
            if (!items_.empty())
                release();
        } else if (event->type() == QEvent::Paint) {
            // The window is painted first in every pass (it is translucent): its region is the pass's.
            windowPaint_ = static_cast<QPaintEvent*>(event)->region();
        }
    }
    return QObject::eventFilter(watched, event);
}

bool DirectFrames::paintsOnly(const QWidget& view, const QRect& area)
{
    const QWidget* window = view.window();
    if (movesBelow(view, QRect(view.mapTo(window, area.topLeft()), area.size())))
        return false;
    for (const DirectFrames* frames : allFrames) {
        if (&frames->window_ == window)
            return frames->windowPaint_
                   && *frames->windowPaint_ == QRegion(area.translated(view.mapTo(window, QPoint())));
    }
    return false;
}

void DirectFrames::release()
{
    std::vector<Item> items;
    items.swap(items_);
    for (const Item& item : items) {
        if (item.host)
            item.host->update(item.area);
    }
}

void DirectFrames::finish()
{
    open_ = false;
    if (openFrames == this)
        openFrames = nullptr;
    if (items_.empty())
        return;
    // A paint of the window already due runs now and takes the frames with it.
    QCoreApplication::sendPostedEvents(&window_, QEvent::UpdateRequest);
    if (items_.empty())
        return;
    std::vector<Item> items;
    items.swap(items_);
    write(items);
}

bool DirectFrames::paintsNothingOver(const QWidget& widget, const QRect& area) const
{
    // `area` is in the parent's coordinates: geometry() is too, and no widget is mapped to the window.
    if (widget.isHidden() || widget.isWindow() || !widget.geometry().intersects(area))
        return true;
    const QRect inside = area.translated(-widget.pos());
    if (!paintsNothing_ || !paintsNothing_(widget, inside))
        return false;
    const QObjectList& children = widget.children();
    return std::all_of(children.begin(), children.end(), [&](const QObject* object) {
        const auto* child = qobject_cast<const QWidget*>(object);
        return !child || paintsNothingOver(*child, inside);
    });
}

bool DirectFrames::coveredAbove(const QWidget& host, const QRect& area) const
{
    // `area` is in the host's coordinates, then in each parent's on the way up.
    QRect there = area;
    const auto covers = [&](const QObject* object) {
        const auto* widget = qobject_cast<const QWidget*>(object);
        return widget && !paintsNothingOver(*widget, there);
    };
    const QObjectList& own = host.children();
    if (std::any_of(own.begin(), own.end(), covers))
        return true;
    for (const QWidget* view = &host; view != &window_; view = view->parentWidget()) {
        const QWidget* parent = view->parentWidget();
        if (!parent)
            return true;
        there.translate(view->pos());
        const QObjectList& siblings = parent->children();
        auto later = std::find(siblings.begin(), siblings.end(), view);
        if (later == siblings.end() || std::any_of(later + 1, siblings.end(), covers))
            return true;
    }
    return false;
}

// The host paints into the store's own pixels through an image whose origin is the host's: its
// painter then maps the host's coordinates as the painter of its paint event does, whatever it does
// with its transform, and every pixel keeps its address (and so its alignment) in the store.
bool DirectFrames::paintInStore(QImage& store, QPoint origin, LayerHost& host, const QRect& area)
{
    if (origin.x() < 0 || origin.y() < 0 || origin.x() >= store.width() || origin.y() >= store.height())
        return false;
    const qsizetype stride = store.bytesPerLine();
    uchar* bits = store.bits() + origin.y() * stride + static_cast<qsizetype>(origin.x()) * 4;
    // Kept while it is the same part of the same pixels: the raster engine an image makes for its
    // first painter costs more to set up than a small frame takes to draw.
    // One for each host that writes frames (the picture, the light).
    thread_local std::array<QImage, 4> parts;
    thread_local std::size_t nextPart = 0;
    const QSize size(store.width() - origin.x(), store.height() - origin.y());
    const auto kept = std::find_if(parts.begin(), parts.end(), [&](const QImage& part) {
        return part.constBits() == bits && part.size() == size && part.bytesPerLine() == stride
               && part.format() == store.format();
    });
    QImage& part = kept != parts.end() ? *kept : parts[nextPart++ % parts.size()];
    if (kept == parts.end())
        part = QImage(bits, size.width(), size.height(), stride, store.format());
    part.setDevicePixelRatio(store.devicePixelRatio());
    QPainter painter;
    if (!painter.begin(&part))
        return false;
    painter.setClipRect(area);
    return host.paintDirect(painter, area);
}

bool DirectFrames::movesBelow(const QWidget& host, const QRect& area)
{
    // A host whose layers animate on its own frames draws them at its own pace (a slow glow sleeps
    // between its visible steps) and paints its layers afresh rather than from its kept picture:
    // pixels kept then differ from those Qt paints later. A ticked host (the picture) changes only
    // through its own repaints, which repaint what lies over it.
    const QWidget* window = host.window();
    const std::function<bool(const QWidget&)> moves = [&](const QWidget& widget) {
        if (widget.isHidden() || widget.isWindow() || !inWindow(widget, *window).intersects(area))
            return false;
        const auto* layers = qobject_cast<const LayerHost*>(&widget);
        if (layers && layers->animatesOnItsOwn())
            return true;
        for (const QObject* object : widget.children()) {
            const auto* child = qobject_cast<const QWidget*>(object);
            if (child && moves(*child))
                return true;
        }
        return false;
    };
    for (const QWidget* view = &host; view != window; view = view->parentWidget()) {
        const QWidget* parent = view->parentWidget();
        if (!parent)
            return true;
        if (const auto* layers = qobject_cast<const LayerHost*>(parent); layers && layers->animatesOnItsOwn())
            return true;
        for (const QObject* object : parent->children()) {
            if (object == view)
                break;
            const auto* sibling = qobject_cast<const QWidget*>(object);
            if (sibling && moves(*sibling))
                return true;
        }
    }
    return false;
}

bool DirectFrames::send(QWindow& handle, const QImage* image, const std::vector<QRect>& rects)
{
    // The window's rectangles in the store's device pixels (written frames lie at a whole ratio).
    const qreal ratio = image ? image->devicePixelRatio() : 0;
    const int scale = static_cast<int>(ratio);
    if (!image || scale < 1 || scale != ratio)
        return false;
    std::vector<QRect>& pixels = devicePixels_;
    pixels.clear();
    for (const QRect& rect : rects)
        pixels.emplace_back(rect.topLeft() * scale, rect.size() * scale);
    return sender_.send(handle, *image, pixels);
}

void DirectFrames::write(std::vector<Item>& items)
{
    struct Frame {
        LayerHost* host;
        QRect area;   // the host's coordinates
        QRect target; // the window's
        QRect whole;  // the host's repaint, which a refused frame takes through Qt's paint
    };
    std::vector<Frame> frames;
    std::vector<Item> refused;
    QWindow* handle = window_.windowHandle();
    QBackingStore* store = window_.backingStore();
    const bool windowOk = handle && store && store->handle() && handle->isExposed() && window_.isVisible();
    for (Item& item : items) {
        LayerHost* host = item.host;
        if (!host)
            continue;
        const QRect area = item.area.boundingRect();
        if (!windowOk || item.area.rectCount() != 1 || !host->isVisible() || !host->mayWriteDirect(area)
            || hasEffect(*host, window_)) {
            refused.push_back(std::move(item));
            continue;
        }
        const QRect target = area.translated(host->mapTo(&window_, QPoint()));
        if (coveredAbove(*host, area) || movesBelow(*host, target)) {
            refused.push_back(std::move(item));
            continue;
        }
        frames.push_back({host, area, target, area});
    }
    // Each host then names what of its frame can differ from the store, and only that is written.
    // Frames that overlap stay whole: one's underlay may hold the other's pixels.
    bool apart = true;
    for (std::size_t i = 0; i < frames.size() && apart; ++i) {
        for (std::size_t j = i + 1; j < frames.size() && apart; ++j)
            apart = !frames[i].target.intersects(frames[j].target);
    }
    if (apart && handle) {
        const double scale = handle->devicePixelRatio();
        for (Frame& frame : frames) {
            const QRect part = frame.host->directArea(frame.area, scale) & frame.area;
            frame.target = part.translated(frame.target.topLeft() - frame.area.topLeft());
            frame.area = part;
        }
        frames.erase(
            std::remove_if(frames.begin(), frames.end(), [](const Frame& frame) { return frame.area.isEmpty(); }),
            frames.end());
    }
    if (!frames.empty()) {
        QRegion region;
        for (const Frame& frame : frames)
            region += frame.target;
        store->beginPaint(region);
        QPaintDevice* device = store->paintDevice();
        QImage* image = device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
        std::vector<QRect>& written = flushed_;
        written.clear();
        if (image) {
            for (const Frame& frame : frames) {
                const auto placement = StoreUnderlay::placement(*frame.host, *image);
                if (placement && frame.host->underlay_.restore(*image, *placement, frame.area)
                    && paintInStore(*image, placement->offset, *frame.host, frame.area))
                    written.push_back(frame.target);
                else
                    refused.push_back({frame.host, frame.whole});
            }
        } else {
            for (const Frame& frame : frames)
                refused.push_back({frame.host, frame.whole});
        }
        // A refused rectangle was cleared by beginPaint (a translucent store) or half written: its
        // repaint below comes before anything sends it.
        store->endPaint();
        // What lies between the rectangles is in the store as the screen has it: near ones go as one
        // rectangle round them, far ones (the picture and the light below it) each as their own.
        mergeNear(written);
        if (!written.empty() && !send(*handle, image, written)) {
            QRegion region;
            for (const QRect& rect : written)
                region += rect;
            store->flush(region, handle);
        }
    }
    for (const Item& item : refused) {
        if (item.host)
            item.host->update(item.area);
    }
}

} // namespace modernui
