#include "ModernUI/Visualizer/Scenes/SkylineScene.hpp"

namespace modernui {

SkylineScene::SkylineScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void SkylineScene::update(const VisualizerInput&, double) { }

void SkylineScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double SkylineScene::glow() const
{
    return 0;
}

} // namespace modernui
