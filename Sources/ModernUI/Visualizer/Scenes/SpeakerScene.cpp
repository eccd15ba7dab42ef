#include "ModernUI/Visualizer/Scenes/SpeakerScene.hpp"

namespace modernui {

SpeakerScene::SpeakerScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void SpeakerScene::update(const VisualizerInput&, double) { }

void SpeakerScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double SpeakerScene::glow() const
{
    return 0;
}

} // namespace modernui
