#include "ModernUI/Visualizer/Scenes/PixelDJScene.hpp"

namespace modernui {

PixelDJScene::PixelDJScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void PixelDJScene::update(const VisualizerInput&, double) { }

void PixelDJScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double PixelDJScene::glow() const
{
    return 0;
}

} // namespace modernui
