/*
 * Shows and hides a small clickable banner for a found song. present() fills the texts, starts a
 * fade and, unless motion is reduced, a spring and a burst of glints, then schedules dismiss(),
 * which runs the exit and hides the widget when it ends. Plate, tint and texts are layers kept in
 * one picture, so a change to them must go through restage() to be seen. StageEffect reads the
 * root layer's animated opacity and transform at each draw and applies them to that picture and
 * the cover together. isShowing_ decides races between the timers, the callbacks and a new
 * present().
 */
#include "ModernUI/Components/Artwork/FoundBanner.hpp"

#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "ModernUI/Components/Artwork/CoverArtView.hpp"
#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Components/Controls/MenuAnchor.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Motion/Animation.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/Motion.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"
#include "ModernUI/Theme/SystemColors.hpp"

#include <QGraphicsEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace modernui {

namespace {

constexpr double bannerRadius = 14;
constexpr double bannerFadeInSeconds = 0.22;
constexpr double bannerFadeOutSeconds = 0.3;
constexpr double bannerSlideOutSeconds = 0.35;
// Room for the plate's shadow (radius 14, 4 below) and the entering slide.
const QMargins bannerOverhang(30, 26, 30, 34);

QFont bannerFont(QFont::Weight weight)
{
    QFont font;
    font.setWeight(weight);
    return font;
}

std::shared_ptr<StillTextLayer> bannerText(double size, QFont::Weight weight)
{
    auto text = StillTextLayer::make();
    text->setFont(bannerFont(weight));
    text->setFontSize(size);
    text->setTruncation(TextTruncation::end);
    return text;
}

} // namespace

// Draws the banner with its children through the root layer's presented alpha and transform,
// so that the cover and texts fade and move with the plate.
class FoundBanner::StageEffect final : public QGraphicsEffect {
public:
    explicit StageEffect(FoundBanner* banner)
        : QGraphicsEffect(banner)
        , banner_(banner)
    {
    }

protected:
    // At rest this hands over to the normal widget painting through drawSource(). While the banner
    // moves or fades it paints the parts itself, and at zero alpha it paints nothing.
    void draw(QPainter* painter) override
    {
        const double now = MediaClock::shared().now();
        const StillLayer& root = banner_->layer();
        const double presented = root.presented<double>("opacity", root.opacity(), now);
        // std::clamp would let a NaN through, so a value that is not finite counts as fully
        // transparent.
        const double alpha = std::isfinite(presented) ? std::clamp(presented, 0.0, 1.0) : 0.0;
        if (alpha <= 0)
            return;
        const QTransform stage = root.presented<QTransform>("sublayerTransform", root.sublayerTransform(), now);
        if (alpha >= 1 && stage.isIdentity()) {
            drawSource(painter);
            return;
        }
        // The kept stage and the cover drawn through the transform: cheaper than a picture of the
        // whole widget made and turned every frame.
        const QPointF origin = banner_->contentRect().topLeft();
        // The root layer's coordinates start at the content's corner, not the widget's. The left
        // factor acts first: a point is taken to layer coordinates, transformed, then moved back
        // by the same origin.
        const QTransform toWidget = QTransform::fromTranslate(-origin.x(), -origin.y()) * stage
                                    * QTransform::fromTranslate(origin.x(), origin.y());
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // Combined with the transform already set, so the device scale and the widget's place in
        // its window are kept.
        painter->setTransform(toWidget, true);
        if (alpha >= 1) {
            banner_->paintParts(*painter, now);
        } else {
            // Fading, the parts become one picture first, so the plate does not show through the cover.
            const double ratio = LayerPainter::keptScale(*painter);
            QImage& faded = banner_->faded_;
            const QSize pixels = (QSizeF(banner_->size()) * ratio).toSize();
            // The scratch picture is reused from frame to frame and made again only when its pixel
            // size or ratio changes. The fill below therefore has to clear the last frame each
            // time.
            if (faded.size() != pixels || faded.devicePixelRatio() != ratio) {
                faded = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
                faded.setDevicePixelRatio(ratio);
            }
            faded.fill(Qt::transparent);
            {
                // The inner scope ends this painter before the picture it paints on is drawn.
                QPainter parts(&faded);
                parts.setRenderHint(QPainter::SmoothPixmapTransform);
                banner_->paintParts(parts, now);
            }
            painter->setOpacity(painter->opacity() * alpha);
            // The widget's bounds in device pixels, one pixel wider on each side to cover soft
            // edges after the transform.
            const QRect covered = painter->deviceTransform()
                                      .mapRect(QRectF(QPointF(0, 0), QSizeF(banner_->size())))
                                      .toAlignedRect()
                                      .adjusted(-1, -1, 1, 1);
            LayerPainter::inBands(*painter, covered, [&] { painter->drawImage(QPointF(0, 0), faded); });
        }
        painter->restore();
    }

private:
    FoundBanner* banner_;
};

// The sublayers are added back to front: plate, tint, then texts. The banner starts hidden and at
// opacity 0, so the first present() fades in from nothing.
FoundBanner::FoundBanner(QWidget* parent)
    : LayerHost(parent)
    , AccessibleElement(this, AccessibleRole::button)
    , plate_(StillLayer::make())
    , tint_(StillGradientLayer::make())
    , kicker_(bannerText(9.5, QFont::ExtraBold))
    , title_(bannerText(14, QFont::DemiBold))
    , artist_(bannerText(12, QFont::Normal))
    , cover_(nullptr)
{
    setOverhang(bannerOverhang);
    plate_->setCornerCurve(CornerCurve::continuous);
    plate_->setCornerRadius(bannerRadius);
    plate_->setBorderWidth(1);
    // Below the plate, as on the platform.
    plate_->setShadowOffset(QSizeF(0, 4));
    plate_->setShadowRadius(14);
    tint_->setCornerRadius(bannerRadius);
    tint_->setCornerCurve(CornerCurve::continuous);
    tint_->setStartPoint(QPointF(0, 0.5));
    tint_->setEndPoint(QPointF(1, 0.5));
    layer().addSublayer(plate_);
    layer().addSublayer(tint_);
    // A child widget rather than a layer, owned through its parent. It must exist before
    // layoutParts() runs, which sets its geometry.
    cover_ = new CoverArtView(this);
    kicker_->setString("FOUND IT");
    layer().addSublayer(kicker_);
    layer().addSublayer(title_);
    layer().addSublayer(artist_);
    // The widget takes ownership of the effect.
    setGraphicsEffect(new StageEffect(this));
    setAccessiblePress([this] {
        if (onClick)
            onClick(menuAnchorBelow(*this));
        return true;
    });
    connect(&AppearanceProvider::shared(), &AppearanceProvider::appearanceChanged, this,
            [this](QWidget* window, SystemAppearance appearance) {
                // System colours serve only until apply() has set a palette; after that,
                // appearance changes are ignored here. The signal covers all windows, so others
                // are filtered out.
                if (window != this->window() || palette_)
                    return;
                title_->setForegroundColor(SystemColors::resolve(SystemColor::label, appearance));
                artist_->setForegroundColor(SystemColors::resolve(SystemColor::secondaryLabel, appearance));
                restage();
            });
    const SystemAppearance appearance = AppearanceProvider::shared().effectiveAppearance(window());
    kicker_->setForegroundColor(SystemColors::resolve(SystemColor::controlAccent, appearance));
    title_->setForegroundColor(SystemColors::resolve(SystemColor::label, appearance));
    artist_->setForegroundColor(SystemColors::resolve(SystemColor::secondaryLabel, appearance));
    layer().setOpacity(0);
    setVisible(false);
    layoutParts();
}

FoundBanner::~FoundBanner()
{
    // The overlay is usually a child of the banner's parent and would outlive the banner. The
    // QPointer is null if that parent has already deleted it.
    if (glintHost_ && glintHost_ != static_cast<QWidget*>(this))
        delete glintHost_.data();
}

const std::optional<QImage>& FoundBanner::glintImage()
{
    // Drawn at the first call and kept for the life of the program, including a failed result.
    static const std::optional<QImage> image = []() -> std::optional<QImage> {
        QImage star(24, 24, QImage::Format_ARGB32_Premultiplied);
        if (star.isNull())
            return std::nullopt;
        star.fill(Qt::transparent);
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        // Four curves join the tips, each with the centre as its control point, which pulls the
        // sides inwards. The middle of the first curve lies at (15, 9), where a straight side
        // would pass through (18, 6). White lets the emitter's multiply tint give each cell's
        // colour unchanged.
        path.moveTo(12, 0);
        path.quadTo(12, 12, 24, 12);
        path.quadTo(12, 12, 12, 24);
        path.quadTo(12, 12, 0, 12);
        path.quadTo(12, 12, 12, 0);
        QPainter painter(&star);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, Qt::white);
        return star;
    }();
    return image;
}

std::vector<GlintEmitter::Cell> FoundBanner::glintCells(const ModernPalette& palette)
{
    if (!glintImage())
        return {};
    const auto hues = palette.listeningHues();
    // The position in this list is the cell index that the emitter's per-cell counts use.
    return {
        {QColor::fromRgbF(1, 1, 1, 1), 70},
        {hues[1].cgColor(), 55},
        {hues[2].cgColor(), 55},
        {hues[0].cgColor(), 40},
    };
}

// Colours the layers, the cover and the glint cells, then redraws the kept picture. Glints already
// flying keep their old colours, since cells are read only when a burst starts.
void FoundBanner::apply(const ModernPalette& palette)
{
    const QColor accent = palette.accent.cgColor();
    if (palette.isDark) {
        plate_->setBackgroundColor(QColor::fromRgbF(0.13F, 0.13F, 0.15F, 0.94F));
        plate_->setBorderColor(QColor::fromRgbF(1, 1, 1, 0.12F));
        plate_->setShadowOpacity(0.55);
        tint_->setColors({palette.accent.cgColor(0.28), palette.accent.cgColor(0.02)});
    } else {
        plate_->setBackgroundColor(QColor::fromRgbF(1, 1, 1, 0.96F));
        plate_->setBorderColor(QColor::fromRgbF(1, 1, 1, 0.8F));
        plate_->setShadowOpacity(0.3);
        tint_->setColors({palette.accent.cgColor(0.2), palette.accent.cgColor(0.02)});
    }
    plate_->setShadowColor(palette.accentDeep.cgColor());
    kicker_->setForegroundColor(accent);
    title_->setForegroundColor(palette.label());
    artist_->setForegroundColor(palette.secondaryLabel());
    cover_->apply(palette);
    glints_.setCells(glintCells(palette), glintImage());
    // From here on the appearance handler set up in the constructor leaves the text colours alone.
    palette_ = palette;
    restage();
}

// Works from any state, also in the middle of an exit: the pending hide is cancelled and the fade
// starts from the alpha now on screen.
void FoundBanner::present(const ModernPlayerState::Song& song)
{
    title_->setString(song.title);
    artist_->setString(song.artist.value_or(std::string()));
    kicker_->setString("FOUND IT");
    // An artist "A" and a title "T" are announced as "Found: A – T"; without an artist only the
    // title follows the colon.
    const std::string spoken = song.artist ? *song.artist + " \u2013 " + song.title : song.title;
    setAccessibleLabel(QStringLiteral("Found: ") + QString::fromStdString(spoken));
    cover_->load(song.artworkURL);
    restage();
    isShowing_ = true;
    // Otherwise the hide left over from an earlier dismiss() could still be waiting.
    exitEnd_.cancel();
    setVisible(true);
    // Comes before the motion, because burst() reads the cover's geometry to place the glints.
    layoutParts();
    fadeTo(1, bannerFadeInSeconds);
    if (!MotionPreference::reduceMotion()) {
        Spring spring;
        spring.damping = 14;
        spring.stiffness = 210;
        // The resting value is set first, so the layer stays at identity once the spring is over.
        // The spring itself starts at 92 % size, 28 points to the right.
        layer().setSublayerTransform(QTransform());
        // "enter"
        layer().addAnimation("sublayerTransform", SpringAnimation(AnimatedValue(aboutCentre(0.92, QPointF(28, 0))),
                                                                  AnimatedValue(QTransform()), spring));
        cover_->pop(0.12);
        burst();
    } else {
        // An exit slide may still be running, so it is dropped and the banner stands in place.
        layer().removeAnimation("sublayerTransform");
        layer().setSublayerTransform(QTransform());
    }
    scheduleDismiss(showSeconds);
}

// Does nothing but cancel the timer when the banner is not showing, so onDismiss is told once per
// showing.
void FoundBanner::dismiss(bool animated)
{
    dismissWork_.cancel();
    if (!isShowing_)
        return;
    // Cleared before the callback: a dismiss() called from inside it returns early, and a
    // present() called from inside it can be recognised by the flag being set again.
    isShowing_ = false;
    if (onDismiss)
        onDismiss();
    // The callback may have presented the banner again.
    if (isShowing_)
        return;
    // The immediate way leaves the same end state as the animated one: hidden, transparent, with
    // an identity transform.
    if (!animated) {
        exitEnd_.cancel();
        layer().removeAllAnimations();
        layer().setOpacity(0);
        layer().setSublayerTransform(QTransform());
        setVisible(false);
        return;
    }
    if (!MotionPreference::reduceMotion()) {
        const double now = MediaClock::shared().now();
        // Starts from the transform on screen, so a dismissal during the entering spring does not
        // jump.
        const QTransform from = layer().presented<QTransform>("sublayerTransform", layer().sublayerTransform(), now);
        // The exit ends at 97 % size, 8 points higher. With reduced motion this is skipped and the
        // banner only fades.
        const QTransform to = aboutCentre(0.97, QPointF(0, -8));
        layer().setSublayerTransform(to);
        layer().addAnimation("sublayerTransform", BasicAnimation(AnimatedValue(from), AnimatedValue(to),
                                                                 bannerSlideOutSeconds, Motion::easeOut()));
    }
    fadeTo(0, bannerFadeOutSeconds);
    exitEnd_.schedule(this, bannerFadeOutSeconds, [this] {
        // A present during the exit wins.
        if (isShowing_)
            return;
        setVisible(false);
        // The slide lasts 0.35 s but this runs after the fade's 0.3 s, so the animation may still
        // be active. Its tail goes unseen, and it must not carry over into the next showing.
        layer().removeAnimation("sublayerTransform");
        layer().setSublayerTransform(QTransform());
    });
}

// Sets the final opacity at once and animates towards it from the value on screen, so a fade may
// interrupt another without a jump.
void FoundBanner::fadeTo(double alpha, double seconds)
{
    const double now = MediaClock::shared().now();
    const double from = layer().presented<double>("opacity", layer().opacity(), now);
    layer().setOpacity(alpha);
    layer().addAnimation("opacity", BasicAnimation(AnimatedValue(from), AnimatedValue(alpha), seconds));
}

// QTransform puts each new step before the earlier ones, so a point is scaled about the centre
// first and shifted last. With the centre at x = 150, scale 0.92 and shift 28, the left edge at 0
// goes to -138 + 150 + 28 = 40.
QTransform FoundBanner::aboutCentre(double scale, QPointF shift) const
{
    const QPointF centre = layer().bounds().center();
    QTransform transform;
    transform.translate(shift.x(), shift.y());
    transform.translate(centre.x(), centre.y());
    transform.scale(scale, scale);
    transform.translate(-centre.x(), -centre.y());
    return transform;
}

void FoundBanner::scheduleDismiss(double seconds)
{
    dismissWork_.schedule(this, seconds, [this] {
        // A resting pointer only postpones the end: the check repeats every 1.5 s, so the banner
        // may stay up to that long after the pointer has left.
        if (hovering_)
            scheduleDismiss(hoverRecheckSeconds);
        else
            dismiss(true);
    });
}

void FoundBanner::burst()
{
    QWidget* over = parentWidget() ? parentWidget() : static_cast<QWidget*>(this);
    // The overlay is made at the first burst, and again if the banner has a new parent or the old
    // parent took the overlay with it. The emitter's layer is shared, so it can move to the new
    // overlay.
    if (!glintHost_ || glintHost_->parentWidget() != over) {
        if (glintHost_ && glintHost_ != static_cast<QWidget*>(this))
            delete glintHost_.data();
        glintHost_ = new LayerOverlay(over);
        glintHost_->setVisible(true);
        glintHost_->layer().addSublayer(glints_.layer());
    }
    const QPointF centre = QRectF(cover_->geometry()).center();
    // mapTo works on whole points here, so the rounding remainder is added back: a centre at 58.5
    // is mapped as 59 and then corrected by -0.5. The position must be set before start(), which
    // copies it into each glint.
    glints_.setPosition(over == this ? centre : QPointF(mapTo(over, centre.toPoint())) + (centre - centre.toPoint()));
    glints_.start(burstSeconds);
    burstStop_.schedule(this, burstSeconds, [this] { glints_.stop(); });
}

// Only marks the picture as out of date. The next paint redraws it, so several changes in a row
// cost one redraw.
void FoundBanner::restage()
{
    stageDirty_ = true;
    update();
}

void FoundBanner::keepStage(double ratio)
{
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // The picture is kept as long as nothing was restaged and the size and scale are the same.
    if (!stageDirty_ && stage_.size() == pixels && stage_.devicePixelRatio() == ratio)
        return;
    stage_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    stage_.setDevicePixelRatio(ratio);
    stage_.fill(Qt::transparent);
    // The root's own alpha and transform are the stage effect's; only its sublayers are drawn.
    QPainter stage(&stage_);
    // Layer frames count from the content's corner, while the picture covers the whole widget with
    // its overhang for the shadow.
    stage.translate(contentRect().topLeft());
    const double now = MediaClock::shared().now();
    for (const auto& part : layer().sublayers())
        LayerPainter::paint(stage, *part, now);
    stageDirty_ = false;
}

// Draws the kept picture through whatever transform the painter has. It serves both the stage
// effect and paints onto a turned or stretched device.
void FoundBanner::paintTurnedStage(QPainter& painter)
{
    keepStage(LayerPainter::keptScale(painter));
    const QRect covered =
        painter.deviceTransform().mapRect(QRectF(QPointF(0, 0), QSizeF(size()))).toAlignedRect().adjusted(-1, -1, 1, 1);
    LayerPainter::inBands(painter, covered, [&] { painter.drawImage(QPointF(0, 0), stage_); });
}

void FoundBanner::paintParts(QPainter& painter, double now)
{
    paintTurnedStage(painter);
    if (!cover_->isHidden()) {
        // The cover paints from its own corner, so the painter is moved there and put back
        // afterwards.
        painter.save();
        painter.translate(cover_->pos());
        cover_->paint(painter);
        painter.restore();
    }
    // Without a parent the glints fly in an overlay on the banner itself.
    if (glintHost_ && glintHost_->parentWidget() == this && !glintHost_->isHidden())
        LayerPainter::paint(painter, glintHost_->layer(), now);
}

// Paints only the layers; the cover and an overlay on the banner are child widgets that Qt paints
// after this.
void FoundBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The scale of the device drawn on: a grab through QWidget::render paints on the caller's.
    const QTransform toDevice = painter.deviceTransform();
    // True for a plain or moved device and for an even, positive scale. Mirrored, stretched or
    // rotated ones take the slower path, since the picture then does not match the device pixel
    // for pixel.
    const bool upright =
        toDevice.type() <= QTransform::TxScale && toDevice.m11() > 0 && toDevice.m11() == toDevice.m22();
    if (!upright) {
        paintTurnedStage(painter);
        return;
    }
    keepStage(toDevice.m11());
    LayerPainter::blit(painter, QPointF(0, 0), stage_);
}

void FoundBanner::resizeEvent(QResizeEvent* event)
{
    LayerHost::resizeEvent(event);
    layoutParts();
}

// Places everything from the content's size. A content of 300 x 58 gives a cover 44 wide, texts
// starting at 7 + 44 + 11 = 62 and a text width of 300 - 62 - 10 = 228. Negative sizes are cut to
// 0.
void FoundBanner::layoutParts()
{
    const QRect content = contentRect();
    const double w = content.width();
    const double h = content.height();
    const QRectF bounds(0, 0, w, h);
    plate_->setFrame(bounds);
    tint_->setFrame(bounds);
    ScenePath shadow;
    // The corner may not exceed half a side: at a height of 20 the shadow's radius is 10 instead
    // of 14.
    const double radius = std::max(0.0, std::min({w / 2, h / 2, bannerRadius}));
    shadow.addRoundedRect(bounds, radius, radius);
    plate_->setShadowPath(std::move(shadow));
    const double side = std::max(0.0, h - 14);
    // A widget's geometry counts from the banner's corner, so the content's offset is added here
    // but not to the layer frames.
    cover_->setGeometry(QRectF(content.x() + 7, content.y() + 7, side, side).toRect());
    const double x = 7 + side + 11;
    const double tw = std::max(w - x - 10, 0.0);
    kicker_->setFrame(QRectF(x, 8, tw, 12));
    title_->setFrame(QRectF(x, 21, tw, 19));
    artist_->setFrame(QRectF(x, 40, tw, 16));
    restage();
}

QPointF FoundBanner::clickAnchor() const
{
    if (!isVisible())
        return QPointF(0, 0);
    const QRect content = contentRect();
    // QRect::bottom() is the last row inside, so 1 is added to reach the edge and 4 more for the
    // gap. The menu lines up with the title's left edge.
    const QPointF local(content.x() + title_->frame().left(), content.bottom() + 1 + 4);
    return screenPointYUp(QPointF(mapToGlobal(local.toPoint())) + (local - local.toPoint()));
}

void FoundBanner::mousePressEvent(QMouseEvent* event)
{
    // Ignored presses go on to the parent widget. That covers the shadow's overhang and a banner
    // already on its way out.
    if (!isShowing_ || event->button() != Qt::LeftButton || !contentRect().contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    pressed_ = true;
    event->accept();
}

void FoundBanner::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressed_) {
        event->ignore();
        return;
    }
    // Cleared before the callback, so whatever onClick does finds no press still held.
    pressed_ = false;
    event->accept();
    if (onClick)
        onClick(clickAnchor());
}

void FoundBanner::enterEvent(QEnterEvent* event)
{
    LayerHost::enterEvent(event);
    // Only the flag changes here; the dismiss timer reads it when it next fires.
    hovering_ = true;
}

void FoundBanner::leaveEvent(QEvent* event)
{
    LayerHost::leaveEvent(event);
    hovering_ = false;
}

} // namespace modernui
