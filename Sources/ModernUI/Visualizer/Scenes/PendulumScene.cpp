#include "ModernUI/Visualizer/Scenes/PendulumScene.hpp"

namespace modernui {

PendulumScene::PendulumScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void PendulumScene::update(const VisualizerInput&, double) { }

void PendulumScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double PendulumScene::glow() const
{
    return 0;
}

} // namespace modernui
