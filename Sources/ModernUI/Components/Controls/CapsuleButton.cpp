/*
 * Draws a pill from two layers, a glow under a gradient, with the title and the two symbols as
 * child widgets. A change of style, hover or palette goes through applyStyle(), which ends in
 * layoutContent(); a change of title, font or symbol goes to the layout directly. While only the
 * glow is animated, three frame methods work together: repaintsOnAnimationFrame() records the
 * opacity it lets through, nextAnimationFrame() searches for the next visible change from that
 * record, and animationFrameArea() limits what is redrawn. Mouse and accessible presses meet in
 * sendPress(), whose callbacks may delete the button.
 */
#include "ModernUI/Components/Controls/CapsuleButton.hpp"

#include "ModernUI/Components/Layers/PassiveImageView.hpp"
#include "ModernUI/Components/Layers/PassiveLabel.hpp"
#include "ModernUI/Components/Layers/SymbolImages.hpp"
#include "ModernUI/Drawing/ShadowBlur.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/Motion.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"

#include <QEnterEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace modernui {

namespace {

constexpr double capsuleHeight = 26;
// The glow's shape is 3 smaller than the pill on each side and its shadow falls 3 lower. The
// constructor derives the overhang from these values and the radius, so the room around the button
// follows a change here.
constexpr double capsuleGlowInset = 3;
constexpr double capsuleGlowRadius = 10;
constexpr double capsuleGlowOffset = 3;
constexpr double capsulePressedScale = 0.95;
constexpr double capsuleChevronPoints = 8.5;
constexpr double capsuleLeadingPoints = 11;
// The glow's opacity animation: the breathing of the prompt style.
constexpr const char* capsuleBreatheKey = "opacity";
// The smallest change of the breathing glow's opacity worth a frame: at most about 3 levels of
// a colour channel where the glow is brightest, about ten frames a second.
constexpr double capsuleBreatheStep = 1.0 / 32;
// How far ahead the next step of the breathing is looked for, on the driver's frames.
constexpr double capsuleBreatheLookAhead = 0.5;
constexpr double capsuleBreatheFrame = 1.0 / 60;

// Scales about the middle of `size`: a point is moved by minus half the size, scaled, then moved
// back. At 100 x 26 and 0.95 the left edge goes from 0 to 2.5 and the right one from 100 to 97.5.
QTransform capsuleCentredScale(QSizeF size, double scale)
{
    QTransform transform;
    transform.translate(size.width() / 2, size.height() / 2);
    transform.scale(scale, scale);
    transform.translate(-size.width() / 2, -size.height() / 2);
    return transform;
}

double capsuleSymbolScale(const QWidget& widget)
{
    // Drawn at least at twice the points, so that they stay sharp when scaled up.
    return std::max(widget.devicePixelRatioF(), 2.0);
}

} // namespace

// There is no palette yet, so the applyStyle() at the end returns at once and the colours wait for
// apply(). setTitle() already lays the content out, which is why the child widgets and layers are
// set up before it.
CapsuleButton::CapsuleButton(const QString& label, QWidget* parent)
    : LayerHost(parent)
    , AccessibleElement(this, AccessibleRole::popUpButton, label)
    , titleFont_(QFontDatabase::systemFont(QFontDatabase::GeneralFont))
    , background_(StillGradientLayer::make())
    , glow_(StillShapeLayer::make())
    , label_(new PassiveLabel(QString(), this))
    , chevron_(new PassiveImageView(this))
    , leading_(new PassiveImageView(this))
{
    setMouseTracking(true);
    titleFont_.setPixelSize(12);
    titleFont_.setWeight(QFont::DemiBold);
    background_->setStartPoint(QPointF(0, 0));
    background_->setEndPoint(QPointF(1, 1));
    // The black shape lies wholly under the pill; with the prompt's opaque gradient over it, only
    // its shadow is seen around the edge.
    glow_->setFillColor(QColor(0, 0, 0));
    glow_->setOpacity(0);
    layer().addSublayer(glow_);
    layer().addSublayer(background_);
    label_->setFont(titleFont_);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (auto chevron =
            SymbolImages::image("chevron.down", capsuleChevronPoints, QFont::Bold, capsuleSymbolScale(*this)))
        chevron_->setImage(*chevron, true);
    leading_->hide();
    // The blur reaches `reach` beyond the glow's shape, which itself starts 3 inside the pill, so
    // the sides need 3 less. The downward offset takes 3 from the top margin and adds 3 to the
    // bottom one.
    const int reach = ShadowBlur::spread(capsuleGlowRadius);
    const int side = static_cast<int>(std::max(0.0, reach - capsuleGlowInset));
    setOverhang(QMargins(side, static_cast<int>(std::max(0.0, side - capsuleGlowOffset)), side,
                         static_cast<int>(side + capsuleGlowOffset)));
    // An accessible press runs the same callbacks as a click but without the press spring.
    setAccessiblePress([this] {
        sendPress();
        return true;
    });
    setTitle(label);
    applyStyle();
}

CapsuleButton::~CapsuleButton() = default;

void CapsuleButton::setStyle(Style style)
{
    if (style == style_)
        return;
    style_ = style;
    applyStyle();
}

void CapsuleButton::setTitle(const QString& title)
{
    title_ = title;
    setAccessibleLabel(title);
    updateGeometry();
    layoutContent();
}

void CapsuleButton::setLeadingSymbol(std::optional<std::string> symbol)
{
    leadingSymbol_ = std::move(symbol);
    updateLeading();
}

void CapsuleButton::setShowsChevron(bool shows)
{
    showsChevron_ = shows;
    chevron_->setVisible(shows);
    updateGeometry();
    layoutContent();
}

void CapsuleButton::setTitleFont(const QFont& font)
{
    titleFont_ = font;
    label_->setFont(font);
    updateGeometry();
    layoutContent();
}

void CapsuleButton::apply(const ModernPalette& palette)
{
    palette_ = palette;
    applyStyle();
}

// Does nothing before the first palette. It lays out again at the end because the prompt style has
// wider side padding than the other two.
void CapsuleButton::applyStyle()
{
    if (!palette_)
        return;
    const bool dark = palette_->isDark;
    const RGB& accent = palette_->accent;
    QColor text;
    switch (style_) {
    case Style::chip: {
        const double alpha = hovering_ ? (dark ? 0.3 : 0.2) : (dark ? 0.2 : 0.13);
        background_->setColors({accent.cgColor(alpha), accent.cgColor(alpha)});
        text = accent.cgColor();
        // Leaving the prompt style must end the breathing as well as zero the opacity: a running
        // animation would go on showing its own value over the model's.
        glow_->removeAllAnimations();
        glow_->setOpacity(0);
        break;
    }
    case Style::prompt: {
        // Hovering multiplies both ends of the gradient by 1.08, so the first end's factor goes
        // from 1.06 to about 1.145.
        const double k = hovering_ ? 1.08 : 1.0;
        background_->setColors(
            {accent.adjusted(0, 1, k * 1.06).cgColor(), palette_->accentDeep.adjusted(0, 1, k).cgColor()});
        text = palette_->onAccent.cgColor();
        glow_->setShadowColor(accent.cgColor());
        glow_->setShadowRadius(capsuleGlowRadius);
        glow_->setShadowOffset(QSizeF(0, capsuleGlowOffset));
        glow_->setShadowOpacity(1);
        startBreathing();
        break;
    }
    case Style::neutral: {
        const QColor grey = dark ? QColor::fromRgbF(1, 1, 1, hovering_ ? 0.17f : 0.1f)
                                 : QColor::fromRgbF(0, 0, 0, hovering_ ? 0.12f : 0.065f);
        background_->setColors({grey, grey});
        text = palette_->label();
        glow_->removeAllAnimations();
        glow_->setOpacity(0);
        break;
    }
    }
    textColor_ = text;
    applyTextColor();
    layoutContent();
}

// The alpha is worked into the title's colour here, while the symbols get it as layer opacity in
// setAlpha(). Their tints therefore leave it out, or they would be dimmed twice: with an opaque
// text colour and alpha 0.5, a chip's chevron ends at 0.75 * 0.5 = 0.375.
void CapsuleButton::applyTextColor()
{
    if (!textColor_.isValid())
        return;
    QColor text = textColor_;
    text.setAlphaF(static_cast<float>(textColor_.alphaF() * alpha_));
    QPalette colours = label_->palette();
    colours.setColor(QPalette::WindowText, text);
    label_->setPalette(colours);
    QColor chevron = textColor_;
    chevron.setAlphaF(static_cast<float>(textColor_.alphaF() * (style_ == Style::prompt ? 0.9 : 0.75)));
    chevron_->setContentTint(chevron);
    leading_->setContentTint(textColor_);
}

void CapsuleButton::startBreathing()
{
    // Each hover change restyles and comes back here; returning while the animation is present
    // lets the breathing go on instead of jumping to its start.
    if (glow_->animations().has(capsuleBreatheKey))
        return;
    // This resting value is what shows under Reduce Motion and once the breathing is over. It lies
    // between the animation's ends, 0.25 and 0.75.
    glow_->setOpacity(0.45);
    if (MotionPreference::reduceMotion())
        return;
    BasicAnimation breathe(0.25, 0.75, 1.6, Motion::easeInOut());
    breathe.autoreverses = true;
    breathe.repeatCount = 6;
    glow_->addAnimation(capsuleBreatheKey, breathe);
}

// A press spring sits on the host layer, so it makes this false and the frame methods fall back to
// full repaints.
bool CapsuleButton::onlyTheGlowBreathes() const
{
    return layer().animations().isEmpty() && background_->animations().isEmpty()
           && glow_->animations().has(capsuleBreatheKey);
}

bool CapsuleButton::repaintsOnAnimationFrame() const
{
    // A press springs the whole button; the end of the breathing shows the resting glow.
    if (!onlyTheGlowBreathes()) {
        // -1 lies outside the opacity range and means that no breathing frame is on record, so the
        // next one is painted whatever its opacity.
        paintedGlowOpacity_ = -1;
        return true;
    }
    const double opacity = glow_->presented(capsuleBreatheKey, glow_->opacity(), MediaClock::shared().now());
    // Compares with the last painted opacity, not the last frame's, so small moves add up until
    // they reach a step. After 0.50 is painted, 0.52 is skipped and 0.54 is painted.
    if (paintedGlowOpacity_ >= 0 && std::abs(opacity - paintedGlowOpacity_) < capsuleBreatheStep)
        return false;
    // Returning true counts as painted: a caller that asks and then does not paint leaves the
    // record ahead of the screen.
    paintedGlowOpacity_ = opacity;
    return true;
}

double CapsuleButton::nextAnimationFrame(double now) const
{
    // With no painted opacity to measure from, or with another animation running, the next frame
    // is due now.
    if (paintedGlowOpacity_ < 0 || !onlyTheGlowBreathes())
        return now;
    // The breathing's end shows the resting glow, a step or more away from the last painted one.
    for (double t = now + capsuleBreatheFrame; t < now + capsuleBreatheLookAhead; t += capsuleBreatheFrame) {
        // Samples the animation at future times, up to about 30 of them, because the easing makes
        // the steps uneven: long near the turning points, short between them.
        const double opacity = glow_->presented(capsuleBreatheKey, glow_->opacity(), t);
        if (std::abs(opacity - paintedGlowOpacity_) >= capsuleBreatheStep)
            return t;
    }
    // No step within half a second, so the search resumes from there rather than being given up.
    return now + capsuleBreatheLookAhead;
}

QRegion CapsuleButton::animationFrameArea() const
{
    // The prompt's gradient is opaque, so at full alpha and at rest nothing shows through the
    // pill's straight middle; its rounded ends and anti-aliased rim stay in the frame.
    if (style_ != Style::prompt || alpha_ < 1 || pressed_ || !onlyTheGlowBreathes())
        return LayerHost::animationFrameArea();
    const QRect frame = contentRect();
    // Half the height, rounded up, covers a rounded end. At 100 x 26 this leaves out 13 on each
    // side and 1 at top and bottom, a middle of 74 x 24; a pill no wider than 26 has no middle and
    // repaints in full.
    const int end = (frame.height() + 1) / 2;
    const QRect middle = frame.adjusted(end, 1, -end, -1);
    if (middle.isEmpty())
        return LayerHost::animationFrameArea();
    return QRegion(repaintArea()).subtracted(middle);
}

void CapsuleButton::updateLeading()
{
    if (leadingSymbol_) {
        // An unknown name clears the image but still shows the view, so the title does not move
        // and no former symbol is left behind.
        if (auto image =
                SymbolImages::image(*leadingSymbol_, capsuleLeadingPoints, QFont::DemiBold, capsuleSymbolScale(*this)))
            leading_->setImage(*image, true);
        else
            leading_->setImage(QImage(), true);
        leading_->show();
        updateGeometry();
    } else {
        leading_->hide();
    }
    layoutContent();
}

// Must agree with the widths in layoutContent(). A chip with a chevron asks for w + 22 + 6 + 14 =
// w + 42; the layout takes 11 + 11 + 9 + 4 = 35 of it and leaves w + 7 for the title, so rounding
// does not elide it.
double CapsuleButton::fittingWidth() const
{
    const double w = QFontMetricsF(titleFont_).horizontalAdvance(title_);
    return std::ceil(w) + (leadingSymbol_ ? 18.0 : 0.0) + (style_ == Style::prompt ? 28.0 : 22.0) + 6.0
           + (showsChevron_ ? 14.0 : 0.0);
}

QSize CapsuleButton::sizeHint() const
{
    return QSize(static_cast<int>(std::ceil(fittingWidth())), static_cast<int>(capsuleHeight));
}

void CapsuleButton::setAlpha(double alpha)
{
    // NaN and infinities become 0, which hides the button; std::clamp alone would let NaN through.
    alpha_ = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 0.0;
    layer().setOpacity(alpha_);
    // The symbols are widgets with layers of their own, so the host layer's opacity has to be
    // repeated on them.
    chevron_->layer().setOpacity(alpha_);
    leading_->layer().setOpacity(alpha_);
    applyTextColor();
    setAttribute(Qt::WA_TransparentForMouseEvents, alpha_ <= 0.01);
}

QRect CapsuleButton::labelFrame() const
{
    // Child geometry is in widget space, which begins at the overhang; subtracting the content's
    // corner gives the frame's space.
    return label_->geometry().translated(-contentRect().topLeft());
}

QRect CapsuleButton::chevronFrame() const
{
    return chevron_->geometry().translated(-contentRect().topLeft());
}

QRect CapsuleButton::leadingFrame() const
{
    return leading_->geometry().translated(-contentRect().topLeft());
}

void CapsuleButton::resizeEvent(QResizeEvent* event)
{
    LayerHost::resizeEvent(event);
    layoutContent();
}

void CapsuleButton::enterEvent(QEnterEvent* event)
{
    LayerHost::enterEvent(event);
    // The widget is larger than the pill, so entering it may only mean entering the glow's room.
    setHovering(QRectF(contentRect()).contains(event->position()));
}

void CapsuleButton::leaveEvent(QEvent* event)
{
    LayerHost::leaveEvent(event);
    setHovering(false);
}

void CapsuleButton::mouseMoveEvent(QMouseEvent* event)
{
    setHovering(QRectF(contentRect()).contains(event->position()));
    // A move is only watched for the hover and is left to the parent as well.
    event->ignore();
}

void CapsuleButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled() || !QRectF(contentRect()).contains(event->position())) {
        event->ignore();
        return;
    }
    // A callback may delete the button, so its members are touched again only after this pointer
    // has been checked.
    QPointer<CapsuleButton> self(this);
    // Stays true while the callbacks run, so a layout they cause keeps the pressed scale. A
    // callback with its own event loop, such as a menu's, holds the button down until it returns.
    pressed_ = true;
    setPressedScale(true, 22, 600);
    sendPress();
    if (!self)
        return;
    pressed_ = false;
    setPressedScale(false, 14, 300);
}

void CapsuleButton::sendPress()
{
    // `action` is a member too, so it is not even read once onPress has deleted the button.
    QPointer<CapsuleButton> self(this);
    if (onPress)
        onPress();
    if (self && action)
        action();
}

void CapsuleButton::setHovering(bool hovering)
{
    if (hovering == hovering_)
        return;
    hovering_ = hovering;
    applyStyle();
}

void CapsuleButton::setPressedScale(bool pressed, double damping, double stiffness)
{
    const QSizeF size = QSizeF(contentRect().size());
    const QTransform target = capsuleCentredScale(size, pressed ? capsulePressedScale : 1.0);
    // Read before the model changes, so that the spring starts from what is on screen; a press
    // during the release spring then does not jump.
    const QTransform shown =
        layer().presented("sublayerTransform", layer().sublayerTransform(), MediaClock::shared().now());
    layer().setSublayerTransform(target);
    if (MotionPreference::reduceMotion()) {
        // An earlier spring would still cover the new model value; without it the target shows at
        // once.
        layer().removeAnimation("sublayerTransform");
        return;
    }
    layer().addAnimation("sublayerTransform", SpringAnimation(shown, target, Spring{1, stiffness, damping}));
}

void CapsuleButton::layoutContent()
{
    const QRect frame = contentRect();
    const double W = frame.width();
    const double H = frame.height();
    background_->setFrame(QRectF(0, 0, W, H));
    background_->setCornerRadius(H / 2);
    const QRectF glowRect =
        QRectF(0, 0, W, H).adjusted(capsuleGlowInset, capsuleGlowInset, -capsuleGlowInset, -capsuleGlowInset);
    // The path stays empty when the frame is 6 or less in either direction, since the inset leaves
    // no shape to draw.
    ScenePath glowPath;
    if (glowRect.width() > 0 && glowRect.height() > 0) {
        const double radius = std::min(glowRect.width(), glowRect.height()) / 2;
        glowPath.addRoundedRect(glowRect, radius, radius);
    }
    glow_->setFrame(QRectF(0, 0, W, H));
    glow_->setPath(glowPath);
    glow_->setShadowPath(glowPath);

    const double p = style_ == Style::prompt ? 14 : 11;
    double x = p;
    const QPoint origin = frame.topLeft();
    // Asks isHidden() because isVisible() is also false while the window has not been shown, which
    // would lose the symbol's space in the first layouts.
    if (!leading_->isHidden()) {
        leading_->setGeometry(QRectF(x - 2, 0, 16, H).translated(origin).toRect());
        x += 18;
    }
    const QFontMetricsF metrics(titleFont_);
    const double h = std::ceil(metrics.ascent() + metrics.descent() + 1);
    // Without a chevron the -4 cancels the gap of 4 below, and the title runs up to the right
    // padding.
    const double c = showsChevron_ ? 9 : -4;
    // A chip 100 wide with a chevron and no leading symbol has its title from 11 to 76 (100 - 11 -
    // 11 - 9 - 4 = 65), then a gap of 4 and the chevron from 80 to 89.
    const double width = std::max(0.0, W - x - p - c - 4);
    label_->setGeometry(QRectF(x, std::floor((H - h) / 2), width, h).translated(origin).toRect());
    label_->setText(metrics.elidedText(title_, Qt::ElideRight, width));
    if (showsChevron_)
        chevron_->setGeometry(QRectF(W - p - c, 1, c, H).translated(origin).toRect());
    // The scale is centred on the current size, so a resize needs a new transform even when the
    // pressed state is unchanged.
    layer().setSublayerTransform(capsuleCentredScale(QSizeF(W, H), pressed_ ? capsulePressedScale : 1.0));
}

} // namespace modernui
