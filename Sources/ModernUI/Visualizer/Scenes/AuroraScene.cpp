#include "ModernUI/Visualizer/Scenes/AuroraScene.hpp"

namespace modernui {

AuroraScene::AuroraScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void AuroraScene::update(const VisualizerInput&, double) { }

void AuroraScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double AuroraScene::glow() const
{
    return 0;
}

} // namespace modernui
