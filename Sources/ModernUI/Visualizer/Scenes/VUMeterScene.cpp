#include "ModernUI/Visualizer/Scenes/VUMeterScene.hpp"

namespace modernui {

VUMeterScene::VUMeterScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void VUMeterScene::update(const VisualizerInput&, double) { }

void VUMeterScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double VUMeterScene::glow() const
{
    return 0;
}

} // namespace modernui
