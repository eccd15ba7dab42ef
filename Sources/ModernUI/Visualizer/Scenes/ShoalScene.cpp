#include "ModernUI/Visualizer/Scenes/ShoalScene.hpp"

namespace modernui {

ShoalScene::ShoalScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void ShoalScene::update(const VisualizerInput&, double) { }

void ShoalScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double ShoalScene::glow() const
{
    return 0;
}

} // namespace modernui
