#include "ModernUI/Visualizer/Scenes/RipplesScene.hpp"

namespace modernui {

RipplesScene::RipplesScene(std::uint64_t seed)
    : state_{SceneRandom(seed)}
{
}

void RipplesScene::update(const VisualizerInput&, double) { }

void RipplesScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double RipplesScene::glow() const
{
    return 0;
}

} // namespace modernui
