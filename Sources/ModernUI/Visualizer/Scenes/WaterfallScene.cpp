#include "ModernUI/Visualizer/Scenes/WaterfallScene.hpp"

namespace modernui {

WaterfallScene::WaterfallScene() = default;

void WaterfallScene::update(const VisualizerInput&, double) { }

void WaterfallScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double WaterfallScene::glow() const
{
    return 0;
}

} // namespace modernui
