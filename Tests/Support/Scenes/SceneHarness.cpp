/*
 * Turns fixed scripts of spectrum frames into inputs, ticks a scene through them and renders the
 * chosen ticks to images. The path is frames(), then inputs(), then run(); the sheet writers call
 * run() for each script and look and lay the kept images out as a grid in one PNG per look.
 * difference() and coverage() reduce such images to numbers a test can check. The frames depend on
 * the tick index alone, so a repeated run feeds a scene the same input. TestScene is a small scene
 * whose state changes only in update(), which draw() and glow() then read.
 */
#include "Support/Scenes/SceneHarness.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Drawing/Png.hpp"
#include "ModernUI/Drawing/ScenePath.hpp"
#include "ModernUI/Visualizer/AudioFeatures.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "ModernUI/Visualizer/SceneSheet.hpp"

#include <QRectF>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <system_error>

using namespace modernui;

namespace testsupport::SceneHarness {

namespace {

constexpr double harnessTwoPi = 2 * std::numbers::pi;
constexpr int harnessGap = 6;

// The frame is computed from the tick index with no stored state, so a tick can be asked for on
// its own or out of order.
ModernVisualizerFrame harnessSteadyFrame(int i)
{
    // Position within the beat: 30 ticks at 60 a second are half a second, hence 120 beats a
    // minute.
    const int j = i % 30;
    std::vector<float> bars(ModernVisualizerFrame::barCount);
    // The kick holds 0.85 for two ticks, then loses a fifth each tick: j = 2 gives 0.68 and j = 5
    // about 0.35. From j = 6 the product falls below 0.3 and the floor takes over until the next
    // beat.
    const double kick = j < 2 ? 0.85 : std::max(0.3, 0.85 * std::pow(0.8, j - 1));
    // One slow cycle lasts 120 ticks and moves between 0.3 and 0.5.
    const double mids = 0.4 + 0.1 * std::sin(harnessTwoPi * 0.5 * i / 60);
    const double hats = j == 15 || j == 16 ? 0.4 : 0.25;
    // Bars 0-3 carry the kick, 4-11 the mids and the rest the hats.
    for (std::size_t b = 0; b < bars.size(); ++b)
        bars[b] = static_cast<float>(b < 4 ? kick : b < 12 ? mids : hats);
    std::vector<float> scope(ModernVisualizerFrame::scopeCount);
    // A sine with one cycle every 19 samples; its phase repeats every 30 ticks, in step with the
    // kick.
    for (std::size_t k = 0; k < scope.size(); ++k)
        scope[k] =
            static_cast<float>(0.6 * std::sin(harnessTwoPi * (4.0 * static_cast<double>(k) / 76 + 2.0 * i / 60)));
    return ModernVisualizerFrame(bars, std::nullopt, scope);
}

ModernVisualizerFrame harnessBreakdownFrame(int i)
{
    std::vector<float> bars(ModernVisualizerFrame::barCount);
    const double mids = 0.35 + 0.05 * std::sin(harnessTwoPi * 0.25 * i / 60);
    for (std::size_t b = 0; b < bars.size(); ++b)
        bars[b] = static_cast<float>(b < 4 ? 0.04 : b < 12 ? mids : 0.2);
    // Halving the steady scope keeps its phase, so the wave changes only in height (peak 0.6 to
    // 0.3) where the script switches frames.
    std::vector<float> scope = harnessSteadyFrame(i).scope;
    for (float& sample : scope)
        sample *= 0.5f;
    return ModernVisualizerFrame(bars, std::nullopt, scope);
}

// Calls make once per row of every sheet, so no scene state carries over from one script or look
// to the next. A missing bitmap or scene ends the work and returns the paths written so far.
std::vector<std::filesystem::path> harnessWriteSheets(std::string_view name,
                                                      const std::function<std::shared_ptr<VisualizerScene>()>& make)
{
    const Options options;
    const auto cellPixels = SceneRenderer::pixelSize(options.size, options.scale);
    if (!cellPixels) {
        ADD_FAILURE() << "no cell size";
        return {};
    }
    const int cell = cellPixels->width();
    const int pitch = cell + harnessGap;
    // The script with the most default shots sets the width: four, from breakdown-drop. Shorter
    // rows leave their last cells as plain background.
    std::size_t columns = 1;
    for (Script script : scripts)
        columns = std::max(columns, defaultShots(script).size());

    std::vector<std::filesystem::path> written;
    for (Look look : looks) {
        // The extra gap closes the right and bottom edges. With a 184-pixel cell the pitch is 190,
        // so four columns and three rows make 766 by 576 pixels.
        auto sheet = BitmapContext::make(static_cast<int>(columns) * pitch + harnessGap,
                                         static_cast<int>(scripts.size()) * pitch + harnessGap);
        if (!sheet) {
            ADD_FAILURE() << "no sheet bitmap";
            return written;
        }
        DrawContext& context = sheet->context();
        context.setFillColor(sceneColor(0.16, 0.16, 0.16));
        context.fill(QRectF(0, 0, sheet->width(), sheet->height()));
        const auto art = SceneSheet::artwork(palette(look), options.size, options.scale);
        for (std::size_t row = 0; row < scripts.size(); ++row) {
            auto scene = make();
            if (!scene) {
                ADD_FAILURE() << "no scene for " << name;
                return written;
            }
            const Run shots = run(*scene, scripts[row], look, options);
            for (std::size_t column = 0; column < shots.shots.size(); ++column) {
                const QRectF rect(harnessGap + static_cast<double>(column) * pitch,
                                  harnessGap + static_cast<double>(row) * pitch, cell, cell);
                // The clip lasts until the matching restore; without the pair, each cell would
                // also be cut by the outlines of the cells before it.
                context.saveGState();
                ScenePath rounded;
                rounded.addRoundedRect(rect, 0.15 * cell, 0.15 * cell);
                context.addPath(rounded);
                context.clip();
                if (art)
                    context.draw(*art, rect);
                if (!shots.shots[column].image.isNull())
                    context.draw(shots.shots[column].image, rect);
                context.restoreGState();
            }
        }
        const auto path = shotsFolder() / (std::string(name) + "-" + std::string(toString(look)) + ".png");
        // A failed write does not stop the loop, so the other look still gets its sheet; only the
        // failed path is absent from the result.
        if (const auto saved = Png::write(sheet->makeImage(), path); !saved) {
            ADD_FAILURE() << "cannot write " << path << ": " << saved.error().message();
            continue;
        }
        written.push_back(path);
    }
    return written;
}

} // namespace

std::string_view toString(Script script)
{
    switch (script) {
    case Script::silence:
        return "silence";
    case Script::steady120:
        return "steady-120";
    case Script::breakdownDrop:
        return "breakdown-drop";
    }
    // Reached only by a value outside the enumerators.
    return "silence";
}

int length(Script script)
{
    switch (script) {
    case Script::silence:
        return 240;
    case Script::steady120:
        return 480;
    case Script::breakdownDrop:
        return 960;
    }
    return 0;
}

std::string_view toString(Look look)
{
    return look == Look::dark ? "dark" : "light";
}

ArtworkPalette palette(Look look)
{
    if (look == Look::dark)
        return ArtworkPalette::make(std::nullopt, ModernTint::teal, true);
    return ArtworkPalette::window(ModernTint::teal, false);
}

SceneStyle style(Look look)
{
    return SceneStyle(palette(look));
}

std::vector<std::optional<ModernVisualizerFrame>> frames(Script script)
{
    const int count = length(script);
    // Entries start out absent, which is already the whole silence script.
    std::vector<std::optional<ModernVisualizerFrame>> result(static_cast<std::size_t>(count));
    if (script == Script::silence)
        return result;
    for (int i = 0; i < count; ++i) {
        // Ticks 480 and 720 are both multiples of 30, so the breakdown replaces a kick at its
        // start and the drop lands exactly on one.
        const bool quiet = script == Script::breakdownDrop && i >= 480 && i < dropTick;
        result[static_cast<std::size_t>(i)] = quiet ? harnessBreakdownFrame(i) : harnessSteadyFrame(i);
    }
    return result;
}

// One AudioFeatures object takes the frames in tick order, and the caption is set before the first
// call so that it is there for every input.
std::vector<VisualizerInput> inputs(Script script, const std::string& caption)
{
    AudioFeatures features;
    features.caption = caption;
    std::vector<VisualizerInput> result;
    for (const auto& frame : frames(script))
        result.push_back(features.next(frame, tick));
    return result;
}

// Each tick must be below length(script), or run() never reaches it. In steady120, 120 is on a
// kick, 135 on the hat between kicks and 479 is the last tick. In breakdownDrop they fall before
// the breakdown, inside it, on the drop and at the end.
std::vector<int> defaultShots(Script script)
{
    switch (script) {
    case Script::silence:
        return {239};
    case Script::steady120:
        return {120, 135, 479};
    case Script::breakdownDrop:
        return {470, 700, 720, 959};
    }
    return {};
}

QImage Run::shot(int tick) const
{
    for (const Shot& kept : shots) {
        if (kept.tick == tick)
            return kept.image;
    }
    return {};
}

// Ticks may be listed in any order: {45, 30, 30} keeps 30 and then 45, once each. Ticks outside
// the script are ignored without notice. The scene is used as it comes, so a second run on the
// same object continues from its earlier state.
Run run(VisualizerScene& scene, Script script, Look look, const Options& options)
{
    const SceneStyle sceneStyle = style(look);
    std::vector<int> keep = options.shots.empty() ? defaultShots(script) : options.shots;
    // binary_search below needs sorted ticks.
    std::sort(keep.begin(), keep.end());
    Run result;
    result.inputs = inputs(script, options.caption);
    result.glow.reserve(result.inputs.size());
    for (std::size_t i = 0; i < result.inputs.size(); ++i) {
        // The update comes first, so the glow and image of tick 0 already include the first input.
        scene.update(result.inputs[i], tick);
        result.glow.push_back(scene.glow());
        const int now = static_cast<int>(i);
        if (!std::binary_search(keep.begin(), keep.end(), now))
            continue;
        auto image = SceneRenderer::renderScene(scene, sceneStyle, options.size, options.scale);
        // A failed render still adds an entry with a null image, so positions in shots keep
        // matching the kept ticks.
        result.shots.push_back(Shot{now, image ? *image : QImage()});
    }
    return result;
}

Run run(Visualizer visualizer, std::uint64_t seed, Script script, Look look, const Options& options)
{
    const auto scene = makeScene(visualizer, seed);
    if (!scene)
        return {};
    return run(*scene, script, look, options);
}

std::filesystem::path shotsFolder()
{
    const auto folder = std::filesystem::path(VARDLE_BINARY_DIR) / "Tests" / "ModernUI" / "scene-shots";
    // An error here is not reported; if the folder is missing, writing the sheet is what fails.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return folder;
}

// The same seed goes into every makeScene call, so all rows of both sheets start from the same
// scene.
std::vector<std::filesystem::path> writeSheets(Visualizer visualizer, std::uint64_t seed)
{
    return harnessWriteSheets(modernui::toString(visualizer), [&] { return makeScene(visualizer, seed); });
}

std::vector<std::filesystem::path> writeSheets(std::string_view name, const SceneMaker& maker, std::uint64_t seed)
{
    return harnessWriteSheets(name, [&] { return maker(seed); });
}

// 255 is the largest difference two bytes can have, so images that cannot be compared count as
// wholly different.
int difference(const QImage& a, const QImage& b)
{
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return 255;
    // One shared format gives four bytes per pixel on both sides. Premultiplying also makes fully
    // transparent pixels equal whatever colour they held.
    const QImage left = a.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QImage right = b.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    int largest = 0;
    for (int y = 0; y < left.height(); ++y) {
        const uchar* p = left.constScanLine(y);
        const uchar* q = right.constScanLine(y);
        for (int x = 0; x < left.width() * 4; ++x)
            largest = std::max(largest, std::abs(p[x] - q[x]));
    }
    return largest;
}

double coverage(const QImage& image, int minimumAlpha)
{
    if (image.isNull())
        return 0;
    const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    std::int64_t covered = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        const uchar* line = pixels.constScanLine(y);
        // Alpha is the fourth byte of each RGBA pixel.
        for (int x = 0; x < pixels.width(); ++x)
            covered += line[x * 4 + 3] >= minimumAlpha ? 1 : 0;
    }
    return static_cast<double>(covered) / (static_cast<double>(pixels.width()) * pixels.height());
}

// Each dot draws x, y and size from the generator in that order; reordering the calls changes the
// picture a seed gives.
TestScene::TestScene(std::uint64_t seed)
{
    SceneRandom random(seed);
    for (int i = 0; i < 12; ++i) {
        state_.dotX.push_back(random.range(0.08, 0.92));
        state_.dotY.push_back(random.range(0.08, 0.7));
        state_.dotSize.push_back(random.range(1.5, 4.5));
    }
}

void TestScene::update(const VisualizerInput& input, double dt)
{
    // A negative, infinite or NaN dt counts as zero: levels and dots stay put, but a beat still
    // sets the flash and the tick is counted.
    const double step = std::isfinite(dt) && dt > 0 ? dt : 0;
    // At 1/60 s a level covers a fifth of its remaining distance: from 0 towards 0.85 it reaches
    // 0.17, then 0.306. The cap keeps steps above 1/12 s from overshooting.
    const double follow = std::min(step * 12, 1.0);
    for (std::size_t i = 0; i < state_.levels.size(); ++i) {
        // Bars the input lacks read as zero, so their levels sink.
        const float bar = i < input.bars.size() ? input.bars[i] : 0.0f;
        state_.levels[i] += static_cast<float>((bar - state_.levels[i]) * follow);
    }
    // Without a new beat the flash falls by about a tenth per 1/60 s tick, to roughly 0.05 after
    // 30 ticks.
    state_.flash = input.beat ? 1 : state_.flash * std::exp(-6 * step);
    for (std::size_t i = 0; i < state_.dotX.size(); ++i) {
        const double direction = i % 2 == 0 ? 1 : -1;
        const double x = state_.dotX[i] + direction * step * (0.03 + input.level * 0.4);
        // Wraps into the 0 to 1 range at both edges: 1.02 becomes 0.02 and -0.01 becomes 0.99.
        state_.dotX[i] = x - std::floor(x);
    }
    ++state_.ticks;
}

// Paints back to front: flash, bars, dots. It leaves the state alone, so drawing twice between
// updates gives the same picture.
void TestScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    const double w = size.width();
    const double h = size.height();
    if (state_.flash > 0.01) {
        context.setFillColor(style.glow.cgColor(0.45 * state_.flash));
        const double r = 0.32 * std::min(w, h) * (0.8 + 0.2 * state_.flash);
        context.fillEllipse(QRectF(w / 2 - r, h * 0.45 - r, 2 * r, 2 * r));
    }
    // One fill for the bars and one path per spark colour: what a well-behaved scene does.
    const double pitch = w / static_cast<double>(state_.levels.size());
    std::vector<QRectF> bars;
    bars.reserve(state_.levels.size());
    for (std::size_t i = 0; i < state_.levels.size(); ++i) {
        // A full level takes 80 percent of the height; the clamp keeps the bar inside that range.
        const double bar = std::clamp(static_cast<double>(state_.levels[i]), 0.0, 1.0) * h * 0.8;
        bars.emplace_back(static_cast<double>(i) * pitch + pitch * 0.15, h - bar, pitch * 0.7, bar);
    }
    context.setFillColor(style.ink.cgColor(0.9));
    context.fill(bars);
    // At least one pass, so the dots are still drawn when the style has no sparks.
    const std::size_t colours = std::max<std::size_t>(style.sparks.size(), 1);
    for (std::size_t c = 0; c < colours; ++c) {
        context.beginPath();
        // Deals the dots out in turn: with three colours, the first gets dots 0, 3, 6 and 9.
        for (std::size_t i = c; i < state_.dotX.size(); i += colours) {
            const double r = state_.dotSize[i];
            context.addEllipse(QRectF(state_.dotX[i] * w - r, state_.dotY[i] * h - r, 2 * r, 2 * r));
        }
        context.setFillColor(style.spark(static_cast<int>(c)).cgColor(0.95));
        context.fillPath();
    }
}

double TestScene::glow() const
{
    double level = 0;
    for (float value : state_.levels)
        level += value;
    // The flash weighs 0.8 and the mean level 0.5, which can pass 1: a full flash with a mean of
    // 0.6 gives 1.1, capped to 1.
    return std::min(1.0, 0.8 * state_.flash + 0.5 * level / static_cast<double>(state_.levels.size()));
}

} // namespace testsupport::SceneHarness
