/*
 * Keeps a widget's alpha in its graphics effect, with no record elsewhere, so get reads back
 * whatever set left there.
 */
#include "ModernUI/Components/Layers/ViewAlpha.hpp"

#include <QGraphicsOpacityEffect>

#include <algorithm>

namespace modernui::ViewAlpha {

namespace {

QGraphicsOpacityEffect* opacityEffectOf(const QWidget& view)
{
    return qobject_cast<QGraphicsOpacityEffect*>(view.graphicsEffect());
}

} // namespace

double get(const QWidget& view)
{
    const QGraphicsOpacityEffect* effect = opacityEffectOf(view);
    return effect && effect->isEnabled() ? effect->opacity() : 1.0;
}

void set(QWidget& view, double alpha)
{
    // NaN fails the comparison and becomes 0; 1.7 becomes 1.
    const double held = alpha > 0 ? std::min(alpha, 1.0) : 0.0;
    QGraphicsOpacityEffect* effect = opacityEffectOf(view);
    if (!effect) {
        // Without the effect the view already reads as 1.
        if (held == 1)
            return;
        effect = new QGraphicsOpacityEffect(&view);
        // The view now owns the effect; one of another kind it had is deleted.
        view.setGraphicsEffect(effect);
    }
    effect->setOpacity(held);
    effect->setEnabled(held < 1);
}

} // namespace modernui::ViewAlpha
