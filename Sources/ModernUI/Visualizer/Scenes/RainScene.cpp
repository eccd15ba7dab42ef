#include "ModernUI/Visualizer/Scenes/RainScene.hpp"

namespace modernui {

RainScene::RainScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void RainScene::update(const VisualizerInput&, double) { }

void RainScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double RainScene::glow() const
{
    return 0;
}

} // namespace modernui
