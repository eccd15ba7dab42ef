// The borderless modern window: a frameless, translucent, shadowless top-level widget whose only
// content is its content view (the root view with the column of cards). It is kept when closed,
// turns close and minimise requests into callbacks, reports the first left press once, and moves
// itself: it is the WindowDragHost of its drag surfaces, and a drag may lift it at most 40 points
// (the transparent card margin) above the visible top of the screen under the pointer.
//
// Its size is its layout's alone: the desktop's window manager is told minimum = maximum, and a
// maximised or full-screen state it sets anyway is undone.
//
// Positions are y-up screen points (core::ScreenFlip) of the frame's bottom-left corner; the
// window places itself as the skinned windows do, which needs X11 (XWayland under Wayland).
// Thread: main thread only.
#pragma once

#include "ModernUI/Components/Chrome/WindowDragHost.hpp"

#include <QPointF>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

namespace modernui {

class ModernWindow final : public QWidget, public WindowDragHost {
    Q_OBJECT
public:
    explicit ModernWindow(QSizeF size);
    ~ModernWindow() override;

    // Called instead of closing when the window is asked to close.
    std::function<void()> onClose;
    // Called once, at the next left press the window sees, then cleared.
    std::function<void()> onFirstMouseDown;
    // Called when a window drag starts with a double click (no drag then).
    std::function<void()> onDoubleClick;

    // Takes `view` as the content, filling the window.
    void setContentView(QWidget* view);
    QWidget* contentView() const { return content_; }

    // The window's one size, kept with its top-left corner.
    void setFixedFrameSize(QSize size);
    // Moves a window whose bottom left its screen's available area up until it fits, at most until
    // its top card meets the area's top (the window may stand 40 points above it).
    void liftOntoScreen();

    void performClose();
    void performMiniaturize();

    // The frame's bottom-left corner, y-up; set rounded to whole points, halves away from zero.
    QPointF frameOrigin() const;
    void setFrameOrigin(QPointF origin);

    // WindowDragHost: the drag loop as press, moves and release.
    void windowDragBegan(QPointF screenPoint, int clickCount) override;
    void windowDragMoved(QPointF screenPoint) override;
    void windowDragEnded(QPointF screenPoint) override;
    bool isDragging() const { return drag_.has_value(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Drag {
        QPointF origin;
        QPointF pointer;
    };
    void dragTo(QPointF screenPoint);

    QPointer<QWidget> content_;
    std::optional<Drag> drag_;
};

} // namespace modernui
