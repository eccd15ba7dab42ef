#include "ModernUI/Visualizer/Scenes/SpectrumScene.hpp"

namespace modernui {

SpectrumScene::SpectrumScene() = default;

void SpectrumScene::update(const VisualizerInput&, double) { }

void SpectrumScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double SpectrumScene::glow() const
{
    return 0;
}

} // namespace modernui
