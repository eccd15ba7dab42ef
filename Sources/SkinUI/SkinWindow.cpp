#include "SkinUI/SkinWindow.hpp"

#include "Core/Windowing/WindowLevel.hpp"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QLatin1String>
#include <QShowEvent>
#include <QString>

#include <string_view>

namespace skinui {

SkinWindow::SkinWindow(SkinWindowRole role, const skinkit::Skin& skin, double scale, bool shaded)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    , role_(role)
    , skinView_(new SkinView(role, skin, scale, shaded, this))
{
    skinView_->move(0, 0);
    setFixedFrameSize(skinView_->size());
    // On X11 the skin's region becomes the window's shape (SkinView::applyShape) and every pixel
    // inside it is opaque, so an ARGB window there only makes each repaint clear its area first.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    const std::string_view text = title(role);
    setWindowTitle(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    setFocusProxy(skinView_);
}

QUndoStack* SkinWindow::undoStack() const
{
    return undoManagerProvider ? undoManagerProvider() : nullptr;
}

void SkinWindow::setFixedFrameSize(QSize size)
{
    if (minimumSize() != size || maximumSize() != size)
        setFixedSize(size);
}

void SkinWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        skinView_->setFocused(isActiveWindow());
    // A window manager that maximises or fills the screen anyway is undone at once: the skin has
    // one size only.
    if (event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates state = windowState();
        if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
            setWindowState(state & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    }
}

void SkinWindow::closeEvent(QCloseEvent* event)
{
    // Closing a Qt window would destroy its X window and leave the manager's open set behind.
    event->ignore();
    if (onCloseRequest)
        onCloseRequest();
    else
        hide();
}

void SkinWindow::showEvent(QShowEvent* event)
{
    // Sent before the window is mapped; a spontaneous one comes after a restore, still mapped.
    if (!event->spontaneous())
        core::WindowLevel::forPlatform().windowWillShow(*this);
    QWidget::showEvent(event);
}

} // namespace skinui
