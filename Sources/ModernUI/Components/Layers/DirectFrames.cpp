#include "ModernUI/Components/Layers/DirectFrames.hpp"

#include "ModernUI/Components/Layers/LayerHost.hpp"

#include <QBackingStore>
#include <QChildEvent>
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

// The events after which what lies round a host is no longer known.
bool changesTree(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
        return static_cast<const QChildEvent&>(event).child()->isWidgetType();
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ZOrderChange:
    case QEvent::ParentChange:
    case QEvent::Destroy: // a watched widget dies: no list may keep it past that
        return true;
    default:
        return false;
    }
}

// Events of the window's QWindow after which Qt may have put its store into its pixmap (it syncs
// its paint and flushes on an expose and a resize) or made its store anew.
bool mayFlushStore(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::Expose:
    case QEvent::Resize:
    case QEvent::UpdateRequest:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::PlatformSurface:
    case QEvent::ScreenChangeInternal:
    case QEvent::WindowStateChange:
        return true;
    default:
        return false;
    }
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
    if (watchedHandle_)
        watchedHandle_->removeEventFilter(this);
    for (const QPointer<QObject>& object : watched_) {
        if (object)
            object->removeEventFilter(this);
    }
}

void DirectFrames::begin()
{
    open_ = true;
    openFrames = this;
}

DirectFrames* DirectFrames::openFor(const QWidget& host)
{
    if (!openFrames || !openFrames->open_)
        return nullptr;
    // A host with what lies round it kept is in the window until its tree changes.
    const auto& kept = openFrames->clearances_;
    if (std::any_of(kept.begin(), kept.end(), [&host](const Clearance& c) { return c.host == &host; }))
        return openFrames;
    return host.window() == &openFrames->window_ ? openFrames : nullptr;
}

void DirectFrames::collect(LayerHost& host, const QRegion& area)
{
    if (area.rectCount() == 1) {
        collect(host, area.boundingRect());
        return;
    }
    if (area.isEmpty())
        return;
    for (Item& item : items_) {
        if (item.host == &host) {
            item.add(area);
            return;
        }
    }
    items_.push_back({&host, area.boundingRect(), area});
}

void DirectFrames::collect(LayerHost& host, const QRect& area)
{
    if (area.isEmpty())
        return;
    for (Item& item : items_) {
        if (item.host != &host)
            continue;
        if (item.isOneRect() && item.bounds.contains(area))
            return;
        if (item.isOneRect() && area.contains(item.bounds))
            item.bounds = area;
        else
            item.add(QRegion(area));
        return;
    }
    items_.push_back({&host, area, QRegion()});
}

void DirectFrames::Item::add(const QRegion& area)
{
    region = (isOneRect() ? QRegion(bounds) : region) + area;
    bounds = region.boundingRect();
    if (region.rectCount() == 1)
        region = QRegion();
}

void DirectFrames::Item::repaint() const
{
    if (!host)
        return;
    if (isOneRect())
        host->update(bounds);
    else
        host->update(region);
}

bool DirectFrames::eventFilter(QObject* watched, QEvent* event)
{
    // A sync of Qt's paint flushes the store: what the frames write after it is no longer marked as
    // not yet in its pixmap. A change of the tree may too (a scroll moves a widget's pixels there).
    if (watched == watchedHandle_) {
        if (mayFlushStore(*event))
            marked_.clear();
        return QObject::eventFilter(watched, event);
    }
    if (changesTree(*event)) {
        treeChanged_ = true;
        marked_.clear();
        clearances_.clear();
    }
    if (watched == &window_) {
        if (event->type() == QEvent::WinIdChange)
            surfaceKnown_ = false;
        if (event->type() == QEvent::UpdateRequest) {
            marked_.clear();
            clearances_.clear();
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
    for (DirectFrames* frames : allFrames) {
        if (&frames->window_ == window) {
            const QRect there = area.translated(view.mapTo(window, QPoint()));
            return frames->windowPaint_ && *frames->windowPaint_ == QRegion(there) && !frames->movesBelow(view, there);
        }
    }
    return false;
}

void DirectFrames::release()
{
    std::vector<Item> items;
    items.swap(items_);
    for (const Item& item : items)
        item.repaint();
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
    // The two lists trade places each tick, keeping what they hold room for.
    writing_.swap(items_);
    write(writing_);
    writing_.clear();
}

void DirectFrames::visit(const QWidget& widget, int parent, const QRect& reach, std::vector<Node>& nodes)
{
    // Watched whether or not it lies in reach now: it may be shown or moved there.
    watched_.emplace_back(const_cast<QWidget*>(&widget));
    const QRect rect(parent < 0 ? widget.mapTo(&window_, QPoint())
                                : nodes[static_cast<std::size_t>(parent)].rect.topLeft() + widget.pos(),
                     widget.size());
    if (widget.isHidden() || widget.isWindow() || !rect.intersects(reach))
        return;
    const int index = static_cast<int>(nodes.size());
    nodes.push_back({&widget, parent, rect, qobject_cast<const LayerHost*>(&widget)});
    for (const QObject* object : widget.children()) {
        if (object->isWidgetType())
            visit(*static_cast<const QWidget*>(object), index, reach, nodes);
    }
}

const DirectFrames::Neighbours& DirectFrames::neighbours(const QWidget& host, const QRect& area)
{
    if (treeChanged_) {
        treeChanged_ = false;
        neighbours_.clear();
        for (const QPointer<QObject>& object : watched_) {
            if (object && object != &window_)
                object->removeEventFilter(this);
        }
        watched_.clear();
    }
    auto kept =
        std::find_if(neighbours_.begin(), neighbours_.end(), [&](const Neighbours& n) { return n.host == &host; });
    if (kept != neighbours_.end() && kept->reach.contains(area))
        return *kept;
    const QRect whole(host.mapTo(&window_, QPoint()), host.size());
    if (kept == neighbours_.end())
        kept = neighbours_.emplace(neighbours_.end());
    // A node out of the host's rectangle is out of any rectangle in it: the lists hold what can lie
    // in the host (or the area asked, where that reaches past it).
    Neighbours& n = *kept;
    n = Neighbours{&host, n.reach | whole | area, false, {}, {}, {}};
    const std::size_t firstWatched = watched_.size();
    watched_.emplace_back(const_cast<QWidget*>(&host));
    for (const QObject* object : host.children()) {
        if (object->isWidgetType())
            visit(*static_cast<const QWidget*>(object), -1, n.reach, n.above);
    }
    for (const QWidget* view = &host; view != &window_; view = view->parentWidget()) {
        const QWidget* parent = view->parentWidget();
        if (!parent) {
            n.detached = true;
            break;
        }
        watched_.emplace_back(const_cast<QWidget*>(parent));
        if (const auto* layers = qobject_cast<const LayerHost*>(parent))
            n.parents.push_back(layers);
        const QObjectList& siblings = parent->children();
        const auto at = std::find(siblings.begin(), siblings.end(), view);
        if (at == siblings.end()) {
            n.detached = true;
            break;
        }
        for (auto it = siblings.begin(); it != siblings.end(); ++it) {
            if (it != at && (*it)->isWidgetType())
                visit(*static_cast<const QWidget*>(*it), -1, n.reach, it < at ? n.below : n.above);
        }
    }
    for (std::size_t i = firstWatched; i < watched_.size(); ++i) {
        if (watched_[i] != &window_)
            watched_[i]->installEventFilter(this);
    }
    return n;
}

const std::vector<char>& DirectFrames::reached(const std::vector<Node>& nodes, const QRect& area)
{
    reached_.assign(nodes.size(), 0);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& node = nodes[i];
        reached_[i] =
            (node.parent < 0 || reached_[static_cast<std::size_t>(node.parent)]) && node.rect.intersects(area);
    }
    return reached_;
}

bool DirectFrames::coveredAbove(const QWidget& host, const QRect& area, QPoint origin)
{
    // `area` is in the host's coordinates; the nodes' rectangles are in the window's.
    const QRect there = area.translated(origin);
    const Neighbours& n = neighbours(host, there);
    if (n.detached)
        return true;
    const std::vector<char>& in = reached(n.above, there);
    for (std::size_t i = 0; i < n.above.size(); ++i) {
        const Node& node = n.above[i];
        if (!in[i])
            continue;
        if (!paintsNothing_ || !paintsNothing_(*node.widget, there.translated(-node.rect.topLeft())))
            return true;
        // What a view draws changes by itself only while it animates.
        answersMove_ = answersMove_ || !node.layers || node.layers->isAnimating();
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
    const Neighbours& n = neighbours(host, area);
    if (n.detached)
        return true;
    // (A view that starts animating on its own repaints through Qt at once; one animating on the
    // ticks does so while the ticks come.)
    for (const LayerHost* parent : n.parents) {
        if (parent->animatesOnItsOwn())
            return true;
    }
    const std::vector<char>& in = reached(n.below, area);
    for (std::size_t i = 0; i < n.below.size(); ++i) {
        const Node& node = n.below[i];
        if (in[i] && node.layers && node.layers->animatesOnItsOwn())
            return true;
    }
    return false;
}

bool DirectFrames::clearAt(const LayerHost& host, const QRect& area, QPoint origin)
{
    return !coveredAbove(host, area, origin) && !movesBelow(host, area.translated(origin));
}

std::optional<QPoint> DirectFrames::clearOrigin(const LayerHost& host, const QRect& area)
{
    for (const Clearance& kept : clearances_) {
        if (kept.host == &host && kept.area.contains(area))
            return kept.origin;
    }
    if (hasEffect(host, window_))
        return std::nullopt;
    const QPoint origin = host.mapTo(&window_, QPoint());
    // The whole host where it can be kept (a light moving along it then stays inside), else the
    // area asked.
    for (const QRect& asked : {host.rect(), area}) {
        if (!asked.contains(area))
            continue;
        answersMove_ = false;
        if (!clearAt(host, asked, origin))
            continue;
        if (!answersMove_) {
            std::erase_if(clearances_, [&host](const Clearance& kept) { return kept.host == &host; });
            clearances_.push_back({&host, origin, asked});
        }
        return origin;
    }
    return std::nullopt;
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
    std::vector<Frame>& frames = frames_;
    std::vector<Item>& refused = refused_;
    frames.clear();
    refused.clear();
    if (!surfaceKnown_ || !watchedHandle_) {
        QWindow* made = window_.windowHandle();
        if (made != watchedHandle_) {
            if (watchedHandle_)
                watchedHandle_->removeEventFilter(this);
            if (made)
                made->installEventFilter(this);
            watchedHandle_ = made;
            marked_.clear();
        }
        store_ = window_.backingStore();
        surfaceKnown_ = made && store_ && store_->handle();
    }
    QWindow* handle = watchedHandle_;
    QBackingStore* store = store_;
    const bool windowOk = surfaceKnown_ && handle->isExposed() && window_.isVisible();
    for (Item& item : items) {
        LayerHost* host = item.host;
        if (!host)
            continue;
        const QRect area = item.bounds;
        const auto origin = windowOk && item.isOneRect() && host->isVisible() && host->mayWriteDirect(area)
                                ? clearOrigin(*host, area)
                                : std::nullopt;
        if (!origin) {
            refused.push_back(std::move(item));
            continue;
        }
        frames.push_back({host, area, area.translated(*origin), area, *origin});
    }
    // Each host then names what of its frame can differ from the store, and only that is written.
    // Frames that overlap stay whole: one's underlay may hold the other's pixels.
    bool apart = true;
    for (std::size_t i = 0; i < frames.size() && apart; ++i) {
        for (std::size_t j = i + 1; j < frames.size() && apart; ++j)
            apart = !frames[i].target.intersects(frames[j].target);
    }
    if (apart && handle) {
        const double scale = ratio_.of(*handle);
        for (Frame& frame : frames) {
            const QRect part = frame.host->directArea(frame.area, scale, frame.origin) & frame.area;
            frame.target = part.translated(frame.target.topLeft() - frame.area.topLeft());
            frame.area = part;
        }
        frames.erase(
            std::remove_if(frames.begin(), frames.end(), [](const Frame& frame) { return frame.area.isEmpty(); }),
            frames.end());
    }
    if (!frames.empty()) {
        // Qt's store keeps the area of a paint marked as not yet in its pixmap until its next flush,
        // which then sends what the frames wrote there. While the frames' rectangles are still so
        // marked they skip the store's paint, whose clear of a translucent store on a painter of
        // its own costs more than the write: every frame writes each of its pixels.
        const auto isMarked = [this](const Frame& frame) {
            return std::any_of(marked_.begin(), marked_.end(),
                               [&frame](const QRect& rect) { return rect.contains(frame.target); });
        };
        QPaintDevice* device = nullptr;
        bool painting = !std::all_of(frames.begin(), frames.end(), isMarked);
        if (!painting) {
            device = store->paintDevice();
            painting = !device || device->devType() != QInternal::Image
                       || static_cast<QImage*>(device)->constBits() != markedBits_
                       || static_cast<QImage*>(device)->size() != markedSize_;
        }
        if (painting) {
            // A frame cut to what changed takes its whole repaint again (checked above, and apart
            // from the others since it was cut), and a host that can write all of itself its whole
            // rectangle, where that meets no other frame: what later ticks change (the light moving
            // along the bar, a picture's changes growing) then stays inside what this paint marks.
            for (Frame& frame : frames) {
                frame.area = frame.whole;
                frame.target = frame.whole.translated(frame.origin);
            }
            for (Frame& frame : frames) {
                const QRect whole = frame.host->rect();
                const QRect target = whole.translated(frame.origin);
                if (frame.area == whole || !frame.host->mayWriteDirect(whole)
                    || std::any_of(
                        frames.begin(), frames.end(),
                        [&](const Frame& other) { return &other != &frame && other.target.intersects(target); })
                    || !clearOrigin(*frame.host, whole))
                    continue;
                frame.area = whole;
                frame.target = target;
            }
            QRegion region;
            for (const Frame& frame : frames)
                region += frame.target;
            store->beginPaint(region);
            device = store->paintDevice();
        }
        QImage* image = device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
        std::vector<QRect>& written = flushed_;
        written.clear();
        if (image) {
            for (const Frame& frame : frames) {
                const auto placement = StoreUnderlay::placement(frame.origin, *image);
                // A host that writes its rows itself lays them over the underlay in the same pass;
                // any other has the underlay restored and paints through a painter.
                if (placement
                    && (frame.host->writeDirect(*image, *placement, frame.area)
                        || (frame.host->underlay_.restore(*image, *placement, frame.area)
                            && paintInStore(*image, placement->offset, *frame.host, frame.area))))
                    written.push_back(frame.target);
                else
                    refused.push_back({frame.host, frame.whole, QRegion()});
            }
        } else {
            for (const Frame& frame : frames)
                refused.push_back({frame.host, frame.whole, QRegion()});
        }
        // A refused rectangle was cleared by beginPaint (a translucent store) or half written: its
        // repaint below comes before anything sends it.
        if (painting) {
            store->endPaint();
            if (image) {
                if (markedBits_ != image->constBits() || markedSize_ != image->size())
                    marked_.clear();
                markedBits_ = image->constBits();
                markedSize_ = image->size();
                for (const Frame& frame : frames) {
                    if (!isMarked(frame))
                        marked_.push_back(frame.target);
                }
            }
        }
        // What lies between the rectangles is in the store as the screen has it: near ones go as one
        // rectangle round them, far ones (the picture and the light below it) each as their own.
        mergeNear(written);
        if (!written.empty() && !send(*handle, image, written)) {
            QRegion region;
            for (const QRect& rect : written)
                region += rect;
            store->flush(region, handle);
            marked_.clear();
        }
    }
    for (const Item& item : refused)
        item.repaint();
    refused.clear();
    frames.clear();
}

} // namespace modernui
