#include "ModernUI/Visualizer/Scenes/NuclideScene.hpp"

namespace modernui {

NuclideScene::NuclideScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void NuclideScene::update(const VisualizerInput&, double) { }

void NuclideScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double NuclideScene::glow() const
{
    return 0;
}

} // namespace modernui
