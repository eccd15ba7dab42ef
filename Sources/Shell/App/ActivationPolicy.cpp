/*
 * Switches the application's plain windows between ordinary windows and Qt::Tool ones. set()
 * stores the value, converts the top-level widgets that already exist and installs one
 * application-wide event filter, which converts later windows as they are polished. The
 * "vardle.accessory" property marks converted windows, so the way back leaves alone a window that
 * was a tool from the start.
 */
#include "Shell/App/ActivationPolicy.hpp"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace shell {

std::string_view toString(ActivationPolicy policy)
{
    return policy == ActivationPolicy::regular ? "regular" : "accessory";
}

namespace {

ActivationPolicy policy = ActivationPolicy::regular;

bool isPlayerWindow(const QWidget* widget)
{
    if (!widget->isWindow())
        return false;
    const auto type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Tool;
}

// Only plain windows become tool windows and back; dialogs keep their kind.
void applyTo(QWidget* widget, ActivationPolicy to)
{
    const auto type = widget->windowType();
    if (to == ActivationPolicy::accessory && type == Qt::Window) {
        // Changing a window flag hides a widget that is on screen, so its visibility is read first
        // and the window is shown again afterwards.
        const bool visible = widget->isVisible();
        widget->setProperty("vardle.accessory", true);
        widget->setWindowFlag(Qt::Tool, true);
        if (visible)
            widget->show();
    } else if (to == ActivationPolicy::regular && type == Qt::Tool && widget->property("vardle.accessory").toBool()) {
        const bool visible = widget->isVisible();
        widget->setProperty("vardle.accessory", false);
        widget->setWindowFlag(Qt::Tool, false);
        if (visible)
            widget->show();
    }
}

// Windows made after the change get the policy before they are first shown.
class PolishFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Polish && policy == ActivationPolicy::accessory && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() && widget->windowType() == Qt::Window && !widget->isVisible()) {
                widget->setProperty("vardle.accessory", true);
                widget->setWindowFlag(Qt::Tool, true);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

QPointer<PolishFilter> filter;

} // namespace

namespace Activation {

ActivationPolicy current()
{
    return policy;
}

void set(ActivationPolicy to)
{
    // Stored before the application check, so a call made without a QApplication still counts and
    // current() reports it.
    policy = to;
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application)
        return;
    if (!filter) {
        // The application owns the filter as its parent. When it is destroyed the QPointer turns
        // null, and a later application gets a new filter.
        filter = new PolishFilter(application);
        application->installEventFilter(filter);
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (isPlayerWindow(widget))
            applyTo(widget, to);
    }
}

} // namespace Activation
} // namespace shell
