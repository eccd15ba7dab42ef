/*
 * Runs a callback once, on a later turn of the event loop, after a window is first exposed or a
 * time limit passes. after() decides whether there is anything to wait for. If there is, it leaves
 * behind a Watch, which listens to the window and a timer at once, acts on whichever comes first
 * and then deletes itself.
 */
#include "Shell/App/FirstFrame.hpp"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace shell::FirstFrame {

namespace {

class Watch final : public QObject {
public:
    Watch(QWindow* window, std::chrono::milliseconds limit, QObject* context, std::function<void()> then)
        : QObject(context)
        , window_(window)
        , then_(std::move(then))
    {
        window_->installEventFilter(this);
        QTimer::singleShot(limit, this, [this] { fire(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The window paints while it handles this event: the action comes on the turn after.
        if (watched == window_ && event->type() == QEvent::Expose && window_->isExposed())
            fire();
        return false;
    }

    void fire()
    {
        if (fired_)
            return;
        fired_ = true;
        // Null when the window was destroyed before the limit ran out; the callback still runs
        // then.
        if (window_)
            window_->removeEventFilter(this);
        // parent() is the context, so the callback is dropped if the context goes before the next
        // turn.
        QTimer::singleShot(0, parent(), std::move(then_));
        deleteLater();
    }

private:
    QPointer<QWindow> window_;
    std::function<void()> then_;
    bool fired_ = false;
};

} // namespace

void after(QWidget* window, std::chrono::milliseconds limit, QObject* context, std::function<void()> then)
{
    QWindow* handle = window && window->isVisible() ? window->windowHandle() : nullptr;
    if (!handle || handle->isExposed()) {
        QTimer::singleShot(0, context, std::move(then));
        return;
    }
    new Watch(handle, limit, context, std::move(then));
}

} // namespace shell::FirstFrame
