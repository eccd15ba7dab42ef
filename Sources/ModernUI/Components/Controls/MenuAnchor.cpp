/*
 * Works out the menu point in Qt's y-down space first, where below means adding to y, and flips it
 * last, against the primary screen's height, or 0 when there is no screen.
 */
#include "ModernUI/Components/Controls/MenuAnchor.hpp"

#include "Core/ScreenFlip.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace modernui {

namespace {

constexpr double menuAnchorGap = 4;

double mainScreenHeight()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0;
}

} // namespace

QPointF screenPointYUp(QPointF globalPosition)
{
    return {globalPosition.x(), core::ScreenFlip::yUp(globalPosition.y(), mainScreenHeight())};
}

QPointF menuAnchorBelow(const QWidget& widget)
{
    if (!widget.isVisible())
        return {0, 0};
    const QPointF below = widget.mapToGlobal(QPointF(0, widget.height() + menuAnchorGap));
    return screenPointYUp(below);
}

} // namespace modernui
