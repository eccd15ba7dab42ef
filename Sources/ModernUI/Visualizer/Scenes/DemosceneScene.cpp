#include "ModernUI/Visualizer/Scenes/DemosceneScene.hpp"

namespace modernui {

DemosceneScene::DemosceneScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void DemosceneScene::update(const VisualizerInput&, double) { }

void DemosceneScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double DemosceneScene::glow() const
{
    return 0;
}

} // namespace modernui
