#include "ModernUI/Visualizer/Scenes/CampfireScene.hpp"

namespace modernui {

CampfireScene::CampfireScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void CampfireScene::update(const VisualizerInput&, double) { }

void CampfireScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double CampfireScene::glow() const
{
    return 0;
}

} // namespace modernui
