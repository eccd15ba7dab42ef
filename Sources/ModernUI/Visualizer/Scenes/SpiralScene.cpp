#include "ModernUI/Visualizer/Scenes/SpiralScene.hpp"

namespace modernui {

SpiralScene::SpiralScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void SpiralScene::update(const VisualizerInput&, double) { }

void SpiralScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double SpiralScene::glow() const
{
    return 0;
}

} // namespace modernui
