#include "ModernUI/Components/Layers/WindowRatio.hpp"

#include <QEvent>

namespace modernui {

WindowRatio::WindowRatio(QObject* parent)
    : QObject(parent)
{
}

WindowRatio::~WindowRatio()
{
    if (window_)
        window_->removeEventFilter(this);
}

double WindowRatio::of(QWindow& window)
{
    if (&window != window_)
        watch(window);
    // A window moved to another screen takes that screen's ratio at once, before any signal of
    // the move reaches the watchers (a view redrawing on screenChanged asks here first).
    if (QScreen* screen = window.screen(); screen != screen_)
        watchScreen(screen);
    if (!ratio_)
        ratio_ = window.devicePixelRatio();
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
    QObject::disconnect(dpiWatch_);
    QObject::disconnect(physicalDpiWatch_);
    QObject::disconnect(geometryWatch_);
    screen_ = screen;
    ratio_.reset();
    if (!screen)
        return;
    const auto forget = [this] { ratio_.reset(); };
    dpiWatch_ = connect(screen, &QScreen::logicalDotsPerInchChanged, this, forget);
    physicalDpiWatch_ = connect(screen, &QScreen::physicalDotsPerInchChanged, this, forget);
    geometryWatch_ = connect(screen, &QScreen::geometryChanged, this, forget);
}

bool WindowRatio::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::PlatformSurface:
        case QEvent::ScreenChangeInternal:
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
