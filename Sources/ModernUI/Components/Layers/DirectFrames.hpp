// A display-link tick's frames written straight into the window's backing store: the views that
// move on the tick (the picture, the live bar's light) draw their rectangles over the pixels kept
// from Qt's last paint beneath them, and one flush sends them, instead of a pass of Qt's paint
// cycle that clears the rectangles and paints every widget under them again (the card's glass,
// its shadow, the window's background).
//
// Between begin() and finish() the window's hosts that write their own frames hand their repaints
// here instead of calling update(). finish() first lets Qt's own pending paint of the window run:
// when there is one, the hosts join it as repaints. Otherwise each rectangle is written directly
// when nothing can make it differ from what Qt's paint would give (no widget over it that paints,
// no effect on an ancestor, no view under it animating on its own, the pixels beneath kept at whole
// device pixels from a paint of the rectangle alone, a store with alpha, which Qt clears where it
// paints, the window exposed); any other goes back to update(). The written rectangles go straight
// to the X window where it takes the store's bytes, else through the store's flush.
// Thread: main thread only.
#pragma once

#include "Core/Windowing/WindowPixelSender.hpp"
#include "ModernUI/Components/Layers/WindowRatio.hpp"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRegion>
#include <QSize>
#include <QWindow>

#include <functional>
#include <optional>
#include <vector>

class QBackingStore;
class QImage;
class QWidget;

namespace modernui {

class LayerHost;

class DirectFrames final : public QObject {
    Q_OBJECT
public:
    // Whether a widget lying over a frame draws nothing in the area (the widget's coordinates) now.
    using PaintsNothing = std::function<bool(const QWidget& widget, const QRect& area)>;
    DirectFrames(QWidget& window, PaintsNothing paintsNothing);
    ~DirectFrames() override;

    void begin();
    void finish();

    // Whether the paint under way in `view`'s window paints `area` (the view's coordinates) and
    // nothing else, with nothing under it animating: the pixels Qt paints under the view then are
    // what a tick's paint gives (views under the cards draw only for paints that reach past the
    // cards, and an animating view paints its layers afresh, a step apart here and there).
    static bool paintsOnly(const QWidget& view, const QRect& area);

    // The open tick of `host`'s window, or none.
    static DirectFrames* openFor(const QWidget& host);
    void collect(LayerHost& host, const QRegion& area);
    void collect(LayerHost& host, const QRect& area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A host's repaint: `bounds` alone while it is one rectangle (a tick's usual repaint, which
    // then allocates no region), else `region` too.
    struct Item {
        QPointer<LayerHost> host;
        QRect bounds;
        QRegion region;
        bool isOneRect() const { return region.isEmpty(); }
        void add(const QRegion& area);
        void repaint() const;
    };
    struct Frame {
        LayerHost* host;
        QRect area;    // the host's coordinates
        QRect target;  // the window's
        QRect whole;   // the host's repaint, which a refused frame takes through Qt's paint
        QPoint origin; // the host's in the window
    };
    // A widget that may lie over or under a host, as the checks walk to it.
    struct Node {
        const QWidget* widget;
        int parent; // the node it is reached through, or -1
        QRect rect; // the window's coordinates
        const LayerHost* layers;
    };
    // What lies round a host, kept until the window's tree changes (a child added or removed, a
    // widget shown, hidden, moved, resized or restacked): the checks of each tick then ask only
    // the questions whose answers move (what a widget over it draws now, whether one under it
    // animates) of the widgets that can lie over or under its rectangle.
    struct Neighbours {
        QPointer<const QWidget> host;
        QRect reach;                           // the window's coordinates: the area the lists were made for
        bool detached = false;                 // the host's parents do not reach the window
        std::vector<Node> above;               // the host's children and the later siblings of it and its parents
        std::vector<Node> below;               // the earlier siblings of it and its parents
        std::vector<const LayerHost*> parents; // its parents that are layer hosts
    };
    // A host's place and an area of it (its coordinates) where nothing round it was found to make a
    // frame differ from Qt's paint, kept until Qt's next paint of the window or a change of its tree:
    // whatever can make the answer change (an effect switched on, a view over it that starts drawing,
    // one under it that starts animating) repaints through Qt. Answers that hang on a view animating
    // at that moment are not kept.
    struct Clearance {
        const LayerHost* host;
        QPoint origin; // the host's in the window
        QRect area;
    };
    void release();
    // The host's origin in the window when a frame of `area` (its coordinates) may be written
    // straight into the store as far as what lies round it goes; none otherwise.
    std::optional<QPoint> clearOrigin(const LayerHost& host, const QRect& area);
    // Whether nothing over `area` draws and nothing under it animates, the host at `origin`.
    bool clearAt(const LayerHost& host, const QRect& area, QPoint origin);
    const Neighbours& neighbours(const QWidget& host, const QRect& area);
    void visit(const QWidget& widget, int parent, const QRect& reach, std::vector<Node>& nodes);
    // Whether a widget that draws lies over `area` (the host's coordinates; `origin` is the host's
    // in the window).
    bool coveredAbove(const QWidget& host, const QRect& area, QPoint origin);
    // Whether a view under `host` that lies in `area` (the window's coordinates) animates.
    bool movesBelow(const QWidget& host, const QRect& area);
    // Which of `nodes` `area` reaches (each through the node it is reached through).
    const std::vector<char>& reached(const std::vector<Node>& nodes, const QRect& area);
    void write(std::vector<Item>& items);
    static bool paintInStore(QImage& store, QPoint origin, LayerHost& host, const QRect& area);
    // The written rectangles (the window's coordinates) straight to the X window.
    bool send(QWindow& handle, const QImage* image, const std::vector<QRect>& rects);

    QWidget& window_;
    PaintsNothing paintsNothing_;
    core::WindowPixelSender sender_;
    // Kept between ticks so that a tick allocates no lists for its flush.
    std::vector<QRect> flushed_;
    std::vector<QRect> devicePixels_;
    std::vector<Item> items_;
    std::vector<Item> writing_;
    std::vector<Frame> frames_;
    std::vector<Item> refused_;
    bool open_ = false;
    std::optional<QRegion> windowPaint_; // the region of the window's paint under way
    std::vector<Neighbours> neighbours_;
    std::vector<QPointer<QObject>> watched_; // the widgets whose changes drop neighbours_
    bool treeChanged_ = false;
    std::vector<char> reached_;
    std::vector<Clearance> clearances_;
    bool answersMove_ = false; // a check's answer hung on a view animating then
    // The window's rectangles that Qt's store holds marked as not yet in its pixmap since the
    // frames last painted it, in the image at markedBits_ of markedSize_; none after Qt may have
    // flushed it (watched on the window and on watchedHandle_).
    std::vector<QRect> marked_;
    const uchar* markedBits_ = nullptr;
    QSize markedSize_;
    QPointer<QWindow> watchedHandle_;
    // The window's store beside its handle, both kept once Qt has made them (and the store's
    // platform part) until the window's id changes, as it does when Qt makes or destroys its
    // window: asking the widget for them walks its extra data each tick.
    QBackingStore* store_ = nullptr;
    bool surfaceKnown_ = false;
    WindowRatio ratio_{window_};
};

} // namespace modernui
