/*
 * Caches one window's ratio and drops it on events and screen signals that may bring a new one.
 * The filter sits on both the widget and the current window, while three connections follow the
 * window's screen. Only of() fills the cache, so a burst of changes costs one read at the next
 * call.
 */
#include "ModernUI/Components/Layers/WindowRatio.hpp"

#include <QEvent>

namespace modernui {

WindowRatio::WindowRatio(QWidget& widget)
    : widget_(widget)
{
    widget_.installEventFilter(this);
}

WindowRatio::~WindowRatio()
{
    widget_.removeEventFilter(this);
    if (window_)
        window_->removeEventFilter(this);
}

double WindowRatio::of(QWindow& window)
{
    if (&window != window_)
        watch(window);
    if (!ratio_) {
        // The screen is compared only once the ratio has been dropped, which keeps a cached call
        // short.
        if (QScreen* screen = window.screen(); screen != screen_)
            watchScreen(screen);
        ratio_ = window.devicePixelRatio();
    }
    return *ratio_;
}

void WindowRatio::watch(QWindow& window)
{
    if (window_)
        window_->removeEventFilter(this);
    window_ = &window;
    window.installEventFilter(this);
    ratio_.reset();
}

void WindowRatio::watchScreen(QScreen* screen)
{
    // The old screen's connections go first, or its changes would keep dropping the ratio of a
    // window that has left it.
    QObject::disconnect(dpiWatch_);
    QObject::disconnect(physicalDpiWatch_);
    QObject::disconnect(geometryWatch_);
    screen_ = screen;
    if (!screen)
        return;
    const auto forget = [this] { ratio_.reset(); };
    dpiWatch_ = connect(screen, &QScreen::logicalDotsPerInchChanged, this, forget);
    physicalDpiWatch_ = connect(screen, &QScreen::physicalDotsPerInchChanged, this, forget);
    geometryWatch_ = connect(screen, &QScreen::geometryChanged, this, forget);
}

bool WindowRatio::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &widget_ || watched == window_) {
        switch (event->type()) {
        case QEvent::ScreenChangeInternal:
        case QEvent::PlatformSurface:
        case QEvent::Resize:
        case QEvent::Expose:
        case QEvent::Show:
            ratio_.reset();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace modernui
