/*
 * Shows a layer tree in a widget and settles when it is repainted. A change in the tree asks for a
 * repaint, which joins the window's direct frame if one is open and the host accepts it, and
 * otherwise goes through update(). An animation is handed to the AnimationDriver, whose callbacks
 * prune and repaint it. Once tick() is called regularly, the ticks draw the animations instead,
 * until endTicks() or too long a gap returns them to the driver.
 */
#include "ModernUI/Components/Layers/LayerHost.hpp"

#include "ModernUI/Components/Layers/DirectFrames.hpp"
#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Motion/AnimationDriver.hpp"
#include "ModernUI/Motion/MediaClock.hpp"

#include <QEvent>
#include <QPainter>
#include <QPointer>

namespace modernui {

LayerHost::LayerHost(QWidget* parent)
    : QWidget(parent)
    , root_(StillLayer::make())
{
    setFocusPolicy(Qt::NoFocus);
    root_->setObserver(this);
    placeRoot();
}

LayerHost::~LayerHost()
{
    // The root is shared and may outlive the host, so it must not keep pointing at a destroyed
    // observer.
    root_->setObserver(nullptr);
}

void LayerHost::setOverhang(const QMargins& overhang)
{
    if (overhang == overhang_)
        return;
    overhang_ = overhang;
    placeRoot();
}

bool LayerHost::isAnimating() const
{
    const AnimationDriver& driver = AnimationDriver::shared();
    if (driver.changes() != drivenAt_) {
        drivenAt_ = driver.changes();
        driven_ = driver.isDriving(this);
    }
    return driven_;
}

void LayerHost::paintEvent(QPaintEvent*)
{
    // Views over the picture area (the sonar, the window lights) are painted on every tick while
    // they show nothing.
    const double now = MediaClock::shared().now();
    if (LayerPainter::showsNothing(*root_, now))
        return;
    QPainter painter(this);
    LayerPainter::paint(painter, *root_, now);
}

void LayerHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeRoot();
}

void LayerHost::layerTreeChanged()
{
    // Counted even while repaints are held, so a kept picture is known to be stale at once.
    ++generation_;
    if (holdingRepaints_) {
        heldRepaint_ = true;
        return;
    }
    requestRepaint(repaintArea());
}

void LayerHost::holdRepaints()
{
    holdingRepaints_ = true;
}

void LayerHost::releaseRepaints()
{
    // The hold is a single flag, not a count: the first release ends it, however often
    // holdRepaints() was called.
    holdingRepaints_ = false;
    if (heldRepaint_) {
        heldRepaint_ = false;
        requestRepaint(repaintArea());
    }
}

bool LayerHost::showsNothing() const
{
    return LayerPainter::showsNothing(*root_, MediaClock::shared().now());
}

bool LayerHost::mayWriteDirect(const QRect&) const
{
    return false;
}

bool LayerHost::paintDirect(QPainter&, const QRect&)
{
    return false;
}

bool LayerHost::writeDirect(QImage&, const StoreUnderlay::Placement&, const QRect&)
{
    return false;
}

QRect LayerHost::directArea(const QRect& area, double, QPoint)
{
    return area;
}

void LayerHost::requestRepaint(const QRegion& area)
{
    // The host is asked about the bounding rectangle, but the region itself is collected.
    if (DirectFrames* frames = DirectFrames::openFor(*this); frames && mayWriteDirect(area.boundingRect())) {
        frames->collect(*this, area);
        return;
    }
    update(area);
}

void LayerHost::requestRepaint(const QRect& area)
{
    if (DirectFrames* frames = DirectFrames::openFor(*this); frames && mayWriteDirect(area)) {
        frames->collect(*this, area);
        return;
    }
    update(area);
}

void LayerHost::layerTreeAnimated()
{
    update(repaintArea());
    // The driver's callbacks may run after the host is gone. The guarded pointer then turns null
    // and each callback answers without touching the host.
    QPointer<LayerHost> self(this);
    AnimationDriver::shared().drive(
        this, [self](double now) { return self && self->root_->pruneAnimations(now); },
        [self] {
            if (!self || !self->repaintsOnAnimationFrame())
                return false;
            self->update(self->animationFrameArea());
            return true;
        },
        [self](double now) { return self ? self->nextAnimationFrame(now) : now; });
}

namespace {

// Ticks further apart than this (a stalled or stopped link) leave a host to the driver's frames.
constexpr double layerHostTickGap = 0.1;

} // namespace

void LayerHost::tick()
{
    // Noted even when the host is hidden or idle, so an animation that starts between two ticks is
    // already left to the ticks.
    lastTick_ = MediaClock::shared().now();
    if (!isAnimating() || !isVisible())
        return;
    // An empty rectangle means nothing moved and ends the tick. Only a host that names no
    // rectangle is asked for a region.
    if (const std::optional<QRect> one = tickRect()) {
        if (!one->isEmpty())
            requestRepaint(*one);
        return;
    }
    if (const QRegion area = tickArea(); !area.isEmpty())
        requestRepaint(area);
}

void LayerHost::endTicks()
{
    if (!lastTick_)
        return;
    // Cleared before resuming, because repaintsOnAnimationFrame() by default asks isTicked(),
    // which would still say yes after a recent tick.
    lastTick_.reset();
    resumeAnimationFrames();
}

bool LayerHost::isTicked() const
{
    // With the last tick at 5.00 s, the host counts as ticked at 5.08 s but not at 5.12 s.
    return lastTick_ && MediaClock::shared().now() - *lastTick_ <= layerHostTickGap;
}

void LayerHost::resumeAnimationFrames()
{
    if (isAnimating())
        layerTreeAnimated();
}

bool LayerHost::drawingCanWait() const
{
    const QWidget* top = window();
    return top != this && (!top->isVisible() || !isVisibleTo(top));
}

void LayerHost::placeRoot()
{
    ++generation_;
    root_->setFrame(QRectF(contentRect()));
}

LayerOverlay::LayerOverlay(QWidget* parent)
    : LayerHost(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
    raise();
}

bool LayerOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        else if (event->type() == QEvent::ChildAdded)
            raise();
    }
    return LayerHost::eventFilter(watched, event);
}

} // namespace modernui
