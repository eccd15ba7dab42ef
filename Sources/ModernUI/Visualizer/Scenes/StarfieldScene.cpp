#include "ModernUI/Visualizer/Scenes/StarfieldScene.hpp"

namespace modernui {

StarfieldScene::StarfieldScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void StarfieldScene::update(const VisualizerInput&, double) { }

void StarfieldScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double StarfieldScene::glow() const
{
    return 0;
}

} // namespace modernui
