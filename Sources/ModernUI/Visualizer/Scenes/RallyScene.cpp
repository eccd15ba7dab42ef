#include "ModernUI/Visualizer/Scenes/RallyScene.hpp"

namespace modernui {

RallyScene::RallyScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void RallyScene::update(const VisualizerInput&, double) { }

void RallyScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double RallyScene::glow() const
{
    return 0;
}

} // namespace modernui
