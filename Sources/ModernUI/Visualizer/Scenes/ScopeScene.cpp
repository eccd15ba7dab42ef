#include "ModernUI/Visualizer/Scenes/ScopeScene.hpp"

namespace modernui {

ScopeScene::ScopeScene() = default;

void ScopeScene::update(const VisualizerInput&, double) { }

void ScopeScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double ScopeScene::glow() const
{
    return 0;
}

} // namespace modernui
