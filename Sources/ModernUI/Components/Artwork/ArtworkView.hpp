// The picture area of the now-playing card and of the mini player: an abstract still picture made
// from an ArtworkPalette (a diagonal gradient, three soft blobs that drift while music plays and
// swell with the bass, film grain, a shade, a gloss, a thin rim and a coloured glow spilling out
// underneath), with the live visualiser scene drawn over it. In `rotate` the scene changes by
// itself. When the music stops the view settles on a calm still frame of the scene.
//
// The owner sets the palette key and the visualiser settings whenever the player state changes
// (in the order paletteKey, rotationInterval, effect, caption, mode, animating) and calls tick()
// from its display link on every shown view, once per frame; the view has no display link of its
// own. Time comes from MediaClock::shared(). Before its window is first shown, or under a hidden
// view, the view draws its still once, when shown (or painted, or set animating).
//
// Geometry: the widget is the picture's frame plus overhang() (room for the glow); owners place
// it with setGeometry(frame.marginsAdded(view.overhang())). The picture's bounds are
// contentRect(). Layers lie in the root layer's space, origin at the picture's top left.
//
// Clicks: a left release inside the picture calls onClick; with no onClick a press drags the
// window, as DragSurface does, and so does a press in the overhang round the picture. Accessible as
// a button ("Shows the next visualizer scene") whose press calls onClick. Never takes focus.
//
// Note: isAnimating() is the owner's "music plays" flag; LayerHost::isAnimating() still answers
// whether the animation driver repaints the view.
//
// Thread: main thread only.
#pragma once

#include "ModernUI/Theme/ArtworkPalette.hpp"
#include "ModernUI/Components/Controls/AccessibleControl.hpp"
#include "ModernUI/Components/Layers/LayerHost.hpp"
#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Components/Layers/WindowRatio.hpp"
#include "ModernUI/Model/ModernPlayerState.hpp"
#include "ModernUI/Model/ModernVisualizerFrame.hpp"
#include "ModernUI/Visualizer/AudioFeatures.hpp"
#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "ModernUI/Visualizer/VisualizerRotation.hpp"

#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QWindow>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace modernui {

class DragSurface;
class StillGradientLayer;
class StillShapeLayer;

class ArtworkView final : public LayerHost, public AccessibleElement {
    Q_OBJECT
public:
    using Visualizer = ModernPlayerState::Visualizer;
    using Effect = ModernPlayerState::VisualizerEffect;

    static constexpr double defaultCornerRadius = 16;

    explicit ArtworkView(QWidget* parent = nullptr);
    // With another scene factory than makeScene (benchmarks and tests use stand-in scenes).
    explicit ArtworkView(SceneRenderer::SceneFactory factory, QWidget* parent = nullptr);
    ~ArtworkView() override;

    // --- What the owner sets; every assignment has its effect.
    const ArtworkPalette::Key& paletteKey() const { return paletteKey_; }
    void setPaletteKey(const ArtworkPalette::Key& key);
    // The user's choice: a scene, `rotate` or `off`. The same value again does nothing.
    Visualizer mode() const { return mode_; }
    void setMode(Visualizer mode);
    // Seconds between timed changes in `rotate`; copied into the rotation on every assignment.
    double rotationInterval() const { return rotation_.interval; }
    void setRotationInterval(double seconds);
    Effect effect() const { return effect_; }
    void setEffect(Effect effect);
    // Song or station text for the scenes; copied on every assignment.
    const std::string& caption() const { return features_.caption; }
    void setCaption(const std::string& caption);
    // Music plays and the picture moves. Turning it off glides the blobs home and settles.
    bool isAnimating() const { return isAnimating_; }
    void setAnimating(bool animating);
    // Points; the now-playing card uses 14, the mini player 20. Applied at once.
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    // A click or an accessibility press.
    std::function<void()> onClick;

    // --- Operations.
    // The display link's entry: with a frame one step of the time since the last tick (1/60 for
    // the first, else held to 1/240...0.1 s); without one, settle.
    void tick(const std::optional<ModernVisualizerFrame>& frame);
    // One animation step of dt seconds.
    void step(const std::optional<ModernVisualizerFrame>& frame, double dt);
    // The rate the display link should run at: 30 with `mode` off, else the larger of the current
    // scene's rate (30 without one) and the outgoing scene's.
    int framesPerSecond() const;
    // In `rotate` only: the next scene of the cycle.
    void skipScene();
    // In `rotate` only: takes the scene `other` shows, as a cut.
    void adoptScene(const ArtworkView& other);
    // Restarts the drift under the current Reduce Motion setting; for the owner to call from
    // MotionPreference::onChange.
    void refreshMotion();

    // The backing scale the scene is rendered at: the window's device pixel ratio, else the
    // primary screen's, else 2; or the override, for pictures drawn off screen at a set scale.
    double backingScale() const;
    void setBackingScaleOverride(std::optional<double> scale);

    // --- What owners and tests read.
    const ArtworkPalette& palette() const { return palette_; }
    const SceneRenderer& renderer() const { return *renderer_; }
    const AudioFeatures& features() const { return features_; }
    const VisualizerRotation& rotation() const { return rotation_; }
    std::optional<double> lastTick() const { return lastTick_; }
    double cycle() const { return cycle_; }
    double appliedCycle() const { return appliedCycle_; }
    float bassLevel() const { return bassLevel_; }
    bool needsStill() const { return needsStill_; }
    std::optional<Visualizer> settledScene() const { return settledScene_; }
    int framesDrawn() const { return framesDrawn_; }

    const StillShapeLayer& glowLayer() const { return *glowLayer_; }
    const StillLayer& clip() const { return *clip_; }
    const StillGradientLayer& base() const { return *base_; }
    const StillGradientLayer& blob(std::size_t i) const { return *blobs_.at(i); }
    const StillLayer& blobHolder() const { return *blobHolder_; }
    const StillLayer& grain() const { return *grain_; }
    const StillGradientLayer& shade() const { return *shade_; }
    const StillLayer& sceneLayer() const { return *sceneLayer_; }
    const StillGradientLayer& gloss() const { return *gloss_; }
    const StillLayer& rim() const { return *rim_; }

protected:
    // The picture alone while the glow and rim under and round it stay as last repainted.
    QRect repaintArea() const override;
    // Not while the display link ticks: each tick repaints the picture, blob drift included.
    bool repaintsOnAnimationFrame() const override;
    // Paints from a kept picture of the layers until they change or animate on their own: the
    // neighbours' repaints (a breathing glow over the picture) then cost a blit, not a frame.
    void paintEvent(QPaintEvent* event) override;
    // A tick's frame of the picture alone, written straight into the window's backing store.
    bool mayWriteDirect(const QRect& area) const override;
    bool paintDirect(QPainter& painter, const QRect& area) override;
    bool writeDirect(QImage& store, const StoreUnderlay::Placement& placement, const QRect& area) override;
    // Composes the tick's picture and names where it differs from the one the store holds.
    QRect directArea(const QRect& area, double scale, QPoint origin) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void buildLayers();
    void layoutLayers();
    void backingPropertiesChanged();
    void watchScreen();
    void applyPalette();
    void modeChanged();
    void genreChanged(const std::optional<std::string>& genreKey);
    void drawStillIfNeeded();
    void drawWaitingStill();
    // A picture was drawn, or is owed to a view nobody sees yet.
    bool hasStill() const { return framesDrawn_ > 0 || stillWaits_; }
    void settle();
    void drawScene();
    void silentFrames(int count);
    void showSmoothly(Visualizer visualizer);
    void updateLabel();
    void startVerav();
    void stopVerav();
    void stepLayers(const std::optional<ModernVisualizerFrame>& frame, double dt);
    void swellBlobs();
    void breatheGlow();
    QSizeF pictureSize() const;
    bool dragsWindow() const;

    ArtworkPalette::Key paletteKey_;
    ArtworkPalette palette_;
    Visualizer mode_ = Visualizer::spectrum;
    Effect effect_ = Effect::none;
    bool isAnimating_ = false;
    double cornerRadius_ = defaultCornerRadius;

    std::shared_ptr<StillShapeLayer> glowLayer_;
    std::shared_ptr<StillLayer> clip_;
    std::shared_ptr<StillGradientLayer> base_;
    std::array<std::shared_ptr<StillGradientLayer>, 3> blobs_;
    std::shared_ptr<StillLayer> blobHolder_;
    std::shared_ptr<StillLayer> grain_;
    std::shared_ptr<StillGradientLayer> shade_;
    std::shared_ptr<StillLayer> sceneLayer_;
    std::shared_ptr<StillGradientLayer> gloss_;
    std::shared_ptr<StillLayer> rim_;
    // What of the layers outside the picture the last whole repaint showed.
    struct OuterState {
        double glowOpacity = 0;
        QColor glowColor;
        double glowRadius = 0;
        QSizeF glowOffset;
        QRectF glowFrame;
        QColor rimColor;
        QRectF rimFrame;
        double cornerRadius = 0;
        bool operator==(const OuterState&) const = default;
        bool sameGlow(const OuterState& other) const
        {
            return glowOpacity == other.glowOpacity && glowColor == other.glowColor && glowRadius == other.glowRadius
                   && glowOffset == other.glowOffset && glowFrame == other.glowFrame
                   && cornerRadius == other.cornerRadius;
        }
        bool sameRim(const OuterState& other) const
        {
            return rimColor == other.rimColor && rimFrame == other.rimFrame && cornerRadius == other.cornerRadius;
        }
    };
    OuterState outerState() const;
    void paintLayers(double scale);
    // Draws what of the kept picture lies in `region`, remade first where it is stale; false where
    // the painter's device is not upright.
    bool paintPicture(QPainter& painter, const QRegion& region);
    // Whether the kept picture holds the layers as they are now, at `scale`.
    bool pictureIsFresh(double scale) const;
    void composePicture(double scale);
    // The window's store now has the kept picture in `region` (the view's coordinates).
    void noteShown(const QRegion& region);
    // What noteShown(region) does: nothing, copy the rows changed_ names, copy the whole picture,
    // or forget shown_.
    enum class ShownUpdate { none, changed, whole, lost };
    ShownUpdate shownUpdate(const QRegion& region) const;
    // The same for a paint of one rectangle, the view's origin in its window at `origin`.
    ShownUpdate shownUpdate(const QRect& area, QPoint origin) const;
    template <typename Covers>
    ShownUpdate shownUpdate(bool paintsPicture, const Covers& covers, QPoint origin) const;
    mutable std::optional<OuterState> repaintedOuter_;
    QImage picture_; // the layers as last painted, at pictureScale_
    double pictureScale_ = 0;
    std::uint64_t pictureGeneration_ = 0;
    // The glow under the picture and the rim over it, kept while they hold still: a tick repaints
    // only the clipped picture between them.
    QImage under_;
    QImage over_;
    std::optional<OuterState> keptOuter_;
    // The root's, glow's and rim's change and placement counts and the corner radius when
    // keptOuter_ was last found so.
    struct OuterKey {
        std::uint64_t root = 0;
        std::uint64_t rootPlaced = 0;
        std::uint64_t glow = 0;
        std::uint64_t glowPlaced = 0;
        std::uint64_t rim = 0;
        std::uint64_t rimPlaced = 0;
        double cornerRadius = 0;
        bool operator==(const OuterKey&) const = default;
    };
    std::optional<OuterKey> keptOuterKey_;
    QRect underOutside_; // where the last tick laid the clipped picture; the kept glow lies round it
    LayerPainter::KeptSublayers keptGrainAndShade_;
    LayerPainter::KeptGroup keptGroup_; // paints into picture_: reset before it goes
    std::uint64_t composed_ = 0;        // counts the pictures composed
    // The picture as the window's store holds it in contentRect(), while that is known: a tick then
    // writes only where its picture differs. While the ticks take the whole picture without
    // comparing it holds an earlier tick's (nothing reads it then); the last of them copies.
    QImage shown_;
    bool shownValid_ = false;
    QPoint shownAt_; // the view's origin in its window then
    std::uint64_t shownComposed_ = 0;
    // Where the picture `changedComposed_` differs from shown_ (the view's coordinates).
    QRect changed_;
    std::uint64_t changedComposed_ = 0;
    int wholeSkips_ = 0; // ticks left that take the whole picture without comparing
    int wholeRun_ = 0;   // the skips the last compare gave, while compares keep finding it all changed

    std::unique_ptr<SceneRenderer> renderer_;
    AudioFeatures features_;
    VisualizerRotation rotation_;
    std::optional<double> lastTick_;
    double cycle_ = 0;
    double appliedCycle_ = 0;
    float bassLevel_ = 0;
    bool needsStill_ = true;
    bool stillWaits_ = false; // a still is owed, drawn when the view can be seen
    std::optional<Visualizer> settledScene_;
    int framesDrawn_ = 0;

    VisualizerInput stepInput_; // the tick's input, kept apart from the silent frames' results

    std::optional<double> backingScaleOverride_;
    QPointer<QWindow> watchedWindow_;
    mutable WindowRatio windowRatio_{*this}; // the watched window's ratio, asked each frame
    QMetaObject::Connection screenWatch_;
    DragSurface* dragSurface_ = nullptr; // hidden; takes the window drags while there is no onClick
    bool dragging_ = false;
};

} // namespace modernui
