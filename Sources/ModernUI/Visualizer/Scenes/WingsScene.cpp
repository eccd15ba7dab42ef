#include "ModernUI/Visualizer/Scenes/WingsScene.hpp"

namespace modernui {

WingsScene::WingsScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void WingsScene::update(const VisualizerInput&, double) { }

void WingsScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double WingsScene::glow() const
{
    return 0;
}

} // namespace modernui
