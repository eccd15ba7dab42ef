#include "ModernUI/Visualizer/Scenes/TurntableScene.hpp"

namespace modernui {

TurntableScene::TurntableScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void TurntableScene::update(const VisualizerInput&, double) { }

void TurntableScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double TurntableScene::glow() const
{
    return 0;
}

} // namespace modernui
