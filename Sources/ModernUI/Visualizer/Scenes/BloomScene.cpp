#include "ModernUI/Visualizer/Scenes/BloomScene.hpp"

namespace modernui {

BloomScene::BloomScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void BloomScene::update(const VisualizerInput&, double) { }

void BloomScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double BloomScene::glow() const
{
    return 0;
}

} // namespace modernui
