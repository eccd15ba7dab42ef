/*
 * Remembers a left press until the next release, so an owner must pass both events here and act
 * only when release() returns true.
 */
#include "ModernUI/Components/Controls/ClickTracking.hpp"

#include <QMouseEvent>

#include <utility>

namespace modernui {

void ClickTracking::press(QMouseEvent& event)
{
    if (event.button() != Qt::LeftButton) {
        event.ignore();
        return;
    }
    pressed_ = true;
    event.accept();
}

bool ClickTracking::release(QMouseEvent& event, const QRect& area)
{
    // Reads and clears the flag together, so one press yields at most one click.
    if (!std::exchange(pressed_, false)) {
        event.ignore();
        return false;
    }
    event.accept();
    return area.contains(event.position().toPoint());
}

} // namespace modernui
