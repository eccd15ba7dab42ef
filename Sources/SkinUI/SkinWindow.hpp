// The frameless top-level window that carries one skinned view. Everything the user sees is the
// view's: the window only has a translucent background so the skin's transparent areas show
// through, hands its keyboard focus to the view, and tells the view when it becomes or stops
// being the active window. X11 draws no shadow under a frameless window. The window manager
// places, orders and stacks the windows; a closed window stays alive and can be shown again.
// Main thread only.
//
//   SkinWindow window(SkinWindowRole::playlist, skin, 2.0, false);
//   window.show();
#pragma once

#include <functional>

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

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    SkinWindowRole role_;
    SkinView* skinView_;
};

} // namespace skinui
