// The scene test harness: fixed analyser scripts, the two looks, a runner that ticks a scene and
// keeps chosen frames, sheets for the eye, and image comparisons. Every scene test uses it.
//
// A scene test usually reads:
//
//   namespace SH = testsupport::SceneHarness;
//   TEST(DrummingCatScene, Sheets) { EXPECT_EQ(SH::writeSheets(Visualizer::drummingCat).size(), 2u); }
//   TEST(DrummingCatScene, Deterministic)
//   {
//       const auto a = SH::run(Visualizer::drummingCat, 7, SH::Script::steady120, SH::Look::dark);
//       const auto b = SH::run(Visualizer::drummingCat, 7, SH::Script::steady120, SH::Look::dark);
//       EXPECT_EQ(SH::difference(a.shots[0].image, b.shots[0].image), 0);
//   }
//   TEST(DrummingCatScene, DrawsOnTheBeat)
//   {
//       modernui::DrummingCatScene scene(1);
//       SH::Options options; // (designated initialisers trip GCC 12's missing-field warning)
//       options.shots = {30, 45};
//       const auto run = SH::run(scene, SH::Script::steady120, SH::Look::light, options);
//       EXPECT_GT(SH::coverage(run.shot(30)), 0.05);
//   }
//
// Sheets go to <build>/Tests/ModernUI/scene-shots/<raw value>-dark.png and -light.png: one row
// per script (silence, steady-120, breakdown-drop), one cell per default shot, each the look's
// still artwork with the frame over it.
//
// Thread: the main thread, as the scenes (a QGuiApplication must exist for images).
#pragma once

#include "ModernUI/Theme/ArtworkPalette.hpp"
#include "ModernUI/Model/ModernPlayerState.hpp"
#include "ModernUI/Model/ModernVisualizerFrame.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/VisualizerInput.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <QImage>
#include <QSizeF>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport::SceneHarness {

using Visualizer = modernui::ModernPlayerState::Visualizer;

// Every script is ticked at 60 ticks a second.
inline constexpr double tick = 1.0 / 60;

// silence: no frame at all for 240 ticks. steady-120: a kick every 30 ticks (120 beats a minute)
// over slowly breathing mids and a hi-hat between the kicks, 480 ticks. breakdown-drop: steady-120,
// then a quiet breakdown on ticks 480-719, the drop on tick 720 and steady again to tick 959.
enum class Script {
    silence,
    steady120,
    breakdownDrop,
};
inline constexpr std::array<Script, 3> scripts{Script::silence, Script::steady120, Script::breakdownDrop};
inline constexpr int dropTick = 720;

// "silence", "steady-120", "breakdown-drop".
std::string_view toString(Script script);
// 240, 480, 960 ticks.
int length(Script script);

enum class Look {
    dark,
    light,
};
inline constexpr std::array<Look, 2> looks{Look::dark, Look::light};

// "dark", "light".
std::string_view toString(Look look);
// Dark: the genre-less teal palette (ArtworkPalette::make(none, teal, dark)); light: the light
// teal window palette.
modernui::ArtworkPalette palette(Look look);
// SceneStyle(palette(look)); the dark one equals SceneStyle::standard().
modernui::SceneStyle style(Look look);

// One entry per tick, fixed; silence's are all absent.
std::vector<std::optional<modernui::ModernVisualizerFrame>> frames(Script script);
// The frames through a fresh AudioFeatures with dt `tick`, one input per tick.
std::vector<modernui::VisualizerInput> inputs(Script script, const std::string& caption = "");

// silence {239}, steady-120 {120, 135, 479}, breakdown-drop {470, 700, 720, 959}.
std::vector<int> defaultShots(Script script);

struct Options {
    QSizeF size{92, 92};    // points
    double scale = 2;       // pixels per point
    std::vector<int> shots; // ticks whose frame is kept; empty means defaultShots
    std::string caption;    // the caption AudioFeatures copies into every input
};

struct Shot {
    int tick = 0;
    QImage image; // null when the frame could not be rendered
};

struct Run {
    std::vector<Shot> shots;                       // in tick order
    std::vector<double> glow;                      // the scene's glow after each tick's update
    std::vector<modernui::VisualizerInput> inputs; // what each tick fed

    // The kept frame of a tick; a null image when that tick was not kept.
    QImage shot(int tick) const;
};

// Each tick: update(input, tick), the glow, then for kept ticks SceneRenderer::renderScene with
// the look's style.
Run run(modernui::VisualizerScene& scene, Script script, Look look, const Options& options = {});
// The same with makeScene(visualizer, seed); an empty run for `rotate` and `off`.
Run run(Visualizer visualizer, std::uint64_t seed, Script script, Look look, const Options& options = {});

// Makes a scene from a seed, for scenes that are not (yet) in makeScene.
using SceneMaker = std::function<std::shared_ptr<modernui::VisualizerScene>(std::uint64_t seed)>;

// The folder the sheets go to, created on demand.
std::filesystem::path shotsFolder();
// Runs the three scripts in both looks (a fresh scene for each run) and writes the two sheets;
// returns the paths written, dark first. A failed write is reported as a test failure.
std::vector<std::filesystem::path> writeSheets(Visualizer visualizer, std::uint64_t seed = 1);
std::vector<std::filesystem::path> writeSheets(std::string_view name, const SceneMaker& maker, std::uint64_t seed = 1);

// The largest difference of any channel of any pixel; 255 for images of unequal sizes (or one
// null). Both are compared as premultiplied RGBA.
int difference(const QImage& a, const QImage& b);
// The fraction of pixels whose alpha is at least minimumAlpha; 0 for a null image.
double coverage(const QImage& image, int minimumAlpha = 8);

// A scene for tests and benchmarks while the real scenes are stand-ins: 19 bars following the
// spectrum in the ink, a flash on every beat in the glow colour, and a few seeded dots in the
// sparks that drift with the music. Deterministic for its seed.
class TestScene final : public modernui::VisualizerScene {
public:
    struct State {
        std::vector<float> levels = std::vector<float>(19, 0.0f);
        double flash = 0;
        std::vector<double> dotX; // 0...1 of the width
        std::vector<double> dotY; // 0...1 of the height
        std::vector<double> dotSize;
        std::int64_t ticks = 0;
    };

    explicit TestScene(std::uint64_t seed);

    void update(const modernui::VisualizerInput& input, double dt) override;
    void draw(modernui::DrawContext& context, QSizeF size, const modernui::SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

private:
    State state_;
};

} // namespace testsupport::SceneHarness
