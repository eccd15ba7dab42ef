#include "ModernUI/Visualizer/Scenes/HaloScene.hpp"

namespace modernui {

HaloScene::HaloScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void HaloScene::update(const VisualizerInput&, double) { }

void HaloScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double HaloScene::glow() const
{
    return 0;
}

} // namespace modernui
