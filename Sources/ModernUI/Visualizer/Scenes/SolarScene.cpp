#include "ModernUI/Visualizer/Scenes/SolarScene.hpp"

namespace modernui {

SolarScene::SolarScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void SolarScene::update(const VisualizerInput&, double) { }

void SolarScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double SolarScene::glow() const
{
    return 0;
}

} // namespace modernui
