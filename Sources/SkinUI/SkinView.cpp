/*
 * Keeps one skinned window's picture as a stack of layers, paints it and times its redraws. New
 * player, chrome or focus state goes through refresh, which composes at once while the view is
 * visible and otherwise leaves the work pending for settle. compose renders the base without its
 * title scroll and then the title strip; the visualiser takes its own path through drawVisualizer.
 * displayLink_ gives the frames while the visualiser animates, and stepTimer_ wakes the view for
 * title steps and pause blinks when it does not. Neither timer starts before attachToWindow, which
 * showEvent calls.
 */
#include "SkinUI/SkinView.hpp"

#include <QAccessible>
#include <QBitmap>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QShowEvent>
#include <QHideEvent>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "SkinKit/Image/RGBA.hpp"
#include "SkinKit/Render/Layout.hpp"
#include "SkinKit/Render/VisualizerRenderer.hpp"
#include "SkinKit/Render/WindowComposer.hpp"
#include "SkinKit/Text/MarqueeModel.hpp"
#include "SkinKit/Text/SkinFontText.hpp"
#include "SkinUI/SkinAccessibility.hpp"
#include "SkinUI/SkinScale.hpp"
#include "SkinUI/SkinStateMapper.hpp"
#include "SkinUI/VisualizerAdapter.hpp"

namespace skinui {

using skinkit::Bitmap;
using skinkit::IntRect;
using skinkit::WindowKind;
using skinkit::WindowState;

namespace {

// Seconds on a clock that never runs backwards, so a change of the system time cannot jump the
// title scroll or the pause blink. The origin is arbitrary: compare readings with each other, not
// with calendar time.
double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QImage image(const Bitmap& bitmap)
{
    return bitmap.toQImage();
}

bool isMainOrShade(WindowKind kind)
{
    return kind == WindowKind::main || kind == WindowKind::shade;
}

} // namespace

SkinView::SkinView(SkinWindowRole role, const skinkit::Skin& skin, double scale, bool shaded, QWidget* parent)
    : QWidget(parent)
    , clock(steadySeconds)
    , role_(role)
    , kind_(skinui::kind(role, shaded))
    , scale_(SkinScale::clamp(scale))
    , skin_(skin)
    , interaction_(role)
{
    const skinkit::IntSize size = SkinScale::intSize(kind_, scale_);
    setFixedSize(static_cast<int>(size.width), static_cast<int>(size.height));
    // Every paint draws the whole picture under the clip, alpha included, so nothing beneath it
    // needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setFocusPolicy(Qt::StrongFocus);
    overlayClip_.hidden = true;
    overlayText_.hidden = false;
    patchLayer_.hidden = true;

    displayLink_.setTimerType(Qt::PreciseTimer);
    // 1/30 s is 33.33 ms, which rounds to a 33 ms interval.
    displayLink_.setInterval(static_cast<int>(std::lround(frameInterval * 1000)));
    QObject::connect(&displayLink_, &QTimer::timeout, this, [this] { displayLinkFired(); });
    // Single shot because the gap to the next redraw varies: stepTimerFired works it out and arms
    // the timer again.
    stepTimer_.setSingleShot(true);
    stepTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&stepTimer_, &QTimer::timeout, this, [this] { stepTimerFired(); });

    SkinViewAccessible::install();
    marqueeClock_.setTitle(playerState_.title, now());
    layoutLayers();
    // The view is not visible yet, so this only records a pending compose; the first show or the
    // first reader of the picture carries it out.
    refresh();
    setAcceptDrops(true);
}

SkinView::~SkinView()
{
    // Takes this view's event filters off the window and stops both timers while the members they
    // use still exist.
    stopDisplayLink();
    dropAccessibility();
}

double SkinView::now() const
{
    // The host may replace the clock or leave it empty; calling an empty std::function would
    // throw.
    return clock ? clock() : steadySeconds();
}

double SkinView::backingScale() const
{
    // Before the native window exists the widget has no screen of its own, so the primary screen's
    // ratio stands in for it.
    if (window() && window()->windowHandle())
        return devicePixelRatioF();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->devicePixelRatio();
    return 2;
}

bool SkinView::inWindow() const
{
    // Qt also counts minimised and covered windows as visible, so this is weaker than
    // isWindowVisible. It decides whether to compose, while isWindowVisible decides whether timed
    // redraws are worth doing.
    return isVisible();
}

bool SkinView::isWindowVisible() const
{
    if (!isVisible())
        return false;
    const QWidget* top = window();
    if (top->windowState() & Qt::WindowMinimized)
        return false;
    const QWindow* handle = top->windowHandle();
    // There is no native handle until the window is created, and an existing one may still be
    // unexposed, for example when the platform reports it as fully covered.
    return handle && handle->isExposed();
}

QRectF SkinView::scaled(const IntRect& rect) const
{
    const Rect r = SkinScale::viewRect(rect, kind_, scale_);
    return {r.x, r.y, r.width, r.height};
}

void SkinView::configure(std::optional<WindowKind> kind, std::optional<double> scale, std::optional<skinkit::Skin> skin)
{
    if (kind)
        kind_ = *kind;
    if (scale)
        scale_ = SkinScale::clamp(*scale);
    if (skin) {
        skin_ = std::move(*skin);
        // The skin is not compared by value: a new generation makes shapeKey_ differ, so the next
        // full render counts as reshaped and the window mask is made again.
        skinGeneration_ += 1;
    }
    const skinkit::IntSize size = SkinScale::intSize(kind_, scale_);
    setFixedSize(static_cast<int>(size.width), static_cast<int>(size.height));
    // A parent window without a layout does not follow the new fixed size by itself. The view must
    // not do this to itself when it is the window.
    if (window() != this && window()->layout() == nullptr)
        window()->adjustSize();
    layoutLayers();
    // Without a base state, compose cannot take its "nothing changed" or "areas" branches and
    // renders the whole picture. Without the base layer's bitmap, show cannot patch and replaces
    // the whole layer.
    baseState_.reset();
    baseLayerBitmap_.reset();
    marqueeKey_.reset();
    // A paused visualiser normally keeps its last bitmap. Dropping it makes visualizerStateChanged
    // draw again with the new skin's colours and the new kind's size.
    visualizerBitmap_.reset();
    interaction_.cancel();
    if (accessibilityBuilt_)
        rebuildAccessibility();
    refresh();
    visualizerStateChanged();
    updateDisplayLinkDemand();
}

void SkinView::layoutLayers()
{
    // The frames are in view points derived from kind_ and scale_, so this must run again after
    // either changes.
    const skinkit::IntSize size = SkinScale::intSize(kind_, scale_);
    const QRectF whole(0, 0, static_cast<double>(size.width), static_cast<double>(size.height));
    rootLayer_.frame = whole;
    baseLayer_.frame = whole;
    if (kind_ == WindowKind::main || kind_ == WindowKind::shade) {
        visualizerLayer_.frame =
            scaled(kind_ == WindowKind::main ? skinkit::MainLayout::visualizer : skinkit::ShadeLayout::visualizer);
    } else {
        visualizerLayer_.frame = QRectF();
        visualizerLayer_.hidden = true;
    }
    if (kind_ == WindowKind::main) {
        marqueeLayer_.frame = scaled(skinkit::MainLayout::marqueeText);
        marqueeLayer_.hidden = false;
    } else {
        marqueeLayer_.frame = QRectF();
        marqueeLayer_.hidden = true;
    }
    // On the main window the hidden flag is left alone, because whether the overlay shows depends
    // on the title's font, which updateOverlay decides.
    overlayClip_.frame = scaled(skinkit::MainLayout::marqueeText);
    if (kind_ != WindowKind::main)
        overlayClip_.hidden = true;
    // patchRect_ is in skin pixels, so a patch outlives a change of scale and needs only its frame
    // worked out again.
    if (patchRect_)
        patchLayer_.frame = scaled(*patchRect_);
    markDirty(rect());
}

void SkinView::setPlayerState(const SkinPlayerState& state)
{
    // The old state is copied before it is overwritten: playerStateChanged compares the two to see
    // what began, such as a pause.
    const SkinPlayerState old = playerState_;
    playerState_ = state;
    playerStateChanged(old);
}

void SkinView::setChrome(const SkinChrome& chrome)
{
    if (chrome == chrome_)
        return;
    chrome_ = chrome;
    refresh();
}

void SkinView::setFocused(bool focused)
{
    if (focused == focused_)
        return;
    focused_ = focused;
    refresh();
}

void SkinView::setPausesWhenOccluded(bool pauses)
{
    pausesWhenOccluded_ = pauses;
    updateDisplayLinkDemand();
}

SkinLocalState SkinView::localState(std::optional<double> at) const
{
    const double t = at ? *at : now();
    SkinLocalState local;
    local.focused = focused_;
    local.eqOpen = chrome_.eqOpen;
    local.playlistOpen = chrome_.playlistOpen;
    local.doubleSize = chrome_.doubleSize;
    local.applyRegion = chrome_.applyRegion;
    // The system font needs at least two device pixels for each skin pixel: scale 1 on a screen of
    // ratio 2 gives 2 and passes, scale 1 on a ratio of 1 does not.
    local.systemFontAvailable = scale_ * backingScale() >= 2;
    local.pressed = interaction_.pressed();
    local.marqueeStep = marqueeClock_.step(t);
    local.marqueeDrag = interaction_.marqueeDrag;
    // The blink is timed from the start of the pause, so each pause begins at the same phase.
    // Outside a pause the time is shown steadily.
    local.blinkVisible = pausedSince_ ? PauseBlink::isVisible(t - *pausedSince_) : true;
    local.playlistFirstRow = playlistFirstRow_;
    local.playlistSelected = playlistSelected_;
    local.overrides = interaction_.overrides;
    return local;
}

WindowState SkinView::windowState(std::optional<double> at) const
{
    return SkinStateMapper::windowState(playerState_, kind_, localState(at ? *at : now()));
}

// The single time t serves both the title step and the blink, so one picture never mixes two
// moments.
void SkinView::refresh(std::optional<double> at)
{
    const double t = at ? *at : now();
    if (inWindow()) {
        // If a compose was pending, the base layer is behind the state, so a full render replaces
        // the whole layer instead of laying a patch over it.
        compose(t, !composePending_);
    } else {
        composePending_ = true;
        // Later changes overwrite this time, so one settle covers several changes and shows the
        // latest of them.
        pendingAt_ = t;
    }
    // Equal flags mean a mismatch: the layer is hidden though it should show, or shown though it
    // should not.
    if (visualizerLayer_.hidden == visualizerShouldShow())
        visualizerStateChanged();
}

SkinView& SkinView::settle()
{
    // Composes even while the view is hidden, which is how the picture's readers get current
    // pixels. With nothing pending it costs nothing, so the accessors can call it freely.
    if (composePending_)
        compose(pendingAt_, false);
    return *this;
}

void SkinView::compose(double t, bool patchable)
{
    composePending_ = false;
    // The base state is the full state with title, step and drag blanked. A scrolling title
    // therefore leaves base equal to baseState_, and a step redraws the strip without composing
    // the window again.
    const WindowState state = windowState(t);
    WindowState base = state;
    base.title.clear();
    base.marqueeStep = 0;
    base.marqueeDrag = 0;

    // There are three outcomes. An equal base state draws nothing; a changed one for which
    // changedAreas gives a list is redrawn in place; anything else, including the first compose
    // and a missing list, is a full render.
    std::optional<std::vector<IntRect>> areas;
    if (baseState_ && baseBitmap_ && !(*baseState_ == base))
        areas = skinkit::WindowComposer::changedAreas(kind_, *baseState_, base);
    if (areas) {
        composeAreas(base, *areas);
    } else if (!(baseState_ && *baseState_ == base && baseBitmap_)) {
        skinkit::RenderResult result = skinkit::WindowComposer::render(kind_, base, skin_, false);
        // The old picture is moved out before the new one is stored, because show compares the two
        // to find a small patch.
        std::optional<Bitmap> previous = std::move(baseBitmap_);
        baseBitmap_ = std::move(result.bitmap);
        baseState_ = base;
        baseGeneration_ += 1;
        const bool region = result.metadata.regionApplied;
        // The mask depends on kind, scale, skin and whether a region applies. When these match the
        // last shape, the outline stays and the window is not masked again; on the first render
        // there is no key, so it counts as reshaped.
        const bool reshaped = !shapeKey_ || shapeKey_->region != region || shapeKey_->scale != scale_
                              || shapeKey_->kind != kind_ || shapeKey_->skin != skinGeneration_;
        // marqueeBase_ is part of the strip's key, so the title strip is cut again from the new
        // base even if the title has not moved.
        marqueeBase_ += 1;
        show(*baseBitmap_, previous, reshaped, patchable);
        if (reshaped) {
            shapeKey_ = ShapeKey{kind_, scale_, skinGeneration_, region};
            regionApplied_ = region;
            needsShadowInvalidation_ = true;
            scheduleShadowInvalidation();
        }
    }
    if (kind_ == WindowKind::main)
        updateMarquee(state);
}

void SkinView::composeAreas(const WindowState& base, const std::vector<IntRect>& areas)
{
    // Stored even when no area is listed: the state changed without touching a pixel, and the next
    // comparison must start from it.
    baseState_ = base;
    if (areas.empty())
        return;
    // The shown base holds the picture's pixels: let go of them, so that the areas are drawn into
    // them in place rather than into a copy of the whole picture.
    baseLayer_.contents = QImage();
    baseLayerBitmap_.reset();
    std::vector<Bitmap> before;
    // The old pixels must be copied before drawing, since renderArea overwrites them in place and
    // the comparison below needs both versions.
    before.reserve(areas.size());
    for (const IntRect& area : areas)
        before.push_back(baseBitmap_->cropped(area));
    for (const IntRect& area : areas)
        skinkit::WindowComposer::renderArea(kind_, base, skin_, area, *baseBitmap_);
    // Readers that watch baseGeneration see an in-place change just as they see a full render.
    baseGeneration_ += 1;
    baseLayer_.contents = image(*baseBitmap_);
    baseLayerBitmap_ = baseBitmap_;
    // A patch holds an earlier picture's pixels; the base now shows them, and the new ones.
    patchRect_.reset();
    patchLayer_.hidden = true;
    patchLayer_.contents = QImage();
    for (std::size_t i = 0; i < areas.size(); ++i) {
        // An area is where pixels may differ. Narrowing it to those that do keeps the repaint
        // small and leaves the strips alone when nothing beneath them moved.
        const std::optional<IntRect> changed = changedRect(before[i], baseBitmap_->cropped(areas[i]));
        if (!changed)
            continue;
        // The changed rectangle is relative to its area: an area at x 100 with a change at x 4
        // inside it gives x 104 in the picture.
        const IntRect r(areas[i].x + changed->x, areas[i].y + changed->y, changed->width, changed->height);
        if (r.intersects(skinkit::MainLayout::marqueeText))
            marqueeBase_ += 1;
        if (r.intersects(skinkit::MainLayout::visualizer) || r.intersects(skinkit::ShadeLayout::visualizer))
            underlayPicture_ += 1;
        markDirty(scaled(r).toAlignedRect());
    }
}

// Puts a fully rendered picture into the layers, either as a small patch over the base with a
// small repaint, or as a new base with a repaint of the whole view.
void SkinView::show(const Bitmap& picture, const std::optional<Bitmap>& previous, bool reshaped, bool patchable)
{
    underlayPicture_ += 1;
    // A patch needs a visible view, an unchanged shape and an old picture of the same size. After
    // configure there is no baseLayerBitmap_, so the whole layer is replaced.
    if (patchable && inWindow() && !reshaped && previous && baseLayerBitmap_ && picture.size() == previous->size()
        && picture.size() == baseLayerBitmap_->size()) {
        std::optional<IntRect> changed = changedRect(*previous, picture);
        // The pictures are identical pixel for pixel, so the layers already show the right thing
        // and no repaint is asked for.
        if (!changed)
            return;
        IntRect r = *changed;
        // The patch layer holds one rectangle, so a patch already showing is widened to cover
        // both. One at x 10 and one at x 40, each 10 wide, become x 10 with width 40, including
        // the gap.
        if (patchRect_) {
            const std::int64_t left = std::min(r.x, patchRect_->x);
            const std::int64_t top = std::min(r.y, patchRect_->y);
            const std::int64_t right = std::max(r.maxX(), patchRect_->maxX());
            const std::int64_t bottom = std::max(r.maxY(), patchRect_->maxY());
            r = IntRect(left, top, right - left, bottom - top);
        }
        // A patch is used up to an eighth of the picture. For 80 by 40, or 3200 pixels, a 20 by 20
        // change just passes, as 8 times 400 is 3200; anything larger replaces the base.
        if (picture.width() * picture.height() >= 8 * r.width * r.height) {
            patchRect_ = r;
            patchLayer_.contents = image(picture.cropped(r));
            patchLayer_.frame = scaled(r);
            patchLayer_.hidden = false;
            // The base shares the new picture's pixels, which match the old ones outside the
            // patch: the picture shown before is freed instead of kept for the base.
            baseLayer_.contents = image(picture);
            baseLayerBitmap_ = picture;
            markDirty(patchLayer_.frame.toAlignedRect());
            return;
        }
    }
    baseLayer_.contents = image(picture);
    baseLayerBitmap_ = picture;
    patchRect_.reset();
    patchLayer_.hidden = true;
    patchLayer_.contents = QImage();
    markDirty(rect());
}

// Finds the smallest rectangle holding each differing pixel, or nothing when the bitmaps are
// equal. Pixels take four bytes, rows are packed without gaps, and a change in alpha alone counts.
std::optional<IntRect> SkinView::changedRect(const Bitmap& oldBitmap, const Bitmap& newBitmap)
{
    if (oldBitmap.size() != newBitmap.size())
        return newBitmap.bounds();
    const std::int64_t width = newBitmap.width();
    const std::int64_t height = newBitmap.height();
    const std::uint8_t* a = oldBitmap.pixels().data();
    const std::uint8_t* b = newBitmap.pixels().data();
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    // The bounds start inside out, so the first difference sets them; maxX still at -1 after the
    // loop means none was found.
    std::int64_t minX = width, minY = height, maxX = -1, maxY = -1;
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* rowA = a + static_cast<std::size_t>(y) * stride;
        const std::uint8_t* rowB = b + static_cast<std::size_t>(y) * stride;
        // Most updates touch few rows, so equal rows are passed over whole before any pixel is
        // compared.
        if (std::memcmp(rowA, rowB, stride) == 0)
            continue;
        for (std::int64_t x = 0; x < width; ++x) {
            if (std::memcmp(rowA + x * 4, rowB + x * 4, 4) != 0) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
        }
        minY = std::min(minY, y);
        maxY = y;
    }
    if (maxX < 0)
        return std::nullopt;
    // The bounds are inclusive, hence the added one: differences at (3, 2) and (7, 5) give x 3, y
    // 2, width 5, height 4.
    return IntRect(minX, minY, maxX - minX + 1, maxY - minY + 1);
}

void SkinView::updateMarquee(const WindowState& state)
{
    if (!baseBitmap_)
        return;
    bool moves = marqueeMoves_;
    // The title is measured again only when it changes; between changes each step reuses
    // marqueeMoves_.
    if (measuredTitle_ != state.title) {
        const skinkit::SkinFontText::Mapped mapped = skinkit::SkinFontText::map(state.title);
        // A title that needs the fallback font counts as moving whatever its length, because a
        // count of skin characters does not tell how wide it will be.
        moves =
            mapped.needsFallback || skinkit::MarqueeModel::isLong(static_cast<std::int64_t>(mapped.characters.size()));
        measuredTitle_ = state.title;
    }
    // nextTimedRedraw reads marqueeMoves_, so the timers must be worked out again or a newly long
    // title would not start to scroll.
    if (moves != marqueeMoves_) {
        marqueeMoves_ = moves;
        updateDisplayLinkDemand();
    }
    // A title that fits is pinned to step 0. Its key then stays the same while the clock runs on,
    // and the strip is not drawn again.
    const std::int64_t step = moves ? state.marqueeStep : 0;
    const std::int64_t drag = moves ? state.marqueeDrag : 0;
    // Holds what decides whether the strip is redrawn. Anything new that can alter its look must
    // join the key, or the old strip stays on screen.
    MarqueeKey key{
        state.title, step, drag, marqueeBase_, state.options.systemFontAvailable, state.options.alwaysSkinFont};
    if (marqueeKey_ && *marqueeKey_ == key)
        return;
    marqueeKey_ = key;
    // The strip is drawn from the base's own pixels, so baseBitmap_ must already be current;
    // compose makes sure of it by calling this last.
    auto [bitmap, metadata] = skinkit::WindowComposer::marqueeLayer(state, skin_, *baseBitmap_);
    marqueeLayer_.contents = image(bitmap);
    marqueeBitmap_ = std::move(bitmap);
    marqueeMetadata_ = metadata;
    updateOverlay(metadata, state);
    markDirty(marqueeLayer_.frame.toAlignedRect());
}

void SkinView::updateOverlay(const skinkit::RenderMetadata::Marquee& metadata, const WindowState& state)
{
    // The skin's own font is already in the strip's pixels, so text drawn on top would double it.
    if (metadata.fallback != "system") {
        overlayClip_.hidden = true;
        return;
    }
    // A point here is one view point, as the skin's pixel sizes are: convert from the screen's
    // typographic points so the title fits the six-pixel strip at any DPI.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const double dpi = logicalDpiY() > 0 ? logicalDpiY() : 96.0;
    // At scale 2 and 96 DPI this is 11 * 72 / 96 = 8.25 points, which is 11 pixels on that screen.
    font.setPointSizeF(scale_ * 5.5 * 72.0 / dpi);
    const QFontMetricsF metrics(font);
    const QString title = QString::fromStdString(state.title);
    const double tw = metrics.horizontalAdvance(title);
    const double cw = overlayClip_.frame.width();
    const QString separator = QString::fromUtf8(skinkit::MarqueeModel::separator.data(),
                                                static_cast<qsizetype>(skinkit::MarqueeModel::separator.size()));
    const double sw = metrics.horizontalAdvance(separator);
    // A title too wide for the strip is laid out twice with the separator between, so the second
    // copy follows as the first leaves and the wrap shows no gap.
    overlayText_.text = tw > cw ? title + separator + title : title;
    overlayText_.font = font;
    overlayText_.foreground = qColor(metadata.foreground);
    const double period = tw + sw;
    double offset = 0;
    if (tw > cw && period > 0) {
        // A step is five skin pixels and a drag adds single ones. At scale 2, step 3 without a
        // drag moves 30; with a period of 200, step 43 moves 430 and wraps to 30 as well.
        offset = std::fmod(scale_ * static_cast<double>(5 * state.marqueeStep + state.marqueeDrag), period);
        // fmod keeps the sign, so dragging back past the start gives a negative offset: -8 with a
        // period of 200 becomes 192, which looks the same on screen.
        if (offset < 0)
            offset += period;
    }
    const double lh = std::ceil(metrics.ascent() + metrics.descent());
    // The frame is relative to the clip's corner, and paintEvent adds that corner. The scrolling
    // width is title, separator and title again; the 2 is slack against cutting off the last
    // glyph.
    overlayText_.frame =
        QRectF(-offset, (overlayClip_.frame.height() - lh) * 0.5 - scale_ * 0.5, (cw < tw ? tw + period : tw) + 2, lh);
    overlayClip_.hidden = false;
}

QColor SkinView::qColor(const std::string& hex)
{
    std::string_view text = hex;
    if (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    std::uint64_t value = 0;
    // Up to eight digits are read but only the low 24 bits are used, so in an eight-digit text the
    // first two have no effect: 80FF0000 gives plain red.
    bool ok = !text.empty() && text.size() <= 8;
    for (char c : text) {
        if (!ok)
            break;
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            ok = false;
        else
            value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    if (!ok)
        value = 0xFFFFFF;
    return QColor(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>(value & 0xFF));
}

bool SkinView::visualizerShouldShow() const
{
    // Paused still counts as showing: the last frame stays up, and only visualizerAnimates tells
    // whether it moves.
    return isMainOrShade(kind_) && playerState_.playState != SkinPlayerState::PlayState::stopped
           && playerState_.visualizerMode != skinkit::VisualizerFrame::Mode::off;
}

bool SkinView::visualizerAnimates() const
{
    return visualizerShouldShow() && playerState_.playState == SkinPlayerState::PlayState::playing;
}

void SkinView::resetVisualizer()
{
    // Marked before hiding, so that the base underneath is painted where the visualiser was; a
    // layer already hidden needs no paint.
    if (!visualizerLayer_.hidden)
        markDirty(visualizerLayer_.frame.toAlignedRect());
    visualizerLayer_.hidden = true;
    peaks_.reset();
}

void SkinView::visualizerStateChanged()
{
    if (!visualizerShouldShow()) {
        resetVisualizer();
        return;
    }
    // Anything but playing keeps the frame it has. Without a bitmap, as after configure, it falls
    // through and draws one.
    if (playerState_.playState != SkinPlayerState::PlayState::playing && visualizerBitmap_) {
        visualizerLayer_.hidden = false;
        markDirty(visualizerLayer_.frame.toAlignedRect());
        return;
    }
    updateVisualizer();
}

void SkinView::updateVisualizer()
{
    if (drawVisualizer())
        markDirty(visualizerLayer_.frame.toAlignedRect());
}

// Draws into visualizerBitmap_ but asks for no paint. The caller picks the way to the screen:
// updateVisualizer marks the area dirty, displayLinkFired sends the frame on or repaints at once.
bool SkinView::drawVisualizer()
{
    if (!visualizerShouldShow()) {
        resetVisualizer();
        return false;
    }
    if (visualizerSource) {
        // A source that returns false may leave old data in the snapshot, so the adapter gets a
        // null pointer rather than the stale frame.
        const bool given = visualizerSource(visualizerSnapshot_);
        VisualizerAdapter::fill(given ? &visualizerSnapshot_ : nullptr, playerState_.visualizerMode, peaks_,
                                nextVisualizerFrame_);
    } else {
        const std::optional<VisualizerSnapshot> snapshot = visualizerProvider ? visualizerProvider() : std::nullopt;
        VisualizerAdapter::fill(snapshot ? &*snapshot : nullptr, playerState_.visualizerMode, peaks_,
                                nextVisualizerFrame_);
    }
    // An equal frame is skipped only if its pixels still exist and are showing. After a reset or
    // configure the same frame must be drawn again.
    if (lastVisualizerFrame_ && *lastVisualizerFrame_ == nextVisualizerFrame_ && visualizerBitmap_
        && !visualizerLayer_.hidden)
        return false;
    // The two frames trade places, so that neither allocates again.
    if (!lastVisualizerFrame_)
        lastVisualizerFrame_.emplace();
    std::swap(*lastVisualizerFrame_, nextVisualizerFrame_);
    const skinkit::VisualizerFrame& frame = *lastVisualizerFrame_;
    const bool shade = kind_ == WindowKind::shade;
    // Sizes are in skin pixels; painting stretches the bitmap over the layer's scaled frame.
    const std::int64_t width = shade ? 38 : 76;
    const std::int64_t height = shade ? 5 : 16;
    // Each frame is drawn over the last one's pixels, which the bitmap alone holds.
    if (!visualizerBitmap_ || visualizerBitmap_->width() != width || visualizerBitmap_->height() != height)
        visualizerBitmap_.emplace(width, height);
    else
        visualizerBitmap_->fill(visualizerBitmap_->bounds(), skinkit::RGBA::clear);
    Bitmap& bitmap = *visualizerBitmap_;
    if (shade)
        skinkit::VisualizerRenderer::drawShade(frame, skin_.viscolors(), bitmap, bitmap.bounds());
    else
        skinkit::VisualizerRenderer::draw(frame, skin_.viscolors(), bitmap, bitmap.bounds());
    // A frame sent straight to the store needs no image: the layer's is brought up to date when a
    // paint or a reader asks for it.
    visualizerContentsStale_ = true;
    visualizerLayer_.hidden = false;
    return true;
}

void SkinView::syncVisualizerContents()
{
    if (!visualizerContentsStale_ || !visualizerBitmap_)
        return;
    visualizerContentsStale_ = false;
    // The layer keeps an image of its own and takes the frame's pixels into it: wrapping the
    // bitmap instead would make an image, and a hold on the pixels, every frame.
    const Bitmap& bitmap = *visualizerBitmap_;
    QImage& contents = visualizerLayer_.contents;
    const QSize size(static_cast<int>(bitmap.width()), static_cast<int>(bitmap.height()));
    // A new image is made only when size or format differ, as when switching between the normal
    // and the shaded window.
    if (contents.size() != size || contents.format() != QImage::Format_RGBA8888)
        contents = QImage(size, QImage::Format_RGBA8888);
    // The copy goes by rows through scanLine, which also detaches the image if a reader still
    // shares its pixels, so that reader's picture does not change.
    const std::uint8_t* pixels = bitmap.pixels().data();
    const auto rowBytes = static_cast<std::size_t>(bitmap.width()) * 4;
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(contents.scanLine(y), pixels + static_cast<std::size_t>(y) * rowBytes, rowBytes);
}

void SkinView::playerStateChanged(const SkinPlayerState& old)
{
    if (old == playerState_)
        return;
    const double t = now();
    // Comes before the pause handling, so that freezing or unfreezing acts on the clock as the new
    // title leaves it.
    marqueeClock_.setTitle(playerState_.title, t);
    using PlayState = SkinPlayerState::PlayState;
    if (playerState_.playState == PlayState::paused) {
        // Set only when a pause begins. Other updates during the pause, such as a new volume, must
        // not restart the blink.
        if (old.playState != PlayState::paused || !pausedSince_)
            pausedSince_ = t;
        // While the user is dragging the title its clock is left to the interaction; the same
        // check guards the unfreeze below.
        if (marqueeClock_.isRunning() && !interaction_.isScrubbingMarquee())
            marqueeClock_.freeze(t);
    } else {
        pausedSince_.reset();
        if (old.playState == PlayState::paused && !interaction_.isScrubbingMarquee() && !marqueeClock_.isRunning())
            marqueeClock_.unfreeze(t);
    }
    interaction_.overrides.clear(interaction_.activeSlider());
    const auto rows = static_cast<std::int64_t>(playerState_.playlist.size());
    // Rows are counted from zero: when a playlist shrinks to 5 entries, a selected row 5 or higher
    // no longer exists and is dropped.
    std::erase_if(playlistSelected_, [rows](std::int64_t row) { return row >= rows; });
    // Keeps the scroll position from pointing past the end of a shorter playlist.
    playlistFirstRow_ = std::min(playlistFirstRow_, SkinStateMapper::maxFirstRow(rows));
    refresh(t);
    // With play state and visualiser mode unchanged, only a new title can move the next step, so
    // the timer alone is set again. Otherwise the visualiser and both timers are brought up to
    // date.
    if (old.playState == playerState_.playState && old.visualizerMode == playerState_.visualizerMode) {
        if (old.title != playerState_.title)
            updateStepTimer();
    } else {
        visualizerStateChanged();
        updateDisplayLinkDemand();
    }
}

void SkinView::scheduleShadowInvalidation()
{
    QPointer<SkinView> self(this);
    // Waits for the event loop, so the mask is not changed in the middle of composing or showing.
    // The flag check lets several requests in a row end in one mask.
    QTimer::singleShot(0, this, [self] {
        if (self && self->needsShadowInvalidation_)
            self->invalidateShadow();
    });
}

void SkinView::invalidateShadow()
{
    // Cleared before applyShape, because the settle inside it may compose a new shape and raise
    // the flag again; clearing it afterwards would lose that request.
    needsShadowInvalidation_ = false;
    applyShape();
}

void SkinView::applyShape()
{
    // X11 has no per-pixel alpha without a compositor: the region's alpha becomes the window mask.
    QWidget* top = window();
    if (!top)
        return;
    // regionApplied_ and baseBitmap_ must describe the current state, and a pending compose may
    // still change both.
    settle();
    if (!regionApplied_ || !baseBitmap_) {
        // A skin without a region must also remove the mask an earlier skin left behind, or the
        // window would stay cut to the old outline.
        top->clearMask();
        return;
    }
    const skinkit::IntSize size = SkinScale::intSize(kind_, scale_);
    // Nearest scaling keeps the edge on whole skin pixels, matching how the picture itself is
    // painted.
    const QImage alpha = baseBitmap_->toQImage().scaled(static_cast<int>(size.width), static_cast<int>(size.height),
                                                        Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QBitmap mask = QBitmap::fromImage(alpha.createAlphaMask(Qt::ThresholdAlphaDither | Qt::ThresholdDither));
    QRegion region(mask);
    // The mask belongs to the top-level window, so the region is moved from this view's
    // coordinates to the window's.
    region.translate(mapTo(top, QPoint(0, 0)));
    top->setMask(region);
}

void SkinView::markDirty(const QRect& area)
{
    paintPending_ = true;
    update(area);
}

void SkinView::paintEvent(QPaintEvent*)
{
    // Comes first because composing may call markDirty. Clearing paintPending_ only after it is
    // right, as this paint already shows that change.
    settle();
    syncVisualizerContents();
    paintPending_ = false;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Source mode overwrites the old pixels, alpha included. Blending would let the previous
    // picture show through transparent parts, since the opaque-paint attribute keeps Qt from
    // clearing them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (!baseLayer_.hidden && !baseLayer_.contents.isNull())
        painter.drawImage(baseLayer_.frame, baseLayer_.contents);
    else
        painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The order matters: the patch updates the base, so the visualiser and the title strip must
    // come after it.
    for (const SkinLayer* layer : {&patchLayer_, &visualizerLayer_, &marqueeLayer_}) {
        if (!layer->hidden && !layer->contents.isNull() && !layer->frame.isEmpty()) {
            // The patch and strips replace what lies under them, alpha included.
            painter.setCompositionMode(layer == &visualizerLayer_ ? QPainter::CompositionMode_SourceOver
                                                                  : QPainter::CompositionMode_Source);
            painter.drawImage(layer->frame, layer->contents);
        }
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (kind_ == WindowKind::main && !overlayClip_.hidden && !overlayText_.hidden) {
        painter.save();
        painter.setClipRect(overlayClip_.frame);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setFont(overlayText_.font);
        painter.setPen(overlayText_.foreground);
        const QRectF text = overlayText_.frame.translated(overlayClip_.frame.topLeft());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, overlayText_.text);
        painter.restore();
    }
}

// Timing.

float SkinView::desiredFrameRate() const
{
    return visualizerAnimates() ? 30.0f : 0.0f;
}

// Gives the next time after which the title or the blink may look different, or nothing when
// neither is moving.
std::optional<double> SkinView::nextTimedRedraw(double t) const
{
    std::optional<double> marquee;
    if (kind_ == WindowKind::main && marqueeMoves_ && marqueeClock_.runningSince) {
        const double s = *marqueeClock_.runningSince;
        const double interval = skinkit::MarqueeModel::stepInterval;
        // Steps fall on multiples of the interval counted from s, and the result is the first one
        // after t. With s at 10, an interval of 0.2 and t at 10.5, floor(2.5) + 1 = 3 gives 10.6.
        // A start still ahead is itself the next redraw.
        marquee = t < s ? s : s + (std::floor((t - s) / interval) + 1) * interval;
    }
    std::optional<double> blink;
    if ((kind_ == WindowKind::main || kind_ == WindowKind::shade || kind_ == WindowKind::playlist)
        && playerState_.playState == SkinPlayerState::PlayState::paused && pausedSince_) {
        const double p = *pausedSince_;
        // The first blink redraw comes two seconds into the pause, then one each second. For a
        // pause at 100, t = 100.5 gives 102 and t = 102.3 gives 103.
        blink = p + std::max(std::floor(t - p) + 1, 2.0);
    }
    if (marquee && blink)
        return std::min(*marquee, *blink);
    return marquee ? marquee : blink;
}

void SkinView::stopDisplayLink()
{
    displayLink_.stop();
    hasDisplayLink_ = false;
    stepTimer_.stop();
    nextStepDue_.reset();
    // The pointers clear themselves if the window has already been destroyed, so the filters are
    // taken off only objects that still exist.
    if (observedWindow_)
        observedWindow_->removeEventFilter(this);
    if (observedTopLevel_)
        observedTopLevel_->removeEventFilter(this);
    observedWindow_.clear();
    observedTopLevel_.clear();
}

void SkinView::updateDisplayLinkDemand()
{
    // Runs before the early return because updateStepTimer must also be able to stop a timer when
    // the view is detached.
    updateStepTimer();
    if (!hasDisplayLink_)
        return;
    bool running = visualizerAnimates();
    if (running && pausesWhenOccluded_ && !isWindowVisible())
        running = false;
    if (running && !displayLink_.isActive())
        displayLink_.start();
    else if (!running && displayLink_.isActive())
        displayLink_.stop();
}

void SkinView::updateStepTimer()
{
    stepTimer_.stop();
    nextStepDue_.reset();
    if (!hasDisplayLink_ || (pausesWhenOccluded_ && !isWindowVisible()))
        return;
    const double t = now();
    const std::optional<double> due = nextTimedRedraw(t);
    if (!due)
        return;
    // Recorded even when the timer is not started: while the visualiser animates, displayLinkFired
    // checks this time on its frames and a second wake-up would be wasted.
    nextStepDue_ = due;
    if (visualizerAnimates())
        return;
    // The extra millisecond and the rounding up make the timer fire just after the step, not
    // before it, when nothing would have changed. A step due in 50.5 ms gives 51.5, so 52.
    const double delay = std::max(*due - t + 0.001, 0.001);
    stepTimer_.start(static_cast<int>(std::ceil(delay * 1000)));
}

void SkinView::stepTimerFired()
{
    // The timer is not armed again here, so the chain ends while the window cannot be seen;
    // occlusionChanged starts it again.
    if (!isWindowVisible())
        return;
    stepTicks_ += 1;
    refresh();
    updateStepTimer();
}

void SkinView::displayLinkFired()
{
    if (!isWindowVisible())
        return;
    displayTicks_ += 1;
    if (needsShadowInvalidation_)
        invalidateShadow();
    // The clock is read only when a step is due at all.
    if (nextStepDue_) {
        // One reading serves the comparison, the picture and the next due time, so a step cannot
        // fall between two readings.
        const double t = now();
        if (*nextStepDue_ <= t) {
            stepTicks_ += 1;
            refresh(t);
            nextStepDue_ = nextTimedRedraw(t);
        }
    }
    // Painted here rather than from a posted update: one pass of the event loop per frame, and
    // whatever the step above marked is painted and flushed with it.
    if (visualizerAnimates() && drawVisualizer() && !blitVisualizer())
        repaint(visualizerLayer_.frame.toAlignedRect());
}

void SkinView::tick(std::optional<double> at)
{
    // The shape is brought up to date first, since a deferred request may not have run yet.
    if (needsShadowInvalidation_)
        invalidateShadow();
    if (visualizerAnimates())
        updateVisualizer();
    refresh(at);
}

void SkinView::attachToWindow()
{
    // Clears filters and timers left from an earlier window, so showing the view again under
    // another parent does not leave the old one watched.
    stopDisplayLink();
    layoutLayers();
    // Must be set before updateDisplayLinkDemand, which starts neither timer without it.
    hasDisplayLink_ = true;
    observedTopLevel_ = window();
    observedTopLevel_->installEventFilter(this);
    observedWindow_ = observedTopLevel_->windowHandle();
    if (observedWindow_)
        observedWindow_->installEventFilter(this);
    updateDisplayLinkDemand();
    // The view is visible by now, so this carries out a compose left pending while it was hidden.
    refresh();
}

void SkinView::detachFromWindow()
{
    stopDisplayLink();
}

void SkinView::occlusionChanged()
{
    // The timers are settled first; the tick then catches up at once on what was missed while the
    // window was out of sight.
    updateDisplayLinkDemand();
    if (isWindowVisible())
        tick();
}

void SkinView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show is the window coming back from being minimised.
    if (event->spontaneous() && hasDisplayLink_) {
        // The view never left its window, so its filters are still in place and it only needs to
        // wake its timers.
        occlusionChanged();
        return;
    }
    attachToWindow();
    // The window is shaped for the first time it is shown.
    needsShadowInvalidation_ = true;
    scheduleShadowInvalidation();
}

void SkinView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide is minimising: the view stays in its window.
    if (event->spontaneous()) {
        // Keeps the filters, so that the window's return can be noticed; the timers stop if
        // pausesWhenOccluded_ asks for it.
        occlusionChanged();
        return;
    }
    detachFromWindow();
}

bool SkinView::eventFilter(QObject* watched, QEvent* event)
{
    // Exposure is reported to the native window and minimising to the top-level widget, which is
    // why both are watched.
    const bool exposure = watched == observedWindow_ && event->type() == QEvent::Expose;
    const bool minimised = watched == observedTopLevel_ && event->type() == QEvent::WindowStateChange;
    if (exposure || minimised) {
        // The window's exposed flag settles once the event has been handled.
        QPointer<SkinView> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->hasDisplayLink_)
                self->occlusionChanged();
        });
    }
    // The event is only observed: passing on the base class's answer lets the window go on to
    // handle it.
    return QWidget::eventFilter(watched, event);
}

} // namespace skinui
