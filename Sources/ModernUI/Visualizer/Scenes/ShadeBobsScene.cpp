#include "ModernUI/Visualizer/Scenes/ShadeBobsScene.hpp"

namespace modernui {

ShadeBobsScene::ShadeBobsScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void ShadeBobsScene::update(const VisualizerInput&, double) { }

void ShadeBobsScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double ShadeBobsScene::glow() const
{
    return 0;
}

} // namespace modernui
