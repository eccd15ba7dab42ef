#include "ModernUI/Visualizer/Scenes/LavaScene.hpp"

namespace modernui {

LavaScene::LavaScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void LavaScene::update(const VisualizerInput&, double) { }

void LavaScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double LavaScene::glow() const
{
    return 0;
}

} // namespace modernui
