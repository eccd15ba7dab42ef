#include "ModernUI/Visualizer/Scenes/TunnelScene.hpp"

namespace modernui {

TunnelScene::TunnelScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void TunnelScene::update(const VisualizerInput&, double) { }

void TunnelScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double TunnelScene::glow() const
{
    return 0;
}

} // namespace modernui
