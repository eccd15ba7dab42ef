// Renders a visualiser scene off line, without a window or display link, over a recorded run of
// analyser frames, and lays chosen frames out as a contact sheet: a grid of rounded cells, each the
// palette's still artwork with one scene frame (and its glow) over it, as the picture view shows
// it. It also measures what each tick costs: the analyser, the scene update and the renderer's
// whole frame, effects included.
//
//   auto frames = modernui::SceneSheet::frames(bytes);            // or an empty list: silence
//   auto palette = modernui::SceneSheet::palette("genre:house", modernui::ModernTint::teal);
//   auto result = modernui::SceneSheet::render(Visualizer::spectrum, *frames, *palette, {});
//
// Pure functions: nothing survives a call. Main thread (the renderer and scenes live there).
#pragma once

#include "ModernUI/Model/ModernPlayerState.hpp"
#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/Theme/ArtworkPalette.hpp"
#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "ModernUI/Visualizer/SceneSheetFrames.hpp"

#include <QImage>
#include <QSizeF>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace modernui::SceneSheet {

// The defaults are the preview harness's call: 16 cells of 92 points at 2x in rows of 8, one every
// 6 ticks after 2 s of warm-up.
struct Options {
    double start = 2;   // seconds of scene time (60 ticks a second) before the first snapshot
    int snapshots = 16; // cells; below 0 counts as 0
    int every = 6;      // ticks between two snapshots; below 1 counts as 1
    int columns = 8;    // cells per row; below 1 counts as 1
    double size = 92;   // side of a cell in points
    double scale = 2;   // pixels per point
    std::uint64_t seed = 1;
    ModernPlayerState::VisualizerEffect effect = defaultCase<ModernPlayerState::VisualizerEffect>;
    std::string caption; // song or station text handed to the scenes
};

struct Result {
    std::optional<QImage> image; // the whole sheet; none when a bitmap could not be made
    double mean = 0;             // milliseconds per tick, without the first 10 ticks
    double worst = 0;            // milliseconds of the slowest of those ticks
};

// A palette by style name: "dark", "light", "genre[:key]", "source:<youtube|soundcloud|mixcloud|
// radio>" or "cycle[:phase]". The name splits at its first ":" and empty parts are dropped
// ("genre:" is "genre"); matching is exact and case-sensitive. None for anything else, for an
// unknown or missing source and for "".
std::optional<ArtworkPalette> palette(std::string_view name, ModernTint tint);

// The palette's still artwork (base gradient, blobs, shade and gloss; no grain, rim or glow) of
// size x scale pixels, each side truncated. None when the bitmap cannot be made.
std::optional<QImage> artwork(const ArtworkPalette& palette, QSizeF size, double scale);

// The sheet: the scene of `visualizer` (none for `rotate` and `off`: the cells hold only the
// artwork) run tick by tick over the frames, repeated from the first after the last (an empty list
// is silence). With a factory, the renderer makes its scene through it instead of makeScene.
Result render(ModernPlayerState::Visualizer visualizer, const Frames& frames, const ArtworkPalette& palette,
              const Options& options, SceneRenderer::SceneFactory factory = {});

} // namespace modernui::SceneSheet
