#include "ModernUI/Visualizer/Scenes/CellsScene.hpp"

namespace modernui {

CellsScene::CellsScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void CellsScene::update(const VisualizerInput&, double) { }

void CellsScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double CellsScene::glow() const
{
    return 0;
}

} // namespace modernui
