// Scene caches rebuilt on every draw: 92 x 92 point draws that alternate between two styles too
// far apart to share a cache (they differ beyond any scene's 0.02), at a given device scale.
//
//   modernui::SkylineScene scene(1);
//   stylerebuild::run(state, scene, stylerebuild::nudged(&modernui::SceneStyle::deep));
#pragma once

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <benchmark/benchmark.h>

#include <QSizeF>

#include <array>
#include <cstddef>

namespace stylerebuild {

// The standard style, and one with the red of `colour` moved by 0.1.
inline std::array<modernui::SceneStyle, 2> nudged(modernui::RGB modernui::SceneStyle::*colour)
{
    modernui::SceneStyle shifted = modernui::SceneStyle::standard();
    const modernui::RGB c = shifted.*colour;
    shifted.*colour = modernui::RGB(c.r > 0.5 ? c.r - 0.1 : c.r + 0.1, c.g, c.b);
    return {modernui::SceneStyle::standard(), shifted};
}

inline void run(benchmark::State& state, modernui::VisualizerScene& scene,
                const std::array<modernui::SceneStyle, 2>& styles, double scale = 2)
{
    auto bitmap = modernui::BitmapContext::make(static_cast<int>(92 * scale), static_cast<int>(92 * scale));
    if (!bitmap) {
        state.SkipWithError("no bitmap");
        return;
    }
    bitmap->context().scaleBy(scale, scale);
    std::size_t turn = 0;
    for (auto _ : state) {
        bitmap->clear();
        scene.draw(bitmap->context(), QSizeF(92, 92), styles[turn]);
        benchmark::DoNotOptimize(bitmap->bytes());
        turn ^= 1;
    }
}

} // namespace stylerebuild
