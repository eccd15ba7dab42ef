#include "ModernUI/Visualizer/Scenes/MarbleScene.hpp"

namespace modernui {

MarbleScene::MarbleScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void MarbleScene::update(const VisualizerInput&, double) { }

void MarbleScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double MarbleScene::glow() const
{
    return 0;
}

} // namespace modernui
