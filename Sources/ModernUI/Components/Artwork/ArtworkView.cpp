#include "ModernUI/Components/Artwork/ArtworkView.hpp"

#include "ModernUI/Components/Chrome/DragSurface.hpp"
#include "ModernUI/Components/Chrome/GrainImage.hpp"
#include "ModernUI/Components/Layers/DirectFrames.hpp"
#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Components/Layers/LayerShadows.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Drawing/ShadowBlur.hpp"
#include "ModernUI/Motion/Animation.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/Motion.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QBackingStore>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace modernui {

namespace {

constexpr double artworkSilentDt = 1.0 / 60;
constexpr int artworkPrimingFrames = 60; // a still of a scene choice not seen before
constexpr int artworkSettleFrames = 40;
constexpr double artworkGlowRadius = 14;
constexpr double artworkGlowOffset = 8;
constexpr double artworkGlowInsetX = 6;
constexpr double artworkGlowInsetY = 8;
constexpr double artworkGlowShift = 6;
constexpr double artworkBlobSide = 1.3; // of the width
constexpr std::array<QPointF, 3> artworkBlobAnchors{QPointF(0.18, 0.15), QPointF(0.92, 0.42), QPointF(0.35, 0.98)};
constexpr double artworkDriftReach = 0.16; // of the width
constexpr double artworkFadeInSeconds = 0.25;
constexpr double artworkSettleFadeSeconds = 0.3;
constexpr double artworkGlideHomeSeconds = 1.2;
constexpr double artworkTickGap = 0.1; // the longest step a tick takes
// Ticks that take the whole picture without a compare after one found it all changed; twice as
// many (and one) after each further such compare, up to about a second's worth: each compare and
// the copy before it pass over a cold picture, and while music plays every one finds it all changed.
constexpr int wholePictureSkips = 7;
constexpr int mostWholePictureSkips = 31;

// The drift and the glide home move "position", the property the painter presents; they are the
// "verav" and "settle" animations of the blobs.
constexpr const char* artworkPositionKey = "position";
constexpr const char* artworkOpacityKey = "opacity";
// The settle cross-fade of the scene picture.
constexpr const char* artworkSettleKey = "settle";

double artworkRestingGlow(bool darkKey)
{
    return darkKey ? 0.55 : 0.4;
}

bool artworkReduceMotion()
{
    return MotionPreference::reduceMotion();
}

const KeyframeAnimation* artworkDrift(const StillLayer& blob)
{
    return dynamic_cast<const KeyframeAnimation*>(blob.animations().animation(artworkPositionKey));
}

} // namespace

ArtworkView::ArtworkView(QWidget* parent)
    : ArtworkView(makeScene, parent)
{
}

ArtworkView::ArtworkView(SceneRenderer::SceneFactory factory, QWidget* parent)
    : LayerHost(parent)
    , AccessibleElement(this, AccessibleRole::button)
    , paletteKey_{ArtworkColors::genre, std::nullopt, std::nullopt, ModernTint::teal, true}
    , palette_(ArtworkPalette::make(std::nullopt, ModernTint::teal, true))
    , glowLayer_(StillShapeLayer::make())
    , clip_(StillLayer::make())
    , base_(StillGradientLayer::make())
    , blobs_{StillGradientLayer::make(), StillGradientLayer::make(), StillGradientLayer::make()}
    , blobHolder_(StillLayer::make())
    , grain_(StillLayer::make())
    , shade_(StillGradientLayer::make())
    , sceneLayer_(StillLayer::make())
    , gloss_(StillGradientLayer::make())
    , rim_(StillLayer::make())
    , renderer_(std::make_unique<SceneRenderer>(1, std::move(factory)))
{
    setAccessibleHelp(QStringLiteral("Shows the next visualizer scene"));
    setAccessiblePress([this] {
        if (!onClick)
            return false;
        onClick();
        return true;
    });
    dragSurface_ = new DragSurface(this);
    dragSurface_->setAttribute(Qt::WA_NoMousePropagation);
    dragSurface_->hide();

    // Room for the glow, which lies under the picture and spills out mostly below it.
    const double reach = ShadowBlur::spread(artworkGlowRadius);
    const double below = artworkGlowInsetY - artworkGlowShift - artworkGlowOffset; // negative: past the bottom
    const double above = artworkGlowInsetY + artworkGlowShift + artworkGlowOffset;
    setOverhang(QMargins(static_cast<int>(std::ceil(std::max(0.0, reach - artworkGlowInsetX))),
                         static_cast<int>(std::ceil(std::max(0.0, reach - above))),
                         static_cast<int>(std::ceil(std::max(0.0, reach - artworkGlowInsetX))),
                         static_cast<int>(std::ceil(std::max(0.0, reach - below)))));

    buildLayers();
    applyPalette();
    modeChanged();
}

ArtworkView::~ArtworkView() = default;

void ArtworkView::buildLayers()
{
    StillLayer& root = layer();
    root.setMasksToBounds(false);

    glowLayer_->setFillColor(QColor(0, 0, 0));
    glowLayer_->setShadowRadius(artworkGlowRadius);
    glowLayer_->setShadowOffset(QSizeF(0, artworkGlowOffset));
    root.addSublayer(glowLayer_);

    clip_->setMasksToBounds(true);
    clip_->setCornerCurve(CornerCurve::continuous);
    clip_->setCornerRadius(cornerRadius_);
    root.addSublayer(clip_);

    base_->setStartPoint(QPointF(0, 0));
    base_->setEndPoint(QPointF(1, 1));
    clip_->addSublayer(base_);

    clip_->addSublayer(blobHolder_);
    for (const auto& blob : blobs_) {
        blob->setType(GradientType::radial);
        blob->setStartPoint(QPointF(0.5, 0.5));
        blob->setEndPoint(QPointF(1, 1));
        blobHolder_->addSublayer(blob);
    }
    blobs_[0]->setCompositingFilter(CompositingFilter::screen);

    if (auto grain = grainImage())
        grain_->setContents(*grain);
    grain_->setContentsGravity(ContentsGravity::resize);
    grain_->setMagnificationFilter(ContentsFilter::nearest);
    grain_->setOpacity(0.05);
    grain_->setCompositingFilter(CompositingFilter::softLight);
    clip_->addSublayer(grain_);

    shade_->setStartPoint(QPointF(0.5, 0));
    shade_->setEndPoint(QPointF(0.5, 1));
    shade_->setLocations({0.45, 1});
    clip_->addSublayer(shade_);

    sceneLayer_->setContentsGravity(ContentsGravity::resize);
    sceneLayer_->setShadowOffset(QSizeF(0, 0));
    sceneLayer_->setShadowRadius(3.5);
    clip_->addSublayer(sceneLayer_);

    gloss_->setStartPoint(QPointF(0.5, 0));
    gloss_->setEndPoint(QPointF(0.5, 0.55));
    gloss_->setColors({QColor::fromRgbF(1, 1, 1, 0.26f), QColor::fromRgbF(1, 1, 1, 0)});
    clip_->addSublayer(gloss_);

    rim_->setBorderWidth(1);
    rim_->setBorderColor(QColor::fromRgbF(1, 1, 1, 0.18f));
    rim_->setCornerCurve(CornerCurve::continuous);
    rim_->setCornerRadius(cornerRadius_);
    root.addSublayer(rim_);
}

// --- Properties.

void ArtworkView::setPaletteKey(const ArtworkPalette::Key& key)
{
    if (key.genreKey != paletteKey_.genreKey)
        genreChanged(key.genreKey);
    if (key == paletteKey_)
        return;
    paletteKey_ = key;
    if (key.colors != ArtworkColors::cycle)
        cycle_ = 0;
    applyPalette();
}

void ArtworkView::setMode(Visualizer mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    modeChanged();
}

void ArtworkView::setRotationInterval(double seconds)
{
    rotation_.interval = seconds;
}

void ArtworkView::setEffect(Effect effect)
{
    if (effect == effect_)
        return;
    effect_ = effect;
    renderer_->effect = effect;
    needsStill_ = true;
    if (!isAnimating_)
        drawStillIfNeeded();
}

void ArtworkView::setCaption(const std::string& caption)
{
    features_.caption = caption;
}

void ArtworkView::setAnimating(bool animating)
{
    if (animating == isAnimating_)
        return;
    // The still a hidden view owes is the one the layers hold once it moves.
    if (animating)
        drawWaitingStill();
    isAnimating_ = animating;
    if (animating) {
        lastTick_.reset();
        startVerav();
    } else {
        stopVerav();
        settle();
    }
}

void ArtworkView::setCornerRadius(double radius)
{
    if (radius == cornerRadius_)
        return;
    cornerRadius_ = radius;
    layoutLayers();
}

double ArtworkView::backingScale() const
{
    if (backingScaleOverride_)
        return *backingScaleOverride_;
    // A shown view has watched its window since its show: no walk up to the window per frame.
    if (watchedWindow_ && isVisible())
        return windowRatio_.of(*watchedWindow_);
    if (const QWindow* handle = window()->windowHandle())
        return handle->devicePixelRatio();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->devicePixelRatio();
    return 2;
}

void ArtworkView::setBackingScaleOverride(std::optional<double> scale)
{
    if (scale && !(std::isfinite(*scale) && *scale > 0))
        scale.reset();
    if (scale == backingScaleOverride_)
        return;
    backingScaleOverride_ = scale;
    backingPropertiesChanged();
}

// --- Operations.

void ArtworkView::tick(const std::optional<ModernVisualizerFrame>& frame)
{
    if (!frame) {
        settle();
        return;
    }
    const double now = MediaClock::shared().now();
    double dt = 1.0 / 60;
    if (lastTick_) {
        const double since = now - *lastTick_;
        dt = since >= 1.0 / 240 ? std::min(since, artworkTickGap) : 1.0 / 240; // NaN counts as the shortest tick
    }
    lastTick_ = now;
    step(frame, dt);
}

void ArtworkView::step(const std::optional<ModernVisualizerFrame>& frame, double dt)
{
    // A step sets the scene's picture, the blobs' swell and the glows: one repaint for all.
    holdRepaints();
    stepLayers(frame, dt);
    releaseRepaints();
}

void ArtworkView::stepLayers(const std::optional<ModernVisualizerFrame>& frame, double dt)
{
    // The features' result holds until they step again: only a still drawn within the step does
    // that (silent frames), so the tick's input is kept apart just before one can be.
    const VisualizerInput* input = &features_.next(frame, dt);
    if (mode_ == Visualizer::rotate) {
        if (const auto next = rotation_.advance(dt, *input, renderer_->mode()))
            renderer_->show(*next, !artworkReduceMotion());
        updateLabel();
    }
    if (paletteKey_.colors == ArtworkColors::cycle) {
        cycle_ = std::fmod(cycle_ + dt / artworkColorsCyclePeriod, 1.0);
        if (std::abs(cycle_ - appliedCycle_) >= 1.0 / 720) {
            if (!isAnimating_) {
                stepInput_ = *input;
                input = &stepInput_;
            }
            applyPalette();
        }
    }
    if (mode_ != Visualizer::off) {
        renderer_->update(*input, dt);
        drawScene();
    }
    const double factor = 1 - std::pow(0.6, 30 * dt);
    bassLevel_ = bassLevel_ + (input->bass - bassLevel_) * static_cast<float>(factor);
    swellBlobs();
    breatheGlow();
}

int ArtworkView::framesPerSecond() const
{
    if (mode_ == Visualizer::off)
        return 30;
    const int current = renderer_->scene() ? renderer_->scene()->framesPerSecond() : 30;
    const int outgoing = renderer_->outgoing() ? renderer_->outgoing()->framesPerSecond() : 0;
    return std::max(current, outgoing);
}

void ArtworkView::skipScene()
{
    if (mode_ != Visualizer::rotate)
        return;
    rotation_.elapsed = 0;
    renderer_->show(nextScene(renderer_->mode().value_or(Visualizer::off)), !artworkReduceMotion());
    updateLabel();
    needsStill_ = true;
    if (!isAnimating_)
        drawStillIfNeeded();
}

void ArtworkView::adoptScene(const ArtworkView& other)
{
    if (mode_ != Visualizer::rotate || &other == this)
        return;
    const auto theirs = other.renderer_->mode();
    if (!theirs || !other.renderer_->scene() || theirs == renderer_->mode())
        return;
    rotation_.elapsed = 0;
    renderer_->show(*theirs, false);
    updateLabel();
    needsStill_ = true;
    if (!isAnimating_)
        drawStillIfNeeded();
}

void ArtworkView::refreshMotion()
{
    stopVerav();
    if (isAnimating_)
        startVerav();
}

// --- View plumbing.

void ArtworkView::resizeEvent(QResizeEvent* event)
{
    LayerHost::resizeEvent(event);
    layoutLayers();
}

void ArtworkView::showEvent(QShowEvent* event)
{
    LayerHost::showEvent(event);
    watchScreen();
    if (!drawingCanWait())
        drawWaitingStill();
}

void ArtworkView::hideEvent(QHideEvent* event)
{
    LayerHost::hideEvent(event);
    shownValid_ = false;
}

void ArtworkView::watchScreen()
{
    QWindow* handle = window()->windowHandle();
    if (handle != watchedWindow_) {
        QObject::disconnect(screenWatch_);
        watchedWindow_ = handle;
        if (handle)
            screenWatch_ = connect(handle, &QWindow::screenChanged, this, [this] { backingPropertiesChanged(); });
    }
    // Shown in a window of another scale than the picture was drawn at.
    if (backingScale() != sceneLayer_->contentsScale())
        backingPropertiesChanged();
}

void ArtworkView::backingPropertiesChanged()
{
    sceneLayer_->setContentsScale(backingScale());
    needsStill_ = true;
    if (!isAnimating_)
        drawStillIfNeeded();
}

QSizeF ArtworkView::pictureSize() const
{
    // The scene layer's frame is the bounds of the last layout: nothing is drawn before the first
    // one, whatever size a widget that was never shown reports.
    const QSizeF size = sceneLayer_->frame().size();
    return size.height() > 0 ? size : QSizeF();
}

bool ArtworkView::dragsWindow() const
{
    return !onClick;
}

void ArtworkView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The glow round the picture is the card's background: a press there moves the window too.
    if (dragsWindow() || !QRectF(contentRect()).contains(event->position())) {
        dragging_ = true;
        QCoreApplication::sendEvent(dragSurface_, event);
    }
    // With a click action a press on the picture does nothing: the release inside acts.
}

void ArtworkView::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void ArtworkView::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_)
        QCoreApplication::sendEvent(dragSurface_, event);
}

void ArtworkView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (dragging_) {
        dragging_ = false;
        QCoreApplication::sendEvent(dragSurface_, event);
        return;
    }
    if (QRectF(contentRect()).contains(event->position()) && onClick)
        onClick();
}

// --- Layout.

void ArtworkView::layoutLayers()
{
    // A widget smaller than its overhang has an empty picture.
    const QSize content = contentRect().size();
    const QRectF bounds(0, 0, std::max(0, content.width()), std::max(0, content.height()));
    const double width = bounds.width();
    clip_->setFrame(bounds);
    clip_->setCornerRadius(cornerRadius_);
    rim_->setFrame(bounds);
    rim_->setCornerRadius(cornerRadius_);

    glowLayer_->setFrame(bounds);
    const QRectF glow = bounds.adjusted(artworkGlowInsetX, artworkGlowInsetY, -artworkGlowInsetX, -artworkGlowInsetY)
                            .translated(0, artworkGlowShift);
    ScenePath glowPath;
    if (glow.width() > 0 && glow.height() > 0) {
        const double radius = std::max(0.0, std::min({cornerRadius_, glow.width() / 2, glow.height() / 2}));
        glowPath.addRoundedRect(glow, radius, radius);
    }
    glowLayer_->setShadowPath(glowPath);
    glowLayer_->setPath(std::move(glowPath));

    base_->setFrame(bounds);
    blobHolder_->setFrame(bounds);
    for (std::size_t i = 0; i < blobs_.size(); ++i) {
        StillGradientLayer& blob = *blobs_[i];
        const QPointF home(artworkBlobAnchors[i].x() * width, artworkBlobAnchors[i].y() * bounds.height());
        // A drift wanders round the home and over the width it was made for: after a layout that
        // moves them (the first real one comes after a default-sized one), it is made again, or
        // the blobs would wander off the picture.
        if (home != blob.position() && artworkDrift(blob))
            blob.removeAnimation(artworkPositionKey);
        blob.setBounds(QRectF(0, 0, artworkBlobSide * width, artworkBlobSide * width));
        blob.setPosition(home);
    }
    grain_->setFrame(bounds);
    shade_->setFrame(bounds);
    gloss_->setFrame(bounds);
    if (sceneLayer_->frame() != bounds) {
        sceneLayer_->setFrame(bounds);
        needsStill_ = true;
    }
    if (isAnimating_)
        startVerav();
    else
        drawStillIfNeeded();
}

// --- Colours, scenes and the still.

void ArtworkView::applyPalette()
{
    palette_ = ArtworkPalette::make(paletteKey_, cycle_);
    appliedCycle_ = cycle_;
    base_->setColors({palette_.base.first.cgColor(), palette_.base.second.cgColor()});
    for (std::size_t i = 0; i < blobs_.size() && i < palette_.blobs.size(); ++i) {
        const double alpha = i == 0 ? 0.7 : 0.62;
        const RGB& colour = palette_.blobs[i];
        blobs_[i]->setColors({colour.cgColor(alpha), colour.cgColor(alpha * 0.45), colour.cgColor(0)});
        blobs_[i]->setLocations({0, 0.4, 1});
    }
    shade_->setColors({QColor::fromRgbF(0, 0, 0, 0), QColor::fromRgbF(0, 0, 0, palette_.isLight ? 0.06f : 0.32f)});
    rim_->setBorderColor(palette_.isLight ? QColor::fromRgbF(0, 0, 0, 0.08f) : QColor::fromRgbF(1, 1, 1, 0.18f));
    glowLayer_->setShadowColor(
        palette_.blobs.empty() ? QColor() : palette_.blobs.front().mixed(palette_.base.second, 0.3).cgColor());
    glowLayer_->setShadowRadius(artworkGlowRadius);
    glowLayer_->setShadowOffset(QSizeF(0, artworkGlowOffset));
    glowLayer_->setShadowOpacity(artworkRestingGlow(paletteKey_.dark));
    sceneLayer_->setShadowColor(palette_.glow.cgColor());
    renderer_->style = SceneStyle(palette_);
    needsStill_ = true;
    if (!isAnimating_)
        drawStillIfNeeded();
}

void ArtworkView::showSmoothly(Visualizer visualizer)
{
    renderer_->show(visualizer, isAnimating_ && hasStill() && !artworkReduceMotion());
}

void ArtworkView::modeChanged()
{
    if (mode_ == Visualizer::rotate) {
        rotation_.elapsed = 0;
        const auto suited = ModernPlayerState::suited(paletteKey_.genreKey);
        const auto shown = renderer_->mode();
        const bool fits = shown && std::find(suited.begin(), suited.end(), *shown) != suited.end();
        if (!fits && !suited.empty())
            showSmoothly(suited.front());
    } else if (isScene(mode_)) {
        showSmoothly(mode_);
    }
    const bool hidden = mode_ == Visualizer::off;
    if (hidden != sceneLayer_->isHidden()) {
        sceneLayer_->setHidden(hidden);
        if (!hidden && !artworkReduceMotion())
            sceneLayer_->addAnimation(artworkOpacityKey, BasicAnimation(0.0, 1.0, artworkFadeInSeconds));
    }
    updateLabel();
    needsStill_ = true;
    if (!isAnimating_)
        drawStillIfNeeded();
}

void ArtworkView::genreChanged(const std::optional<std::string>& genreKey)
{
    rotation_.genre = genreKey;
    if (mode_ != Visualizer::rotate || !renderer_->mode())
        return;
    const auto suited = ModernPlayerState::suited(genreKey);
    if (suited.empty() || std::find(suited.begin(), suited.end(), *renderer_->mode()) != suited.end())
        return;
    rotation_.elapsed = 0;
    showSmoothly(suited.front());
    updateLabel();
    needsStill_ = true; // the palette change that follows draws it
}

void ArtworkView::updateLabel()
{
    if (mode_ == Visualizer::off) {
        setAccessibleLabel(QStringLiteral("Artwork"));
        return;
    }
    const std::string_view name = title(renderer_->mode().value_or(mode_));
    setAccessibleLabel(QStringLiteral("Artwork and visualizer: ")
                       + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

void ArtworkView::silentFrames(int count)
{
    for (int i = 0; i < count; ++i)
        renderer_->update(features_.next(std::nullopt, artworkSilentDt), artworkSilentDt);
}

void ArtworkView::drawStillIfNeeded()
{
    if (!needsStill_ || isAnimating_ || mode_ == Visualizer::off || pictureSize().width() <= 0)
        return;
    if (renderer_->outgoing() || renderer_->mode() != settledScene_) {
        silentFrames(artworkPrimingFrames);
        settledScene_ = renderer_->mode();
    }
    if (drawingCanWait()) {
        stillWaits_ = true;
        return;
    }
    drawScene();
}

// Drawn even while the visualiser is off: a scene turned back on fades in from this still.
void ArtworkView::drawWaitingStill()
{
    if (stillWaits_)
        drawScene();
}

void ArtworkView::settle()
{
    lastTick_.reset();
    bassLevel_ = 0;
    blobHolder_->setSublayerTransform(QTransform());
    glowLayer_->setShadowOpacity(artworkRestingGlow(paletteKey_.dark));
    if (mode_ == Visualizer::off)
        return;
    silentFrames(artworkSettleFrames);
    settledScene_ = renderer_->mode();
    if (!artworkReduceMotion() && hasStill()) {
        FadeTransition fade;
        fade.duration = artworkSettleFadeSeconds;
        sceneLayer_->addAnimation(artworkSettleKey, std::move(fade));
    }
    drawScene();
}

void ArtworkView::drawScene()
{
    const QSizeF size = pictureSize();
    if (size.width() <= 0)
        return;
    const double scale = backingScale();
    sceneLayer_->setContentsScale(scale);
    if (const auto frame = renderer_->image(size, scale)) {
        sceneLayer_->setContents(*frame);
        layerpainting::tellDrawnPart(*frame, renderer_->lastDrawn());
    } else {
        sceneLayer_->setContents(QImage());
    }
    const float target = (palette_.isLight ? 0.35f : 0.55f) * static_cast<float>(renderer_->glow());
    if (std::abs(sceneLayer_->shadowOpacity() - target) > 0.01)
        sceneLayer_->setShadowOpacity(target);
    ++framesDrawn_;
    needsStill_ = false;
    stillWaits_ = false;
}

// --- Repaints.

ArtworkView::OuterState ArtworkView::outerState() const
{
    return {glowLayer_->shadowOpacity(),
            glowLayer_->shadowColor(),
            glowLayer_->shadowRadius(),
            glowLayer_->shadowOffset(),
            glowLayer_->frame(),
            rim_->borderColor(),
            rim_->frame(),
            cornerRadius_};
}

QRect ArtworkView::repaintArea() const
{
    // Each frame changes only layers inside the clipped picture; repainting the overhang as well
    // would repaint the card, its glass and shadows under the glow.
    const OuterState now = outerState();
    const bool outerStill =
        layer().animations().isEmpty() && glowLayer_->animations().isEmpty() && rim_->animations().isEmpty();
    if (outerStill && repaintedOuter_ == now)
        return contentRect();
    repaintedOuter_ = now;
    return rect();
}

void ArtworkView::paintEvent(QPaintEvent* event)
{
    if (width() <= 0 || height() <= 0)
        return;
    // A grab of a view that was never shown.
    drawWaitingStill();
    QPainter painter(this);
    // What Qt paints under the picture can differ a step here and there with what else the pass
    // paints (views under the cards draw only for paints that reach past them) and while a view
    // under it animates: only a paint of the picture alone, as a tick's, keeps what a tick's gives.
    if (event->region() == QRegion(contentRect()) && DirectFrames::paintsOnly(*this, contentRect()))
        underlay_.capture(painter, event->region(), contentRect(), *this);
    else
        underlay_.forget(event->region());
    const QPaintEngine* engine = painter.paintEngine();
    const bool intoStore = engine && backingStore() && engine->paintDevice() == backingStore()->paintDevice();
    if (!paintPicture(painter, event->region())) {
        painter.end();
        LayerHost::paintEvent(event);
        if (intoStore && event->region().intersects(contentRect()))
            shownValid_ = false;
        return;
    }
    if (intoStore)
        noteShown(event->region());
}

bool ArtworkView::pictureIsFresh(double scale) const
{
    const QSize pixels(static_cast<int>(std::ceil(width() * scale)), static_cast<int>(std::ceil(height() * scale)));
    // Between ticks the layers change only through their own animations, which the ticks show.
    const bool animatesOnItsOwn = LayerHost::isAnimating() && repaintsOnAnimationFrame();
    return !picture_.isNull() && picture_.size() == pixels && pictureScale_ == scale
           && pictureGeneration_ == treeGeneration() && !animatesOnItsOwn;
}

void ArtworkView::composePicture(double scale)
{
    if (pictureIsFresh(scale))
        return;
    const QSize pixels(static_cast<int>(std::ceil(width() * scale)), static_cast<int>(std::ceil(height() * scale)));
    if (picture_.size() != pixels) {
        keptGroup_.reset();
        picture_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        underOutside_ = QRect();
    }
    picture_.setDevicePixelRatio(scale);
    pictureScale_ = scale;
    pictureGeneration_ = treeGeneration();
    paintLayers(scale);
    ++composed_;
}

bool ArtworkView::paintPicture(QPainter& painter, const QRegion& region)
{
    const QTransform device = painter.deviceTransform();
    const double scale = std::sqrt(std::abs(device.determinant()));
    // Only an upright device scale keeps pixels aligned with the picture; anything else (a turned
    // capture) paints the layers directly.
    if (device.type() > QTransform::TxScale || device.m11() != device.m22() || !(scale > 0)) {
        keptGroup_.reset();
        picture_ = QImage();
        return false;
    }
    composePicture(scale);
    LayerPainter::blitRegion(painter, region, picture_);
    return true;
}

namespace {

// The device pixels of `area` (cut to both images) where two pictures of one size differ.
QRect changedPixels(const QImage& a, const QImage& b, const QRect& area)
{
    const QRect inside = area & a.rect() & b.rect();
    int top = -1;
    int bottom = -1;
    int left = inside.right() + 1;
    int right = inside.left() - 1;
    const auto bytes = static_cast<std::size_t>(inside.width()) * 4;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y)) + inside.left();
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y)) + inside.left();
        if (std::memcmp(p, q, bytes) == 0)
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        int first = 0;
        while (p[first] == q[first])
            ++first;
        int last = inside.width() - 1;
        while (p[last] == q[last])
            --last;
        left = std::min(left, inside.left() + first);
        right = std::max(right, inside.left() + last);
    }
    return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

template <typename Covers>
ArtworkView::ShownUpdate ArtworkView::shownUpdate(bool paintsPicture, const Covers& covers, QPoint origin) const
{
    const QRect content = contentRect();
    if (!paintsPicture || picture_.isNull())
        return ShownUpdate::none;
    const double scale = picture_.devicePixelRatio();
    const bool same =
        shownValid_ && shownAt_ == origin && shown_.size() == picture_.size() && shown_.devicePixelRatio() == scale;
    if (same && shownComposed_ == composed_)
        return ShownUpdate::none;
    // Where the store got all that changed since, only that needs copying.
    const int pixels = static_cast<int>(scale);
    if (same && changedComposed_ == composed_ && pixels == scale && (changed_.isEmpty() || covers(changed_)))
        return ShownUpdate::changed;
    return covers(content) ? ShownUpdate::whole : ShownUpdate::lost;
}

ArtworkView::ShownUpdate ArtworkView::shownUpdate(const QRegion& region) const
{
    const QRegion inside = region & contentRect();
    // A tick's region is one rectangle: no region arithmetic then.
    const auto covers = [&inside](const QRect& rect) {
        return inside.rectCount() == 1 ? inside.boundingRect().contains(rect) : (QRegion(rect) - inside).isEmpty();
    };
    return inside.isEmpty() ? ShownUpdate::none : shownUpdate(true, covers, mapTo(window(), QPoint()));
}

ArtworkView::ShownUpdate ArtworkView::shownUpdate(const QRect& area, QPoint origin) const
{
    const QRect inside = area & contentRect();
    const auto covers = [&inside](const QRect& rect) { return inside.contains(rect); };
    return shownUpdate(!inside.isEmpty(), covers, origin);
}

void ArtworkView::noteShown(const QRegion& region)
{
    switch (shownUpdate(region)) {
    case ShownUpdate::none:
        return;
    case ShownUpdate::changed: {
        const int pixels = static_cast<int>(picture_.devicePixelRatio());
        const QRect device = QRect(changed_.topLeft() * pixels, changed_.size() * pixels) & picture_.rect();
        const auto bytes = static_cast<std::size_t>(device.width()) * 4;
        for (int y = device.top(); y <= device.bottom(); ++y)
            std::memcpy(shown_.scanLine(y) + static_cast<std::size_t>(device.left()) * 4,
                        picture_.constScanLine(y) + static_cast<std::size_t>(device.left()) * 4, bytes);
        shownComposed_ = composed_;
        return;
    }
    case ShownUpdate::whole:
        shown_ = picture_.copy();
        shownAt_ = mapTo(window(), QPoint());
        shownComposed_ = composed_;
        shownValid_ = true;
        return;
    case ShownUpdate::lost:
        shownValid_ = false;
        return;
    }
}

QRect ArtworkView::directArea(const QRect& area, double scale, QPoint origin)
{
    const QRect content = contentRect();
    if (area != content || stillWaits_ || !(scale > 0))
        return area;
    composePicture(scale);
    const int pixels = static_cast<int>(scale);
    if (!shownValid_ || pixels != scale || shownAt_ != origin || shown_.size() != picture_.size()
        || shown_.devicePixelRatio() != scale)
        return area;
    changedComposed_ = composed_;
    if (shownComposed_ == composed_) {
        changed_ = QRect();
        return changed_;
    }
    // While the music plays the blobs swell and drift: every pixel of the picture changes on every
    // tick. After a compare found that, the next ticks take the whole picture without comparing
    // (where a pixel did not change the same bytes go in again); every so often it compares anew.
    if (wholeSkips_ > 0) {
        --wholeSkips_;
        changed_ = content;
        return changed_;
    }
    const QRect device = changedPixels(picture_, shown_, QRect(content.topLeft() * pixels, content.size() * pixels));
    if (device.isEmpty()) {
        // The same pixels again: the store has them.
        shownComposed_ = composed_;
        changed_ = QRect();
        wholeRun_ = 0;
        return changed_;
    }
    changed_ = QRect(QPoint(device.left() / pixels, device.top() / pixels),
                     QPoint(device.right() / pixels, device.bottom() / pixels))
               & content;
    if (changed_ == content) {
        wholeRun_ = wholeRun_ > 0 ? std::min(2 * wholeRun_ + 1, mostWholePictureSkips) : wholePictureSkips;
        wholeSkips_ = wholeRun_;
    } else {
        wholeRun_ = 0;
    }
    return changed_;
}

bool ArtworkView::mayWriteDirect(const QRect& area) const
{
    // The picture alone: a repaint that takes the glow or the rim round it goes through Qt's.
    return area == contentRect() && !area.isEmpty() && !stillWaits_;
}

bool ArtworkView::paintDirect(QPainter& painter, const QRect& area)
{
    // A part of the picture only over the rest of the same picture: one composed now would differ there.
    const double scale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    if (!contentRect().contains(area) || area.isEmpty() || stillWaits_
        || (area != contentRect() && !pictureIsFresh(scale)))
        return false;
    if (!paintPicture(painter, QRegion(area)))
        return false;
    noteShown(area);
    return true;
}

bool ArtworkView::writeDirect(QImage& store, const StoreUnderlay::Placement& placement, const QRect& area)
{
    // paintDirect's frame through a painter on the store at `placement`, whose device transform
    // is the upright whole scale: the restored underlay, then the picture blitted over it.
    const int scale = placement.scale;
    if (!contentRect().contains(area) || area.isEmpty() || stillWaits_
        || (area != contentRect() && !pictureIsFresh(scale)) || store.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    const auto under = underlay_.rows(store, placement, area);
    if (!under)
        return false;
    composePicture(scale);
    const QRect device = under->device;
    if (picture_.format() != QImage::Format_ARGB32_Premultiplied || picture_.devicePixelRatio() != scale
        || !picture_.rect().contains(device.translated(-placement.offset)))
        return false;
    // shown_ takes the rows in the same pass where noteShown would copy only what changed (which
    // the frame covers). While the ticks take the whole picture without comparing, the next one
    // writes and copies it all again: shown_ needs the rows only from the last such tick, before a
    // compare.
    // The store's pixels lie at whole device pixels from the view's origin in the window.
    const ShownUpdate shown = shownUpdate(area, placement.offset / scale);
    const bool copiesShown = shown == ShownUpdate::changed && wholeSkips_ == 0;
    LayerPainter::blitOverKept(store, device, *under->pixels, under->offset, picture_, placement.offset,
                               copiesShown ? &shown_ : nullptr);
    if (shown == ShownUpdate::changed)
        shownComposed_ = composed_;
    else
        noteShown(area);
    return true;
}

void ArtworkView::paintLayers(double scale)
{
    const double now = MediaClock::shared().now();
    const StillLayer& root = layer();
    // The glow and the rim hold still unless something animates them; the root draws nothing of
    // its own and places its sublayers at the picture's top left.
    const bool animates =
        !root.animations().isEmpty() || !glowLayer_->animations().isEmpty() || !rim_->animations().isEmpty();
    // While the three layers' change counts hold, so do their own values: as when last looked at.
    const OuterKey key{root.changes(),  root.placements(),  glowLayer_->changes(), glowLayer_->placements(),
                       rim_->changes(), rim_->placements(), cornerRadius_};
    const bool sameOuter = !animates && keptOuter_ && keptOuterKey_ == key;
    const bool outerStill = !animates
                            && (sameOuter
                                || (root.sublayerTransform().isIdentity() && root.transform().isIdentity()
                                    && root.bounds().topLeft().isNull() && !root.backgroundColor().isValid()
                                    && root.borderWidth() <= 0 && !root.mask() && root.sublayers().size() == 3));
    if (!outerStill) {
        keptOuter_.reset();
        underOutside_ = QRect();
        picture_.fill(Qt::transparent);
        QPainter layers(&picture_);
        LayerPainter::paint(layers, root, now, LayerPainter::RoundedClip::keptMask);
        return;
    }
    const QTransform toWidget = QTransform::fromTranslate(root.frame().x(), root.frame().y());
    const auto paintAlone = [&](QImage& image, const StillLayer& part) {
        image = QImage(picture_.size(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        QPainter layers(&image);
        layers.setTransform(toWidget);
        LayerPainter::paint(layers, part, now, LayerPainter::RoundedClip::keptMask);
    };
    const bool newSize = under_.size() != picture_.size() || under_.devicePixelRatio() != scale;
    bool paintUnder = newSize;
    bool paintOver = newSize;
    if (!sameOuter) {
        // The glow breathes with the bass while the rim holds still: each is painted again only
        // when it changes.
        const OuterState outer = outerState();
        paintUnder = paintUnder || !keptOuter_ || !keptOuter_->sameGlow(outer);
        paintOver = paintOver || !keptOuter_ || !keptOuter_->sameRim(outer);
        keptOuter_ = outer;
        keptOuterKey_ = key;
    }
    if (paintUnder)
        paintAlone(under_, *glowLayer_);
    if (paintOver)
        paintAlone(over_, *rim_);
    if (paintUnder || paintOver)
        underOutside_ = QRect();
    // Painted on every tick between the kept glow and rim: the rounded clip as a kept mask keeps
    // the work on this thread, and painting it in place spares a group image and three blends.
    // The grain and the shade over gradients that came out as before: the same pixels again.
    keptGrainAndShade_.first = grain_.get();
    keptGrainAndShade_.last = shade_.get();
    if (!LayerPainter::paintRoundedBetween(picture_, toWidget, *clip_, now, under_, over_, &underOutside_,
                                           &keptGrainAndShade_, &keptGroup_)) {
        QPainter layers(&picture_);
        layers.setTransform(toWidget);
        underOutside_ = QRect();
        std::memcpy(picture_.bits(), under_.constBits(), static_cast<std::size_t>(picture_.sizeInBytes()));
        LayerPainter::paint(layers, *clip_, now, LayerPainter::RoundedClip::keptMask);
        layers.resetTransform();
        LayerPainter::blit(layers, QPointF(), over_);
    }
}

bool ArtworkView::repaintsOnAnimationFrame() const
{
    // The slowest tick is 0.1 s apart; after a longer gap the animations repaint by themselves.
    return !(isAnimating_ && lastTick_ && MediaClock::shared().now() - *lastTick_ <= artworkTickGap);
}

// --- Motion.

void ArtworkView::swellBlobs()
{
    if (artworkReduceMotion()) {
        blobHolder_->setSublayerTransform(QTransform());
        return;
    }
    const double s = 1 + 0.16 * static_cast<double>(bassLevel_);
    const QPointF centre = blobHolder_->bounds().center();
    blobHolder_->setSublayerTransform(
        QTransform().translate(centre.x(), centre.y()).scale(s, s).translate(-centre.x(), -centre.y()));
}

void ArtworkView::breatheGlow()
{
    const double target = (paletteKey_.dark ? 0.5 : 0.36) + 0.3 * static_cast<double>(bassLevel_);
    if (std::abs(glowLayer_->shadowOpacity() - target) > 0.04)
        glowLayer_->setShadowOpacity(target);
}

void ArtworkView::startVerav()
{
    const double width = pictureSize().width();
    if (artworkReduceMotion() || width <= 0)
        return;
    for (std::size_t i = 0; i < blobs_.size(); ++i) {
        StillGradientLayer& blob = *blobs_[i];
        if (artworkDrift(blob))
            continue; // already drifting
        const QPointF home = blob.position();
        std::vector<AnimatedValue> points;
        for (int k = 0; k <= 6; ++k) {
            const double a = 2.1 * static_cast<double>(i) + (k / 6.0) * 2 * std::numbers::pi;
            points.emplace_back(QPointF(home.x() + artworkDriftReach * width * std::cos(a),
                                        home.y() + artworkDriftReach * 0.8 * width * std::sin(1.3 * a)));
        }
        KeyframeAnimation drift;
        drift.setKeyframes(std::move(points));
        drift.calculation = KeyframeAnimation::Calculation::cubic;
        drift.duration = 15 + 4.5 * static_cast<double>(i);
        drift.repeatCount = std::numeric_limits<double>::infinity();
        blob.addAnimation(artworkPositionKey, std::move(drift));
    }
}

void ArtworkView::stopVerav()
{
    const double now = MediaClock::shared().now();
    for (const auto& blob : blobs_) {
        if (!artworkDrift(*blob))
            continue; // at home, or already gliding there
        const QPointF onScreen = blob->presented<QPointF>(artworkPositionKey, blob->position(), now);
        blob->removeAnimation(artworkPositionKey);
        if (!artworkReduceMotion())
            blob->addAnimation(artworkPositionKey, BasicAnimation(onScreen, blob->position(), artworkGlideHomeSeconds,
                                                                  Motion::easeInOut()));
    }
}

} // namespace modernui
