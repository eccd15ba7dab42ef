/*
 * Builds a bare widget, owned by its parent if given one.
 */
#include "ModernUI/Components/Layers/FlippedView.hpp"

namespace modernui {

FlippedView::FlippedView(QWidget* parent)
    : QWidget(parent)
{
    // Keeps Tab and clicks from focusing it; children keep their own policy.
    setFocusPolicy(Qt::NoFocus);
}

} // namespace modernui
