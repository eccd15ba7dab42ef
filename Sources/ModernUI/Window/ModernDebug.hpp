// Off-line renders for the modern preview: a sheet of one visualiser scene over recorded (or no)
// analyser frames, and a still sheet of genre artwork in light and dark.
// Thread: main thread only.
#pragma once

#include "ModernUI/Model/ModernPlayerState.hpp"
#include "ModernUI/Model/ModernTheme.hpp"

#include <QByteArray>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace modernui::ModernDebug {

struct SceneSheetResult {
    std::optional<QByteArray> png; // none when no image could be made or encoded
    double mean = 0;               // milliseconds a frame
    double worst = 0;
};

// `framesJSON` none renders over no frames. Errors: the frames decoder's message, or
// "unknown style " + `style` when it names no palette.
std::expected<SceneSheetResult, std::string>
sceneSheet(ModernPlayerState::Visualizer visualizer, const std::optional<QByteArray>& framesJSON,
           const std::string& style, ModernTint tint, double start, int snapshots, int every, double scale,
           std::uint64_t seed, ModernPlayerState::VisualizerEffect effect, const std::string& caption);

// A (2 x cell + 24) x (keys x cell + 24) view, cell = size + 24, holding a light and a dark
// artwork view per key, each stepped 15 times over a synthetic frame.
std::unique_ptr<QWidget> artworkSheet(const std::vector<std::optional<std::string>>& genreKeys, ModernTint tint,
                                      double size);

} // namespace modernui::ModernDebug
