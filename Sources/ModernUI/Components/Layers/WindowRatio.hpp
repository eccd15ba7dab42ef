// A window's device pixel ratio, kept for the views that ask for it on every display-link tick: Qt
// works it out afresh on each call (through the window's platform window, its screen and that
// screen's scale factor), a walk of cold data between ticks. It is read again after the window
// moves to another screen (Qt tells the widgets in it before anyone else hears of the move), after
// that screen's resolution or geometry changes, and after the window's native surface, size or
// exposure changes (what a new ratio comes with on each platform).
// Thread: main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <optional>

namespace modernui {

class WindowRatio final : public QObject {
    Q_OBJECT
public:
    // `widget` lies in the windows asked about (it hears of their moves between screens) and
    // outlives this.
    explicit WindowRatio(QWidget& widget);
    ~WindowRatio() override;

    // The ratio of `window`, watched from this call on (until another window is asked about).
    double of(QWindow& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QWindow& window);
    void watchScreen(QScreen* screen);

    QWidget& widget_;
    QPointer<QWindow> window_;
    QPointer<QScreen> screen_;
    QMetaObject::Connection dpiWatch_;
    QMetaObject::Connection physicalDpiWatch_;
    QMetaObject::Connection geometryWatch_;
    std::optional<double> ratio_;
};

} // namespace modernui
