// The frameless top-level window that carries one skinned view. Everything the user sees is the
// view's: the window only lets the skin's transparent areas show through (on X11 the region is
// the window's shape and the window is opaque; elsewhere its background is translucent), hands
// its keyboard focus to the view, and tells the view when it becomes or stops being the active
// window. X11 draws no shadow under a frameless window. The window manager
// places, orders and stacks the windows; a closed window stays alive and can be shown again.
// Its size is fixed (the desktop's window manager is told minimum = maximum) and it never stays
// maximised or full screen; a close request from outside goes to onCloseRequest instead.
// Main thread only.
//
//   SkinWindow window(SkinWindowRole::playlist, skin, 2.0, false);
//   window.show();
#pragma once

#include <functional>

#include <QSize>
#include <QUndoStack>
#include <QWidget>

#include "SkinKit/Archive/Skin.hpp"
#include "SkinUI/SkinView.hpp"
#include "SkinUI/SkinWindowRole.hpp"

namespace skinui {

class SkinWindow final : public QWidget {
public:
    using UndoManagerProvider = std::function<QUndoStack*()>;

    SkinWindow(SkinWindowRole role, const skinkit::Skin& skin, double scale, bool shaded);
    SkinWindow(const SkinWindow&) = delete;
    SkinWindow& operator=(const SkinWindow&) = delete;

    SkinWindowRole role() const { return role_; }
    SkinView& skinView() const { return *skinView_; }

    // Set by the host; a Qt window has no undo stack of its own.
    UndoManagerProvider undoManagerProvider;
    QUndoStack* undoStack() const;

    // Called instead of closing when the desktop or a menu asks the window to close; without it
    // the window only hides.
    std::function<void()> onCloseRequest;

    // The window's one size: the desktop's window manager may neither resize nor maximise it.
    void setFixedFrameSize(QSize size);

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    SkinWindowRole role_;
    SkinView* skinView_;
};

} // namespace skinui
