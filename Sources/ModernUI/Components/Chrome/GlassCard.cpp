#include "ModernUI/Components/Chrome/GlassCard.hpp"

#include "ModernUI/Components/Chrome/FrostedBackdrop.hpp"
#include "ModernUI/Components/Layers/LayerHost.hpp"
#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Motion/MediaClock.hpp"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

namespace modernui {

namespace {

constexpr double glassSheenShare = 0.55;
constexpr double glassSheenMaximum = 120;
constexpr double glassRimAlphaDark = 0.16;
constexpr double glassRimAlphaLight = 0.55;
constexpr double glassTintAlphaFactor = 0.8;
constexpr double glassGlowMiddleShare = 0.35;

// Half-open, as the platform's rectangles contain points: the right and bottom edges are outside.
bool glassRectContains(const QRectF& rect, QPointF point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}

double glassDeviceScale(const QPainter& painter)
{
    const double scale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    return scale > 0 ? scale : 1;
}

bool isGlassMouseEvent(QEvent::Type type)
{
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick
           || type == QEvent::MouseMove;
}

} // namespace

// `clip` and `rim`: layer views whose picture is kept until the card changes their layers, which
// it does only in layout, apply and the corner radius. `clip` paints the light inside the card's
// rounded shape and holds the pages; it takes no mouse event of its own (a press it ignores goes
// up to the card). `rim` is mouse-transparent and draws only the band along the card's edge,
// where its 1-point border lies.
class GlassLayerSurface final : public LayerHost {
public:
    GlassLayerSurface(QWidget* parent, bool edgeOnly)
        : LayerHost(parent)
        , edgeOnly_(edgeOnly)
    {
        if (edgeOnly) {
            setAttribute(Qt::WA_TransparentForMouseEvents);
            rims().push_back(this);
        }
    }

    ~GlassLayerSurface() override
    {
        if (edgeOnly_)
            std::erase(rims(), this);
    }

    // The live rims, so that the per-tick cover check finds one by address rather than a cast.
    static std::vector<const GlassLayerSurface*>& rims()
    {
        static std::vector<const GlassLayerSurface*> all;
        return all;
    }

    // The card's backdrop, drawn under this surface's own layers when it lets this surface draw it.
    void setBackdrop(FrostedBackdrop* backdrop)
    {
        backdrop_ = backdrop;
        if (backdrop_)
            backdrop_->setDrawnBy(this);
    }

    void setUnderlay(const QRegion& area, const QColor& color)
    {
        const QRgb pixel = area.isEmpty() ? 0 : qPremultiply(color.rgba());
        if (area == underlay_ && pixel == underlayPixel_)
            return;
        underlay_ = area;
        underlayPixel_ = pixel;
        picture_ = QImage();
        update();
    }

    // The underlay lies beneath the backdrop, so it is drawn only with it.
    bool drawsUnderlay(const QRegion& area) const
    {
        return !area.isEmpty() && area == underlay_ && backdrop_ && backdrop_->isDrawnBy(*this);
    }

    // The rim draws only its edge band while its layers hold still.
    bool paintsNothingIn(const QRect& area) const
    {
        if (!edgeOnly_ || isAnimating())
            return false;
        // The band's rectangles are disjoint and make up the band, so meeting none of them is
        // an empty intersection, without building a region on every tick.
        if (area.isEmpty())
            return true;
        const QRegion& band = edgeBand();
        return std::none_of(band.begin(), band.end(), [&](const QRect& rect) { return rect.intersects(area); });
    }

    void invalidate(double edgeReach = 0)
    {
        edgeReach_ = edgeReach;
        edgeBandSize_ = QSize();
        picture_ = QImage();
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        FrostedBackdrop* backdrop = backdrop_ && backdrop_->isDrawnBy(*this) ? backdrop_ : nullptr;
        if (isAnimating()) {
            if (backdrop) {
                QPainter under(this);
                if (wholeScale(glassDeviceScale(under))) {
                    for (const QRect& rect : event->region() & underlay_)
                        under.fillRect(rect, QColor::fromRgba(qUnpremultiply(underlayPixel_)));
                }
                LayerPainter::blitRegion(under, event->region(), backdrop->picture(glassDeviceScale(under)));
            }
            return LayerHost::paintEvent(event);
        }
        if (width() <= 0 || height() <= 0)
            return;
        // The rim is painted with everything above the card's glass, so every tick of the picture
        // in the card reaches it; inside its edge band it has nothing to draw.
        const QRegion area = edgeOnly_ ? event->region() & edgeBand() : event->region();
        if (area.isEmpty())
            return;
        QPainter painter(this);
        const double scale = glassDeviceScale(painter);
        const QSize pixels(static_cast<int>(std::ceil(width() * scale)), static_cast<int>(std::ceil(height() * scale)));
        const QImage* under = backdrop ? &backdrop->picture(scale) : nullptr;
        const std::uint64_t underGeneration = backdrop ? backdrop->generation() : 0;
        if (picture_.isNull() || picture_.size() != pixels || pictureScale_ != scale
            || pictureBackdrop_ != underGeneration) {
            picture_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            picture_.fill(Qt::transparent);
            picture_.setDevicePixelRatio(scale);
            pictureScale_ = scale;
            pictureBackdrop_ = underGeneration;
            if (under && wholeScale(scale))
                fillUnderlay(scale);
            QPainter layers(&picture_);
            if (under)
                LayerPainter::blit(layers, QPointF(), *under);
            LayerPainter::paint(layers, layer(), MediaClock::shared().now());
        }
        LayerPainter::blitRegion(painter, area, picture_);
    }

private:
    static bool wholeScale(double scale) { return scale == std::round(scale); }

    // Written straight into the cleared picture, pixel for pixel as the view under the card has it.
    void fillUnderlay(double scale)
    {
        const int s = static_cast<int>(scale);
        for (const QRect& rect : underlay_)
            LayerPainter::fillPixels(picture_, QRect(rect.topLeft() * s, rect.size() * s), underlayPixel_);
    }

    // The 1-point border, its antialiasing included, lies within 3 points of the rounded edge.
    const QRegion& edgeBand() const
    {
        if (edgeBandSize_ != size()) {
            edgeBand_ = QRegion(rect()) - GlassCard::wholeInside(QRectF(rect()), edgeReach_, 3);
            edgeBandSize_ = size();
        }
        return edgeBand_;
    }

    bool edgeOnly_;
    FrostedBackdrop* backdrop_ = nullptr;
    // The backdrop's picture generation drawn into `picture_`, 0 for none.
    std::uint64_t pictureBackdrop_ = 0;
    double edgeReach_ = 0; // the corner radius
    mutable QRegion edgeBand_;
    mutable QSize edgeBandSize_;
    QRegion underlay_;
    QRgb underlayPixel_ = 0; // premultiplied
    QImage picture_;
    double pictureScale_ = 0;
};

// The rows between the corners, the columns between them, and the rectangle whose corners the
// arcs still hold.
QRegion GlassCard::wholeInside(const QRectF& frame, double radius, double inset)
{
    const double r = std::clamp(radius, 0.0, std::max(0.0, std::min(frame.width(), frame.height()) / 2));
    const double c = r - std::max(0.0, r - inset) / std::numbers::sqrt2;
    const auto inward = [&](double left, double top, double right, double bottom) {
        const QPoint from(static_cast<int>(std::ceil(frame.left() + left)),
                          static_cast<int>(std::ceil(frame.top() + top)));
        const QPoint to(static_cast<int>(std::floor(frame.right() - right)) - 1,
                        static_cast<int>(std::floor(frame.bottom() - bottom)) - 1);
        const QRect rect(from, to);
        return rect.isValid() ? QRegion(rect) : QRegion();
    };
    const double a = std::max(r, inset);
    return inward(inset, a, inset, a) | inward(a, inset, a, inset) | inward(c, c, c, c);
}

bool GlassCard::rimPaintsNothingIn(const QWidget& widget, const QRect& area)
{
    const auto& rims = GlassLayerSurface::rims();
    const auto found = std::find(rims.begin(), rims.end(), &widget);
    return found != rims.end() && (*found)->paintsNothingIn(area);
}

bool GlassCard::fallbackRequested(const char* value)
{
    return value && std::strcmp(value, "frosted") == 0;
}

bool GlassCard::forceFallback()
{
    static const bool forced = fallbackRequested(std::getenv("VARDLE_GLASS"));
    return forced;
}

GlassCard::GlassCard(const QRect& frame, QWidget* parent)
    : FlippedView(parent)
    , AccessibleElement(this, AccessibleRole::group)
    , light_(StillLayer::make())
    , frost_(StillLayer::make())
    , sheen_(StillGradientLayer::make())
    , glow_(StillGradientLayer::make())
    , rim_(StillLayer::make())
{
    setGeometry(frame);
    naturalHeight_ = frame.height();

    glass_ = new FrostedBackdrop(this);
    glass_->setGeometry(rect());
    clip_ = new GlassLayerSurface(glass_, false);
    clip_->setGeometry(glass_->rect());
    clip_->setBackdrop(glass_);
    clip_->layer().setMasksToBounds(true);
    content_ = new DragSurface(clip_);

    light_->setMasksToBounds(true);
    light_->addSublayer(frost_);
    light_->addSublayer(glow_);
    light_->addSublayer(sheen_);
    clip_->layer().addSublayer(light_);
    glow_->setType(GradientType::radial);
    glow_->setStartPoint(QPointF(0.12, 0));
    glow_->setEndPoint(QPointF(0.95, 1.05));
    sheen_->setType(GradientType::axial);
    sheen_->setStartPoint(QPointF(0.5, 0));
    sheen_->setEndPoint(QPointF(0.5, 1));

    // Above `glass`, and kept above any later child of the card (see event()).
    rimView_ = new GlassLayerSurface(this, true);
    rimView_->setGeometry(rect());
    rim_->setBorderWidth(1);
    rimView_->layer().addSublayer(rim_);

    applyCornerRadius();
    layoutCard();
}

GlassCard::~GlassCard() = default;

const QWidget& GlassCard::clip() const
{
    return *clip_;
}

void GlassCard::setNaturalHeight(double height)
{
    if (height == naturalHeight_)
        return;
    naturalHeight_ = height;
    layoutCard();
}

void GlassCard::setPageOffset(double offset)
{
    if (offset == pageOffset_)
        return;
    pageOffset_ = offset;
    layoutCard();
}

void GlassCard::setLightHeight(std::optional<double> height)
{
    if (height == lightHeight_)
        return;
    lightHeight_ = height;
    layoutCard();
}

void GlassCard::setCornerRadius(double radius)
{
    if (radius == cornerRadius_)
        return;
    cornerRadius_ = radius;
    layoutCard();
}

void GlassCard::setAlternatePage(FlippedView* page, double height)
{
    if (alternatePage_ && alternatePage_ != page)
        alternatePage_->setParent(nullptr);
    alternatePage_ = page;
    alternateHeight_ = height;
    if (page) {
        page->setParent(clip_);
        page->raise();
        page->show();
    }
    layoutCard();
}

void GlassCard::applyCornerRadius()
{
    drawnRadius_ = std::min(cornerRadius_, std::max(0.0, height() / 2.0));
    glass_->setCornerRadius(drawnRadius_);
    for (StillLayer* layer : {light_.get(), &clip_->layer(), rim_.get()}) {
        layer->setCornerRadius(drawnRadius_);
        layer->setCornerCurve(CornerCurve::continuous);
    }
    clip_->invalidate();
    rimView_->invalidate(drawnRadius_);
}

void GlassCard::resizeEvent(QResizeEvent* event)
{
    FlippedView::resizeEvent(event);
    layoutCard();
}

void GlassCard::layoutCard()
{
    const double w = width();
    const double h = height();
    glass_->setGeometry(rect());
    clip_->setGeometry(glass_->rect());
    if (std::min(h / 2, cornerRadius_) != drawnRadius_)
        applyCornerRadius();
    content_->setGeometry(0, static_cast<int>(std::lround(pageOffset_)), width(),
                          static_cast<int>(std::lround(naturalHeight_)));
    if (alternatePage_)
        alternatePage_->setGeometry(0, 0, width(), static_cast<int>(std::lround(alternateHeight_)));
    light_->setFrame(QRectF(0, 0, w, h));
    frost_->setFrame(light_->bounds());
    const double lightHeight = lightHeight_.value_or(naturalHeight_);
    glow_->setFrame(QRectF(0, 0, w, lightHeight));
    sheen_->setFrame(QRectF(0, 0, w, std::min(glassSheenShare * lightHeight, glassSheenMaximum)));
    rimView_->setGeometry(rect());
    rim_->setFrame(QRectF(rect()));
    const auto& sublayers = clip_->layer().sublayers();
    if (sublayers.empty() || sublayers.front() != light_) {
        light_->removeFromSuperlayer();
        clip_->layer().insertSublayer(light_, 0);
    }
    clip_->invalidate();
    rimView_->invalidate(drawnRadius_);
}

void GlassCard::apply(const ModernPalette& palette)
{
    palette_ = palette;
    glass_->setMaterial(palette.isDark ? FrostedBackdrop::Material::hudWindow : FrostedBackdrop::Material::popover);
    if (palette.glassTint) {
        QColor tint = *palette.glassTint;
        tint.setAlphaF(static_cast<float>(tint.alphaF() * glassTintAlphaFactor));
        glass_->setTint(tint);
    } else {
        glass_->setTint(std::nullopt);
    }
    rim_->setBorderColor(QColor::fromRgbF(1, 1, 1, palette.isDark ? glassRimAlphaDark : glassRimAlphaLight));

    const ModernPalette::Wash frost = palette.frost();
    frost_->setBackgroundColor(frost.color.cgColor(frost.alpha));
    const ModernPalette::Wash glow = palette.glow();
    glow_->setColors(
        {glow.color.cgColor(glow.alpha), glow.color.cgColor(glassGlowMiddleShare * glow.alpha), glow.color.cgColor(0)});
    glow_->setLocations({0, 0.45, 1});
    const QColor sheen = palette.sheen();
    QColor sheenEnd = sheen.isValid() ? sheen : QColor(Qt::white);
    sheenEnd.setAlphaF(0);
    sheen_->setColors({sheen, sheenEnd});
    sheen_->setLocations({0, 1});
    clip_->invalidate();
    rimView_->invalidate(drawnRadius_);
}

void GlassCard::setUnderlay(const QRegion& area, const QColor& color)
{
    clip_->setUnderlay(area, color);
}

bool GlassCard::drawsUnderlay(const QRegion& area) const
{
    return isVisible() && clip_->drawsUnderlay(area);
}

QWidget* GlassCard::routedHit(QPointF point) const
{
    if (isHidden() || !glassRectContains(QRectF(geometry()), point))
        return nullptr;
    const QPointF local = point - QPointF(pos());
    if (!glassRectContains(QRectF(rect()), local))
        return nullptr;
    QWidget* const candidates[] = {alternatePage_.data(), content_};
    for (QWidget* candidate : candidates) {
        if (!candidate || candidate->isHidden() || !candidate->parentWidget())
            continue;
        const QPointF inParent = candidate->parentWidget()->mapFrom(this, local);
        if (!glassRectContains(QRectF(candidate->geometry()), inParent))
            continue;
        const QPointF inCandidate = inParent - QPointF(candidate->pos());
        QWidget* deeper = candidate->childAt(
            QPoint(static_cast<int>(std::floor(inCandidate.x())), static_cast<int>(std::floor(inCandidate.y()))));
        return deeper ? deeper : candidate;
    }
    return nullptr;
}

bool GlassCard::event(QEvent* event)
{
    if (event->type() == QEvent::ChildAdded && rimView_)
        rimView_->raise();
    // What reaches the card itself was ignored by glass or clip (or by a page). Outside the pages
    // the click belongs to nobody, so it stops here; a page's ignored event goes on upwards.
    if (isGlassMouseEvent(event->type())) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!routedHit(QPointF(pos()) + mouse->position())) {
            event->accept();
            return true;
        }
    }
    return FlippedView::event(event);
}

} // namespace modernui
