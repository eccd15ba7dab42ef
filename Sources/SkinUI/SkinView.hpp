// One skinned window on screen: the main window, the equalizer or the playlist, normal or shaded.
// The static picture comes from the pure compositor and is composed again only when the state
// without the title scroll changes; a view that is not shown composes when it is shown or its
// picture is read; the title strip, the visualiser and the system-font title are
// layers of their own, drawn over it with nearest scaling; the display link's visualiser frames
// go straight to the window's backing store where they can (SkinViewBlit.cpp). Main thread only.
//
//   SkinView view(SkinWindowRole::main, VardleDark::skin(), 2.0, false);
//   view.onOutput = [](const SkinInteractionOutput& output, SkinView&) { ... };
//   view.setPlayerState(state);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include "SkinKit/Archive/Skin.hpp"
#include "SkinKit/Image/Bitmap.hpp"
#include "SkinKit/Render/Control.hpp"
#include "SkinKit/Render/RenderMetadata.hpp"
#include "SkinKit/Render/VisualizerFrame.hpp"
#include "SkinKit/Render/WindowKind.hpp"
#include "SkinKit/Render/WindowState.hpp"
#include "SkinUI/Geometry.hpp"
#include "SkinUI/MarqueeClock.hpp"
#include "SkinUI/PeakTracker.hpp"
#include "SkinUI/SkinChrome.hpp"
#include "SkinUI/SkinControlEvent.hpp"
#include "SkinUI/SkinInteraction.hpp"
#include "SkinUI/SkinInteractionOutput.hpp"
#include "SkinUI/SkinLocalState.hpp"
#include "SkinUI/SkinPlayerState.hpp"
#include "SkinUI/SkinWindowRole.hpp"
#include "SkinUI/VisualizerSnapshot.hpp"
#include "Core/Windowing/WindowPixelSender.hpp"

namespace skinui {

class SkinAccessibilityElement;

// One picture layer: contents drawn into `frame` (view points) unless hidden.
struct SkinLayer {
    QImage contents;
    QRectF frame;
    bool hidden = false;
};

// The system-font title inside its clip.
struct SkinTextLayer {
    QString text;
    QFont font;
    QColor foreground;
    QRectF frame;
    bool hidden = false;
};

class SkinView final : public QWidget {
public:
    using Clock = std::function<double()>;
    using OutputHandler = std::function<void(const SkinInteractionOutput&, SkinView&)>;
    using FileDropHandler = std::function<bool(const std::vector<std::filesystem::path>&)>;
    using VisualizerProvider = std::function<std::optional<VisualizerSnapshot>()>;
    // Fills the snapshot the view keeps, so that a frame allocates nothing; false when there is
    // none. Asked instead of the provider when set.
    using VisualizerSource = std::function<bool(VisualizerSnapshot&)>;
    // A number (check boxes, sliders) or a text (time displays, title, station count).
    using AccessibilityValue = std::variant<double, std::string>;

    static constexpr double frameInterval = 1.0 / 30.0;

    SkinView(SkinWindowRole role, const skinkit::Skin& skin, double scale, bool shaded, QWidget* parent = nullptr);
    ~SkinView() override;
    SkinView(const SkinView&) = delete;
    SkinView& operator=(const SkinView&) = delete;

    // An absent argument keeps the current value.
    void configure(std::optional<skinkit::WindowKind> kind, std::optional<double> scale,
                   std::optional<skinkit::Skin> skin);

    // Pushed by the host.
    const SkinPlayerState& playerState() const { return playerState_; }
    void setPlayerState(const SkinPlayerState& state);
    const SkinChrome& chrome() const { return chrome_; }
    void setChrome(const SkinChrome& chrome);
    bool focused() const { return focused_; }
    void setFocused(bool focused);
    bool pausesWhenOccluded() const { return pausesWhenOccluded_; }
    void setPausesWhenOccluded(bool pauses);

    // Set by the host, read by the view. `clock` gives seconds on a monotonic scale.
    VisualizerProvider visualizerProvider;
    VisualizerSource visualizerSource;
    OutputHandler onOutput;
    FileDropHandler onFileDrop;
    Clock clock;

    // Drawing.
    void refresh(std::optional<double> now = std::nullopt);
    void updateVisualizer();
    skinkit::WindowState windowState(std::optional<double> now = std::nullopt) const;
    SkinLocalState localState(std::optional<double> now = std::nullopt) const;

    // Timing.
    void tick(std::optional<double> now = std::nullopt);
    std::optional<double> nextTimedRedraw(double after) const;
    float desiredFrameRate() const;
    void stopDisplayLink();
    void updateDisplayLinkDemand();
    void updateStepTimer();

    // Input for the host, automation and accessibility.
    void deliver(const std::vector<SkinInteractionOutput>& outputs);
    bool press(skinkit::Control control);
    bool dragSlider(skinkit::Control control, double fraction);
    bool accessibilityActivate(skinkit::Control control);
    bool accessibilityAdjust(skinkit::Control control, std::int64_t steps);
    std::optional<AccessibilityValue> accessibilityValue(skinkit::Control control) const;
    const std::vector<SkinAccessibilityElement*>& accessibilityElementsForTesting();
    // A skin-pixel rectangle in y-up screen points (the window's position, at its scale).
    Rect screenRect(const skinkit::IntRect& skinRect) const;
    // The same in Qt's global y-down coordinates.
    QRectF globalRect(const skinkit::IntRect& skinRect) const;
    void scrollPlaylist(std::int64_t row);
    std::int64_t firstVisibleRow() const { return playlistFirstRow_; }
    const std::vector<std::int64_t>& selectedRows() const { return playlistSelected_; }

    static bool isSkinFile(const QUrl& url);
    static const std::set<std::string>& skinFileExtensions();
    static std::optional<SkinControlEvent> keyEvent(const QString& text);
    static std::optional<skinkit::IntRect> changedRect(const skinkit::Bitmap& oldBitmap,
                                                       const skinkit::Bitmap& newBitmap);
    // "#RRGGBB" (the "#" optional); unreadable texts give white.
    static QColor qColor(const std::string& hex);

    // Observation. The picture's readers compose a change that is still pending, so they are not
    // const.
    SkinWindowRole role() const { return role_; }
    skinkit::WindowKind kind() const { return kind_; }
    double scale() const { return scale_; }
    const skinkit::Skin& skin() const { return skin_; }
    const SkinLayer& baseLayer() { return settle().baseLayer_; }
    const SkinLayer& patchLayer() { return settle().patchLayer_; }
    const SkinLayer& visualizerLayer()
    {
        syncVisualizerContents();
        return visualizerLayer_;
    }
    const SkinLayer& marqueeLayer() { return settle().marqueeLayer_; }
    const SkinLayer& overlayClip() { return settle().overlayClip_; }
    const SkinTextLayer& overlayText() { return settle().overlayText_; }
    const SkinInteraction& interaction() const { return interaction_; }
    const MarqueeClock& marqueeClock() const { return marqueeClock_; }
    const std::optional<skinkit::Bitmap>& baseBitmap() { return settle().baseBitmap_; }
    const std::optional<skinkit::IntRect>& patchRect() { return settle().patchRect_; }
    const std::optional<skinkit::WindowState>& baseState() { return settle().baseState_; }
    const std::optional<skinkit::RenderMetadata::Marquee>& marqueeMetadata() { return settle().marqueeMetadata_; }
    const std::optional<skinkit::Bitmap>& marqueeBitmap() { return settle().marqueeBitmap_; }
    const std::optional<skinkit::Bitmap>& visualizerBitmap() const { return visualizerBitmap_; }
    std::int64_t baseGeneration() { return settle().baseGeneration_; }
    // A change arrived while the view was not shown and its picture was not read since.
    bool isComposePending() const { return composePending_; }
    std::int64_t skinGeneration() const { return skinGeneration_; }
    bool marqueeMoves() { return settle().marqueeMoves_; }
    bool needsShadowInvalidation() { return settle().needsShadowInvalidation_; }
    bool isVisualizerShown() const { return !visualizerLayer_.hidden; }
    bool isTitleOverlayShown() { return !settle().overlayClip_.hidden; }
    bool isDisplayLinkRunning() const { return hasDisplayLink_ && displayLink_.isActive(); }
    bool hasStepTimer() const { return stepTimer_.isActive(); }
    std::optional<double> nextStepDue() const { return nextStepDue_; }
    std::int64_t displayTicks() const { return displayTicks_; }
    std::int64_t stepTicks() const { return stepTicks_; }
    // Shown, exposed and not minimised.
    bool isWindowVisible() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct MarqueeKey {
        std::string title;
        std::int64_t step = 0;
        std::int64_t drag = 0;
        std::int64_t base = 0;
        bool systemFont = false;
        bool alwaysSkinFont = false;
        bool operator==(const MarqueeKey&) const = default;
    };
    struct ShapeKey {
        skinkit::WindowKind kind = skinkit::WindowKind::main;
        double scale = 1;
        std::int64_t skin = 0;
        bool region = false;
        bool operator==(const ShapeKey&) const = default;
    };
    struct StandaloneDrag {
        Point mouse;
        QPoint origin;
    };
    // What lies under the visualiser: its device pixels are composed again when any of it changes.
    struct UnderlayKey {
        std::int64_t base = 0;
        qint64 patch = 0;
        bool baseShown = false;
        bool patchShown = false;
        QRectF patchFrame;
        QRect area;
        QImage::Format format = QImage::Format_Invalid;
        bool operator==(const UnderlayKey&) const = default;
    };

    double now() const;
    double backingScale() const;
    bool inWindow() const;
    QRectF scaled(const skinkit::IntRect& rect) const;
    void layoutLayers();
    // A view that is not shown composes when it is shown or when its picture is read.
    SkinView& settle();
    void compose(double t, bool patchable);
    // Draws only the areas of the kept composition that the new base state changes.
    void composeAreas(const skinkit::WindowState& base, const std::vector<skinkit::IntRect>& areas);
    void show(const skinkit::Bitmap& picture, const std::optional<skinkit::Bitmap>& previous, bool reshaped,
              bool patchable);
    void updateMarquee(const skinkit::WindowState& state);
    void updateOverlay(const skinkit::RenderMetadata::Marquee& metadata, const skinkit::WindowState& state);
    bool visualizerShouldShow() const;
    bool visualizerAnimates() const;
    void visualizerStateChanged();
    // Draws the visualiser's next frame into its layer: false when there is nothing new to show.
    bool drawVisualizer();
    void syncVisualizerContents();
    // Writes the visualiser's frame straight into the window's backing store and sends it to the
    // display, without a pass of Qt's paint cycle: false when the frame needs that pass instead.
    bool blitVisualizer();
    bool composeUnderlay(const QRect& area, QImage::Format format);
    // Every change of the view's own picture goes through here, so that a frame knows whether a
    // paint is due anyway.
    void markDirty(const QRect& area);
    void resetVisualizer();
    void playerStateChanged(const SkinPlayerState& old);
    void scheduleShadowInvalidation();
    void invalidateShadow();
    void applyShape();
    void stepTimerFired();
    void displayLinkFired();
    void attachToWindow();
    void detachFromWindow();
    void occlusionChanged();
    SkinPointer pointer(const QPointF& local, const QPointF& global, std::int64_t clickCount) const;
    void applyLocalEffects(const SkinInteractionOutput& output, double t, bool& menuShown);
    void forward(const SkinInteractionOutput& output);
    void rebuildAccessibility();
    void dropAccessibility();
    std::vector<std::filesystem::path> droppedSkinFiles(const QMimeData* mime) const;

    SkinWindowRole role_;
    skinkit::WindowKind kind_;
    double scale_;
    skinkit::Skin skin_;
    SkinPlayerState playerState_;
    SkinChrome chrome_;
    bool pausesWhenOccluded_ = true;
    SkinLayer rootLayer_;
    SkinLayer baseLayer_;
    SkinLayer patchLayer_;
    SkinLayer visualizerLayer_;
    SkinLayer marqueeLayer_;
    SkinLayer overlayClip_;
    SkinTextLayer overlayText_;
    SkinInteraction interaction_;
    MarqueeClock marqueeClock_;
    std::optional<double> pausedSince_;
    PeakTracker peaks_{8, 0.5};
    std::int64_t playlistFirstRow_ = 0;
    std::vector<std::int64_t> playlistSelected_;
    bool focused_ = false;
    std::int64_t skinGeneration_ = 0;
    std::int64_t baseGeneration_ = 0;
    // Changes when what lies under the title line may have: its strip is made again then.
    std::int64_t marqueeBase_ = 0;
    // Changes when the base's pixels under the visualiser may have.
    std::int64_t underlayPicture_ = 0;
    double scrollRemainder_ = 0;
    bool composePending_ = false;
    double pendingAt_ = 0;
    std::optional<skinkit::Bitmap> baseBitmap_;
    std::optional<skinkit::Bitmap> baseLayerBitmap_;
    std::optional<skinkit::IntRect> patchRect_;
    std::optional<skinkit::WindowState> baseState_;
    std::optional<skinkit::RenderMetadata::Marquee> marqueeMetadata_;
    std::optional<skinkit::Bitmap> marqueeBitmap_;
    std::optional<skinkit::Bitmap> visualizerBitmap_;
    std::optional<MarqueeKey> marqueeKey_;
    bool marqueeMoves_ = false;
    // The title whose length decided marqueeMoves_: mapping it to the skin font each step is
    // most of what a step of the scrolling title costs.
    std::optional<std::string> measuredTitle_;
    std::optional<ShapeKey> shapeKey_;
    bool regionApplied_ = false;
    bool needsShadowInvalidation_ = false;
    bool hasDisplayLink_ = false;
    QTimer displayLink_;
    QTimer stepTimer_;
    QPointer<QWindow> observedWindow_;
    QPointer<QWidget> observedTopLevel_;
    std::optional<StandaloneDrag> standaloneDrag_;
    std::vector<SkinAccessibilityElement*> accessibilityItems_;
    bool accessibilityBuilt_ = false;
    std::optional<skinkit::VisualizerFrame> lastVisualizerFrame_;
    skinkit::VisualizerFrame nextVisualizerFrame_;
    VisualizerSnapshot visualizerSnapshot_;
    bool paintPending_ = false;
    // The last frame is in the bitmap but not yet in the layer's image.
    bool visualizerContentsStale_ = false;
    QImage visualizerUnderlay_;
    std::optional<UnderlayKey> underlayKey_;
    QRect blitTarget_;
    QRegion blitRegion_;
    core::WindowPixelSender pixelSender_;
    std::int64_t stepTicks_ = 0;
    std::optional<double> nextStepDue_;
    std::int64_t displayTicks_ = 0;
};

} // namespace skinui
