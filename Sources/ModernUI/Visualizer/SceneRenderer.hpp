// Shows one visualiser scene at a time, cross-fades to the next, keeps a few slow clocks driven by
// the music and renders frames into an offscreen bitmap, optionally through a post effect:
// `vhs` (colour fringes, scan lines, a wobble on the kicks, a tracking band with noise and a
// PLAY/PAUSE display) or `kaleidoscope` (the scene mirrored six ways round the middle, turning
// slowly and looking towards the busiest part of the picture).
//
//   modernui::SceneRenderer renderer(1);
//   renderer.style = modernui::SceneStyle(palette);
//   renderer.show(Visualizer::spectrum, true);
//   every tick: renderer.update(features.next(frame, dt), dt);
//               if (auto frame = renderer.image(QSizeF(92, 92), 2)) show(*frame);
//
// Owners replace `style`, `effect` and `fadeDuration` directly; a change shows from the next
// frame. The bitmaps, the scratch row and the polar cache are kept while the size stays. A frame
// shares its pixels with the bitmap it was drawn in, which is drawn again only once every copy
// of that frame is gone; the owner that drops the last frame before asking for the next one
// draws into two bitmaps in turn.
//
// Thread: the main thread only (scenes are main-thread objects). The shared sine and cosine tables
// are built once on first use, safely from any thread.
#pragma once

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Model/ModernPlayerState.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/VisualizerInput.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QSizeF>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace modernui {

class SceneRenderer {
public:
    using Visualizer = ModernPlayerState::Visualizer;
    using Effect = ModernPlayerState::VisualizerEffect;
    // Makes the scene of a choice with a seed; makeScene unless a test or tool hands another.
    using SceneFactory = std::function<std::shared_ptr<VisualizerScene>(Visualizer, std::uint64_t)>;

    // Added to the seed (wrapping) for every new scene, and per sound tick for the VHS noise.
    static constexpr std::uint64_t seedStep = 0x9E3779B9;
    static constexpr int maxPixels = 4096; // a side

    explicit SceneRenderer(std::uint64_t seed, SceneFactory factory = makeScene);
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;
    ~SceneRenderer();

    double fadeDuration = 0.9;                 // seconds of a cross-fade
    SceneStyle style = SceneStyle::standard(); // colours handed to the scenes
    Effect effect = defaultCase<Effect>;       // post effect

    // Makes `visualizer` current with the next seed. `rotate`, `off` and the current choice change
    // nothing. Animated with a current scene it cross-fades (dropping any scene still fading
    // out); otherwise it cuts. Owners pass animated false under Reduce Motion.
    void show(Visualizer visualizer, bool animated);

    // One tick. A dt that is not finite or is negative counts as 0 everywhere (scenes, fade and
    // clocks); the clocks cap it at 0.25 s, the scenes and the fade take it unclamped.
    void update(const VisualizerInput& input, double dt);

    // Draws the scene(s) with `style` into a context whose user space is already `size` points,
    // origin top left. During a fade each scene is composited whole at its share of the alpha.
    void draw(DrawContext& context, QSizeF size);

    // One frame of round(size x scale) pixels (halves away from zero) at device pixel ratio
    // `scale`, through the effect; none below 1 or above maxPixels a side, or without memory (the
    // next call tries again). Every frame has a cache key of its own.
    std::optional<QImage> image(QSizeF size, double scale);
    // The pixels of the last frame image() gave outside which it is transparent: the bounds of
    // what its scene pass filled, or the whole frame.
    QRect lastDrawn() const { return lastDrawn_; }

    // The current scene's glow (0 without one), blended with the outgoing scene's during a fade.
    double glow() const;

    // The scene pass alone, into a new bitmap: cleared, user space `size` points at W / w by H / h
    // pixels a point, round caps and joins, then the scene's draw. None for the sizes image()
    // refuses. The renderer's frames and the scene tests draw through the same pass.
    static std::optional<QImage> renderScene(VisualizerScene& scene, const SceneStyle& style, QSizeF size,
                                             double scale);
    // round(size x scale) when both sides lie in 1...maxPixels.
    static std::optional<QSize> pixelSize(QSizeF size, double scale);

    // The 4096-entry tables: entry i is cos (sin) of 2 pi i / 4096, computed in double.
    static const std::array<float, 4096>& cosines();
    static const std::array<float, 4096>& sines();

    // --- What the owner and the tests read.
    std::optional<Visualizer> mode() const { return mode_; }
    const std::shared_ptr<VisualizerScene>& scene() const { return scene_; }
    const std::shared_ptr<VisualizerScene>& outgoing() const { return outgoing_; }
    double fade() const { return fade_; }
    std::uint64_t seed() const { return seed_; }
    double activity() const { return activity_; }
    double pulse() const { return pulse_; }
    double spin() const { return spin_; }
    double look() const { return look_; }
    double busiest() const { return busiest_; }
    double tracking() const { return tracking_; }
    std::uint64_t frames() const { return frames_; }

private:
    struct Polar {
        int width = 0;
        int height = 0;
        std::vector<float> radius;
        std::vector<float> angle;
    };

    // Canvases kept for frames; a frame holds its canvas until its last copy is gone.
    static constexpr std::size_t keptCanvases = 3;
    struct Canvas {
        std::shared_ptr<BitmapContext> bitmap;
        // Shares the bitmap's pixels and holds the bitmap: every frame drawn here is a copy of it,
        // so the canvas is free while this is the only one.
        QImage frame;
        // The frame's, kept here: asking the image is a call into Qt.
        QSize size;
        double ratio = 1;
    };

    template <class Draw>
    static void scenePass(BitmapContext& target, QSizeF size, const Draw& draw);
    static bool ensureBitmap(std::unique_ptr<BitmapContext>& bitmap, QSize pixels);
    Canvas* freeCanvas(QSize pixels);
    static QImage framing(const std::shared_ptr<BitmapContext>& bitmap);
    void vhsPass(BitmapContext& canvas, double pixelScale);
    void vhsDisplay(DrawContext& context, double pixelScale) const;
    void fold(const BitmapContext& source, BitmapContext& canvas);
    void updatePolar(int width, int height);
    void findBusiest(const BitmapContext& source);

    SceneFactory factory_;
    std::optional<Visualizer> mode_;
    std::shared_ptr<VisualizerScene> scene_;
    std::shared_ptr<VisualizerScene> outgoing_;
    double fade_ = 1;
    std::uint64_t seed_;
    std::vector<Canvas> canvases_; // the frames' canvases, oldest first
    QRect lastDrawn_;
    std::unique_ptr<BitmapContext> source_;
    double activity_ = 0;
    double pulse_ = 0;
    double spin_ = 0;
    double look_;
    double busiest_;
    double tracking_ = 0;
    std::uint64_t frames_ = 0;
    std::vector<std::uint8_t> row_;
    Polar polar_;
};

} // namespace modernui
