/*
 * Renders two kinds of still sheet without the player window. One decodes optional recorded
 * frames, looks up a palette and lets SceneSheet draw a scene, then packs the image and its
 * timings into a result. The other builds a widget with a grid of artwork views and steps them
 * over a fixed synthetic frame, so they have moved on from their initial state before anyone looks
 * at them.
 */
#include "ModernUI/Window/ModernDebug.hpp"

#include "ModernUI/Theme/ArtworkPalette.hpp"
#include "ModernUI/Components/Artwork/ArtworkView.hpp"
#include "ModernUI/Components/Layers/FlippedView.hpp"
#include "ModernUI/Drawing/Png.hpp"
#include "ModernUI/Visualizer/SceneSheet.hpp"
#include "ModernUI/Visualizer/SceneSheetFrames.hpp"

#include <QRect>
#include <QWidget>

#include <cmath>
#include <string_view>

namespace modernui::ModernDebug {

namespace {

constexpr double artworkSheetMargin = 24;
constexpr int artworkSheetSteps = 15;
constexpr double artworkSheetStepSeconds = 1.0 / 30;
constexpr int artworkSheetBars = 19;
constexpr int artworkSheetScope = 76;
constexpr double artworkSheetCornerRadius = 16;

// A lively, fixed frame: the same picture on every run.
ModernVisualizerFrame artworkSheetFrame()
{
    // The values stay between 0.25 and 0.85: bar 0 gives 0.25, and bar 3 gives |sin 1.65| * 0.6 +
    // 0.25, about 0.85.
    std::vector<float> bars;
    for (int j = 0; j < artworkSheetBars; ++j)
        bars.push_back(static_cast<float>(std::abs(std::sin(0.55 * j)) * 0.6 + 0.25));
    // One sine cycle takes 6 * 2 pi, about 38 samples, so the 76 samples hold about two cycles.
    std::vector<float> scope;
    for (int j = 0; j < artworkSheetScope; ++j)
        scope.push_back(static_cast<float>(std::sin(j / 6.0)));
    // The copy has to be taken before the next line moves `bars` away.
    std::vector<float> peaks = bars;
    return ModernVisualizerFrame(std::move(bars), std::move(peaks), std::move(scope));
}

} // namespace

std::expected<SceneSheetResult, std::string>
sceneSheet(ModernPlayerState::Visualizer visualizer, const std::optional<QByteArray>& framesJSON,
           const std::string& style, ModernTint tint, double start, int snapshots, int every, double scale,
           std::uint64_t seed, ModernPlayerState::VisualizerEffect effect, const std::string& caption)
{
    SceneSheet::Frames frames;
    if (framesJSON) {
        // The length is passed along with the pointer, so the view covers exactly the bytes of the
        // array.
        auto decoded = SceneSheet::frames(std::string_view(framesJSON->constData(), framesJSON->size()));
        if (!decoded)
            return std::unexpected(decoded.error().description());
        frames = std::move(*decoded);
    }
    // Looked up after decoding, so when both the frames and the style are bad the caller gets the
    // decoder's message.
    const auto palette = SceneSheet::palette(style, tint);
    if (!palette)
        return std::unexpected("unknown style " + style);

    SceneSheet::Options options;
    options.start = start;
    options.snapshots = snapshots;
    options.every = every;
    options.columns = 8;
    options.size = 92;
    options.scale = scale;
    options.seed = seed;
    options.effect = effect;
    options.caption = caption;
    const SceneSheet::Result rendered = SceneSheet::render(visualizer, frames, *palette, options);

    SceneSheetResult result;
    result.mean = rendered.mean;
    result.worst = rendered.worst;
    // A missing image or a failed encoding is not an error here: the result still carries the
    // timings and `png` stays empty, so callers must test it.
    if (rendered.image) {
        if (const auto png = Png::encode(*rendered.image))
            result.png = QByteArray(png->data(), static_cast<qsizetype>(png->size()));
    }
    return result;
}

std::unique_ptr<QWidget> artworkSheet(const std::vector<std::optional<std::string>>& genreKeys, ModernTint tint,
                                      double size)
{
    // With a size of 100 a cell is 124, so the sheet is 272 wide, and three keys make it 396 high.
    const double cell = size + artworkSheetMargin;
    auto sheet = std::make_unique<FlippedView>();
    sheet->resize(static_cast<int>(std::lround(2 * cell + artworkSheetMargin)),
                  static_cast<int>(std::lround(static_cast<double>(genreKeys.size()) * cell + artworkSheetMargin)));
    const ModernVisualizerFrame frame = artworkSheetFrame();
    std::vector<ArtworkView*> views;
    for (std::size_t row = 0; row < genreKeys.size(); ++row) {
        for (int column = 0; column < 2; ++column) {
            // The sheet is the parent and deletes the view; `views` only borrows the pointers for
            // the stepping below.
            auto* view = new ArtworkView(sheet.get());
            const QRect picture(static_cast<int>(std::lround(artworkSheetMargin + column * cell)),
                                static_cast<int>(std::lround(artworkSheetMargin + static_cast<double>(row) * cell)),
                                static_cast<int>(std::lround(size)), static_cast<int>(std::lround(size)));
            // The widget is larger than its picture by the overhang, so the picture itself stays
            // on the grid.
            view->setGeometry(picture.marginsAdded(view->overhang()));
            view->setCornerRadius(artworkSheetCornerRadius);
            ArtworkPalette::Key key;
            key.colors = ArtworkColors::genre;
            key.genreKey = genreKeys[row];
            key.tint = tint;
            key.dark = column == 1;
            view->setPaletteKey(key);
            views.push_back(view);
        }
    }
    // Fifteen steps of 1/30 s bring each view half a second forward.
    for (ArtworkView* view : views) {
        for (int step = 0; step < artworkSheetSteps; ++step)
            view->step(frame, artworkSheetStepSeconds);
    }
    return sheet;
}

} // namespace modernui::ModernDebug
