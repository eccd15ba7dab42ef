#include "ModernUI/Visualizer/Scenes/QuillScene.hpp"

namespace modernui {

QuillScene::QuillScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void QuillScene::update(const VisualizerInput&, double) { }

void QuillScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double QuillScene::glow() const
{
    return 0;
}

} // namespace modernui
