#include "ModernUI/Visualizer/Scenes/ChasersScene.hpp"

namespace modernui {

ChasersScene::ChasersScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void ChasersScene::update(const VisualizerInput&, double) { }

void ChasersScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double ChasersScene::glow() const
{
    return 0;
}

} // namespace modernui
