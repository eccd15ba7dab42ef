#include "ModernUI/Visualizer/Scenes/HeartbeatScene.hpp"

namespace modernui {

HeartbeatScene::HeartbeatScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void HeartbeatScene::update(const VisualizerInput&, double) { }

void HeartbeatScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double HeartbeatScene::glow() const
{
    return 0;
}

} // namespace modernui
