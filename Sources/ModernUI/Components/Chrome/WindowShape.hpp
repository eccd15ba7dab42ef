// The X11 shape of a top-level window: where it takes input (the rest of it lets clicks through
// to the windows below) and, where no compositing manager blends the translucent margin away,
// where it is drawn at all. xcb's SHAPE extension on the xcb platform; nothing elsewhere.
//
// A compositing manager may start or stop while the window is open: the xcb shape follows the
// owner of _NET_WM_CM_S<screen> through XFixes selection notices and tells the owner, which
// shapes the window again.
// Thread: main thread only.
#pragma once

#include <QRectF>
#include <QRegion>
#include <QWindow>

#include <functional>
#include <memory>

namespace modernui {

class WindowShape {
public:
    virtual ~WindowShape() = default;

    // `region` in device pixels of the window.
    virtual void setInputShape(QWindow& window, const QRegion& region) = 0;
    virtual void setBoundingShape(QWindow& window, const QRegion& region) = 0;
    // The window is drawn where it is again: no bounding shape.
    virtual void clearBoundingShape(QWindow& window) = 0;
    // Whether a compositing manager runs on the window's screen (owns _NET_WM_CM_S<screen>).
    virtual bool hasCompositingManager(QWindow& window) = 0;
    // From now on `changed` runs, from the event loop, whenever the owner of the window's screen's
    // compositing-manager selection changes (a manager starts, stops or is replaced). A second call
    // replaces the first. Never called after this object is gone.
    virtual void watchCompositingManager(QWindow& window, std::function<void()> changed) = 0;

    // The device pixels of a rounded rectangle: `rect` and `radius` in device-independent pixels,
    // times `scale`, the radius at most half the shorter side. A pixel belongs to it when its
    // centre lies inside, so each corner is cut as the antialiased fill drawn there shows it.
    static QRegion roundedRegion(const QRectF& rect, double radius, double scale);

    // The xcb shape on the xcb platform, else the null one.
    static std::unique_ptr<WindowShape> forPlatform();
};

class NullWindowShape final : public WindowShape {
public:
    void setInputShape(QWindow&, const QRegion&) override { }
    void setBoundingShape(QWindow&, const QRegion&) override { }
    void clearBoundingShape(QWindow&) override { }
    bool hasCompositingManager(QWindow&) override { return true; }
    void watchCompositingManager(QWindow&, std::function<void()>) override { }
};

} // namespace modernui
