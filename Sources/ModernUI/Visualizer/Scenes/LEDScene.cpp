#include "ModernUI/Visualizer/Scenes/LEDScene.hpp"

namespace modernui {

LEDScene::LEDScene() = default;

void LEDScene::update(const VisualizerInput&, double) { }

void LEDScene::draw(DrawContext&, QSizeF, const SceneStyle&) { }

double LEDScene::glow() const
{
    return 0;
}

} // namespace modernui
