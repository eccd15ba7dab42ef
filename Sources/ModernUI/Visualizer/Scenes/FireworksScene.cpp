#include "ModernUI/Visualizer/Scenes/FireworksScene.hpp"

namespace modernui {

FireworksScene::FireworksScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void FireworksScene::update(const VisualizerInput&, double) { }

void FireworksScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double FireworksScene::glow() const
{
    return 0;
}

} // namespace modernui
