// The X11 shape of a top-level window: where it takes input (the rest of it lets clicks through
// to the windows below) and, where no compositing manager blends the translucent margin away,
// where it is drawn at all. xcb's SHAPE extension on the xcb platform; nothing elsewhere.
// Thread: main thread only.
#pragma once

#include <QRegion>
#include <QWindow>

#include <memory>

namespace modernui {

class WindowShape {
public:
    virtual ~WindowShape() = default;

    // `region` in device pixels of the window.
    virtual void setInputShape(QWindow& window, const QRegion& region) = 0;
    virtual void setBoundingShape(QWindow& window, const QRegion& region) = 0;
    // Whether a compositing manager runs on the window's screen (owns _NET_WM_CM_S<screen>).
    virtual bool hasCompositingManager(QWindow& window) = 0;

    // The xcb shape on the xcb platform, else the null one.
    static std::unique_ptr<WindowShape> forPlatform();
};

class NullWindowShape final : public WindowShape {
public:
    void setInputShape(QWindow&, const QRegion&) override { }
    void setBoundingShape(QWindow&, const QRegion&) override { }
    bool hasCompositingManager(QWindow&) override { return true; }
};

} // namespace modernui
