#include "ModernUI/Components/Layers/ViewAlpha.hpp"

#include <QGraphicsOpacityEffect>
#include <QPointer>

#include <algorithm>
#include <utility>
#include <vector>

namespace modernui::ViewAlpha {

namespace {

QGraphicsOpacityEffect* opacityEffectOf(const QWidget& view)
{
    return qobject_cast<QGraphicsOpacityEffect*>(view.graphicsEffect());
}

struct FadeWatch {
    QPointer<QObject> owner;
    std::function<void()> changed;
};

std::vector<FadeWatch>& fadeWatches()
{
    static std::vector<FadeWatch> watches;
    return watches;
}

void fadesChanged()
{
    auto& watches = fadeWatches();
    std::erase_if(watches, [](const FadeWatch& watch) { return !watch.owner; });
    // A copy: a watcher may add another.
    const std::vector<FadeWatch> now = watches;
    for (const FadeWatch& watch : now) {
        if (watch.owner)
            watch.changed();
    }
}

} // namespace

double get(const QWidget& view)
{
    const QGraphicsOpacityEffect* effect = opacityEffectOf(view);
    return effect && effect->isEnabled() ? effect->opacity() : 1.0;
}

void set(QWidget& view, double alpha)
{
    const double held = alpha > 0 ? std::min(alpha, 1.0) : 0.0;
    QGraphicsOpacityEffect* effect = opacityEffectOf(view);
    const bool wasFaded = effect && effect->isEnabled();
    if (!effect) {
        if (held == 1)
            return;
        effect = new QGraphicsOpacityEffect(&view);
        view.setGraphicsEffect(effect);
    }
    effect->setOpacity(held);
    effect->setEnabled(held < 1);
    if (wasFaded != (held < 1))
        fadesChanged();
}

bool drawnThroughEffect(const QWidget& view)
{
    for (const QWidget* each = &view; each; each = each->isWindow() ? nullptr : each->parentWidget()) {
        if (const QGraphicsEffect* effect = each->graphicsEffect(); effect && effect->isEnabled())
            return true;
    }
    return false;
}

void watchFades(QObject& owner, std::function<void()> changed)
{
    fadeWatches().push_back({QPointer<QObject>(&owner), std::move(changed)});
}

} // namespace modernui::ViewAlpha
