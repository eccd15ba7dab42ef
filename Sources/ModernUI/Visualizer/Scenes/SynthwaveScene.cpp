#include "ModernUI/Visualizer/Scenes/SynthwaveScene.hpp"

namespace modernui {

SynthwaveScene::SynthwaveScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void SynthwaveScene::update(const VisualizerInput&, double) { }

void SynthwaveScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double SynthwaveScene::glow() const
{
    return 0;
}

} // namespace modernui
