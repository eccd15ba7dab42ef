#include "ModernUI/Visualizer/Scenes/LoopsScene.hpp"

namespace modernui {

LoopsScene::LoopsScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void LoopsScene::update(const VisualizerInput&, double) { }

void LoopsScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double LoopsScene::glow() const
{
    return 0;
}

} // namespace modernui
