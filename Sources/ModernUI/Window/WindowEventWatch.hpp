// Turns a top-level widget's own events into signals, so that an owner can follow them through
// connections it can cut again: moves, showing and hiding, minimising, and the exposure of its
// native window (attached as soon as that window exists).
//
// Whether the window shows, as the platform reports it: exposed. On X11 exposure says nothing
// about other windows in front: Qt keeps a covered window exposed, and the server's visibility
// notices call a translucent (32-bit) window unobscured whatever covers it, since the Composite
// extension redirects it. There the report never claims the window shows; owners look at the
// windows above it instead.
// Thread: main thread only.
#pragma once

#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

namespace modernui {

class WindowEventWatch final : public QObject {
    Q_OBJECT
public:
    // Watches `widget` until either is destroyed.
    WindowEventWatch(QWidget& widget, QObject* parent);

    // The platform reports the window shown (never on X11, see above).
    bool reportsVisible() const;

Q_SIGNALS:
    void moved();
    // Shown, hidden, minimised or restored, exposed or not.
    void visibilityChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attachWindow();

    QPointer<QWidget> widget_;
    QPointer<QWindow> window_;
    bool exposureTellsOcclusion_ = true;
};

} // namespace modernui
