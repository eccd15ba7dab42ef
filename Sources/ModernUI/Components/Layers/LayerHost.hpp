// The layer-backed view: a widget that owns a root StillLayer, paints its tree with
// LayerPainter at the shared media time, repaints when a layer of the tree changes, and hands
// itself to the AnimationDriver while an animation of the tree runs. Child widgets (subviews)
// paint above the root layer's tree; a layer that has to lie above a subview goes into a
// LayerOverlay.
//
// The root layer's frame follows the widget's rectangle less the overhang: a control whose
// shadow or glow spills past its bounds gives itself an overhang and places its layers in the
// root's space as if the widget were only the inner rectangle.
// Never takes focus. Thread: main thread only.
#pragma once

#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Components/Layers/StoreUnderlay.hpp"

#include <QMargins>
#include <QRegion>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QPainter;

namespace modernui {

class LayerHost : public QWidget, private LayerTreeObserver {
    Q_OBJECT
public:
    explicit LayerHost(QWidget* parent = nullptr);
    ~LayerHost() override;

    StillLayer& layer() { return *root_; }
    const StillLayer& layer() const { return *root_; }

    void setOverhang(const QMargins& overhang);
    const QMargins& overhang() const { return overhang_; }
    // The widget's rectangle less the overhang: where the root layer lies.
    QRect contentRect() const { return rect().marginsRemoved(overhang_); }

    // Whether the AnimationDriver repaints this host (an animation of its tree runs).
    bool isAnimating() const;
    // Whether it does so on its own frames: not while the display link's ticks draw its animations.
    bool animatesOnItsOwn() const { return isAnimating() && repaintsOnAnimationFrame(); }

    // The visualiser's display link ticks this host: while ticks come (none more than 0.1 s
    // apart), its running animations are drawn on the ticks instead of the driver's frames, so a
    // tick and they reach the screen in one flush and nothing wakes the thread between ticks.
    void tick();
    // The link stopped: the animations are drawn on the driver's frames again from the next one.
    void endTicks();
    // Whether the root layer's tree draws nothing at the shared media time.
    bool showsNothing() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // What a change of the tree or an animation frame repaints: the whole widget unless a
    // subclass knows better.
    virtual QRect repaintArea() const { return rect(); }
    // What an animation frame repaints: the repaint area unless a subclass knows what moves.
    virtual QRegion animationFrameArea() const { return repaintArea(); }
    // Whether an animation frame repaints the widget. A host that something else repaints at a
    // steady rate (a display link) answers false meanwhile, so its animations show at that rate
    // and the widget is not painted twice per frame: by default, while tick() is called.
    virtual bool repaintsOnAnimationFrame() const { return !isTicked(); }
    // What a tick repaints: the animation frame area, or none when nothing it shows has moved.
    virtual QRegion tickArea() const { return animationFrameArea(); }
    // The same as one rectangle, when the host knows it is one (an empty one: nothing moved), so a
    // tick makes no region; none to ask tickArea().
    virtual std::optional<QRect> tickRect() const { return std::nullopt; }
    // Whether ticks come: the last one is at most 0.1 s old.
    bool isTicked() const;
    // The media time of the next animation frame the host needs, `now` for every frame: a slow
    // animation lets the driver sleep until its next visible step.
    virtual double nextAnimationFrame(double now) const { return now; }
    // A host whose frames something else painted (repaintsOnAnimationFrame() was false) and now
    // paints its own again: the driver, which meanwhile only pruned at a low rate, draws its
    // running animations at full rate from the next frame on.
    void resumeAnimationFrames();
    // Counts the tree's changes (not its animations), for hosts that keep a picture of it.
    std::uint64_t treeGeneration() const { return generation_; }
    // Whether nobody can see this host yet: its window was never shown, or a view between them is
    // hidden. A picture drawn now would be drawn again before it is seen, so it can wait for the
    // show or a paint. A host that is its own window (an off-screen picture) never waits.
    bool drawingCanWait() const;

    // --- Direct frames (see DirectFrames): a host that answers true to mayWriteDirect keeps what
    // lies beneath it in `underlay_` from each of its paint events.
    // Whether a repaint of `area` (one rectangle, in the widget) may be written straight into the
    // backing store by paintDirect: false by default.
    virtual bool mayWriteDirect(const QRect& area) const;
    // Paints for `area` what paintEvent would, with `painter` open on the window's backing store
    // and placed at the widget, over the restored underlay; false when it cannot.
    virtual bool paintDirect(QPainter& painter, const QRect& area);
    // What restoring `underlay_` and paintDirect would leave in `area`, written straight into the
    // store's pixels (the host's origin at `placement`) in one pass, without a painter; false, with
    // nothing written, where it cannot (the underlay is then restored and paintDirect called).
    virtual bool writeDirect(QImage& store, const StoreUnderlay::Placement& placement, const QRect& area);
    // Of a direct frame of `area` at `scale` device pixels a point, the host's origin in its window
    // at `origin`, the part that can differ from what the window's store holds (empty when nothing
    // does): only that part is then written and flushed. A host that knows its last frame names
    // less; `area` by default.
    virtual QRect directArea(const QRect& area, double scale, QPoint origin);
    // update(), or a tick's direct frame while the window's DirectFrames collect.
    void requestRepaint(const QRegion& area);
    void requestRepaint(const QRect& area);
    // The tree's changes between these two (a step that sets several layers) ask for one repaint,
    // at the release, of the area repaintArea() names then, instead of one each.
    void holdRepaints();
    void releaseRepaints();
    StoreUnderlay underlay_;

private:
    friend class DirectFrames;

    void layerTreeChanged() override;
    void layerTreeAnimated() override;
    void placeRoot();

    std::shared_ptr<StillLayer> root_;
    QMargins overhang_;
    std::uint64_t generation_ = 0;
    std::optional<double> lastTick_;
    // isAnimating()'s last answer and the driver's change count it was read at: every tick asks,
    // and the list rarely changes.
    mutable std::uint64_t drivenAt_ = 0;
    mutable bool driven_ = false;
    bool holdingRepaints_ = false;
    bool heldRepaint_ = false;
};

// A mouse-transparent LayerHost that covers its parent and stays above the parent's other
// children, for layers drawn over subviews.
class LayerOverlay final : public LayerHost {
    Q_OBJECT
public:
    explicit LayerOverlay(QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace modernui
