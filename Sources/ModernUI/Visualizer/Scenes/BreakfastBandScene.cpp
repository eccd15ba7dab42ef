#include "ModernUI/Visualizer/Scenes/BreakfastBandScene.hpp"

namespace modernui {

BreakfastBandScene::BreakfastBandScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void BreakfastBandScene::update(const VisualizerInput&, double) { }

void BreakfastBandScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double BreakfastBandScene::glow() const
{
    return 0;
}

} // namespace modernui
