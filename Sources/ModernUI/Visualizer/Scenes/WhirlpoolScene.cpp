#include "ModernUI/Visualizer/Scenes/WhirlpoolScene.hpp"

namespace modernui {

WhirlpoolScene::WhirlpoolScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void WhirlpoolScene::update(const VisualizerInput&, double) { }

void WhirlpoolScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double WhirlpoolScene::glow() const
{
    return 0;
}

} // namespace modernui
