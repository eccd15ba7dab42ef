#include "ModernUI/Visualizer/Scenes/DrummingCatScene.hpp"

namespace modernui {

DrummingCatScene::DrummingCatScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void DrummingCatScene::update(const VisualizerInput&, double) { }

void DrummingCatScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double DrummingCatScene::glow() const
{
    return 0;
}

} // namespace modernui
